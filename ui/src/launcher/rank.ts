// How the launcher orders what matches the typed text: the name's start, then the start of one
// of its words, then its words' initials, then anywhere in the name or the folder. Within each
// class the backend's order stands: the user's most and most recently chosen items first.
import type { LauncherItem } from "../contract";

const enum Match {
  Start,
  WordStart,
  Initials,
  Inside,
  Detail,
  None,
}

const fold = (s: string) => s.toLocaleLowerCase();

/** The positions where the name's words start (after a space, a dash, a dot or a case change). */
function wordStarts(name: string): number[] {
  const out: number[] = [];
  for (let i = 0; i < name.length; i++) {
    const c = name[i]!;
    const prev = i > 0 ? name[i - 1]! : " ";
    const lowerToUpper =
      prev !== prev.toUpperCase() && c !== c.toLowerCase() && /\p{L}/u.test(c);
    if (/[\s\-_.()[\]]/u.test(prev) || lowerToUpper) {
      if (!/\s/u.test(c)) out.push(i);
    }
  }
  return out;
}

function match(item: LauncherItem, query: string): Match {
  const name = fold(item.name);
  if (name.startsWith(query)) return Match.Start;
  const starts = wordStarts(item.name);
  if (starts.some((i) => name.startsWith(query, i))) return Match.WordStart;
  const initials = starts.map((i) => name[i]).join("");
  if (query.length > 1 && initials.startsWith(query)) return Match.Initials;
  if (name.includes(query)) return Match.Inside;
  if (fold(item.detail).includes(query)) return Match.Detail;
  return Match.None;
}

/** The items that match `text`, best first; every item, in order, when `text` is blank. */
export function rank(items: LauncherItem[], text: string): LauncherItem[] {
  const query = fold(text.trim());
  if (query === "") return items;
  const classes: LauncherItem[][] = [[], [], [], [], []];
  for (const item of items) {
    const m = match(item, query);
    if (m !== Match.None) classes[m]!.push(item);
  }
  return classes.flat();
}
