import { render } from "preact";
import { useRef, useState } from "preact/hooks";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test } from "vitest";
import { KeyHelp } from "./components/KeyHelp";
import { TaskView } from "./components/TaskView";
import { Launcher } from "./launcher/Launcher";
import {
  focusUnlessOverlay,
  guardBrowserKeys,
  isBrowserKey,
  isPanelKey,
  isTerminalPanelKey,
  panelFor,
  useOverlayKeys,
  useRoving,
} from "./keyboard";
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
  [{ key: "ArrowRight", altKey: true }, 0, 1],
  [{ key: "ArrowDown", altKey: true }, 1, 3],
  [{ key: "ArrowUp", altKey: true }, 2, 0],
  [{ key: "ArrowLeft", altKey: true }, 3, 2],
  [{ key: "ArrowLeft", altKey: true }, 0, null],
])("%o from panel %i goes to panel %s", (init, from, to) => {
  const panels = grid();
  const found = panelFor(key(init), panels, panels[from]);
  expect(found === null ? null : panels.indexOf(found)).toBe(to);
});

// Panel key, and one a terminal leaves to the page. The editor's and programs' own chords
// (Ctrl+Shift+arrows select words, Ctrl+Shift+M is a terminal's mark mode) are not.
test.each([
  [{ key: "F6" }, true, false],
  [{ key: "F6", shiftKey: true }, true, false],
  [{ key: "ArrowUp", altKey: true }, true, true],
  [{ key: "Enter", altKey: true }, true, true],
  [{ key: "ArrowUp", ctrlKey: true, shiftKey: true }, false, false],
  [{ key: "ArrowLeft", ctrlKey: true, shiftKey: true }, false, false],
  [{ key: "m", code: "KeyM", ctrlKey: true, shiftKey: true }, false, false],
  [{ key: "ArrowUp", altKey: true, shiftKey: true }, false, false],
  [{ key: "ArrowUp", ctrlKey: true, altKey: true }, false, false],
  [{ key: "Tab" }, false, false],
  [{ key: "c", code: "KeyC", ctrlKey: true, shiftKey: true }, false, false],
])(
  "%o is a panel key: %s, the page's in a terminal: %s",
  (init, panel, inTerminal) => {
    expect(isPanelKey(key(init))).toBe(panel);
    expect(isTerminalPanelKey(key(init))).toBe(inTerminal);
  },
);

test.each([
  [{ key: "F5" }, true],
  [{ key: "r", ctrlKey: true }, true],
  [{ key: "R", ctrlKey: true, shiftKey: true }, true],
  [{ key: "w", ctrlKey: true }, true],
  [{ key: "=", ctrlKey: true }, true],
  [{ key: "+", ctrlKey: true, shiftKey: true }, true],
  [{ key: "-", ctrlKey: true }, true],
  [{ key: "0", ctrlKey: true }, true],
  [{ key: "p", ctrlKey: true }, true],
  [{ key: "f", ctrlKey: true }, true],
  [{ key: "ArrowLeft", altKey: true }, true],
  [{ key: "c", ctrlKey: true }, false],
  [{ key: "v", ctrlKey: true }, false],
  [{ key: "a", ctrlKey: true }, false],
  [{ key: "z", ctrlKey: true }, false],
  [{ key: "r" }, false],
  [{ key: "F2" }, false],
])("%o is a browser key: %s", (init, expected) => {
  expect(isBrowserKey(key(init))).toBe(expected);
});

test("the browser's keys are kept from the page unless a part used them first", () => {
  const stop = guardBrowserKeys();
  const press = (init: KeyboardEventInit, usedBy?: HTMLElement) => {
    const e = new KeyboardEvent("keydown", {
      ...init,
      bubbles: true,
      cancelable: true,
    });
    if (usedBy)
      usedBy.addEventListener("keydown", (ev) => ev.preventDefault(), {
        once: true,
      });
    (usedBy ?? document.body).dispatchEvent(e);
    return e.defaultPrevented;
  };
  expect(press({ key: "F5" })).toBe(true);
  expect(press({ key: "c", ctrlKey: true })).toBe(false);
  stop();
  expect(press({ key: "F5" })).toBe(false);
});

function Overlay({ onClose }: { onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useOverlayKeys(ref, onClose);
  return (
    <div ref={ref}>
      <button id="one">one</button>
      <button id="two">two</button>
    </div>
  );
}

test("an overlay owns the keyboard: focus inside, Tab goes round, keys behind are stopped, Escape closes, focus returns", async () => {
  const behind = document.createElement("textarea");
  document.body.append(behind);
  behind.focus();
  const typed: string[] = [];
  behind.addEventListener("keydown", (e) => typed.push(e.key));
  let closed = 0;
  await act(() => render(<Overlay onClose={() => closed++} />, root));
  expect(document.activeElement?.id).toBe("one");
  const press = (init: KeyboardEventInit, target: Element) =>
    act(() => {
      target.dispatchEvent(
        new KeyboardEvent("keydown", {
          ...init,
          bubbles: true,
          cancelable: true,
        }),
      );
    });
  await press({ key: "Tab" }, document.activeElement!);
  expect(document.activeElement?.id).toBe("two");
  await press({ key: "Tab" }, document.activeElement!);
  expect(document.activeElement?.id).toBe("one");
  await press({ key: "Tab", shiftKey: true }, document.activeElement!);
  expect(document.activeElement?.id).toBe("two");
  await press({ key: "x" }, behind);
  expect(typed).toEqual([]);
  expect(document.activeElement?.id).toBe("one");
  await press({ key: "Escape" }, document.activeElement!);
  expect(closed).toBe(1);
  await act(() => render(null, root));
  expect(document.activeElement).toBe(behind);
});

// A terminal made while the task view is open (its first tab, after the paint) must not take the
// keyboard: the next key would be the overlay's, swallowed as aimed behind it.
test.each([
  ["the task view", () => <TaskView />],
  ["the key help", () => <KeyHelp onClose={() => {}} />],
  ["the launcher", () => <Launcher mode="search" onClose={() => {}} />],
])("a part made while %s is open does not take the focus", async (_, view) => {
  let focused = 0;
  const part = { focus: () => focused++ };
  await act(() => render(view(), root));
  const owner = document.activeElement;
  focusUnlessOverlay(part);
  expect(focused).toBe(0);
  expect(document.activeElement).toBe(owner);
  await act(() => render(null, root));
  focusUnlessOverlay(part);
  expect(focused).toBe(1);
});

test("a roving list leaves keys with Alt or Ctrl to the page", async () => {
  await act(() => render(<List onActivate={() => {}} />, root));
  const items = [...root.querySelectorAll<HTMLElement>(".item")];
  items[0].focus();
  act(() => {
    items[0].dispatchEvent(
      new KeyboardEvent("keydown", {
        key: "ArrowDown",
        altKey: true,
        bubbles: true,
      }),
    );
  });
  expect(document.activeElement).toBe(items[0]);
});

function LateList() {
  const ref = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(false);
  useRoving(ref, ".item", ["click"]);
  (window as unknown as { showList: () => void }).showList = () =>
    setShown(true);
  if (!shown) return <div>empty</div>;
  return (
    <div ref={ref}>
      <div class="item">a</div>
      <div class="item">b</div>
    </div>
  );
}

test("a list drawn only once its items came still takes the keys", async () => {
  await act(() => render(<LateList />, root));
  await act(() => (window as unknown as { showList: () => void }).showList());
  const items = [...root.querySelectorAll<HTMLElement>(".item")];
  expect(items.map((i) => i.tabIndex)).toEqual([0, -1]);
  items[0].focus();
  act(() => {
    items[0].dispatchEvent(
      new KeyboardEvent("keydown", { key: "End", bubbles: true }),
    );
  });
  expect(document.activeElement).toBe(items[1]);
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

// Win+Tab, then an arrow at once: the list takes it before the browser draws a frame, when
// passive effects would only then run.
test("a roving list takes its keys as soon as it is drawn, before effects run", () => {
  render(<List onActivate={() => {}} />, root); // no act: effects stay pending
  const items = [...root.querySelectorAll<HTMLElement>(".item")];
  items[0].focus();
  items[0].dispatchEvent(
    new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }),
  );
  expect(document.activeElement).toBe(items[1]);
});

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
