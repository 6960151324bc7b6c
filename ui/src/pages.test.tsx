import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { CustomPageView } from "./pages/CustomPageView";
import { DesktopPage } from "./pages/DesktopPage";
import { IdePage } from "./pages/IdePage";
import { ImPage } from "./pages/ImPage";
import {
  setCustomPages,
  setDetection,
  setIde,
  setImView,
  setWorkspaces,
} from "./store";
import { freshDom, tearDownDom } from "./test/dom";
import { flush, type FakeHost } from "./test/fakeHost";

let root: HTMLElement;
let fake: FakeHost;

beforeEach(() => ({ root, fake } = freshDom()));
afterEach(() => tearDownDom(root));

const mount = (node: preact.ComponentChild) => act(() => render(node, root));
const settle = () =>
  act(async () => {
    await flush();
  });
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const $ = (sel: string) => root.querySelector<HTMLElement>(sel)!;
const $$ = (sel: string) => [...root.querySelectorAll<HTMLElement>(sel)];
const fire = (el: Element, type: string) =>
  act(() => {
    el.dispatchEvent(
      new MouseEvent(type, { bubbles: true, clientX: 30, clientY: 40 }),
    );
  });
const slots = () =>
  $$("[data-slot]").map((e) => [e.dataset.slot, e.dataset.slotKind]);
const detection = (over = {}) => ({
  vscode: true,
  wechat: true,
  qq: true,
  wecom: true,
  ...over,
});
const ide = (hwnd: number, title: string, folder: string | null) => ({
  hwnd,
  title,
  folder,
  workspace: 0,
});

test.each([
  [null, [["ide", "ide"]]],
  [detection(), [["ide", "ide"]]],
  [detection({ vscode: false }), []],
])("the IDE page with detection %o declares the slots %o", async (d, want) => {
  if (d) setDetection(d);
  await mount(<IdePage />);
  expect(slots()).toEqual(want);
  if (want.length === 0) {
    expect($(".ide-host.missing .missing-card").textContent).toBe(
      "未检测到 VSCode请安装 VSCode 后重启 Lumenor 以使用 IDE 页。下载 VSCode",
    );
    const link = $(".missing-card a") as HTMLAnchorElement;
    expect([link.target, link.rel]).toEqual(["_blank", "noreferrer noopener"]);
  } else {
    expect($(".embed-empty").textContent).toBe(
      "未启动 VSCode · 按 Ctrl+Shift+Tab 或点击 + NEW IDE",
    );
  }
});

test("IDE tabs: titles, the active one, tooltips, a click, a right click and + NEW IDE", async () => {
  setWorkspaces([
    { id: 0, name: "A", window_count: 1, current_page: 2 },
    { id: 3, name: "B", window_count: 0, current_page: 1 },
  ]);
  setIde([ide(11, "proj", "D:\\work\\proj"), ide(12, "Code", null)], 1);
  await mount(<IdePage />);
  const tabs = $$(".ide-tab");
  expect(tabs.map((t) => [t.textContent, t.className, t.title])).toEqual([
    ["proj", "ide-tab", "D:\\work\\proj · 右键迁移到其他工作区"],
    ["Code", "ide-tab active", " · 右键迁移到其他工作区"],
  ]);
  expect($(".embed-empty")).toBeNull();
  await fire(tabs[0], "click");
  await fire(tabs[1], "contextmenu");
  await fire($$(".ctx-item")[0], "click");
  fake.dialogAnswer = "D:\\x";
  await fire($(".ide-tabs .btn"), "click");
  await settle();
  expect(fake.calls).toEqual([
    ["ide_set_active", { index: 0 }],
    ["move_ide_to_workspace", { sourceWs: 0, index: 1, targetWs: 3 }],
    ["hide_overlays", {}],
    ["<dialog>", { directory: true, multiple: false }],
    ["ide_new", { folder: "D:\\x" }],
  ]);

  fake.calls = [];
  fake.dialogAnswer = null;
  fake.answers.ide_new = () => {
    throw "VSCode (Code.exe) not found";
  };
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  await fire($(".ide-tabs .btn"), "click");
  await settle();
  expect(fake.calls.at(-1)).toEqual(["ide_new", { folder: null }]);
  expect(alert).toHaveBeenCalledWith(
    "启动 VSCode 失败: VSCode (Code.exe) not found",
  );
});

test.each([
  [
    "split",
    null,
    [
      ["wechat", "we_chat"],
      ["qq", "qq"],
    ],
    [],
  ],
  ["split", detection({ qq: false }), [["wechat", "we_chat"]], ["QQ"]],
  [
    "split",
    detection({ wechat: false, wecom: false }),
    [["qq", "qq"]],
    ["微信"],
  ],
  ["wecom", null, [["wecom", "we_com"]], []],
  ["anything", detection(), [["wecom", "we_com"]], []],
  ["full", detection({ wecom: false }), [], ["企业微信"]],
])(
  "the IM page in view %s with detection %o declares %o and cards for %o",
  async (view, d, want, cards) => {
    setImView(view);
    if (d) setDetection(d);
    await mount(<ImPage />);
    expect(slots()).toEqual(want);
    expect($(".im-bar").textContent).toBe(
      (view === "split" ? "微信 / QQ 分屏" : "企业微信 满屏") +
        "LUMENOR · CHATCtrl+Shift+Tab 切换",
    );
    expect($$(".im-slot.missing h2").map((h) => h.textContent)).toEqual(
      cards.map((n) => "未检测到 " + n),
    );
    for (const card of $$(".im-slot.missing .missing-card")) {
      const name = card.querySelector("h2")!.textContent!.slice(5);
      expect(card.querySelector("p")!.textContent).toBe(
        "请安装 " + name + " 后重试，或通过 im_set_paths 配置路径。",
      );
      expect(card.querySelector("a")!.textContent).toBe("下载 " + name);
    }
  },
);

test("IM: a double click starts the client of its slot, which says it is starting, and why it failed; the bar button toggles", async () => {
  const launches: Record<string, [() => void, (e: unknown) => void]> = {};
  const invoke = fake.invoke;
  fake.invoke = ((cmd: string, args?: unknown) => {
    if (cmd !== "im_launch") return invoke(cmd as "pty_kill", args as never);
    fake.calls.push([cmd, args]);
    return new Promise((ok, no) => {
      launches[(args as { kind: string }).kind] = [() => ok(5), no];
    });
  }) as FakeHost["invoke"];
  await mount(<ImPage />);
  const shown = () => $$(".im-slot .embed-empty").map((e) => e.textContent);
  expect(shown()).toEqual(["双击启动 微信", "双击启动 QQ"]);
  await fire($('[data-slot="wechat"]'), "dblclick");
  await fire($('[data-slot="qq"]'), "dblclick");
  await fire($('[data-slot="qq"]'), "dblclick"); // still starting: not asked twice
  expect(shown()).toEqual([
    "正在启动 微信… · starting (up to 25 s)",
    "正在启动 QQ… · starting (up to 25 s)",
  ]);
  launches.wechat[0]();
  launches.qq[1](
    "qq not running and no path configured (set via im_set_paths)",
  );
  await settle();
  expect(shown()).toEqual([
    "双击启动 微信",
    "启动失败: qq not running and no path configured (set via im_set_paths) · 双击重试 · double-click to retry",
  ]);
  await fire($(".im-toggle"), "click");
  await settle();
  expect(fake.calls).toEqual([
    ["im_launch", { kind: "wechat" }],
    ["im_launch", { kind: "qq" }],
    ["im_toggle", {}],
  ]);
});

test("DESKTOP: icons in order, selection by target, a double click launches", async () => {
  fake.answers.list_desktop_windows = () => [];
  await mount(<DesktopPage />);
  expect($(".desktop-canvas").textContent).toBe("桌面上未找到快捷方式");
  render(null, root);
  fake.answers.list_shortcuts = () => [
    {
      name: "Editor",
      target: "C:\\e.exe",
      args: "-n",
      icon: "data:image/png;base64,AA==",
      path: "C:\\Users\\u\\Desktop\\Editor.lnk",
    },
    {
      name: "Notes",
      target: "%windir%\\notepad.exe",
      args: "",
      icon: "",
      path: "C:\\Users\\Public\\Desktop\\Notes.lnk",
    },
    {
      name: "Editor 2",
      target: "C:\\e.exe",
      args: "",
      icon: "",
      path: "C:\\Users\\u\\Desktop\\Editor 2.lnk",
    },
  ];
  fake.answers.launch_app = () => {
    throw "no such file";
  };
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  await mount(<DesktopPage />);
  await settle();
  const icons = $$(".desktop-icon");
  expect(icons.map((i) => [i.textContent, i.title])).toEqual([
    ["Editor", "C:\\e.exe"],
    ["▣Notes", "%windir%\\notepad.exe"],
    ["▣Editor 2", "C:\\e.exe"],
  ]);
  const img = icons[0].querySelector("img")!;
  expect(["src", "alt"].map((a) => img.getAttribute(a))).toEqual([
    "data:image/png;base64,AA==",
    "",
  ]);
  await fire(icons[2], "click");
  expect($$(".desktop-icon.sel")).toEqual([icons[0], icons[2]]);
  await fire(icons[0], "dblclick");
  await settle();
  // The shortcut file itself, which the backend starts as the system's desktop does.
  expect(fake.calls.filter((c) => c[0] === "launch_app")).toEqual([
    ["launch_app", { target: "C:\\Users\\u\\Desktop\\Editor.lnk", args: "" }],
  ]);
  expect(alert).toHaveBeenCalledWith("启动失败: no such file");
});

test("DESKTOP: a program that needs elevation starts elevated only when the user agrees", async () => {
  fake.answers.list_desktop_windows = () => [];
  fake.answers.list_shortcuts = () => [
    {
      name: "Tool",
      target: "C:\\t.exe",
      args: "",
      icon: "",
      path: "D:\\Tool.lnk",
    },
  ];
  fake.answers.launch_app = (args) => {
    if ((args as { elevated?: boolean }).elevated) return "desktop-0";
    throw "failed to launch D:\\Tool.lnk: denied (it needs elevation: launch it elevated to be asked)";
  };
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  for (const agrees of [false, true]) {
    fake.calls.length = 0;
    const confirm = vi
      .spyOn(window, "confirm")
      .mockImplementation(() => agrees);
    await mount(<DesktopPage />);
    await settle();
    await fire($(".desktop-icon"), "dblclick");
    await settle();
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(
      fake.calls.filter((c) => c[0] === "launch_app").map((c) => c[1]),
    ).toEqual(
      agrees
        ? [
            { target: "D:\\Tool.lnk", args: "" },
            { target: "D:\\Tool.lnk", args: "", elevated: true },
          ]
        : [{ target: "D:\\Tool.lnk", args: "" }],
    );
    confirm.mockRestore();
    render(null, root);
  }
  expect(alert).not.toHaveBeenCalled();
});

test("DESKTOP taskbar: adopt then list at creation, every 2 s, focus, close, the menu and quit", async () => {
  vi.useFakeTimers();
  setWorkspaces([
    { id: 0, name: "A", window_count: 1, current_page: 4 },
    { id: 1, name: "B", window_count: 0, current_page: 1 },
  ]);
  fake.answers.list_shortcuts = () => [];
  fake.answers.list_desktop_windows = () => [
    { slot: "desktop-1", title: "Notepad" },
    { slot: "desktop-2", title: "" },
  ];
  await mount(<DesktopPage />);
  await advance(0);
  const calls = () => fake.calls.filter((c) => c[0] !== "list_shortcuts");
  expect(calls()).toEqual([
    ["adopt_existing_windows", {}],
    ["list_desktop_windows", {}],
  ]);
  const items = () => $$(".tb-item:not(.tb-adopt):not(.tb-quit)");
  expect(items().map((i) => [i.textContent, i.title])).toEqual([
    ["Notepad×", "Notepad · 右键迁移到其他工作区"],
    ["window×", " · 右键迁移到其他工作区"],
  ]);
  await advance(2000);
  expect(calls().length).toBe(3);

  fake.calls = [];
  await fire(items()[1], "click");
  await fire(items()[0].querySelector(".tb-close")!, "click");
  await fire(items()[0], "contextmenu");
  await fire($(".ctx-item"), "click");
  await fire($(".tb-adopt"), "click");
  const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
  await fire($(".tb-quit"), "click");
  expect(confirm).toHaveBeenCalledWith(
    "退出 Lumenor？将还原窗口并恢复 explorer。",
  );
  confirm.mockReturnValue(true);
  await fire($(".tb-quit"), "click");
  await advance(0);
  const refreshes = fake.calls.filter((c) => c[0] === "list_desktop_windows");
  expect(refreshes.length).toBe(3); // after focus, close and adopt
  expect(fake.calls.filter((c) => c[0] !== "list_desktop_windows")).toEqual([
    ["focus_desktop_window", { slot: "desktop-2" }],
    ["close_app", { slot: "desktop-1" }],
    [
      "move_window_to_workspace",
      { sourceWs: 0, slot: "desktop-1", targetWs: 1 },
    ],
    ["adopt_existing_windows", {}],
    ["quit_app", {}],
  ]);
});

test("a custom page: started at creation, three instance tabs, close the second, the event and the poll", async () => {
  vi.useFakeTimers();
  setCustomPages([{ id: 5, name: "Music", exe: "m.exe", args: "" }]);
  let list = [101, 102, 103];
  fake.answers.custom_state = () => ({ list, active: 2 });
  await mount(<CustomPageView id={5} />);
  await advance(0);
  expect(fake.calls.slice(0, 2)).toEqual([
    ["launch_custom_page", { id: 5 }],
    ["custom_state", { id: 5 }],
  ]);
  expect(slots()).toEqual([["custom-5", "custom"]]);
  expect($$(".ide-tab").map((t) => [t.textContent, t.className])).toEqual([
    ["Music #1×", "ide-tab"],
    ["Music #2×", "ide-tab"],
    ["Music #3×", "ide-tab active"],
  ]);
  expect($(".ide-host").textContent).toBe("");

  fake.calls = [];
  list = [101, 103];
  await fire($$(".ide-tab .pg-rm")[1], "click");
  await fire($$(".ide-tab")[0], "click");
  await fire($$(".ide-tab")[1], "contextmenu");
  await advance(0);
  expect(fake.calls).toEqual([
    ["close_custom", { id: 5, index: 1 }],
    ["set_custom_active", { id: 5, index: 0 }],
    ["custom_state", { id: 5 }],
    ["custom_state", { id: 5 }],
  ]);
  expect($(".ctx-menu")).not.toBeNull();
  expect($$(".ide-tab").length).toBe(2);

  fake.calls = [];
  await act(() => {
    fake.emit("custom-active-changed", 6);
    fake.emit("custom-active-changed", 5);
  });
  await advance(1500);
  expect(fake.calls).toEqual([
    ["custom_state", { id: 5 }],
    ["custom_state", { id: 5 }],
  ]);
});

test("a custom page whose start fails says so in its host and still offers a new instance", async () => {
  setCustomPages([{ id: 7, name: "Tool", exe: "t.exe", args: "" }]);
  fake.answers.custom_state = () => ({ list: [], active: 0 });
  let fail = true;
  const launch = () => {
    if (fail) throw 'timed out waiting for ["t.exe"] window';
    return 9;
  };
  fake.answers.launch_custom_page = launch;
  fake.answers.launch_custom_new = launch;
  await mount(<CustomPageView id={7} />);
  await settle();
  expect($(".ide-host").textContent).toBe(
    '启动失败: timed out waiting for ["t.exe"] window',
  );
  expect($(".ide-tabs .btn").textContent).toBe("+ 新建实例");
  expect($(".ide-tabs").textContent).toContain(" Tool");
  fail = false;
  await fire($(".ide-tabs .btn"), "click");
  await settle();
  expect(fake.calls.at(-2)).toEqual(["launch_custom_new", { id: 7 }]);
  expect($(".ide-host").textContent).toBe("正在启动 Tool…");
});
