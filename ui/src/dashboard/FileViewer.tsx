import { memo } from "preact/compat";
import { onIntent } from "../intents";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { DirEntry } from "../contract";
import { call, send } from "../call";
import { errorText } from "../host";
import { focusUnlessOverlay, useRoving } from "../keyboard";
import { joinPath, parentOf } from "./paths";

/** Rows drawn with a folder's first paint: more than a panel shows. */
export const FILE_ROWS_FIRST = 200;
/** Rows added per task after that, so a folder of thousands never holds the page for long. */
export const FILE_ROWS_CHUNK = 500;
/** How often the folder's stamp is asked for, besides when the window gets the focus. */
export const FOLDER_WATCH_MS = 3000;
/** Keys typed within this time make one type-ahead prefix. */
export const TYPE_AHEAD_MS = 800;

export const NO_FOLDER = "找不到该文件夹 · no such folder";
export const trashQuestion = (name: string) =>
  `把 "${name}" 移到回收站吗？\nMove "${name}" to the recycle bin?`;

type Actions = { onOpen: (path: string) => void; load: (path: string) => void };
type Ask = {
  kind: "new-file" | "new-folder" | "rename";
  label: string;
  value: string;
  entry?: DirEntry;
};

// Stable, so it runs when the field is made, not at every render.
const focusOnMount = (el: HTMLInputElement | null) => {
  if (el && document.activeElement !== el) el.focus();
};

/** One block of rows: drawn once, left alone while the next blocks are added. */
const Rows = memo(
  ({ rows, actions }: { rows: DirEntry[]; actions: { current: Actions } }) => (
    <>
      {rows.map((e) => (
        <div
          key={e.path}
          class={e.is_dir ? "fv-row dir" : "fv-row file"}
          title={e.path}
          data-path={e.path}
          onDblClick={() =>
            e.is_dir
              ? actions.current.load(e.path)
              : actions.current.onOpen(e.path)
          }
        >
          {e.is_dir ? `▸ ${e.name}` : `  ${e.name}`}
        </div>
      ))}
    </>
  ),
);

/**
 * Lists a folder (home at first); a double click (or Enter) goes into a folder or opens a file.
 * A big folder shows its first rows at once and the others a block per task after. The list
 * follows changes made outside (on the focus and every few seconds, by the folder's stamp).
 */
export function FileViewer({ onOpen }: { onOpen: (path: string) => void }) {
  const [dir, setDir] = useState("");
  const [entries, setEntries] = useState<DirEntry[]>([]);
  const [shown, setShown] = useState(1);
  const [editing, setEditing] = useState<string | null>(null);
  const [ask, setAsk] = useState<Ask | null>(null);
  const [note, setNote] = useState<{ text: string; error: boolean } | null>(
    null,
  );
  const list = useRef<HTMLDivElement>(null);
  const folderStamp = useRef<number | null>(null);
  const focusAfter = useRef<string | null>(null);
  // The folder of the home listing is known from its entries' paths.
  const folder =
    dir !== "" ? dir : entries[0] ? (parentOf(entries[0].path) ?? "") : "";
  const folderNow = useRef(folder);
  folderNow.current = folder;
  const stampOf = async (path: string) => {
    if (path === "") return null;
    try {
      return (await call("file_stat", { path }))?.mtime ?? null;
    } catch {
      return null;
    }
  };
  // again: the same folder listed anew, its rows drawn as far as they were (the scroll stays).
  const load = (path: string | null, again = false) =>
    send("list_dir", { path }).then(async (list) => {
      if (list === undefined) return;
      setEntries(list);
      if (!again) setShown(1);
      setDir(path ?? "");
      setNote(null);
      folderStamp.current = await stampOf(
        path ?? (list[0] ? (parentOf(list[0].path) ?? "") : ""),
      );
    });
  const dirNow = useRef(dir);
  dirNow.current = dir;
  const refresh = () =>
    load(dirNow.current === "" ? null : dirNow.current, true);
  useEffect(() => void load(null), []);
  // Asked for by the launcher (a folder) or Win+E (""; the folder shown stays).
  useEffect(
    () =>
      onIntent("open-folder", (path) => {
        void load(path === "" ? dirNow.current || null : path);
        list.current?.closest<HTMLElement>(".panel")?.focus();
        list.current?.querySelector<HTMLElement>(".fv-row")?.focus();
      }),
    [],
  );
  // A folder gets a new time when a name in it is made, renamed or removed.
  useEffect(() => {
    const look = async () => {
      const was = folderStamp.current;
      if (was === null) return;
      const now = await stampOf(folderNow.current);
      if (now !== null && now !== was) await refresh();
    };
    const timer = setInterval(() => void look(), FOLDER_WATCH_MS);
    const onFocus = () => void look();
    window.addEventListener("focus", onFocus);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, []);
  const blocks = useMemo(() => {
    const out = [entries.slice(0, FILE_ROWS_FIRST)];
    for (let i = FILE_ROWS_FIRST; i < entries.length; i += FILE_ROWS_CHUNK)
      out.push(entries.slice(i, i + FILE_ROWS_CHUNK));
    return out;
  }, [entries]);
  useEffect(() => {
    if (shown >= blocks.length) return;
    const next = setTimeout(() => setShown(shown + 1), 0);
    return () => clearTimeout(next);
  }, [shown, blocks]);
  // After an operation, the keyboard goes to the row it made or renamed.
  useEffect(() => {
    const path = focusAfter.current;
    if (path === null) return;
    const row = [
      ...(list.current?.querySelectorAll<HTMLElement>(".fv-row") ?? []),
    ].find((r) => r.dataset.path === path);
    if (row) {
      focusAfter.current = null;
      focusUnlessOverlay(row);
    }
  });
  const actions = useRef<Actions>({ onOpen, load: () => {} });
  actions.current = { onOpen, load: (path) => void load(path) };
  useRoving(list, ".fv-row", ["click", "dblclick"]);

  const focused = (): DirEntry | undefined => {
    const path = (document.activeElement as HTMLElement | null)?.dataset?.path;
    return entries.find((e) => e.path === path);
  };
  const fail = (what: string) => (error: unknown) =>
    setNote({ text: `${what}: ${errorText(error)}`, error: true });
  const needFolder = () => {
    if (folder !== "") return true;
    setNote({ text: "先打开一个文件夹 · open a folder first", error: true });
    return false;
  };
  const goUp = () => {
    if (dirNow.current !== "") void load(parentOf(dirNow.current));
  };
  const trash = async (entry: DirEntry) => {
    if (!confirm(trashQuestion(entry.name))) return;
    try {
      await call("trash_path", { path: entry.path });
      setNote({
        text: `已移到回收站 · moved to the bin: ${entry.name}`,
        error: false,
      });
      await refresh();
    } catch (error) {
      fail("删除失败")(error);
    }
  };
  const copyPath = async (entry: DirEntry | undefined) => {
    const path = entry?.path ?? folder;
    try {
      await navigator.clipboard.writeText(path);
      setNote({ text: `已复制路径 · path copied: ${path}`, error: false });
    } catch (error) {
      fail("复制失败")(error);
    }
  };
  const submitAsk = async () => {
    if (!ask) return;
    const name = ask.value.trim();
    if (name === "" || /[\\/]/.test(name)) {
      setNote({ text: "名称无效 · not a valid name", error: true });
      return;
    }
    const base = ask.entry ? (parentOf(ask.entry.path) ?? folder) : folder;
    const path = joinPath(base, name);
    try {
      if (ask.kind === "new-file") await call("new_file", { path });
      else if (ask.kind === "new-folder") await call("new_folder", { path });
      else await call("rename_path", { from: ask.entry!.path, to: path });
    } catch (error) {
      fail(
        ask.kind === "rename"
          ? "重命名失败"
          : ask.kind === "new-file"
            ? "新建文件失败"
            : "新建文件夹失败",
      )(error);
      return;
    }
    setAsk(null);
    focusAfter.current = path;
    await refresh();
    if (ask.kind === "new-file") onOpen(path);
  };
  // Type-ahead: the first row whose name starts with what was typed.
  const typed = useRef({ text: "", at: 0 });
  const onKey = (e: KeyboardEvent) => {
    if (!(e.target as HTMLElement).matches?.(".fv-row")) return;
    const entry = focused();
    if (e.key === "Backspace" || (e.altKey && e.key === "ArrowUp")) {
      e.preventDefault();
      e.stopImmediatePropagation();
      goUp();
    } else if (e.key === "F5") {
      e.preventDefault();
      void refresh();
    } else if (e.key === "F2" && entry) {
      e.preventDefault();
      setAsk({ kind: "rename", label: "RENAME", value: entry.name, entry });
    } else if (e.key === "Delete" && entry) {
      e.preventDefault();
      void trash(entry);
    } else if (
      e.key.length === 1 &&
      !e.ctrlKey &&
      !e.altKey &&
      !e.metaKey &&
      e.key !== " "
    ) {
      const now = e.timeStamp;
      const t = typed.current;
      t.text = (now - t.at < TYPE_AHEAD_MS ? t.text : "") + e.key.toLowerCase();
      t.at = now;
      const hit = entries.find((x) => x.name.toLowerCase().startsWith(t.text));
      if (!hit) return;
      e.preventDefault();
      const row = [
        ...(list.current?.querySelectorAll<HTMLElement>(".fv-row") ?? []),
      ].find((r) => r.dataset.path === hit.path);
      row?.focus();
      row?.scrollIntoView?.({ block: "nearest" });
    }
  };
  const goTo = async (path: string) => {
    const target = path.trim();
    if (target === "") return;
    let stamp;
    try {
      stamp = await call("file_stat", { path: target });
    } catch (error) {
      fail("打开失败")(error);
      return;
    }
    if (stamp === null) {
      setNote({ text: `${NO_FOLDER}: ${target}`, error: true });
      return;
    }
    setEditing(null);
    if (stamp.is_dir) await load(target);
    else onOpen(target);
  };
  return (
    <div class="file-viewer">
      {editing === null ? (
        <div
          class="fv-path"
          title={`${dir}\n单击输入路径 · click to type a path`}
          onClick={() => setEditing(folder)}
        >
          {dir === "" ? "(home)" : dir}
        </div>
      ) : (
        <input
          class="fv-path-field"
          aria-label="PATH"
          value={editing}
          ref={focusOnMount}
          onInput={(e) => setEditing(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void goTo(e.currentTarget.value);
            if (e.key === "Escape") {
              e.preventDefault();
              setEditing(null);
            }
          }}
          onBlur={() => setEditing(null)}
        />
      )}
      <div class="fv-tools">
        <button
          class="btn fv-refresh"
          title="刷新 · refresh (F5)"
          onClick={() => void refresh()}
        >
          REFRESH
        </button>
        <button
          class="btn fv-new-file"
          onClick={() =>
            needFolder() &&
            setAsk({ kind: "new-file", label: "NEW FILE", value: "" })
          }
        >
          NEW FILE
        </button>
        <button
          class="btn fv-new-folder"
          onClick={() =>
            needFolder() &&
            setAsk({ kind: "new-folder", label: "NEW FOLDER", value: "" })
          }
        >
          NEW FOLDER
        </button>
        <button
          class="btn fv-copy-path"
          title="复制选中项（或本文件夹）的路径 · copy the path of the focused row, or of the folder"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => void copyPath(focused())}
        >
          COPY PATH
        </button>
      </div>
      {ask && (
        <form
          class="fv-ask"
          onSubmit={(e) => {
            e.preventDefault();
            void submitAsk();
          }}
        >
          <label>
            {ask.label}{" "}
            <input
              class="fv-ask-name"
              value={ask.value}
              ref={focusOnMount}
              onInput={(e) => setAsk({ ...ask, value: e.currentTarget.value })}
              onKeyDown={(e) => {
                if (e.key === "Escape") {
                  e.preventDefault();
                  setAsk(null);
                }
              }}
            />
          </label>
          <button class="btn" type="submit">
            OK
          </button>
          <button class="btn" type="button" onClick={() => setAsk(null)}>
            CANCEL
          </button>
        </form>
      )}
      {note && (
        <div class={note.error ? "fv-note fv-error" : "fv-note"} role="status">
          {note.text}
        </div>
      )}
      <div class="fv-list" ref={list} onKeyDown={onKey}>
        {dir !== "" && (
          <div class="fv-row dir" onClick={() => void load(parentOf(dir))}>
            ▸ ../
          </div>
        )}
        {blocks.slice(0, shown).map((rows, i) => (
          <Rows key={`${dir}:${i}`} rows={rows} actions={actions} />
        ))}
      </div>
    </div>
  );
}
