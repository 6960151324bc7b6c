import { useEffect, useRef, useState } from "preact/hooks";
import { call, openDialog } from "../call";
import { onIntent } from "../intents";
import { focusPanel, isPanelKey, panelFor } from "../keyboard";
import { getState } from "../store";
import { useEditor } from "./Editor";
import { FileViewer } from "./FileViewer";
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

export {
  CHANGED_NOTE,
  closeQuestion,
  DELETED_NOTE,
  DISCARD_QUESTION,
  OVERWRITE_QUESTION,
  WATCH_MS,
} from "./Editor";

/** The open tabs go to the data folder as they change (paths only). */
const storeTabs = (paths: string[]) =>
  void call("set_editor_tabs", { paths }).catch(() => {});

/** The tabs of the last run, read again; one that cannot be read is left out, unsaid. */
async function restoreTabs(
  open: (path: string, quiet: boolean) => Promise<void>,
) {
  let paths: string[];
  try {
    paths = (await call("editor_tabs")) ?? [];
  } catch {
    return;
  }
  for (const path of paths) await open(path, true);
}

export function Dashboard() {
  const editor = useEditor(storeTabs);
  useEffect(() => {
    void restoreTabs(editor.open);
  }, []);
  const opener = useRef(editor.open);
  opener.current = editor.open;
  // The launcher's "open a file in the editor": the host's dialog, then as a double click.
  useEffect(
    () =>
      onIntent("open-file", (path) => {
        const chosen =
          path !== null
            ? Promise.resolve(path)
            : openDialog({ multiple: false });
        void chosen.then(
          (p) => p && void opener.current(p),
          () => undefined, // logged by openDialog
        );
      }),
    [],
  );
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
  return (
    <>
      <div class={maximised ? "dash-grid has-max" : "dash-grid"} ref={grid}>
        <Panel {...panel("t1")} title="TERM-01">
          <TerminalPanel area="t1" cmd={TERMINAL_CMD} autoFocus />
        </Panel>
        <Panel {...panel("edit")} title={editor.title} extra={editor.extra}>
          {editor.body}
        </Panel>
        <Panel {...panel("t2")} title="TERM-02">
          <TerminalPanel area="t2" cmd={TERMINAL_CMD} />
        </Panel>
        <Panel {...panel("files")} title="FILES">
          <FileViewer onOpen={(path) => void editor.open(path)} />
        </Panel>
      </div>
      <StatusBar />
    </>
  );
}
