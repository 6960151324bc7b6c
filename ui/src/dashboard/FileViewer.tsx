import { memo } from "preact/compat";
import { onIntent } from "../intents";
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { DirEntry } from "../contract";
import { send } from "../call";
import { useRoving } from "../keyboard";
import { parentOf } from "./paths";

/** Rows drawn with a folder's first paint: more than a panel shows. */
export const FILE_ROWS_FIRST = 200;
/** Rows added per task after that, so a folder of thousands never holds the page for long. */
export const FILE_ROWS_CHUNK = 500;

type Actions = { onOpen: (path: string) => void; load: (path: string) => void };

/** One block of rows: drawn once, left alone while the next blocks are added. */
const Rows = memo(
  ({ rows, actions }: { rows: DirEntry[]; actions: { current: Actions } }) => (
    <>
      {rows.map((e) => (
        <div
          key={e.path}
          class={e.is_dir ? "fv-row dir" : "fv-row file"}
          title={e.path}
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
 * A big folder shows its first rows at once and the others a block per task after.
 */
export function FileViewer({ onOpen }: { onOpen: (path: string) => void }) {
  const [dir, setDir] = useState("");
  const [entries, setEntries] = useState<DirEntry[]>([]);
  const [shown, setShown] = useState(1);
  const load = (path: string | null) =>
    send("list_dir", { path }).then((list) => {
      if (list === undefined) return;
      setEntries(list);
      setShown(1);
      setDir(path ?? "");
    });
  useEffect(() => void load(null), []);
  const current = useRef(dir);
  current.current = dir;
  // Asked for by the launcher (a folder) or Win+E (""; the folder shown stays).
  useEffect(
    () =>
      onIntent("open-folder", (path) => {
        void load(path === "" ? current.current || null : path);
        list.current?.closest<HTMLElement>(".panel")?.focus();
        list.current?.querySelector<HTMLElement>(".fv-row")?.focus();
      }),
    [],
  );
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
  const actions = useRef<Actions>({ onOpen, load: () => {} });
  actions.current = { onOpen, load: (path) => void load(path) };
  const list = useRef<HTMLDivElement>(null);
  useRoving(list, ".fv-row", ["click", "dblclick"]);
  return (
    <div class="file-viewer">
      <div class="fv-path" title={dir}>
        {dir === "" ? "(home)" : dir}
      </div>
      <div class="fv-list" ref={list}>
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
