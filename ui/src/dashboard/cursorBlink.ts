// The terminal's cursor blinks by a class the page toggles twice a second. The emulator's own
// blink is an endless style animation, which the browser ticks on the page's thread every
// frame: sixty frames a second for a terminal that shows nothing new.
import type { Terminal } from "@xterm/xterm";

/** Half of the blink's period, as the emulator's own (a second, half of it shown). */
export const BLINK_HALF_MS = 500;

/**
 * While the terminal has focus, `off` goes on and off `host` every half period; whatever the
 * emulator draws (typing, output) shows the cursor again and starts the period anew. Returns
 * the function that stops it.
 */
export function blinkCursor(term: Terminal, host: HTMLElement): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let focused = false;
  const show = () => {
    clearTimeout(timer);
    host.classList.remove("cursor-off");
    if (focused) timer = setTimeout(toggle, BLINK_HALF_MS);
  };
  const toggle = () => {
    host.classList.toggle("cursor-off");
    timer = setTimeout(toggle, BLINK_HALF_MS);
  };
  const focus = (on: boolean) => () => {
    focused = on;
    show();
  };
  const textarea = term.textarea;
  const onFocus = focus(true);
  const onBlur = focus(false);
  textarea?.addEventListener("focus", onFocus);
  textarea?.addEventListener("blur", onBlur);
  if (textarea && textarea === document.activeElement) onFocus();
  const drawn = term.onRender(show);
  return () => {
    clearTimeout(timer);
    drawn.dispose();
    textarea?.removeEventListener("focus", onFocus);
    textarea?.removeEventListener("blur", onBlur);
  };
}
