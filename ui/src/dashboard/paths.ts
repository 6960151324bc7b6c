// Path rules of the file viewer and the editor, for Windows paths and posix ones alike.

const LANGUAGES: Record<string, string> = {
  ts: "typescript",
  tsx: "typescript",
  js: "javascript",
  jsx: "javascript",
  json: "json",
  rs: "rust",
  py: "python",
  go: "go",
  md: "markdown",
  html: "html",
  css: "css",
  toml: "ini",
  yaml: "yaml",
  yml: "yaml",
  sh: "shell",
  ps1: "powershell",
  c: "c",
  cpp: "cpp",
  cs: "csharp",
  mk: "makefile",
};

/** Files known by their whole name rather than an extension. */
const NAMES: Record<string, string> = {
  makefile: "makefile",
  gnumakefile: "makefile",
};

/**
 * The editor's language: a file known by its name (Makefile), else the text after the last dot
 * of the whole path, lower-cased.
 */
export function languageOf(path: string): string {
  const name = path.slice(
    Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1,
  );
  if (Object.hasOwn(NAMES, name.toLowerCase()))
    return NAMES[name.toLowerCase()];
  const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  return Object.hasOwn(LANGUAGES, ext) ? LANGUAGES[ext] : "plaintext";
}

/**
 * The folder above `path`, or null for the home listing: strip one trailing "/", cut at the
 * last separator unless it is the first character. A posix path (from a Linux backend: it
 * starts with "/" and has no backslash) is cut at "/", any other at the backslash.
 */
export function parentOf(path: string): string | null {
  const sep = path.startsWith("/") && !path.includes("\\") ? "/" : "\\";
  const trimmed = path.endsWith("/") ? path.slice(0, -1) : path;
  const cut = trimmed.lastIndexOf(sep);
  return cut <= 0 ? null : trimmed.slice(0, cut);
}

/** The folder joined with a name by its own separator (posix paths by "/"), not doubled. */
export function joinPath(folder: string, name: string): string {
  const sep = folder.startsWith("/") && !folder.includes("\\") ? "/" : "\\";
  return folder.endsWith(sep) || folder.endsWith("/")
    ? folder + name
    : folder + sep + name;
}
