import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef } from "preact/hooks";
import { startSession } from "./terminalSession";

export const TERMINAL_OPTIONS = {
  fontFamily: "'JetBrains Mono', monospace",
  fontSize: 13,
  cursorBlink: true,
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

export function TerminalView({ cmd }: { cmd: string }) {
  const hostRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = hostRef.current!;
    const term = new Terminal(TERMINAL_OPTIONS);
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(el);
    fitQuietly(fit);
    const stop = startSession(term, cmd);
    const observer = new ResizeObserver(() => fitQuietly(fit));
    observer.observe(el);
    return () => {
      observer.disconnect();
      stop();
      term.dispose();
    };
  }, [cmd]);
  return <div class="terminal-host" ref={hostRef} />;
}
