// How the editor reads and writes a file in its encoding, and learns that it changed outside.
import { Text } from "@codemirror/state";
import { call } from "../call";
import type { FileStamp, TextEncoding } from "../contract";
import { errorText, readTextFile } from "../host";

export const NOT_UTF8 = "stream did not contain valid UTF-8";

/** The header's names of the encodings, in the order the picker offers them. */
export const ENCODING_LABELS: Record<TextEncoding, string> = {
  "utf-8": "UTF-8",
  "utf-8-bom": "UTF-8 BOM",
  "utf-16le": "UTF-16 LE",
  "utf-16be": "UTF-16 BE",
  gb18030: "GB18030",
  ansi: "ANSI",
};

export interface Loaded {
  text: string;
  lines: Text;
  encoding: TextEncoding;
  /** read_file's UTF-8, saved with write_file; otherwise read_text's, saved with write_text. */
  viaText: boolean;
  /** Null when the file gave none (it went away meanwhile, or the backend could not say). */
  stamp: FileStamp | null;
}

/** The stamp, null when nothing is there; undefined when the backend could not be asked. */
export async function statOf(
  path: string,
): Promise<FileStamp | null | undefined> {
  try {
    return await call("file_stat", { path });
  } catch {
    return undefined;
  }
}

export const sameStamp = (a: FileStamp, b: FileStamp) =>
  a.mtime === b.mtime && a.size === b.size;

/**
 * Reads the file; UTF-8 through read_file (in parts, by the worker, for big files), anything
 * else through read_text. `current` says whether a later open has taken over.
 */
export async function loadFile(
  path: string,
  encoding: TextEncoding | null,
  current: () => boolean,
): Promise<Loaded> {
  if (encoding === null || encoding === "utf-8") {
    const stamp = (await statOf(path)) ?? null;
    let lines: Text | null = null;
    try {
      const text = await readTextFile(path, (part) => {
        if (!current()) return false;
        lines =
          lines === null ? Text.of(part) : lines.append(Text.of(["", ...part]));
        return true;
      });
      const bom = text.startsWith("\uFEFF");
      return {
        text,
        lines: lines ?? Text.empty,
        encoding: bom ? "utf-8-bom" : "utf-8",
        viaText: false,
        stamp,
      };
    } catch (error) {
      if (encoding !== null || errorText(error) !== NOT_UTF8) throw error;
    }
  }
  const read = await call("read_text", {
    path,
    ...(encoding === null ? {} : { encoding }),
  });
  return {
    text: read.text,
    lines: Text.of(read.text.split(/\r\n|\r|\n/)),
    encoding: read.encoding,
    viaText: true,
    stamp: { mtime: read.mtime, size: read.size, is_dir: false },
  };
}

/** One line of a comparison: kept, only in the editor (-), only on disk (+). */
export type DiffLine = { kind: " " | "-" | "+"; text: string };

/** The lines between the common start and the common end of the two texts. */
function middles(mine: string[], theirs: string[]) {
  let start = 0;
  while (
    start < mine.length &&
    start < theirs.length &&
    mine[start] === theirs[start]
  )
    start++;
  let endMine = mine.length;
  let endTheirs = theirs.length;
  while (
    endMine > start &&
    endTheirs > start &&
    mine[endMine - 1] === theirs[endTheirs - 1]
  ) {
    endMine--;
    endTheirs--;
  }
  return [mine.slice(start, endMine), theirs.slice(start, endTheirs)];
}

/** The longest common subsequence's lengths, from the end, so the walk goes forwards. */
function commonLengths(a: string[], b: string[]) {
  const width = b.length + 1;
  const lcs = new Uint32Array((a.length + 1) * width);
  for (let i = a.length - 1; i >= 0; i--)
    for (let j = b.length - 1; j >= 0; j--)
      lcs[i * width + j] =
        a[i] === b[j]
          ? lcs[(i + 1) * width + j + 1] + 1
          : Math.max(lcs[(i + 1) * width + j], lcs[i * width + j + 1]);
  return (i: number, j: number) => lcs[i * width + j];
}

/**
 * The lines that differ between the editor's text and the file's, with the common start and
 * end cut; a middle too big to match line by line is shown whole on both sides.
 */
export function lineDiff(mine: string[], theirs: string[]): DiffLine[] {
  const [a, b] = middles(mine, theirs);
  const out: DiffLine[] = [];
  if (a.length * b.length > 4_000_000) {
    for (const text of a) out.push({ kind: "-", text });
    for (const text of b) out.push({ kind: "+", text });
    return out;
  }
  const lcs = commonLengths(a, b);
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && a[i] === b[j]) {
      out.push({ kind: " ", text: a[i] });
      i++;
      j++;
    } else if (
      j >= b.length ||
      (i < a.length && lcs(i + 1, j) >= lcs(i, j + 1))
    ) {
      out.push({ kind: "-", text: a[i++] });
    } else {
      out.push({ kind: "+", text: b[j++] });
    }
  }
  return out;
}
