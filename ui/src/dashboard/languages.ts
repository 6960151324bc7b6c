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
import { yamlLanguage } from "@codemirror/lang-yaml";
import {
  LanguageSupport,
  StreamLanguage,
  type StreamParser,
} from "@codemirror/language";
import { csharp } from "@codemirror/legacy-modes/mode/clike";
import { powerShell } from "@codemirror/legacy-modes/mode/powershell";
import { shell } from "@codemirror/legacy-modes/mode/shell";
import { toml } from "@codemirror/legacy-modes/mode/toml";
import type { Extension } from "@codemirror/state";
import { styleTags, tags as t } from "@lezer/highlight";

// Plain values are "content" to the YAML parser, as a paragraph is to Markdown: the editor's
// colours would leave them white. Keys keep their own, more specific rule.
const yamlValues = yamlLanguage.configure({
  props: [styleTags({ Literal: t.string })],
});

type PsState = { tokenize: unknown };
/**
 * PowerShell's mode calls every bare word a variable, so $names and cmdlets looked like plain
 * arguments: cmdlets (Verb-Noun and the known aliases) get the function colour, bare words none.
 */
const powerShellColoured: StreamParser<PsState> = {
  ...(powerShell as StreamParser<PsState>),
  token(stream, state) {
    const start = stream.pos;
    const style = (powerShell as StreamParser<PsState>).token(stream, state);
    const word = stream.string.slice(start, stream.pos);
    if (style === "builtin" && !word.startsWith("$")) return "cmdlet";
    if (style === "variable" && !word.startsWith("$"))
      return /^[A-Za-z]+-[A-Za-z][\w]*$/.test(word) ? "cmdlet" : null;
    return style;
  },
  tokenTable: { cmdlet: t.function(t.variableName) },
};

type MakeState = { recipe: boolean };
/** Makefiles: comments, directives, variable definitions and uses, targets, recipes. */
const makefile: StreamParser<MakeState> = {
  name: "makefile",
  startState: () => ({ recipe: false }),
  token(stream, state) {
    if (stream.sol()) {
      state.recipe = stream.peek() === "\t";
      if (
        !state.recipe &&
        stream.match(
          /^\s*-?(include|sinclude|ifeq|ifneq|ifdef|ifndef|else|endif|define|endef|export|unexport|override|vpath)\b/,
        )
      )
        return "keyword";
      if (
        !state.recipe &&
        stream.match(/^\s*[A-Za-z_.][\w.-]*(?=\s*(\?|:|\+|!)?=)/)
      )
        return "def";
      if (!state.recipe && stream.match(/^[^:#=\s][^:#=]*(?=::?(?!=))/))
        return "atom";
    }
    if (stream.eatSpace()) return null;
    if (stream.peek() === "#") {
      stream.skipToEnd();
      return "comment";
    }
    if (stream.match(/^\$(\([^)]*\)|\{[^}]*\}|.)/)) return "variable-2";
    if (stream.match(/^"([^"\\]|\\.)*"?/) || stream.match(/^'[^']*'?/))
      return "string";
    if (stream.match(/^(::?=|\?=|\+=|!=|=|::?)/)) return "operator";
    stream.next();
    return null;
  },
  languageData: { commentTokens: { line: "#" } },
};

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
  yaml: () => new LanguageSupport(yamlValues),
  shell: () => StreamLanguage.define(shell),
  powershell: () => StreamLanguage.define(powerShellColoured),
  makefile: () => StreamLanguage.define(makefile),
  c: () => cpp(),
  cpp: () => cpp(),
  csharp: () => StreamLanguage.define(csharp),
};

/** The extension that highlights `language`; none for plain text. */
export function languageSupport(language: string, path: string): Extension {
  const jsx = /\.[jt]sx$/i.test(path);
  return LANGUAGE_SUPPORT[language]?.(jsx) ?? [];
}
