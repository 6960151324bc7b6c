import { useEffect, useState } from "preact/hooks";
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

/** A fixed animation: one line every 220 ms, then a 600 ms fade. */
export function BootScreen() {
  const [shown, setShown] = useState(0);
  useEffect(() => {
    if (shown < BOOT_LINES.length) {
      const t = setTimeout(() => setShown(shown + 1), 220);
      return () => clearTimeout(t);
    }
    const t = setTimeout(() => setBooted(true), 600);
    return () => clearTimeout(t);
  }, [shown]);
  const done = shown === BOOT_LINES.length;
  return (
    <div class={done ? "boot done" : "boot"}>
      <div class="boot-title">LUMENOR</div>
      <div class="boot-subtitle">a desktop shell</div>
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
      <div class="boot-credit">Lumenor 0.1.0</div>
    </div>
  );
}
