// The editor's language packages, by the language name of the path rules.
import { cpp } from "@codemirror/lang-cpp";
import { css } from "@codemirror/lang-css";
import { go } from "@codemirror/lang-go";
import { html } from "@codemirror/lang-html";
import { javascript } from "@codemirror/lang-javascript";
import { json } from "@codemirror/lang-json";
import { markdown } from "@codemirror/lang-markdown";
import { python } from "@codemirror/lang-python";
import { rust } from "@codemirror/lang-rust";
import { yaml } from "@codemirror/lang-yaml";
import { StreamLanguage } from "@codemirror/language";
import { csharp } from "@codemirror/legacy-modes/mode/clike";
import { powerShell } from "@codemirror/legacy-modes/mode/powershell";
import { shell } from "@codemirror/legacy-modes/mode/shell";
import { toml } from "@codemirror/legacy-modes/mode/toml";
import type { Extension } from "@codemirror/state";

const LANGUAGE_SUPPORT: Record<string, (jsx: boolean) => Extension> = {
  typescript: (jsx) => javascript({ typescript: true, jsx }),
  javascript: (jsx) => javascript({ jsx }),
  json: () => json(),
  rust: () => rust(),
  python: () => python(),
  go: () => go(),
  markdown: () => markdown(),
  html: () => html(),
  css: () => css(),
  ini: () => StreamLanguage.define(toml),
  yaml: () => yaml(),
  shell: () => StreamLanguage.define(shell),
  powershell: () => StreamLanguage.define(powerShell),
  c: () => cpp(),
  cpp: () => cpp(),
  csharp: () => StreamLanguage.define(csharp),
};

/** The extension that highlights `language`; none for plain text. */
export function languageSupport(language: string, path: string): Extension {
  const jsx = /\.[jt]sx$/i.test(path);
  return LANGUAGE_SUPPORT[language]?.(jsx) ?? [];
}
