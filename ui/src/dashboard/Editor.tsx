// The editor panel: files open in tabs, each with its own text, undo history, encoding and
// unsaved mark; outside changes are learnt by the files' stamps.
import { type EditorState, Text } from "@codemirror/state";
import { useEffect, useRef, useState } from "preact/hooks";
import { call, logFailure } from "../call";
import type { FileStamp, TextEncoding } from "../contract";
import { errorText, FRAME_LIMIT, frameBytes } from "../host";
import { CodeEditor, type EditorHandlers } from "./CodeEditor";
import {
  type DiffLine,
  ENCODING_LABELS,
  lineDiff,
  type Loaded,
  loadFile,
  sameStamp,
  statOf,
} from "./editorFiles";
import { detectLineEnding, type LineEnding } from "./lineEndings";

export const DISCARD_QUESTION =
  "编辑器中有未保存的修改，放弃这些修改吗？\nThe editor has unsaved changes. Discard them?";
export const OVERWRITE_QUESTION =
  "文件在打开后已在外部修改，仍要用编辑器中的内容覆盖它吗？\nThe file changed outside since it was opened. Overwrite it with the editor's text?";
export const closeQuestion = (name: string) =>
  `"${name}" 有未保存的修改，关闭并放弃它们吗？\n"${name}" has unsaved changes. Close it and discard them?`;
export const CHANGED_NOTE =
  "文件已在外部修改，编辑器中有未保存的修改 · The file changed outside; the editor has unsaved changes";
export const DELETED_NOTE =
  "文件已被删除；Ctrl+S 会重新写入它 · The file was deleted; Ctrl+S writes it again";
export const SAVE_AS_PROMPT = "另存为（完整路径）\nSave as (the full path):";
export const replaceQuestion = (path: string) =>
  `"${path}" 已存在，替换它吗？\n"${path}" already exists. Replace it?`;
/** How often the open files' stamps are asked for, besides when the window gets the focus. */
export const WATCH_MS = 2000;

const sameText = (a: Text, b: Text) => a.length === b.length && a.eq(b);
const nameOf = (path: string) =>
  path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

/** What a tab shows; a new serial mounts a fresh editor (the file read again). */
interface Tab {
  id: number;
  path: string;
  content: string;
  lines: Text;
  eol: LineEnding;
  encoding: TextEncoding;
  viaText: boolean;
  serial: number;
  dirty: boolean;
  outside: "changed" | "deleted" | null;
  compare: DiffLine[] | null;
}

/** What a tab keeps without drawing: typing renders nothing. */
interface Live {
  // The edited document; null while it is the text as read.
  doc: Text | null;
  // The text as last read or saved: an edit that comes back to it is no change.
  saved: Text;
  // The file's stamp when it was read or saved; null when it gave none.
  stamp: FileStamp | null;
  // The outside change last told, so it is told once.
  noticed: FileStamp | null;
  dirty: boolean;
  // While its own save is under way the file's new stamp is no outside change.
  saving: boolean;
  // The editor's state (with its undo history) while another tab is shown.
  state: EditorState | null;
  // Where the caret and the scroll were when the file was read again, for the new editor.
  place: { current: { head: number; top: number } | null };
  handlers: { current: EditorHandlers };
}

/** A tab's record as its file was just read; the editor's place and handlers stay. */
function freshLive(loaded: Loaded, before: Live | undefined): Live {
  return {
    doc: null,
    saved: loaded.lines,
    stamp: loaded.stamp,
    noticed: null,
    dirty: false,
    saving: false,
    state: null,
    place: before?.place ?? { current: null },
    handlers: before?.handlers ?? {
      current: { onChange: () => {}, onSave: () => {} },
    },
  };
}

/** What a tab shows of its file as just read. */
function tabFields(path: string, loaded: Loaded) {
  return {
    path,
    content: loaded.text,
    lines: loaded.lines,
    eol: detectLineEnding(loaded.text),
    encoding: loaded.encoding,
    viaText: loaded.viaText,
    dirty: false,
    outside: null,
    compare: null,
  };
}

/** Tells onTabsChanged the open paths when they change, not when they come back at start. */
function useReportedTabs(
  paths: string[],
  onTabsChanged?: (paths: string[]) => void,
) {
  const key = paths.join("\n");
  const pathsNow = useRef(paths);
  pathsNow.current = paths;
  const reported = useRef<string | null>(null);
  useEffect(() => {
    if (reported.current === null) {
      reported.current = key; // the tabs as they came back: nothing to store
      return;
    }
    if (reported.current === key) return;
    reported.current = key;
    onTabsChanged?.(pathsNow.current);
  }, [key]);
}

/** While anything is unsaved, leaving the page asks first. */
function useKeepOnUnload(anyDirty: boolean) {
  useEffect(() => {
    if (!anyDirty) return;
    const keep = (e: BeforeUnloadEvent) => {
      e.preventDefault();
      e.returnValue = "";
    };
    window.addEventListener("beforeunload", keep);
    return () => window.removeEventListener("beforeunload", keep);
  }, [anyDirty]);
}

/** While watching, look runs every WATCH_MS and whenever the window gets the focus. */
function useWatch(watching: boolean, look: () => void) {
  const lookNow = useRef(look);
  lookNow.current = look;
  useEffect(() => {
    if (!watching) return;
    const run = () => lookNow.current();
    const timer = setInterval(run, WATCH_MS);
    window.addEventListener("focus", run);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", run);
    };
  }, [watching]);
}

/** What a save of the tab writes, and the size of its frame for the bridge's limit. */
function writeOf(tab: Tab, l: Live) {
  const saving = l.doc;
  const text = saving === null ? tab.content : saving.toJSON().join(tab.eol);
  // Read by read_text: the lines are joined again, as its text has no BOM to keep.
  const content =
    saving === null && tab.viaText ? l.saved.toJSON().join(tab.eol) : text;
  const bytes = tab.viaText
    ? frameBytes("write_text", {
        path: tab.path,
        content,
        encoding: tab.encoding,
      })
    : frameBytes("write_file", { path: tab.path, content });
  return { saving, content, bytes };
}

/**
 * Writes the content to the tab's file; answers the file's stamp after, null when none is
 * wanted (a write by bytes learns it only when stamped is set).
 */
async function write(
  tab: Tab,
  content: string,
  stamped: boolean,
): Promise<FileStamp | null | undefined> {
  if (tab.viaText)
    return call("write_text", {
      path: tab.path,
      content,
      encoding: tab.encoding,
    });
  await call("write_file", { path: tab.path, content });
  return stamped ? statOf(tab.path) : null;
}

export function useEditor(onTabsChanged?: (paths: string[]) => void) {
  const [tabs, setTabs] = useState<Tab[]>([]);
  const [activeId, setActiveId] = useState(0);
  const live = useRef(new Map<number, Live>());
  const tabsNow = useRef(tabs);
  tabsNow.current = tabs;
  const nextId = useRef(1);
  const asked = useRef(0);
  const active = tabs.find((t) => t.id === activeId) ?? null;
  const anyDirty = tabs.some((t) => t.dirty);
  const patch = (id: number, p: Partial<Tab>) =>
    setTabs((ts) => ts.map((t) => (t.id === id ? { ...t, ...p } : t)));
  useReportedTabs(
    tabs.map((t) => t.path),
    onTabsChanged,
  );
  useKeepOnUnload(anyDirty);

  const setDirty = (id: number, dirty: boolean) => {
    const l = live.current.get(id);
    if (!l || l.dirty === dirty) return;
    l.dirty = dirty;
    patch(id, { dirty });
  };

  /** Reads into the tab (a new one when id is null); the tab last asked for is shown. */
  const load = async (
    id: number | null,
    path: string,
    encoding: TextEncoding | null,
    quiet = false,
  ): Promise<boolean> => {
    // Of new tabs, the one asked for last is shown; a tab read again stays where it is.
    const serial = id === null ? ++asked.current : asked.current;
    const showIt = () => id !== null || serial === asked.current;
    let loaded: Loaded;
    try {
      loaded = await loadFile(path, encoding, () => true);
    } catch (error) {
      logFailure("read_file")(error);
      if (showIt() && !quiet) alert("打开失败: " + errorText(error));
      return false;
    }
    if (id !== null && !live.current.has(id)) return false; // closed meanwhile
    const tabId = id ?? nextId.current++;
    live.current.set(tabId, freshLive(loaded, live.current.get(tabId)));
    const fields = tabFields(path, loaded);
    setTabs((ts) =>
      ts.some((t) => t.id === tabId)
        ? ts.map((t) =>
            t.id === tabId ? { ...t, ...fields, serial: t.serial + 1 } : t,
          )
        : [...ts, { id: tabId, serial: 0, ...fields }],
    );
    if (id === null && showIt()) setActiveId(tabId);
    return true;
  };

  /** Shows the file's tab, opening one; quiet: a file that cannot be read is not said. */
  const open = async (path: string, quiet = false) => {
    const there = tabsNow.current.find((t) => t.path === path);
    if (there) {
      asked.current++; // an open still on its way no longer takes the view
      setActiveId(there.id);
      return;
    }
    await load(null, path, null, quiet);
  };

  const close = (id: number) => {
    const tab = tabsNow.current.find((t) => t.id === id);
    if (!tab) return;
    if (
      live.current.get(id)?.dirty &&
      !confirm(closeQuestion(nameOf(tab.path)))
    )
      return;
    live.current.delete(id);
    const at = tabsNow.current.indexOf(tab);
    const rest = tabsNow.current.filter((t) => t.id !== id);
    setTabs(rest);
    if (id === activeId)
      setActiveId(rest[Math.min(at, rest.length - 1)]?.id ?? 0);
  };

  const reload = (tab: Tab) =>
    load(tab.id, tab.path, tab.viaText ? tab.encoding : null);

  const checking = useRef(false);
  // Learns of changes made outside: a clean tab reads its file again, one with unsaved edits
  // says so and lets the user choose.
  const check = async () => {
    if (checking.current) return;
    checking.current = true;
    try {
      for (const tab of tabsNow.current) {
        const l = live.current.get(tab.id);
        const was = l?.stamp;
        if (!l || !was || l.saving) continue;
        const now = await statOf(tab.path);
        if (now === undefined || !live.current.has(tab.id) || l.saving)
          continue;
        if (now === null) {
          if (tab.outside !== "deleted") patch(tab.id, { outside: "deleted" });
          continue;
        }
        if (sameStamp(now, was)) {
          if (tab.outside === "deleted") patch(tab.id, { outside: null });
          continue;
        }
        if (l.noticed && sameStamp(now, l.noticed)) continue;
        l.noticed = now;
        if (!l.dirty) void reload(tab);
        else patch(tab.id, { outside: "changed" });
      }
    } finally {
      checking.current = false;
    }
  };
  useWatch(tabs.length > 0, () => void check());

  const keepMine = (tab: Tab) => {
    const l = live.current.get(tab.id);
    // The user has seen the change: saving over it asks no more.
    if (l?.noticed) l.stamp = l.noticed;
    patch(tab.id, { outside: null, compare: null });
  };
  const showCompare = async (tab: Tab) => {
    try {
      const disk = await loadFile(
        tab.path,
        tab.viaText ? tab.encoding : null,
        () => true,
      );
      const l = live.current.get(tab.id);
      if (!l) return;
      patch(tab.id, {
        compare: lineDiff((l.doc ?? l.saved).toJSON(), disk.lines.toJSON()),
      });
    } catch (error) {
      alert("打开失败: " + errorText(error));
    }
  };
  const reopenIn = async (
    tab: Tab,
    encoding: TextEncoding,
    select: HTMLSelectElement,
  ) => {
    if (live.current.get(tab.id)?.dirty && !confirm(DISCARD_QUESTION)) {
      select.value = tab.encoding;
      return;
    }
    if (!(await load(tab.id, tab.path, encoding))) select.value = tab.encoding;
  };

  /** Writes the tab to its file, or (Save As) to `target`, which it then shows. */
  const save = async (id: number, target?: string) => {
    const tab0 = tabsNow.current.find((t) => t.id === id);
    const l = live.current.get(id);
    if (!tab0 || !l) return;
    const tab = target === undefined ? tab0 : { ...tab0, path: target };
    const { saving, content, bytes } = writeOf(tab, l);
    if (bytes > FRAME_LIMIT) {
      const mib = (bytes / (1024 * 1024)).toFixed(1);
      alert(`保存失败: file too large to save: ${mib} MiB (limit 16 MiB)`);
      return;
    }
    const was = target === undefined ? l.stamp : null;
    if (was !== null) {
      const now = await statOf(tab.path);
      if (now && !sameStamp(now, was) && !confirm(OVERWRITE_QUESTION)) return;
    }
    let after: FileStamp | null | undefined;
    l.saving = true;
    try {
      after = await write(tab, content, was !== null || target !== undefined);
    } catch (error) {
      alert("保存失败: " + errorText(error));
      return;
    } finally {
      l.saving = false;
    }
    l.stamp = after ?? null;
    l.noticed = null;
    if (saving !== null) l.saved = saving;
    patch(id, {
      outside: null,
      compare: null,
      ...(target === undefined ? {} : { path: target }),
    });
    if (l.doc === saving) setDirty(id, false);
  };

  const saveAs = async (id: number) => {
    const tab = tabsNow.current.find((t) => t.id === id);
    if (!tab) return;
    const target = prompt(SAVE_AS_PROMPT, tab.path)?.trim();
    if (!target) return;
    if (target === tab.path) return save(id);
    if (tabsNow.current.some((t) => t.path === target)) {
      alert(`保存失败: "${target}" is open in another tab`);
      return;
    }
    const there = await statOf(target);
    if (there?.is_dir) {
      alert(`保存失败: "${target}" is a folder`);
      return;
    }
    if (there && !confirm(replaceQuestion(target))) return;
    await save(id, target);
  };

  // Each render gives the tabs' editors the handlers of this render.
  for (const tab of tabs) {
    const l = live.current.get(tab.id);
    if (!l) continue;
    l.handlers.current = {
      onChange: (next) => {
        l.doc = next;
        setDirty(tab.id, !sameText(next, l.saved));
      },
      onSave: () => void save(tab.id),
      onSaveAs: () => void saveAs(tab.id),
    };
  }

  // The state is kept for the tab while another is shown. Read again since, only the caret
  // and the scroll are, for the new editor.
  const leaveFor =
    (id: number, serial: number) => (state: EditorState, top: number) => {
      const l = live.current.get(id);
      if (!l) return;
      if (tabsNow.current.find((t) => t.id === id)?.serial === serial)
        l.state = state;
      else l.place.current = { head: state.selection.main.head, top };
    };
  const title = (
    <>
      EDITOR ·{" "}
      <span class="panel-path">{active ? active.path : "untitled"}</span>
    </>
  );
  const extra = (
    <>
      {active && (
        <select
          class="encoding-pick"
          title="编码；选另一个以该编码重新打开 · encoding; pick another to reopen the file in it"
          value={active.encoding}
          onChange={(e) =>
            void reopenIn(
              active,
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
      {active?.outside === "deleted" && (
        <span class="gone-mark" title={DELETED_NOTE}>
          DELETED
        </span>
      )}
      {active?.dirty && (
        <span
          class="dirty-mark"
          title="未保存的修改 · unsaved changes"
          aria-label="未保存的修改 · unsaved changes"
        >
          ●
        </span>
      )}
      <button
        class="btn save-btn"
        disabled={!active}
        onClick={() => active && void save(active.id)}
      >
        SAVE
      </button>
      {active && (
        <button
          class="btn save-as-btn"
          title="另存为 · save as (Ctrl+Shift+S)"
          onClick={() => void saveAs(active.id)}
        >
          SAVE AS
        </button>
      )}
    </>
  );
  const body = !active ? (
    <div class="editor-empty">
      {"// no file loaded - pick one from the file viewer"}
    </div>
  ) : (
    <div class="editor-stack">
      {tabs.length > 1 && (
        <div class="editor-tabs" role="tablist">
          {tabs.map((t) => (
            <div
              key={t.id}
              role="tab"
              aria-selected={t.id === active.id}
              class={t.id === active.id ? "editor-tab active" : "editor-tab"}
              title={t.path}
              onClick={() => setActiveId(t.id)}
              onAuxClick={(e) => e.button === 1 && close(t.id)}
            >
              <span class="editor-tab-name">{nameOf(t.path)}</span>
              {t.dirty && <span class="editor-tab-dirty">●</span>}
              <span
                class="editor-tab-close"
                title="关闭 · close"
                onClick={(e) => {
                  e.stopPropagation();
                  close(t.id);
                }}
              >
                ×
              </span>
            </div>
          ))}
        </div>
      )}
      {active.outside === "changed" && (
        <div class="editor-conflict" role="alert">
          <span class="editor-conflict-text">{CHANGED_NOTE}</span>
          <button class="btn" onClick={() => void reload(active)}>
            RELOAD
          </button>
          <button class="btn" onClick={() => keepMine(active)}>
            KEEP MINE
          </button>
          <button class="btn" onClick={() => void showCompare(active)}>
            COMPARE
          </button>
        </div>
      )}
      {active.compare !== null && (
        <pre
          class="editor-compare"
          title="- 编辑器中 · in the editor   + 磁盘上 · on disk"
        >
          {active.compare.map((l, i) => (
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
        key={`${active.id}:${active.serial}`}
        path={active.path}
        content={active.lines}
        handlers={live.current.get(active.id)!.handlers}
        restore={live.current.get(active.id)!.state}
        onLeave={leaveFor(active.id, active.serial)}
        place={live.current.get(active.id)!.place}
      />
    </div>
  );
  const hasTabs = tabs.length > 0;
  return { title, extra, body, open, hasTabs };
}
