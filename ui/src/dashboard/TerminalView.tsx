import { FitAddon } from "@xterm/addon-fit";
import { SearchAddon } from "@xterm/addon-search";
import { Unicode11Addon } from "@xterm/addon-unicode11";
import { WebLinksAddon } from "@xterm/addon-web-links";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef } from "preact/hooks";
import { call, logFailure } from "../call";
import { focusUnlessOverlay, isTerminalPanelKey } from "../keyboard";
import { blinkCursor } from "./cursorBlink";
import { paceOutput } from "./outputPacing";
import { startSession, type SessionOptions } from "./terminalSession";

export const TERMINAL_OPTIONS = {
  scrollback: 10000,
  // The Unicode add-on's widths are behind the proposed API.
  allowProposedApi: true,
  fontFamily: "'JetBrains Mono', monospace",
  fontSize: 13,
  // Blinks, by cursorBlink.ts rather than the emulator's own animation.
  cursorBlink: false,
  theme: {
    background: "#04060f",
    foreground: "#cfeffb",
    cursor: "#00e5ff",
    selectionBackground: "rgba(0,229,255,0.3)",
    black: "#04060f",
    green: "#39ff14",
    cyan: "#00e5ff",
    blue: "#2b8fff",
    yellow: "#ffcc00",
    red: "#ff4d6d",
    // The scroll bar in the shell's own colours rather than the emulator's grey.
    scrollbarSliderBackground: "rgba(0,229,255,0.18)",
    scrollbarSliderHoverBackground: "rgba(0,229,255,0.35)",
    scrollbarSliderActiveBackground: "rgba(0,229,255,0.5)",
  },
};

const fitQuietly = (fit: FitAddon) => {
  try {
    fit.fit();
  } catch {
    // A hidden page measures nothing; the next size change fits again.
  }
};

const copy = (term: Terminal) => {
  void navigator.clipboard
    .writeText(term.getSelection())
    .catch(logFailure("copy"));
  term.clearSelection();
};

const pasteInto = (term: Terminal) =>
  void navigator.clipboard.readText().then(
    (text) => term.paste(text), // bracketed when the program asked for it
    logFailure("paste"),
  );

/** What a terminal's own keys ask of its panel. */
export type TerminalAction =
  | "new-tab"
  | "close-tab"
  | "next-tab"
  | "previous-tab"
  | "rename-tab"
  | "profiles"
  | "search"
  | "zoom-in"
  | "zoom-out"
  | "zoom-reset";

/**
 * The panel's keys in a terminal, chosen beside the global chords (Ctrl+Tab and Ctrl+Shift+Tab
 * are the pages'): Ctrl+Shift+T / W new and close tab, Ctrl+PageDown / PageUp next and previous,
 * Ctrl+Shift+F2 rename, Ctrl+Shift+P the profiles (Ctrl+Shift+Space is the launcher's),
 * Ctrl+Shift+F search, Ctrl+= / - / 0 zoom.
 */
export function terminalAction(e: KeyboardEvent): TerminalAction | null {
  if (!e.ctrlKey || e.altKey || e.metaKey) return null;
  if (e.shiftKey) {
    if (e.code === "KeyT") return "new-tab";
    if (e.code === "KeyW") return "close-tab";
    if (e.code === "KeyF") return "search";
    if (e.code === "KeyP") return "profiles";
    if (e.key === "F2") return "rename-tab";
    if (e.key === "+") return "zoom-in";
    return null;
  }
  if (e.key === "PageDown") return "next-tab";
  if (e.key === "PageUp") return "previous-tab";
  if (e.key === "=" || e.key === "+" || e.code === "NumpadAdd")
    return "zoom-in";
  if (e.key === "-" || e.code === "NumpadSubtract") return "zoom-out";
  if (e.key === "0" || e.code === "Numpad0") return "zoom-reset";
  return null;
}

/** Links a Ctrl+click opens: web and mail addresses only (the backend checks them again). */
export const LINK_PATTERN =
  /(?:https?:\/\/|mailto:)[^\s"'!*(){}|\\^<>`]*[^\s"':,.!?{}|\\^~[\]`()<>]/i;

/**
 * The keys the terminal leaves to the page (false) or handles itself (true), as a terminal
 * on the desktop does: Ctrl+C copies a selection (else it is ^C), Ctrl+Shift+C copies,
 * Ctrl+V and Ctrl+Shift+V paste. A paste is the browser's own when it makes one (the
 * emulator takes it up); else the text is read from the clipboard.
 */
export function terminalKey(
  term: Terminal,
  e: KeyboardEvent,
  pasteUnlessNative: () => void,
  act: (action: TerminalAction) => void = () => {},
): boolean {
  if (isTerminalPanelKey(e)) return false;
  const action = terminalAction(e);
  if (action) {
    if (e.type === "keydown") {
      e.preventDefault();
      act(action);
    }
    return false;
  }
  if (!e.ctrlKey || e.altKey || e.metaKey) return true;
  if (e.code === "KeyV") {
    if (e.type === "keydown") pasteUnlessNative();
    return false;
  }
  if (e.code !== "KeyC") return true;
  if (!e.shiftKey && !term.hasSelection()) return true; // ^C
  if (e.type === "keydown") {
    e.preventDefault();
    if (term.hasSelection()) copy(term);
  }
  return false;
}

/** What a panel reaches of its tab's terminal. */
export interface TerminalApi {
  search: SearchAddon;
  focus(): void;
}

export function TerminalView({
  cmd,
  args,
  autoFocus = false,
  visible = true,
  fontSize = TERMINAL_OPTIONS.fontSize,
  onAction,
  onState,
  onApi,
}: {
  cmd: string;
  args?: string[];
  autoFocus?: boolean;
  /** A tab behind another keeps its session; shown again, it fits its panel. */
  visible?: boolean;
  fontSize?: number;
  onAction?: (action: TerminalAction) => void;
  onState?: SessionOptions["onState"];
  onApi?: (api: TerminalApi | null) => void;
}) {
  const hostRef = useRef<HTMLDivElement>(null);
  const latest = useRef({ onAction, onState, onApi });
  latest.current = { onAction, onState, onApi };
  const made = useRef<{ term: Terminal; fit: FitAddon } | null>(null);
  // After the paint, not in the commit: the boot screen and the page draw first.
  useEffect(() => {
    const el = hostRef.current!;
    const term = new Terminal({ ...TERMINAL_OPTIONS, fontSize });
    const fit = new FitAddon();
    term.loadAddon(fit);
    // Wide characters (emoji) as two cells, as the shell and the pseudo console count them.
    term.loadAddon(new Unicode11Addon());
    term.unicode.activeVersion = "11";
    const search = new SearchAddon();
    term.loadAddon(search);
    term.loadAddon(
      new WebLinksAddon(
        (event, uri) => {
          if (!(event.ctrlKey || event.metaKey)) return;
          void call("open_url", { url: uri }).catch(() => {});
        },
        { urlRegex: LINK_PATTERN },
      ),
    );
    term.open(el);
    made.current = { term, fit };
    paceOutput(term);
    const stopBlinking = blinkCursor(term, el);
    // The browser's paste event, when a key makes one, comes before the clipboard's answer.
    let pasted = false;
    const onPaste = () => (pasted = true);
    el.addEventListener("paste", onPaste, true);
    const pasteUnlessNative = () => {
      pasted = false;
      void navigator.clipboard.readText().then(
        (text) => pasted || term.paste(text),
        () => {}, // refused: the browser's own paste is all there is
      );
    };
    term.attachCustomKeyEventHandler((e) =>
      terminalKey(term, e, pasteUnlessNative, (a) =>
        latest.current.onAction?.(a),
      ),
    );
    // Ctrl+wheel zooms the panel's font, never the page.
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey || e.deltaY === 0) return;
      e.preventDefault();
      e.stopPropagation();
      latest.current.onAction?.(e.deltaY < 0 ? "zoom-in" : "zoom-out");
    };
    el.addEventListener("wheel", onWheel, { capture: true, passive: false });
    fitQuietly(fit);
    if (autoFocus) focusUnlessOverlay(term);
    latest.current.onApi?.({ search, focus: () => term.focus() });
    const stop = startSession(term, cmd, {
      args,
      onState: (s) => latest.current.onState?.(s),
    });
    const observer = new ResizeObserver(() => fitQuietly(fit));
    observer.observe(el);
    // Right-click copies the selection or, with none, pastes.
    const onMenu = (e: MouseEvent) => {
      e.preventDefault();
      if (term.hasSelection()) copy(term);
      else pasteInto(term);
    };
    el.addEventListener("contextmenu", onMenu);
    return () => {
      made.current = null;
      latest.current.onApi?.(null);
      el.removeEventListener("wheel", onWheel, { capture: true });
      el.removeEventListener("contextmenu", onMenu);
      el.removeEventListener("paste", onPaste, true);
      observer.disconnect();
      stop();
      stopBlinking();
      term.dispose();
    };
  }, [cmd, (args ?? []).join("\0")]);
  useEffect(() => {
    const m = made.current;
    if (!m) return;
    if (m.term.options.fontSize !== fontSize)
      m.term.options.fontSize = fontSize;
    if (visible) fitQuietly(m.fit);
  }, [fontSize, visible]);
  return (
    <div
      class={visible ? "terminal-host" : "terminal-host terminal-hidden"}
      ref={hostRef}
    />
  );
}
