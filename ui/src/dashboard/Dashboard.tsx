import { Text } from "@codemirror/state";
import { useEffect, useRef, useState } from "preact/hooks";
import { call, logFailure } from "../call";
import type { FileStamp, TextEncoding } from "../contract";
import { errorText, FRAME_LIMIT, frameBytes } from "../host";
import { focusPanel, isPanelKey, panelFor } from "../keyboard";
import { getState } from "../store";
import { CodeEditor } from "./CodeEditor";
import {
  type DiffLine,
  ENCODING_LABELS,
  lineDiff,
  type Loaded,
  loadFile,
  sameStamp,
  statOf,
} from "./editorFiles";
import { FileViewer } from "./FileViewer";
import { detectLineEnding, type LineEnding } from "./lineEndings";
import { StatusBar } from "./StatusBar";
import { TerminalView } from "./TerminalView";

export const TERMINAL_CMD = "powershell.exe";

export const PANEL_KEYS_HINT =
  "F6 / Shift+F6 · Ctrl+Shift+方向键: 切换面板 · move between panels\n双击标题或 Ctrl+Shift+M: 最大化 / 还原 (Esc) · double-click or Ctrl+Shift+M: maximise / restore (Esc)";

function Panel({
  area,
  title,
  extra,
  maximised,
  onToggle,
  children,
}: {
  area: string;
  title: preact.ComponentChildren;
  extra?: preact.ComponentChildren;
  maximised: boolean;
  onToggle: () => void;
  children: preact.ComponentChildren;
}) {
  return (
    <div
      class={`panel area-${area}${maximised ? " panel-max" : ""}`}
      data-panel={area}
      tabIndex={-1}
    >
      <div
        class="panel-header"
        title={PANEL_KEYS_HINT}
        onDblClick={(e) => {
          if ((e.target as HTMLElement).closest("button")) return;
          onToggle();
        }}
      >
        <span class="dot" />
        <span class="panel-title">{title}</span>
        {extra}
      </div>
      <div class="panel-body">{children}</div>
    </div>
  );
}

/**
 * F6 / Shift+F6 and Ctrl+Shift+arrows move the keyboard between the panels; Ctrl+Shift+M
 * maximises the focused one over the grid, Esc (unless the focused part used it) restores.
 */
function usePanelKeys(
  grid: { current: HTMLElement | null },
  active: () => boolean,
  maximised: string | null,
  setMaximised: (area: string | null) => void,
) {
  const state = useRef({ maximised, setMaximised });
  state.current = { maximised, setMaximised };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const root = grid.current;
      if (!root || !active()) return;
      const panels = [...root.querySelectorAll<HTMLElement>(".panel")];
      const from =
        (document.activeElement?.closest(".panel") as HTMLElement | null) ??
        null;
      const { maximised, setMaximised } = state.current;
      if (e.key === "Escape" && maximised !== null && !e.defaultPrevented) {
        setMaximised(null);
        return;
      }
      if (!isPanelKey(e)) return;
      e.preventDefault();
      if (e.code === "KeyM") {
        const area = from?.dataset.panel ?? null;
        setMaximised(maximised === area ? null : area);
        return;
      }
      const to = panelFor(e, panels, from);
      if (!to) return;
      if (maximised !== null) setMaximised(to.dataset.panel ?? null);
      focusPanel(to);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

export const DISCARD_QUESTION =
  "编辑器中有未保存的修改，放弃这些修改吗？\nThe editor has unsaved changes. Discard them?";

export const OVERWRITE_QUESTION =
  "文件在打开后已在外部修改，仍要用编辑器中的内容覆盖它吗？\nThe file changed outside since it was opened. Overwrite it with the editor's text?";
export const CHANGED_NOTE =
  "文件已在外部修改，编辑器中有未保存的修改 · The file changed outside; the editor has unsaved changes";
export const DELETED_NOTE =
  "文件已被删除；Ctrl+S 会重新写入它 · The file was deleted; Ctrl+S writes it again";
/** How often the open file's stamp is asked for, besides when the window gets the focus. */
export const WATCH_MS = 2000;

const sameText = (a: Text, b: Text) => a.length === b.length && a.eq(b);

export function Dashboard() {
  // Each open mounts a fresh editor; the text being edited lives in a ref, so typing does
  // not render the page again.
  const [opened, setOpened] = useState({
    path: "",
    content: "",
    lines: Text.empty,
    eol: "\n" as LineEnding,
    serial: 0,
    encoding: "utf-8" as TextEncoding,
    viaText: false,
  });
  // The edited document; null while it is the text as read.
  const doc = useRef<Text | null>(null);
  // The text as last read or saved: an edit that comes back to it is no change.
  const saved = useRef<Text>(Text.empty);
  // The file's stamp when it was read or saved; null when it gave none.
  const stamp = useRef<FileStamp | null>(null);
  // The outside change last told, so it is told once.
  const noticed = useRef<FileStamp | null>(null);
  const [dirty, setDirty] = useState(false);
  const dirtyNow = useRef(false);
  dirtyNow.current = dirty;
  const [outside, setOutside] = useState<"changed" | "deleted" | null>(null);
  const [compare, setCompare] = useState<DiffLine[] | null>(null);
  const asked = useRef(0);
  const grid = useRef<HTMLDivElement>(null);
  const [maximised, setMaximised] = useState<string | null>(null);
  usePanelKeys(
    grid,
    () => getState().currentPage === 1,
    maximised,
    setMaximised,
  );
  const panel = (area: string) => ({
    area,
    maximised: maximised === area,
    onToggle: () => setMaximised(maximised === area ? null : area),
  });
  useEffect(() => {
    if (!dirty) return;
    const keep = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = "";
    };
    window.addEventListener("beforeunload", keep);
    return () => window.removeEventListener("beforeunload", keep);
  }, [dirty]);
  const load = async (path: string, encoding: TextEncoding | null) => {
    const serial = ++asked.current;
    let loaded: Loaded;
    try {
      loaded = await loadFile(path, encoding, () => serial === asked.current);
    } catch (error) {
      logFailure("read_file")(error);
      if (serial === asked.current) alert("打开失败: " + errorText(error));
      return false;
    }
    if (serial !== asked.current) return false; // a later open was asked for: it wins
    doc.current = null;
    saved.current = loaded.lines;
    stamp.current = loaded.stamp;
    noticed.current = null;
    setDirty(false);
    setOutside(null);
    setCompare(null);
    setOpened((o) => ({
      path,
      content: loaded.text,
      lines: loaded.lines,
      eol: detectLineEnding(loaded.text),
      serial: o.serial + 1,
      encoding: loaded.encoding,
      viaText: loaded.viaText,
    }));
    return true;
  };
  const open = async (path: string) => {
    if (dirty && !confirm(DISCARD_QUESTION)) return;
    await load(path, null);
  };
  const current = useRef(opened);
  current.current = opened;
  const reload = () => {
    const o = current.current;
    return load(o.path, o.viaText ? o.encoding : null);
  };
  const checking = useRef(false);
  // Learns of a change made outside: a clean editor reads the file again, one with unsaved
  // edits says so and lets the user choose.
  const check = async () => {
    const { path } = current.current;
    const was = stamp.current;
    if (path === "" || was === null || checking.current) return;
    checking.current = true;
    const now = await statOf(path);
    checking.current = false;
    if (now === undefined || path !== current.current.path) return;
    if (now === null) {
      setOutside("deleted");
      return;
    }
    if (sameStamp(now, was)) {
      if (outside === "deleted") setOutside(null);
      return;
    }
    if (noticed.current && sameStamp(now, noticed.current)) return;
    noticed.current = now;
    if (!dirtyNow.current) void reload();
    else setOutside("changed");
  };
  const checkRef = useRef(check);
  checkRef.current = check;
  useEffect(() => {
    if (opened.path === "") return;
    const look = () => void checkRef.current();
    const timer = setInterval(look, WATCH_MS);
    window.addEventListener("focus", look);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", look);
    };
  }, [opened.path]);
  const keepMine = () => {
    // The user has seen the change: saving over it asks no more.
    if (noticed.current) stamp.current = noticed.current;
    setOutside(null);
    setCompare(null);
  };
  const showCompare = async () => {
    const o = current.current;
    try {
      const disk = await loadFile(
        o.path,
        o.viaText ? o.encoding : null,
        () => true,
      );
      const mine = (doc.current ?? saved.current).toJSON();
      setCompare(lineDiff(mine, disk.lines.toJSON()));
    } catch (error) {
      alert("打开失败: " + errorText(error));
    }
  };
  const reopenIn = async (
    encoding: TextEncoding,
    select: HTMLSelectElement,
  ) => {
    if (dirty && !confirm(DISCARD_QUESTION)) {
      select.value = opened.encoding;
      return;
    }
    if (!(await load(opened.path, encoding))) select.value = opened.encoding;
  };
  const save = async () => {
    const saving = doc.current;
    const o = opened;
    const text = saving === null ? o.content : saving.toJSON().join(o.eol);
    // Read by read_text: the lines are joined again, as its text has no BOM to keep.
    const content =
      saving === null && o.viaText ? saved.current.toJSON().join(o.eol) : text;
    const bytes = o.viaText
      ? frameBytes("write_text", {
          path: o.path,
          content,
          encoding: o.encoding,
        })
      : frameBytes("write_file", { path: o.path, content });
    if (bytes > FRAME_LIMIT) {
      const mib = (bytes / (1024 * 1024)).toFixed(1);
      alert(`保存失败: file too large to save: ${mib} MiB (limit 16 MiB)`);
      return;
    }
    const was = stamp.current;
    if (was !== null) {
      const now = await statOf(o.path);
      if (now && !sameStamp(now, was) && !confirm(OVERWRITE_QUESTION)) return;
    }
    let after: FileStamp | null | undefined;
    try {
      if (o.viaText) {
        after = await call("write_text", {
          path: o.path,
          content,
          encoding: o.encoding,
        });
      } else {
        await call("write_file", { path: o.path, content });
        after = was === null ? null : await statOf(o.path);
      }
    } catch (error) {
      alert("保存失败: " + errorText(error));
      return;
    }
    stamp.current = after ?? null;
    noticed.current = null;
    if (saving !== null) saved.current = saving;
    setOutside(null);
    setCompare(null);
    if (doc.current === saving) setDirty(false);
  };
  return (
    <>
      <div class={maximised ? "dash-grid has-max" : "dash-grid"} ref={grid}>
        <Panel {...panel("t1")} title="TERM-01">
          <TerminalView cmd={TERMINAL_CMD} autoFocus />
        </Panel>
        <Panel
          {...panel("edit")}
          title={
            <>
              EDITOR ·{" "}
              <span class="panel-path">{opened.path || "untitled"}</span>
            </>
          }
          extra={
            <>
              {opened.path !== "" && (
                <select
                  class="encoding-pick"
                  title="编码；选另一个以该编码重新打开 · encoding; pick another to reopen the file in it"
                  value={opened.encoding}
                  onChange={(e) =>
                    void reopenIn(
                      e.currentTarget.value as TextEncoding,
                      e.currentTarget,
                    )
                  }
                >
                  {Object.entries(ENCODING_LABELS).map(([value, label]) => (
                    <option key={value} value={value}>
                      {label}
                    </option>
                  ))}
                </select>
              )}
              {outside === "deleted" && (
                <span class="gone-mark" title={DELETED_NOTE}>
                  DELETED
                </span>
              )}
              {dirty && (
                <span
                  class="dirty-mark"
                  title="未保存的修改 · unsaved changes"
                  aria-label="unsaved changes"
                >
                  ●
                </span>
              )}
              <button
                class="btn save-btn"
                disabled={opened.path === ""}
                onClick={() => void save()}
              >
                SAVE
              </button>
            </>
          }
        >
          {opened.path === "" ? (
            <div class="editor-empty">
              {"// no file loaded - pick one from the file viewer"}
            </div>
          ) : (
            <div class="editor-stack">
              {outside === "changed" && (
                <div class="editor-conflict" role="alert">
                  <span class="editor-conflict-text">{CHANGED_NOTE}</span>
                  <button class="btn" onClick={() => void reload()}>
                    RELOAD
                  </button>
                  <button class="btn" onClick={keepMine}>
                    KEEP MINE
                  </button>
                  <button class="btn" onClick={() => void showCompare()}>
                    COMPARE
                  </button>
                </div>
              )}
              {compare !== null && (
                <pre
                  class="editor-compare"
                  title="- 编辑器中 · in the editor   + 磁盘上 · on disk"
                >
                  {compare.map((l, i) => (
                    <div
                      key={i}
                      class={`diff-line diff-${l.kind === "-" ? "mine" : l.kind === "+" ? "disk" : "same"}`}
                    >
                      {`${l.kind} ${l.text}`}
                    </div>
                  ))}
                </pre>
              )}
              <CodeEditor
                key={opened.serial}
                path={opened.path}
                content={opened.lines}
                onChange={(next) => {
                  doc.current = next;
                  const changed = !sameText(next, saved.current);
                  if (changed !== dirtyNow.current) {
                    dirtyNow.current = changed;
                    setDirty(changed);
                  }
                }}
                onSave={() => void save()}
              />
            </div>
          )}
        </Panel>
        <Panel {...panel("t2")} title="TERM-02">
          <TerminalView cmd={TERMINAL_CMD} />
        </Panel>
        <Panel {...panel("files")} title="FILES">
          <FileViewer onOpen={(path) => void open(path)} />
        </Panel>
      </div>
      <StatusBar />
    </>
  );
}
