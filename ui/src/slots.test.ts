import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { armSlotReporter, measureSlots } from "./slots";

function slot(
  attrs: Record<string, string>,
  box: { left: number; top: number; width: number; height: number },
) {
  const el = document.createElement("div");
  for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v);
  el.getBoundingClientRect = () =>
    ({
      ...box,
      x: box.left,
      y: box.top,
      right: 0,
      bottom: 0,
      toJSON() {},
    }) as DOMRect;
  document.body.append(el);
  return el;
}

beforeEach(() => (document.body.innerHTML = ""));
afterEach(() => vi.useRealTimers());

test("rectangles in physical pixels, halves rounded up, hidden slots skipped, kinds defaulted", () => {
  slot(
    { "data-slot": "ide", "data-slot-kind": "ide" },
    { left: 10.3, top: 34, width: 200.5, height: 100 },
  );
  slot({ "data-slot": "qq" }, { left: 0, top: 0, width: 1, height: 1 });
  slot(
    { "data-slot": "", "data-slot-kind": "" },
    { left: 1, top: 1, width: 2, height: 2 },
  );
  slot(
    { "data-slot": "wecom", "data-slot-kind": "we_com" },
    { left: 0, top: 0, width: 0, height: 0 },
  );
  expect(measureSlots(document, 1.5, 3)).toEqual([
    { id: "ide", kind: "ide", page: 3, rect: { x: 15, y: 51, w: 301, h: 150 } },
    { id: "qq", kind: "qq", page: 3, rect: { x: 0, y: 0, w: 2, h: 2 } },
    { id: "", kind: "terminal", page: 3, rect: { x: 2, y: 2, w: 3, h: 3 } },
  ]);
});

test("an arming reports at 60 and 350 ms and on resizes, and nothing once disarmed", () => {
  vi.useFakeTimers();
  slot(
    { "data-slot": "wechat", "data-slot-kind": "we_chat" },
    { left: 0, top: 34, width: 800, height: 600 },
  );
  const sent: number[] = [];
  const disarm = armSlotReporter(
    () => 3,
    (rects) => sent.push(rects[0].page),
  );
  vi.advanceTimersByTime(59);
  expect(sent).toEqual([]);
  vi.advanceTimersByTime(1);
  vi.advanceTimersByTime(290);
  expect(sent).toEqual([3, 3]);
  window.dispatchEvent(new Event("resize"));
  window.dispatchEvent(new Event("wm-resize"));
  expect(sent.length).toBe(4);
  disarm();
  window.dispatchEvent(new Event("wm-resize"));
  vi.advanceTimersByTime(1000);
  expect(sent.length).toBe(4);
});

test("no slot element: nothing is sent", () => {
  vi.useFakeTimers();
  const send = vi.fn();
  armSlotReporter(() => 1, send);
  vi.advanceTimersByTime(400);
  expect(send).not.toHaveBeenCalled();
});
