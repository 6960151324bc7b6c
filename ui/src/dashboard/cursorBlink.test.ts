import { Terminal } from "@xterm/xterm";
import { afterEach, expect, it, vi } from "vitest";
import { BLINK_HALF_MS, blinkCursor } from "./cursorBlink";

afterEach(() => vi.useRealTimers());

it("the cursor blinks only while the terminal has focus, and a drawing shows it again", () => {
  vi.useFakeTimers();
  const host = document.createElement("div");
  document.body.append(host);
  const term = new Terminal({ rows: 5, cols: 20 });
  term.open(host);
  const stop = blinkCursor(term, host);
  const off = () => host.classList.contains("cursor-off");

  vi.advanceTimersByTime(3 * BLINK_HALF_MS);
  expect(off()).toBe(false);

  term.textarea!.dispatchEvent(new FocusEvent("focus"));
  vi.advanceTimersByTime(20); // the frame that draws the focused cursor starts the period
  const seen = [0, 1, 2, 3].map(() => {
    vi.advanceTimersByTime(BLINK_HALF_MS);
    return off();
  });
  expect(seen).toEqual([true, false, true, false]);

  vi.advanceTimersByTime(BLINK_HALF_MS);
  expect(off()).toBe(true);
  term.refresh(0, 4); // what typing and output do
  vi.advanceTimersByTime(BLINK_HALF_MS / 2);
  expect(off()).toBe(false);

  term.textarea!.dispatchEvent(new FocusEvent("blur"));
  vi.advanceTimersByTime(3 * BLINK_HALF_MS);
  expect(off()).toBe(false);

  term.textarea!.dispatchEvent(new FocusEvent("focus"));
  stop();
  vi.advanceTimersByTime(3 * BLINK_HALF_MS);
  expect(off()).toBe(false);
  term.dispose();
});
