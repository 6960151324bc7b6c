import { Terminal } from "@xterm/xterm";
import { afterEach, expect, it } from "vitest";
import {
  paceOutput,
  scrollEventsOncePerWrite,
  selectionRedrawnOnlyWhenNeeded,
} from "./outputPacing";

const terminals: Terminal[] = [];
afterEach(() => terminals.splice(0).forEach((t) => t.dispose()));

function openTerminal(rows: number): Terminal {
  const term = new Terminal({ rows, cols: 20, scrollback: 100 });
  const el = document.createElement("div");
  document.body.append(el);
  term.open(el);
  terminals.push(term);
  return term;
}

const write = (term: Terminal, data: string) =>
  new Promise<void>((done) => term.write(data, done));
const lines = (from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, i) => `${from + i}\r\n`).join("");
const frame = () => new Promise((done) => requestAnimationFrame(done));

// The changes reach inside the emulator; an upgrade that moves those parts must fail here,
// not quietly make floods of output slow again.
it("the emulator has the parts the pacing needs", () => {
  expect(paceOutput(openTerminal(10))).toBe(true);
});

it("a write announces its first scroll and, at its end, one more with the final position", async () => {
  const term = openTerminal(5);
  scrollEventsOncePerWrite(term);
  const seen: number[] = [];
  term.onScroll((line) => seen.push(line));
  await write(term, lines(1, 50));
  await write(term, lines(51, 52));
  expect(seen).toEqual([1, 46, 47, 48]);
  expect(term.buffer.active.viewportY).toBe(48);
});

it("the selection is drawn again on scrolling only while one is shown or goes away", async () => {
  const term = openTerminal(5);
  selectionRedrawnOnlyWhenNeeded(term);
  const selection = (
    term as unknown as {
      _core: {
        _selectionService: {
          onRequestRedraw(listener: (e: { start?: unknown }) => void): void;
        };
      };
    }
  )._core._selectionService;
  const redrawn: boolean[] = [];
  selection.onRequestRedraw((e) => redrawn.push(e.start !== undefined));
  const scrollAndDraw = async (from: number) => {
    redrawn.length = 0;
    await write(term, lines(from, from + 9));
    await frame();
    return [...redrawn];
  };

  expect(await scrollAndDraw(1)).toEqual([]);
  term.select(0, 8, 5);
  await frame();
  expect(await scrollAndDraw(11)).toEqual([true]);
  redrawn.length = 0;
  term.clearSelection();
  await frame();
  expect(redrawn).toEqual([false]);
  expect(await scrollAndDraw(21)).toEqual([]);
});
