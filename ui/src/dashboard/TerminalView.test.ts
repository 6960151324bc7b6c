import { Terminal } from "@xterm/xterm";
import { expect, it } from "vitest";
import { scrollBarOncePerFrame } from "./TerminalView";

// The change reaches inside the emulator; an upgrade that moves those parts must fail here,
// not quietly make floods of output slow again.
it("the emulator has the parts the scroll bar's frame pacing needs", () => {
  const term = new Terminal({ rows: 10, cols: 20 });
  const el = document.createElement("div");
  document.body.append(el);
  term.open(el);
  expect(scrollBarOncePerFrame(term)).toBe(true);
  term.dispose();
});
