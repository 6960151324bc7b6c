// The slot reporter: tells the backend where every visible slot element lies, in physical
// pixels relative to the web content.
import type { SlotReport } from "./contract";

const round = (v: number) => Math.floor(v + 0.5);

export function measureSlots(
  root: ParentNode,
  ratio: number,
  page: number,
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
        x: round(r.left * ratio),
        y: round(r.top * ratio),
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
    const rects = measureSlots(document, window.devicePixelRatio || 1, page());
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
