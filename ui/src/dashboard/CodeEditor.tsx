import {
  defaultKeymap,
  history,
  historyKeymap,
  indentWithTab,
} from "@codemirror/commands";
import {
  bracketMatching,
  HighlightStyle,
  indentOnInput,
  syntaxHighlighting,
} from "@codemirror/language";
import {
  gotoLine,
  highlightSelectionMatches,
  openSearchPanel,
  searchKeymap,
} from "@codemirror/search";
import { EditorState, type Text } from "@codemirror/state";
import {
  drawSelection,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  keymap,
  lineNumbers,
} from "@codemirror/view";
import { tags as t } from "@lezer/highlight";
import { useEffect, useRef } from "preact/hooks";
import { languageOf } from "./paths";
import { languageSupport } from "./languages";

// A dark look in the manner of "vs-dark"; CodeMirror's default highlight is made for light
// backgrounds, so the colours of the tokens come with it.
const darkTheme = EditorView.theme(
  {
    "&": {
      height: "100%",
      color: "#d4d4d4",
      backgroundColor: "#1e1e1e",
      fontSize: "13px",
    },
    ".cm-scroller": {
      fontFamily: "'JetBrains Mono', monospace",
      lineHeight: "1.5",
    },
    ".cm-content": { caretColor: "#aeafad" },
    ".cm-cursor, .cm-dropCursor": { borderLeftColor: "#aeafad" },
    "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection":
      { backgroundColor: "#264f78" },
    ".cm-activeLine": { backgroundColor: "#2a2d2e80" },
    ".cm-selectionMatch": { backgroundColor: "#add6ff26" },
    ".cm-matchingBracket, &.cm-focused .cm-matchingBracket": {
      backgroundColor: "#0064001a",
      outline: "1px solid #888888",
    },
    ".cm-gutters": {
      backgroundColor: "#1e1e1e",
      color: "#858585",
      border: "none",
    },
    ".cm-activeLineGutter": {
      backgroundColor: "transparent",
      color: "#c6c6c6",
    },
    ".cm-panels": { backgroundColor: "#252526", color: "#d4d4d4" },
    ".cm-searchMatch": { backgroundColor: "#515c6a" },
  },
  { dark: true },
);

export const darkHighlight = HighlightStyle.define([
  { tag: [t.keyword, t.modifier, t.operatorKeyword], color: "#569cd6" },
  { tag: [t.controlKeyword, t.moduleKeyword], color: "#c586c0" },
  { tag: [t.string, t.special(t.string), t.character], color: "#ce9178" },
  { tag: [t.number, t.bool, t.null, t.atom], color: "#b5cea8" },
  { tag: t.regexp, color: "#d16969" },
  { tag: [t.comment, t.lineComment, t.blockComment], color: "#6a9955" },
  { tag: [t.typeName, t.className, t.namespace], color: "#4ec9b0" },
  {
    tag: [t.function(t.variableName), t.function(t.propertyName)],
    color: "#dcdcaa",
  },
  { tag: [t.variableName, t.propertyName, t.attributeName], color: "#9cdcfe" },
  { tag: [t.definition(t.variableName)], color: "#9cdcfe" },
  { tag: [t.tagName, t.self], color: "#569cd6" },
  { tag: [t.constant(t.variableName), t.standard(t.name)], color: "#4fc1ff" },
  { tag: t.heading, color: "#569cd6", fontWeight: "bold" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.strong, fontWeight: "bold" },
  { tag: t.link, color: "#3794ff", textDecoration: "underline" },
  { tag: [t.meta, t.processingInstruction], color: "#c586c0" },
  { tag: t.invalid, color: "#f44747" },
]);

/** The search and go-to-line panels' words, in the UI's capitals for labels. */
export const SEARCH_PHRASES: Record<string, string> = {
  Find: "FIND",
  Replace: "REPLACE",
  next: "NEXT",
  previous: "PREV",
  all: "ALL",
  "match case": "MATCH CASE",
  regexp: "REGEXP",
  "by word": "WORD",
  replace: "REPLACE",
  "replace all": "REPLACE ALL",
  close: "CLOSE",
  "Go to line": "GO TO LINE",
  go: "GO",
};

/** Ctrl+H: the search panel with the keyboard in its replace field. */
function openReplace(view: EditorView): boolean {
  openSearchPanel(view);
  const field = view.dom.querySelector<HTMLInputElement>(
    ".cm-search input[name=replace]",
  );
  field?.focus();
  field?.select();
  return true;
}

export interface EditorHandlers {
  onChange: (doc: Text) => void;
  onSave: () => void;
  onSaveAs?: () => void;
}

/**
 * Shows `content` of `path`, read once: opening another file mounts a new editor. Each edit
 * hands the new document to onChange; Ctrl+S asks for a save. The handlers are read through
 * their holder at each call, so a state kept at unmount (onLeave) and given back (restore)
 * keeps its undo history and calls the handlers of the day.
 */
export function CodeEditor({
  path,
  content,
  handlers,
  restore,
  onLeave,
  place,
}: {
  path: string;
  content: string | Text;
  handlers: { current: EditorHandlers };
  restore?: EditorState | null;
  onLeave?: (state: EditorState, scrollTop: number) => void;
  /** Taken at mount (after the editor it replaces has left): the caret and scroll to keep. */
  place?: { current: { head: number; top: number } | null };
}) {
  const parent = useRef<HTMLDivElement>(null);
  const leave = useRef(onLeave);
  leave.current = onLeave;
  const language = languageOf(path);
  useEffect(() => {
    const view = new EditorView({
      parent: parent.current!,
      state:
        restore ??
        EditorState.create({
          doc: content,
          extensions: [
            lineNumbers(),
            highlightActiveLineGutter(),
            history(),
            drawSelection(),
            indentOnInput(),
            bracketMatching(),
            highlightActiveLine(),
            highlightSelectionMatches(),
            keymap.of([
              {
                key: "Mod-s",
                preventDefault: true,
                run: () => (handlers.current.onSave(), true),
                shift: () => (handlers.current.onSaveAs?.(), true),
              },
              { key: "Mod-h", preventDefault: true, run: openReplace },
              { key: "Mod-g", preventDefault: true, run: gotoLine },
              ...defaultKeymap,
              ...historyKeymap,
              ...searchKeymap,
              indentWithTab,
            ]),
            EditorState.phrases.of(SEARCH_PHRASES),
            darkTheme,
            syntaxHighlighting(darkHighlight),
            languageSupport(language, path),
            EditorView.updateListener.of((update) => {
              if (update.docChanged)
                handlers.current.onChange(update.state.doc);
            }),
          ],
        }),
    });
    const kept = restore ? null : place?.current;
    if (place) place.current = null;
    if (kept) {
      view.dispatch({
        selection: { anchor: Math.min(kept.head, view.state.doc.length) },
      });
      view.scrollDOM.scrollTop = kept.top;
    }
    return () => {
      leave.current?.(view.state, view.scrollDOM.scrollTop);
      view.destroy();
    };
  }, []);
  return <div class="code-editor" data-language={language} ref={parent} />;
}
