import { useEffect, useRef, useState } from "preact/hooks";
import type { DirEntry } from "../contract";
import { host } from "../host";
import { useRoving } from "../keyboard";
import { parentOf } from "./paths";

/**
 * Lists a folder (home at first); a double click (or Enter) goes into a folder or opens a file.
 */
export function FileViewer({ onOpen }: { onOpen: (path: string) => void }) {
  const [dir, setDir] = useState("");
  const [entries, setEntries] = useState<DirEntry[]>([]);
  const load = (path: string | null) =>
    host()
      .invoke("list_dir", { path })
      .then(
        (list) => {
          setEntries(list);
          setDir(path ?? "");
        },
        (error) => console.error("list_dir failed:", error),
      );
  useEffect(() => void load(null), []);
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
        {entries.map((e) => (
          <div
            key={e.path}
            class={e.is_dir ? "fv-row dir" : "fv-row file"}
            title={e.path}
            onDblClick={() => (e.is_dir ? void load(e.path) : onOpen(e.path))}
          >
            {e.is_dir ? `▸ ${e.name}` : `  ${e.name}`}
          </div>
        ))}
      </div>
    </div>
  );
}
