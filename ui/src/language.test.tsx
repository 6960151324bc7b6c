// One language convention across the UI (docs/ui.md): labels in English capitals, sentences
// Chinese first and then English, errors a Chinese prefix and the system's text. This walks
// every text the UI's code can show, and the rendered pages and overlays, so a new stray text
// fails here.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { render } from "preact";
import { act } from "preact/test-utils";
import ts from "typescript";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { AppShell } from "./components/AppShell";
import { KEY_HELP_EVENT } from "./components/KeyHelp";
import { resetTray } from "./components/Tray";
import { request } from "./intents";
import {
  setBooted,
  setCustomPages,
  setDetection,
  setImView,
  setLink,
  setTaskViewOpen,
} from "./store";
import { freshDom, tearDownDom } from "./test/dom";
import { flush, type FakeHost } from "./test/fakeHost";

/** The shell's fixed texts, kept word for word although some break the rule. */
const FIXED = new Set([
  // the top bar, the task view and the move menu
  "{} · {} 窗口",
  "任务视图 (Win+Tab)",
  "工作区名称",
  "新建工作区",
  "新增一个全屏应用页",
  "页面名称",
  "应用",
  "程序",
  "移除该自定义页？",
  "任务视图",
  "点击切换 · Esc 关闭 · × 关闭工作区",
  "重命名工作区",
  "这是最后一个工作区，无法关闭。",
  "关闭工作区「",
  "」？\n确定=释放窗口到桌面（保留标题栏）",
  "双击重命名",
  "关闭工作区",
  "窗口",
  "当前页",
  "当前",
  "新建并迁移到工作区",
  "移到工作区",
  "没有其他工作区",
  "+ 新建工作区…",
  // the card's fixed texts, read out
  "{} · {} 窗口 · PG{}",
  // the pages
  "页面渲染出错",
  "重试",
  "Ctrl+Tab 切页 · Ctrl+Shift+Tab 上下文",
  "未检测到 VSCode",
  "请安装 VSCode 后重启 Lumenor 以使用 IDE 页。",
  "下载 VSCode",
  "Ctrl+Shift+Tab 切换 / 末尾新建 / 右键迁移",
  "未启动 VSCode · 按 Ctrl+Shift+Tab 或点击 + NEW IDE",
  " · 右键迁移到其他工作区",
  "未检测到 ",
  "请安装 ",
  " 后重试，或通过 im_set_paths 配置路径。",
  "下载 ",
  "双击启动 {}",
  "微信",
  "企业微信",
  "微信 / QQ 分屏",
  "企业微信 满屏",
  "Ctrl+Shift+Tab 切换",
  "桌面上未找到快捷方式",
  "+ 收纳窗口",
  "window",
  "退出 Lumenor",
  "退出 Lumenor？将还原窗口并恢复 explorer。",
  "⏻ 退出",
  "自定义应用",
  "关闭此窗口",
  "+ 新建实例",
  "Ctrl+Shift+Tab 切换 / 点击标签切换 / × 关闭 / 右键迁移",
  "正在启动",
  // the dashboard
  "untitled",
  "// no file loaded - pick one from the file viewer",
  "(home)",
]);

const CJK = "\\u3000-\\u303f\\u4e00-\\u9fff\\uff00-\\uffef";
const hasCjk = (t: string) => new RegExp(`[${CJK}]`).test(t);
const hasLetters = (t: string) => /[A-Za-z]/.test(t) || hasCjk(t);
/** One line: Chinese, then " · " (or "·") and English with no Chinese after it. */
const SENTENCE = new RegExp(`[${CJK}][^]*·[^${CJK}]*[A-Za-z]{2}[^${CJK}]*$`);
/** A Chinese prefix naming the action, then the system's text (or a bare "...失败" prefix). */
const ERROR = new RegExp(`^[^·]*[${CJK}][^·]*失败(: ?[^]*)?$`);
/** English with no lower-case word: a label; a version or a unit after a figure. */
const LABEL = /^(?:[^a-z]*|v\d+(\.\d+)*|\d*px|Aa)$/;

const escape = (t: string) => t.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
/** The fixed texts as shown, with what their templates put in. */
const FIXED_SHAPES = [...FIXED]
  .filter((t) => t.includes("{}"))
  .map((t) => new RegExp(`^${t.split("{}").map(escape).join(".*")}$`));
/** The fixed texts that are put together with names and values, longest first. */
const FIXED_PARTS = [...FIXED]
  .filter((t) => hasCjk(t) && !t.includes("{}"))
  .sort((a, b) => b.length - a.length);
/** A text on screen made of fixed texts and the values put in them. */
const fixedShown = (text: string) =>
  FIXED_SHAPES.some((r) => r.test(text)) ||
  (hasCjk(text) &&
    !hasCjk(FIXED_PARTS.reduce((t, part) => t.split(part).join(" "), text)));

/** Why a text breaks the rule, or null. `paired`: it is one line of a Chinese/English pair. */
function breaks(
  text: string,
  paired: boolean,
  rendered = false,
): string | null {
  if (FIXED.has(text) || !hasLetters(text)) return null;
  if (rendered && fixedShown(text)) return null;
  const lines = text.split(/\r?\n/).filter(hasLetters);
  // A dialog: Chinese lines first, then the same in English.
  if (
    lines.length > 1 &&
    hasCjk(lines[0]!) &&
    !hasCjk(lines[lines.length - 1]!)
  )
    return null;
  for (const line of lines) {
    if (!hasCjk(line)) {
      if (!LABEL.test(line.trim()) && !paired)
        return "English alone: a label is in capitals, a sentence says it in Chinese first";
      continue;
    }
    if (!SENTENCE.test(line) && !ERROR.test(line) && !paired)
      return "Chinese alone: a label is in English capitals, a sentence adds the English after ' · '";
  }
  return null;
}

const SHOWN_ATTRIBUTES = new Set([
  "title",
  "aria-label",
  "placeholder",
  "label",
  "heading",
  "text",
  "link",
  "alt",
]);
const DIALOGS = new Set(["alert", "confirm", "prompt"]);

/** A literal's text, with "{}" for what a template puts in. */
function textOf(node: ts.Node): string | null {
  if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node))
    return node.text;
  if (ts.isTemplateExpression(node))
    return (
      node.head.text +
      node.templateSpans.map((s) => "{}" + s.literal.text).join("")
    );
  return null;
}

/** Whether a literal ends up on screen: as a child of an element, a shown attribute or a dialog's text. */
function shown(node: ts.Node): boolean {
  let at = node;
  for (;;) {
    const up = at.parent;
    const passes =
      ts.isParenthesizedExpression(up) ||
      (ts.isConditionalExpression(up) && up.condition !== at) ||
      (ts.isBinaryExpression(up) &&
        up.operatorToken.kind === ts.SyntaxKind.PlusToken) ||
      (ts.isBinaryExpression(up) &&
        up.right === at &&
        (up.operatorToken.kind === ts.SyntaxKind.AmpersandAmpersandToken ||
          up.operatorToken.kind === ts.SyntaxKind.BarBarToken ||
          up.operatorToken.kind === ts.SyntaxKind.QuestionQuestionToken)) ||
      ts.isTemplateSpan(up) ||
      ts.isTemplateExpression(up);
    if (passes) {
      at = up;
      continue;
    }
    if (ts.isJsxExpression(up))
      return (
        ts.isJsxElement(up.parent) ||
        ts.isJsxFragment(up.parent) ||
        (ts.isJsxAttribute(up.parent) &&
          SHOWN_ATTRIBUTES.has(up.parent.name.getText()))
      );
    if (ts.isJsxAttribute(up)) return SHOWN_ATTRIBUTES.has(up.name.getText());
    if (ts.isCallExpression(up))
      return (
        up.arguments.includes(at as ts.Expression) &&
        DIALOGS.has(up.expression.getText().replace(/^window\./, ""))
      );
    return false;
  }
}

const chineseOnly = (t: string) => hasCjk(t) && !SENTENCE.test(t);
const englishOnly = (t: string) => !hasCjk(t) && /[A-Za-z]{2}/.test(t);
/** A Chinese-only text followed by its English, or that English after it. */
const pair = (before: string, text: string, after: string) =>
  chineseOnly(text)
    ? englishOnly(after)
    : englishOnly(text) && chineseOnly(before);

/** The texts of an element, joined. */
const elementText = (node: ts.Node): string =>
  ts.isJsxText(node) ? node.text : node.getChildren().map(elementText).join("");

/**
 * Whether a text node's element stands next to one in the other language (a title over its
 * English, a paragraph over its English): the Chinese first.
 */
function inPair(node: ts.JsxText): boolean {
  const element = node.parent;
  const siblings = ts.isJsxElement(element.parent)
    ? element.parent.children
    : ts.isJsxFragment(element.parent)
      ? element.parent.children
      : null;
  if (!siblings) return false;
  const others = siblings.filter(
    (s) => !(ts.isJsxText(s) && s.text.trim() === ""),
  );
  const i = others.indexOf(element as ts.JsxChild);
  const before = i > 0 ? elementText(others[i - 1]!) : "";
  const after =
    i >= 0 && i + 1 < others.length ? elementText(others[i + 1]!) : "";
  return pair(before, node.text, after);
}

interface Found {
  where: string;
  text: string;
  why: string;
}

function walk(file: string, source: string, found: Found[]) {
  const sf = ts.createSourceFile(
    file,
    source,
    ts.ScriptTarget.Latest,
    true,
    file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS,
  );
  const report = (node: ts.Node, text: string, paired: boolean) => {
    const why = breaks(text, paired);
    const { line } = sf.getLineAndCharacterOfPosition(node.getStart());
    if (why) found.push({ where: `${file}:${line + 1}`, text, why });
  };
  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) return;
    if (ts.isJsxText(node)) {
      const text = node.text.trim().replace(/\s+/g, " ");
      if (text) report(node, text, inPair(node));
      return;
    }
    const text = textOf(node);
    // Chinese is always for the user; other texts where they reach the screen.
    if (text !== null && (hasCjk(text) || shown(node)))
      report(node, text, false);
    if (text !== null && !ts.isTemplateExpression(node)) return;
    ts.forEachChild(node, visit);
  };
  visit(sf);
}

const here = import.meta.dirname;
function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory()
      ? e.name === "test"
        ? []
        : sources(join(dir, e.name))
      : /\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name)
        ? [join(dir, e.name)]
        : [],
  );
}

test("every text the UI shows follows the language convention", () => {
  const files = sources(here);
  expect(files.length).toBeGreaterThan(30);
  const found: Found[] = [];
  for (const file of files)
    walk(relative(here, file), readFileSync(file, "utf8"), found);
  expect(found).toEqual([]);
});

test("the rule itself: what passes and what fails", () => {
  const fails = (text: string, paired = false) => breaks(text, paired) !== null;
  for (const ok of [
    "SAVE",
    "+ NEW IDE",
    "v0.1.0",
    "向左滚动 · scroll left",
    "已复制路径 · path copied: {}",
    "{}\n单击输入路径 · click to type a path",
    "编辑器中有未保存的修改，放弃这些修改吗？\nThe editor has unsaved changes. Discard them?",
    "保存失败: ",
    "打开失败: {}",
    "删除失败",
    "保存失败: file too large to save",
    "窗口",
  ])
    expect(fails(ok), ok).toBe(false);
  for (const bad of [
    "save",
    "Save as",
    "显示隐藏的图标",
    "运行 · Run: 程序、路径或命令行",
    "双击或 F2 重命名 · double-click or F2 renames · Ctrl+Shift+W 关闭",
    "the program ended",
    "页面",
  ])
    expect(fails(bad), bad).toBe(true);
  // A Chinese title over its English line passes as a pair.
  expect(fails("与后端的连接已断开", true)).toBe(false);
});

// The rendered UI: the texts tables and data make at run time. The data given here is in
// capitals, so only the UI's own words can break the rule.
let root: HTMLElement;
let fake: FakeHost;
beforeEach(() => {
  ({ root, fake } = freshDom());
  resetTray();
});
afterEach(() => tearDownDom(root));

/**
 * Not the UI's words: the libraries' own parts, the terminals' and files' text, the start-up
 * log, a terminal tab's name (the program's, or the user's), key names as keyboards print them.
 */
const FOREIGN =
  ".xterm, .cm-editor, .boot-lines, .term-tab-title, .key-help-keys";
const ATTRIBUTES = ["title", "aria-label", "placeholder", "alt"];

const ownText = (el: Element) =>
  [...el.childNodes]
    .filter((n) => n.nodeType === Node.TEXT_NODE)
    .map((n) => n.textContent)
    .join("")
    .trim();
const fullText = (el: Element | null) => el?.textContent?.trim() ?? "";

function shownTexts(found: Found[], state: string) {
  for (const el of root.querySelectorAll("*")) {
    if (el.closest(FOREIGN)) continue;
    for (const name of ATTRIBUTES) {
      const text = el.getAttribute(name);
      const why = text === null ? null : breaks(text, false, true);
      if (why)
        found.push({
          where: `${state}: ${el.tagName}[${name}]`,
          text: text!,
          why,
        });
    }
    const text = ownText(el);
    if (!text) continue;
    // A title over its English line, a paragraph over its English one.
    const paired = pair(
      fullText(el.previousElementSibling),
      text,
      fullText(el.nextElementSibling),
    );
    const why = breaks(text, paired, true);
    if (why)
      found.push({
        where: `${state}: ${el.tagName}.${el.className}`,
        text,
        why,
      });
  }
}

test("every page and overlay, as rendered, follows the language convention", async () => {
  const kinds = ["program", "shortcut", "page", "workspace", "action"] as const;
  Object.assign(fake.answers, {
    workspace_list: () => [
      { id: 0, name: "WS-1", current_page: 1, window_count: 2 },
      { id: 1, name: "WS-2", current_page: 3, window_count: 0 },
    ],
    workspace_current: () => 0,
    get_current_page: () => 1,
    list_custom_pages: () => [
      { id: 5, name: "TOOL", exe: "C:\\TOOL.EXE", args: "" },
    ],
    pty_profiles: () => [{ name: "SH", cmd: "/BIN/SH", args: [] }],
    list_dir: () => [
      { name: "SRC", path: "C:\\SRC", is_dir: true },
      { name: "A.TXT", path: "C:\\A.TXT", is_dir: false },
    ],
    list_shortcuts: () => [
      {
        name: "NOTES",
        target: "C:\\N.EXE",
        args: "",
        path: "C:\\N.LNK",
        icon: "",
      },
    ],
    list_desktop_windows: () => [{ slot: "desktop-0", title: "NOTES" }],
    ide_list: () => ({
      list: [{ hwnd: 1, folder: "C:\\P", title: "P", workspace: 0 }],
      active: 0,
    }),
    tray_list: () => [
      {
        id: "t1",
        pid: 1,
        image: "QQ.EXE",
        tip: "QQ",
        icon: "",
        hidden: false,
        workspace: null,
      },
      {
        id: "t2",
        pid: 2,
        image: "VPN.EXE",
        tip: "VPN",
        icon: "",
        hidden: true,
        workspace: null,
      },
    ],
    launcher_items: () =>
      kinds.map((kind) => ({
        id: kind,
        kind,
        name: "ITEM",
        detail: "C:\\ITEM",
        icon: "",
      })),
    system_status: () => ({
      time: "12:00:00",
      date: "2027-01-04",
      volume: 40,
      muted: false,
      brightness: 57,
      bluetooth_on: true,
      wifi_ssid: "HOME",
      wifi_connected: true,
    }),
    resume_mode: () => "take_back",
    custom_state: () => ({ list: [], active: 0 }),
  });
  vi.spyOn(console, "error").mockImplementation(() => {});
  const found: Found[] = [];
  const settle = () =>
    act(async () => {
      for (let i = 0; i < 5; i++) await flush();
    });
  const look = async (state: string, change: () => void) => {
    await act(change);
    await settle();
    shownTexts(found, state);
  };
  await act(() => render(<AppShell />, root));
  await look("boot", () => setLink("open"));
  await look("pages", () => setBooted(true));
  await look("custom page", () =>
    setCustomPages([{ id: 5, name: "TOOL", exe: "C:\\TOOL.EXE", args: "" }]),
  );
  await look("missing programs", () =>
    setDetection({ vscode: false, wechat: false, qq: false, wecom: false }),
  );
  await look("IM full view", () => setImView("wecom"));
  await look("notifications", () => {
    fake.emit("tray-balloon", {
      id: "t2",
      title: "VPN",
      text: "UP",
      kind: "info",
    });
    root.querySelector<HTMLElement>(".tray-bell")!.click();
    root.querySelector<HTMLElement>(".tray-chevron")?.click();
  });
  await look("task view", () => setTaskViewOpen(true));
  await look("keys", () => {
    setTaskViewOpen(false);
    window.dispatchEvent(new Event(KEY_HELP_EVENT));
  });
  await look("launcher", () => request("toggle-launcher", null));
  await look("connection lost", () => setLink("lost"));
  await look("token refused", () => setLink("refused"));
  // The walk reached what it says it walks.
  for (const part of [
    ".topbar",
    ".dashboard",
    ".im-slot",
    ".desktop-canvas",
    ".launcher",
    ".key-help",
    ".link-down",
  ])
    expect(root.querySelector(part), part).not.toBeNull();
  expect(found).toEqual([]);
});
