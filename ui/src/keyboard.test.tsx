import { render } from "preact";
import { useRef } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test } from "vitest";
import { isPanelKey, panelFor, useRoving } from "./keyboard";
import { freshDom, tearDownDom } from "./test/dom";

let root: HTMLElement;
beforeEach(() => ({ root } = freshDom()));
afterEach(() => tearDownDom(root));

const key = (init: KeyboardEventInit) => new KeyboardEvent("keydown", init);

/** Panels at the corners of a 2×2 grid: t1 e / t2 f. */
function grid() {
  const at = (x: number, y: number): HTMLElement => {
    const el = document.createElement("div");
    el.getBoundingClientRect = () =>
      ({ left: x, top: y, width: 100, height: 100 }) as DOMRect;
    return el;
  };
  return [at(0, 0), at(100, 0), at(0, 100), at(100, 100)];
}

test.each([
  [{ key: "F6" }, 0, 1],
  [{ key: "F6" }, 3, 0],
  [{ key: "F6", shiftKey: true }, 0, 3],
  [{ key: "F6", shiftKey: true }, 2, 1],
  [{ key: "ArrowRight", ctrlKey: true, shiftKey: true }, 0, 1],
  [{ key: "ArrowDown", ctrlKey: true, shiftKey: true }, 1, 3],
  [{ key: "ArrowUp", ctrlKey: true, shiftKey: true }, 2, 0],
  [{ key: "ArrowLeft", ctrlKey: true, shiftKey: true }, 3, 2],
  [{ key: "ArrowLeft", ctrlKey: true, shiftKey: true }, 0, null],
])("%o from panel %i goes to panel %s", (init, from, to) => {
  const panels = grid();
  const found = panelFor(key(init), panels, panels[from]);
  expect(found === null ? null : panels.indexOf(found)).toBe(to);
});

test.each([
  [{ key: "F6" }, true],
  [{ key: "ArrowUp", ctrlKey: true, shiftKey: true }, true],
  [{ key: "m", code: "KeyM", ctrlKey: true, shiftKey: true }, true],
  [{ key: "ArrowUp", ctrlKey: true }, false],
  [{ key: "Tab" }, false],
  [{ key: "c", code: "KeyC", ctrlKey: true, shiftKey: true }, false],
])("%o is a panel key: %s", (init, expected) => {
  expect(isPanelKey(key(init))).toBe(expected);
});

function List({ onActivate }: { onActivate: (what: string) => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useRoving(ref, ".item", ["click", "dblclick"]);
  return (
    <div ref={ref}>
      {["a", "b", "c"].map((name) => (
        <div
          class="item"
          key={name}
          onClick={() => onActivate(`click ${name}`)}
          onDblClick={() => onActivate(`dblclick ${name}`)}
        >
          {name}
        </div>
      ))}
    </div>
  );
}

test("a roving list: one item in the tab order, arrows move, Enter clicks and double-clicks", async () => {
  const done: string[] = [];
  await act(() => render(<List onActivate={(w) => done.push(w)} />, root));
  const items = [...root.querySelectorAll<HTMLElement>(".item")];
  const tabbable = () => items.map((i) => i.tabIndex);
  expect(tabbable()).toEqual([0, -1, -1]);
  const press = (k: string) =>
    act(() => {
      document.activeElement!.dispatchEvent(
        new KeyboardEvent("keydown", { key: k, bubbles: true }),
      );
    });
  items[0].focus();
  await press("ArrowDown");
  expect(document.activeElement).toBe(items[1]);
  expect(tabbable()).toEqual([-1, 0, -1]);
  await press("End");
  await press("ArrowDown"); // stays at the end
  expect(document.activeElement).toBe(items[2]);
  await press("Home");
  await press("ArrowRight");
  await press("Enter");
  expect(done).toEqual(["click b", "dblclick b"]);
});
