import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { LauncherItem } from "../contract";
import { call, send } from "../call";
import { errorText } from "../host";
import { request } from "../intents";
import { setPage } from "../store";
import { rank } from "./rank";

/** The in-page key that opens the launcher; no terminal program or the editor uses it. */
export const LAUNCHER_KEY = "Ctrl+Shift+Space";
export const isLauncherKey = (e: KeyboardEvent) =>
  e.ctrlKey && e.shiftKey && !e.altKey && !e.metaKey && e.code === "Space";

/** Rows drawn at once: enough to fill the list; typing narrows the rest. */
const ROWS = 60;

export type LauncherMode = "search" | "run";

const KIND_LABEL: Record<LauncherItem["kind"], string> = {
  program: "PROGRAM",
  shortcut: "SHORTCUT",
  page: "PAGE",
  workspace: "WORKSPACE",
  action: "ACTION",
};

/** A path the file viewer can open: an absolute Windows or posix path. */
const looksLikePath = (text: string) =>
  /^([a-zA-Z]:[\\/]|\\\\|\/)/.test(text.trim());

async function runText(text: string): Promise<void> {
  const line = text.trim();
  // A folder opens in the file viewer; anything else runs as the Run box runs it.
  if (looksLikePath(line)) {
    const listed = await call("list_dir", { path: line }).then(
      () => true,
      () => false,
    );
    if (listed) {
      openFolder(line);
      return;
    }
  }
  await call("launcher_run", { text: line });
}

function openFolder(path: string) {
  void send("set_current_page", { page: 1 });
  setPage(1);
  request("open-folder", path);
}

/** The parent folder of a shortcut's file, or the detail a place carries. */
const folderOf = (item: LauncherItem) => item.detail;

async function startItem(item: LauncherItem, elevated: boolean) {
  await call("launcher_start", { id: item.id, elevated });
  if (item.id === "action:new-terminal") {
    void send("set_current_page", { page: 1 });
    setPage(1);
    request("new-terminal", null);
  } else if (item.id === "action:open-file") {
    void send("set_current_page", { page: 1 });
    setPage(1);
    request("open-file", null);
  }
}

/**
 * The launcher's items and, after them (so the first answer is quick), their icons; the
 * backend is told while the launcher is open.
 */
function useLauncherItems(onError: (text: string) => void) {
  const [items, setItems] = useState<LauncherItem[] | null>(null);
  const [icons, setIcons] = useState<Record<string, string>>({});
  useEffect(() => {
    void send("launcher_shown", { open: true });
    let gone = false;
    call("launcher_items").then(
      (all) => {
        if (gone) return;
        setItems(all);
        // Icons after the list, so the first answer is quick.
        void send("launcher_icons").then(
          (map) => !gone && map && setIcons(map),
        );
      },
      (e: unknown) => !gone && onError("读取失败: " + errorText(e)),
    );
    return () => {
      gone = true;
      void send("launcher_shown", { open: false });
    };
  }, []);
  return { items, icons };
}

function LauncherRow({
  item,
  icon,
  selected,
  onHover,
  onStart,
}: {
  item: LauncherItem;
  icon: string | undefined;
  selected: boolean;
  onHover: () => void;
  onStart: () => void;
}) {
  return (
    <div
      role="option"
      aria-selected={selected}
      class={selected ? "launcher-row selected" : "launcher-row"}
      data-id={item.id}
      onMouseMove={onHover}
      onClick={onStart}
    >
      {icon ? (
        <img class="launcher-icon" src={icon} alt="" />
      ) : (
        <span class={`launcher-icon kind-${item.kind}`} />
      )}
      <span class="launcher-text">
        <span class="launcher-name">{item.name}</span>
        <span class="launcher-detail">{item.detail}</span>
      </span>
      <span class="launcher-kind">{KIND_LABEL[item.kind]}</span>
    </div>
  );
}

export function Launcher({
  mode,
  onClose,
}: {
  mode: LauncherMode;
  onClose: () => void;
}) {
  const [text, setText] = useState("");
  const [selected, setSelected] = useState(0);
  const [error, setError] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const { items, icons } = useLauncherItems(setError);
  useEffect(() => input.current?.focus(), []);

  const matches = useMemo(
    () => (mode === "run" || items === null ? [] : rank(items, text)),
    [items, text, mode],
  );
  useEffect(() => setSelected(0), [text]);
  useEffect(() => {
    list.current
      ?.querySelector(".launcher-row.selected")
      ?.scrollIntoView({ block: "nearest" });
  }, [selected]);

  const act = (run: () => Promise<void>) => {
    setError("");
    run().then(onClose, (e: unknown) => setError("启动失败: " + errorText(e)));
  };

  const enter = (e: KeyboardEvent) => {
    const item = matches[selected];
    if (!item || mode === "run") {
      if (text.trim() !== "") act(() => runText(text));
      return;
    }
    if (e.shiftKey && !e.ctrlKey) {
      if (item.kind === "program" || item.kind === "shortcut") {
        openFolder(folderOf(item));
        onClose();
      }
      return;
    }
    act(() => startItem(item, e.ctrlKey && e.shiftKey));
  };

  // The overlay owns the keyboard while it is open: nothing reaches the page behind it.
  const onKey = (e: KeyboardEvent) => {
    e.stopPropagation();
    if (e.key === "Escape" || isLauncherKey(e)) {
      e.preventDefault();
      onClose();
    } else if (e.key === "Enter") {
      e.preventDefault();
      enter(e);
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const n = Math.min(matches.length, ROWS);
      if (n > 0)
        setSelected((s) => (s + (e.key === "ArrowDown" ? 1 : n - 1)) % n);
    } else if (e.key === "Tab") {
      e.preventDefault();
    }
  };

  return (
    <div
      class="launcher-overlay"
      onMouseDown={(e) => e.target === e.currentTarget && onClose()}
    >
      <div
        class="launcher"
        role="dialog"
        aria-modal="true"
        aria-label="启动器 · launcher"
        onKeyDown={onKey}
      >
        <input
          ref={input}
          class="launcher-input"
          value={text}
          placeholder={
            mode === "run"
              ? "运行程序、路径或命令行 · run a program, a path or a command line"
              : "搜索程序、页面、工作区：Enter 启动，Ctrl+Shift+Enter 以管理员身份，Shift+Enter 打开文件夹 · search; Enter starts, Ctrl+Shift+Enter as administrator, Shift+Enter opens the folder"
          }
          onInput={(e) => setText((e.target as HTMLInputElement).value)}
          spellcheck={false}
          autocomplete="off"
        />
        {error !== "" && <div class="launcher-error">{error}</div>}
        {mode === "search" && (
          <div class="launcher-list" ref={list} role="listbox">
            {items === null && error === "" && (
              <div class="launcher-empty">…</div>
            )}
            {items !== null && matches.length === 0 && (
              <div class="launcher-empty">
                {text.trim() === ""
                  ? ""
                  : "Enter: 运行 · run “" + text.trim() + "”"}
              </div>
            )}
            {matches.slice(0, ROWS).map((item, i) => (
              <LauncherRow
                key={item.id}
                item={item}
                icon={icons[item.id]}
                selected={i === selected}
                onHover={() => setSelected(i)}
                onStart={() => act(() => startItem(item, false))}
              />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
