import { useLayoutEffect, useState } from "preact/hooks";
import { setBooted } from "../store";

export const BOOT_LINES: [string, "ok" | "dim"][] = [
  ["LUMENOR SHELL v0.1.0", "ok"],
  ["initializing core runtime...", "dim"],
  ["mounting conpty terminal subsystem............[ OK ]", "ok"],
  ["loading window manager (SetParent/EnumWindows)[ OK ]", "ok"],
  ["registering low-level keyboard hook..........[ OK ]", "ok"],
  ["probing core audio endpoint..................[ OK ]", "ok"],
  ["resolving desktop shortcuts..................[ OK ]", "ok"],
  ["explorer.exe replaced by Lumenor shell....[ OK ]", "ok"],
  ["shell ready.", "ok"],
  ["built by the Lumenor team", "dim"],
];

export const LINE_MS = 220;
export const FADE_MS = 600;

/** A fixed animation: one line every 220 ms, then a 600 ms fade. */
export function BootScreen() {
  const [shown, setShown] = useState(0);
  // Every step is timed from the moment the screen is drawn: chained timers would each add
  // the time a render takes, and a plain effect starts only after the next frame.
  useLayoutEffect(() => {
    const timers = BOOT_LINES.map((_, i) =>
      setTimeout(() => setShown(i + 1), LINE_MS * (i + 1)),
    );
    timers.push(
      setTimeout(() => setBooted(true), LINE_MS * BOOT_LINES.length + FADE_MS),
    );
    return () => timers.forEach(clearTimeout);
  }, []);
  const done = shown === BOOT_LINES.length;
  return (
    <div class={done ? "boot done" : "boot"}>
      <div class="boot-title">LUMENOR</div>
      <div class="boot-subtitle">A DESKTOP SHELL</div>
      <div class="boot-lines">
        {BOOT_LINES.slice(0, shown).map(([text, cls]) => (
          <div key={text} class={cls}>
            {"> " + text}
          </div>
        ))}
      </div>
      <div class="boot-bar">
        <div class="boot-bar-fill" />
      </div>
      <div class="boot-hint">SYSTEM ONLINE</div>
      <div class="boot-credit">LUMENOR 0.1.0</div>
    </div>
  );
}
