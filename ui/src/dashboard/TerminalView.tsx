import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef } from "preact/hooks";
import { logFailure } from "../call";
import { isTerminalPanelKey } from "../keyboard";
import { blinkCursor } from "./cursorBlink";
import { paceOutput } from "./outputPacing";
import { startSession } from "./terminalSession";

export const TERMINAL_OPTIONS = {
  scrollback: 10000,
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
): boolean {
  if (isTerminalPanelKey(e)) return false;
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

export function TerminalView({
  cmd,
  autoFocus = false,
}: {
  cmd: string;
  autoFocus?: boolean;
}) {
  const hostRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = hostRef.current!;
    const term = new Terminal(TERMINAL_OPTIONS);
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(el);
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
      terminalKey(term, e, pasteUnlessNative),
    );
    fitQuietly(fit);
    if (autoFocus) term.focus();
    const stop = startSession(term, cmd);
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
      el.removeEventListener("contextmenu", onMenu);
      el.removeEventListener("paste", onPaste, true);
      observer.disconnect();
      stop();
      stopBlinking();
      term.dispose();
    };
  }, [cmd]);
  return <div class="terminal-host" ref={hostRef} />;
}
