// Keyboard use of the lists and the dashboard's panels.
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";

const NEXT = new Set(["ArrowDown", "ArrowRight"]);
const PREVIOUS = new Set(["ArrowUp", "ArrowLeft"]);

/**
 * A roving tab index over the items of a list (those matching `selector` inside the element
 * of `ref`): one item is in the tab order, the one last focused; the arrows, Home and End
 * move the focus within the list; Enter fires `activate` on the item, as a mouse would (a
 * double click is a click and a dblclick). When the list is drawn anew after an activation
 * (a folder entered), the focus comes back to it.
 */
export function useRoving(
  ref: { current: HTMLElement | null },
  selector: string,
  activate: ("click" | "dblclick")[],
) {
  const refocus = useRef(false);
  useLayoutEffect(() => {
    const list = ref.current;
    if (!list) return;
    const items = [...list.querySelectorAll<HTMLElement>(selector)];
    let current = items.find((item) => item.tabIndex === 0) ?? items[0];
    for (const item of items) item.tabIndex = item === current ? 0 : -1;
    if (
      refocus.current &&
      current &&
      document.activeElement === document.body
    ) {
      refocus.current = false;
      current.focus();
    }
  });
  useEffect(() => {
    const list = ref.current;
    if (!list) return;
    const itemOf = (target: EventTarget | null) =>
      target instanceof HTMLElement && target.matches(selector) ? target : null;
    const onFocus = (e: FocusEvent) => {
      const item = itemOf(e.target);
      if (!item) return;
      refocus.current = false;
      for (const other of list.querySelectorAll<HTMLElement>(selector))
        other.tabIndex = other === item ? 0 : -1;
    };
    const onKey = (e: KeyboardEvent) => {
      const item = itemOf(e.target);
      if (!item) return;
      const items = [...list.querySelectorAll<HTMLElement>(selector)];
      const at = items.indexOf(item);
      let to = -1;
      if (NEXT.has(e.key)) to = Math.min(at + 1, items.length - 1);
      else if (PREVIOUS.has(e.key)) to = Math.max(at - 1, 0);
      else if (e.key === "Home") to = 0;
      else if (e.key === "End") to = items.length - 1;
      else if (e.key === "Enter") {
        e.preventDefault();
        refocus.current = true;
        for (const type of activate)
          item.dispatchEvent(
            new MouseEvent(type, {
              bubbles: true,
              detail: type === "dblclick" ? 2 : 1,
            }),
          );
        return;
      } else return;
      e.preventDefault();
      items[to]?.focus();
    };
    list.addEventListener("focusin", onFocus);
    list.addEventListener("keydown", onKey);
    return () => {
      list.removeEventListener("focusin", onFocus);
      list.removeEventListener("keydown", onKey);
    };
  }, []);
}

/** Where the keyboard goes in a panel: its terminal, its editor, its list, else the panel. */
export function focusPanel(panel: HTMLElement) {
  const target =
    panel.querySelector<HTMLElement>(
      ".xterm-helper-textarea, .cm-content, [tabindex='0']",
    ) ?? panel;
  target.focus();
}

/** The keys that move between panels or maximise one; terminals leave them to the page. */
export function isPanelKey(e: KeyboardEvent): boolean {
  if (e.key === "F6") return true;
  if (!e.ctrlKey || !e.shiftKey || e.altKey) return false;
  return e.key.startsWith("Arrow") || e.code === "KeyM";
}

/**
 * The panel the key moves to from `from`: F6 the next in order, Shift+F6 the previous,
 * Ctrl+Shift+arrow the nearest one whose middle lies that way.
 */
export function panelFor(
  e: KeyboardEvent,
  panels: HTMLElement[],
  from: HTMLElement | null,
): HTMLElement | null {
  if (panels.length === 0) return null;
  const at = from ? panels.indexOf(from) : -1;
  if (e.key === "F6") {
    if (at < 0) return panels[0];
    const step = e.shiftKey ? panels.length - 1 : 1;
    return panels[(at + step) % panels.length];
  }
  if (!from || at < 0) return panels[0];
  const middle = (el: HTMLElement) => {
    const r = el.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  };
  const here = middle(from);
  const [dx, dy] = {
    ArrowLeft: [-1, 0],
    ArrowRight: [1, 0],
    ArrowUp: [0, -1],
    ArrowDown: [0, 1],
  }[e.key] ?? [0, 0];
  let best: HTMLElement | null = null;
  let bestDistance = Infinity;
  for (const panel of panels) {
    if (panel === from) continue;
    const m = middle(panel);
    const along = (m.x - here.x) * dx + (m.y - here.y) * dy;
    if (along <= 0) continue;
    const distance = Math.hypot(m.x - here.x, m.y - here.y);
    if (distance < bestDistance) [best, bestDistance] = [panel, distance];
  }
  return best;
}
