// The editor joins lines with "\n"; a file goes back with the separator it was read with.

export type LineEnding = "\r\n" | "\n" | "\r";

/** The separator of the text's first line break; "\n" for text without one. */
export function detectLineEnding(text: string): LineEnding {
  const at = text.search(/[\r\n]/);
  if (at < 0 || text[at] === "\n") return "\n";
  return text[at + 1] === "\n" ? "\r\n" : "\r";
}
