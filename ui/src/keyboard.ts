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
    // Only where it differs (by the attribute: a div without one says -1 and takes no focus),
    // so a list drawn again unchanged is left untouched.
    for (const item of items) {
      const index = item === current ? "0" : "-1";
      if (item.getAttribute("tabindex") !== index)
        item.setAttribute("tabindex", index);
    }
    if (
      refocus.current &&
      current &&
      document.activeElement === document.body
    ) {
      refocus.current = false;
      current.focus();
    }
  });
  // Attached to the element the ref holds after each render: a list drawn only once its data
  // came (the desktop's icons) gets its keys too. At once after the render, as the overlay's
  // keys are: an effect may wait for a frame, and an arrow pressed meanwhile would be lost.
  const attached = useRef<{ list: HTMLElement; detach: () => void } | null>(
    null,
  );
  useLayoutEffect(() => {
    const list = ref.current;
    if (attached.current?.list === list) return;
    attached.current?.detach();
    attached.current = null;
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
      // Alt+arrows and the like are the page's (the dashboard's panel keys).
      if (!item || e.altKey || e.ctrlKey || e.metaKey) return;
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
    attached.current = {
      list,
      detach: () => {
        list.removeEventListener("focusin", onFocus);
        list.removeEventListener("keydown", onKey);
      },
    };
  });
  useEffect(
    () => () => {
      attached.current?.detach();
      attached.current = null;
    },
    [],
  );
}

/**
 * Focus given by a part as it is made (a terminal's first tab) or once it is drawn (a tab asked
 * for before), not by the user's own move: none while an overlay owns the keyboard, whose next
 * key would otherwise be swallowed as aimed behind it.
 */
export function focusUnlessOverlay(target: { focus(): void }) {
  if (!document.querySelector('[aria-modal="true"]')) target.focus();
}

/** Where the keyboard goes in a panel: its terminal, its editor, its list, else the panel. */
export function focusPanel(panel: HTMLElement) {
  const target =
    panel.querySelector<HTMLElement>(
      ".terminal-host:not(.terminal-hidden) .xterm-helper-textarea",
    ) ??
    panel.querySelector<HTMLElement>(".cm-content") ??
    panel.querySelector<HTMLElement>("[tabindex='0']") ??
    panel;
  target.focus();
}

/**
 * The dashboard's own keys, chosen among those no terminal program or editor needs: Alt+arrows
 * move between panels (as between a terminal's panes), Alt+Enter maximises or restores, F6 and
 * Shift+F6 cycle. A terminal keeps F6 for its program (htop, mc), the editor the Alt+arrows it
 * uses and the file viewer Alt+Up (up a folder), each taking them first; the rest go to the page.
 */
export function isPanelKey(e: KeyboardEvent): boolean {
  if (e.metaKey || e.ctrlKey) return false;
  if (e.key === "F6") return !e.altKey;
  if (!e.altKey || e.shiftKey) return false;
  return e.key.startsWith("Arrow") || e.key === "Enter";
}

/** The key a terminal leaves to the page of the panel keys (F6 is its program's). */
export const isTerminalPanelKey = (e: KeyboardEvent) =>
  isPanelKey(e) && e.key !== "F6";

/** Where typing is text: an input, a text area, an editable element (the editor, a terminal). */
export function inText(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target.isContentEditable ||
    target.matches("input, textarea, select") ||
    target.closest(".cm-editor, .xterm") !== null
  );
}

/**
 * The browser's own keys that would reload, close, zoom, print, find in or save the shell's
 * page, or open its tools. Outside text they are kept from the browser; the editor and the
 * terminals take the ones they use before (Ctrl+F finds in the editor, Ctrl+R reaches bash).
 */
export function isBrowserKey(e: KeyboardEvent): boolean {
  const k = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (["F3", "F5", "F7", "F11", "F12", "BrowserRefresh"].includes(k))
    return true;
  if (e.altKey && (k === "ArrowLeft" || k === "ArrowRight" || k === "Home"))
    return true; // history and home page
  if (!(e.ctrlKey || e.metaKey)) return false;
  if (["+", "=", "-", "_", "0"].includes(k)) return true; // zoom
  if (["Add", "Subtract"].includes(e.code)) return true;
  return "rwtnpfgsohjulde".includes(k) && k.length === 1;
}

/**
 * Keeps the browser's keys (isBrowserKey) and Ctrl+wheel zoom from the page in every host; a
 * part that used the key first (it called preventDefault) is left alone.
 */
export function guardBrowserKeys(): () => void {
  const onKey = (e: KeyboardEvent) => {
    if (!e.defaultPrevented && isBrowserKey(e)) e.preventDefault();
  };
  const onWheel = (e: WheelEvent) => {
    if (e.ctrlKey) e.preventDefault();
  };
  window.addEventListener("keydown", onKey);
  window.addEventListener("wheel", onWheel, { passive: false });
  return () => {
    window.removeEventListener("keydown", onKey);
    window.removeEventListener("wheel", onWheel);
  };
}

/** What can take the focus inside an element, in the tab order. */
export const focusables = (root: HTMLElement) =>
  [
    ...root.querySelectorAll<HTMLElement>(
      "button:not([disabled]), input, select, textarea, [href], [tabindex]",
    ),
  ].filter((el) => el.tabIndex >= 0 && !el.hidden);

/**
 * While mounted, the overlay in `ref` owns the keyboard: it takes the focus (`first`, else its
 * first focusable), keys aimed anywhere else are stopped before they reach it (a terminal
 * behind would take them), Tab and Shift+Tab go round inside it, Escape calls `close`. The
 * focus goes back where it was when the overlay goes.
 */
export function useOverlayKeys(
  ref: { current: HTMLElement | null },
  close: () => void,
  first?: () => HTMLElement | null,
) {
  const latest = useRef(close);
  latest.current = close;
  // At once after the render: an effect waits for a frame, and keys typed meanwhile would go
  // to the part behind.
  useLayoutEffect(() => {
    const before =
      document.activeElement instanceof HTMLElement
        ? document.activeElement
        : null;
    const overlay = ref.current;
    if (!overlay) return;
    const start = () => first?.() ?? focusables(overlay)[0] ?? overlay;
    start().focus();
    const onKey = (e: KeyboardEvent) => {
      const inside = e.target instanceof Node && overlay.contains(e.target);
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        latest.current();
        return;
      }
      if (!inside) {
        e.preventDefault();
        e.stopPropagation();
        start().focus();
        return;
      }
      if (e.key !== "Tab") return;
      const all = focusables(overlay);
      if (all.length === 0) return;
      const at = all.indexOf(document.activeElement as HTMLElement);
      const to = e.shiftKey
        ? at <= 0
          ? all.length - 1
          : at - 1
        : at < 0 || at === all.length - 1
          ? 0
          : at + 1;
      e.preventDefault();
      e.stopPropagation();
      all[to].focus();
    };
    // Capturing: the terminal behind stops the event before it bubbles to the window.
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      if (before?.isConnected) before.focus();
    };
  }, []);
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
