import { Text } from "@codemirror/state";
import { useEffect, useRef, useState } from "preact/hooks";
import { call, logFailure } from "../call";
import { errorText, FRAME_LIMIT, frameBytes, readTextFile } from "../host";
import { focusPanel, isPanelKey, panelFor } from "../keyboard";
import { getState } from "../store";
import { CodeEditor } from "./CodeEditor";
import { FileViewer } from "./FileViewer";
import { detectLineEnding, type LineEnding } from "./lineEndings";
import { StatusBar } from "./StatusBar";
import { TerminalPanel } from "./TerminalPanel";

export const TERMINAL_CMD = "powershell.exe";

export const PANEL_KEYS_HINT =
  "Alt+方向键 · F6 / Shift+F6: 切换面板 · move between panels\n双击标题或 Alt+Enter: 最大化 / 还原 (Esc) · double-click or Alt+Enter: maximise / restore (Esc)\nF1: 全部键位 · all keys";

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
 * Alt+arrows and F6 / Shift+F6 move the keyboard between the panels; Alt+Enter maximises the
 * focused one over the grid, Esc (unless the focused part used it) restores.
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
      // The editor took the key (its Alt+arrows move lines and words).
      if (!isPanelKey(e) || e.defaultPrevented) return;
      e.preventDefault();
      if (e.key === "Enter") {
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

export function Dashboard() {
  // Each open mounts a fresh editor; the text being edited lives in a ref, so typing does
  // not render the page again.
  const [opened, setOpened] = useState({
    path: "",
    content: "",
    lines: Text.empty,
    eol: "\n" as LineEnding,
    serial: 0,
  });
  // The edited document; null while it is the text as read.
  const doc = useRef<Text | null>(null);
  const [dirty, setDirty] = useState(false);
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
  const open = async (path: string) => {
    if (dirty && !confirm(DISCARD_QUESTION)) return;
    const serial = ++asked.current;
    let text: string;
    // Built a part at a time, so no one step takes long.
    let lines: Text | null = null;
    try {
      text = await readTextFile(path, (part) => {
        if (serial !== asked.current) return false;
        lines =
          lines === null ? Text.of(part) : lines.append(Text.of(["", ...part]));
        return true;
      });
    } catch (error) {
      logFailure("read_file")(error);
      if (serial === asked.current) alert("打开失败: " + errorText(error));
      return;
    }
    if (serial !== asked.current) return; // a later open was asked for: it wins
    doc.current = null;
    setDirty(false);
    setOpened((o) => ({
      path,
      content: text,
      lines: lines ?? Text.empty,
      eol: detectLineEnding(text),
      serial: o.serial + 1,
    }));
  };
  const save = () => {
    const saving = doc.current;
    const content =
      saving === null ? opened.content : saving.toJSON().join(opened.eol);
    const args = { path: opened.path, content };
    const bytes = frameBytes("write_file", args);
    if (bytes > FRAME_LIMIT) {
      const mib = (bytes / (1024 * 1024)).toFixed(1);
      alert(`保存失败: file too large to save: ${mib} MiB (limit 16 MiB)`);
      return;
    }
    call("write_file", args).then(
      () => doc.current === saving && setDirty(false),
      (error) => alert("保存失败: " + errorText(error)),
    );
  };
  return (
    <>
      <div class={maximised ? "dash-grid has-max" : "dash-grid"} ref={grid}>
        <Panel {...panel("t1")} title="TERM-01">
          <TerminalPanel area="t1" cmd={TERMINAL_CMD} autoFocus />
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
                onClick={save}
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
            <CodeEditor
              key={opened.serial}
              path={opened.path}
              content={opened.lines}
              onChange={(next) => {
                doc.current = next;
                if (!dirty) setDirty(true);
              }}
              onSave={save}
            />
          )}
        </Panel>
        <Panel {...panel("t2")} title="TERM-02">
          <TerminalPanel area="t2" cmd={TERMINAL_CMD} />
        </Panel>
        <Panel {...panel("files")} title="FILES">
          <FileViewer onOpen={(path) => void open(path)} />
        </Panel>
      </div>
      <StatusBar />
    </>
  );
}
