// The slot reporter: tells the backend where every visible slot element lies on the screen, in
// physical pixels.
import type { SlotReport } from "./contract";

const round = (v: number) => Math.floor(v + 0.5);

export interface Origin {
  x: number;
  y: number;
}

/**
 * Where the page's top-left corner lies on the screen, in CSS pixels: the window's position
 * plus its side border and whatever the browser shows above the page (taken to be all above
 * it). In the shell's own full-screen window both are nothing, so this is 0, 0; in a browser
 * window of its own the toolbars push the page down, and slots are placed under them.
 */
export function contentOrigin(w: {
  screenX: number;
  screenY: number;
  outerWidth: number;
  outerHeight: number;
  innerWidth: number;
  innerHeight: number;
}): Origin {
  const side = Math.max(0, (w.outerWidth - w.innerWidth) / 2);
  const above = Math.max(0, w.outerHeight - w.innerHeight - side);
  return { x: (w.screenX || 0) + side, y: (w.screenY || 0) + above };
}

export function measureSlots(
  root: ParentNode,
  ratio: number,
  page: number,
  origin: Origin = { x: 0, y: 0 },
): SlotReport[] {
  const reports: SlotReport[] = [];
  for (const el of root.querySelectorAll<HTMLElement>("[data-slot]")) {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) continue;
    const id = el.getAttribute("data-slot") ?? "";
    const kind = el.getAttribute("data-slot-kind") || id || "terminal";
    reports.push({
      id,
      kind,
      page,
      rect: {
        x: round((origin.x + r.left) * ratio),
        y: round((origin.y + r.top) * ratio),
        w: round(r.width * ratio),
        h: round(r.height * ratio),
      },
    });
  }
  return reports;
}

/** One arming: reports at 60 and 350 ms, on size changes, window resizes and "wm-resize". */
export function armSlotReporter(
  page: () => number,
  send: (rects: SlotReport[]) => void,
): () => void {
  const report = () => {
    const rects = measureSlots(
      document,
      window.devicePixelRatio || 1,
      page(),
      contentOrigin(window),
    );
    if (rects.length > 0) send(rects);
  };
  const timers = [setTimeout(report, 60), setTimeout(report, 350)];
  const observer =
    typeof ResizeObserver === "undefined" ? null : new ResizeObserver(report);
  document
    .querySelectorAll("[data-slot]")
    .forEach((el) => observer?.observe(el));
  window.addEventListener("resize", report);
  window.addEventListener("wm-resize", report);
  return () => {
    timers.forEach(clearTimeout);
    observer?.disconnect();
    window.removeEventListener("resize", report);
    window.removeEventListener("wm-resize", report);
  };
}
