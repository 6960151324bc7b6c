// The parts that follow the backend by polling (and the tray, by its event) draw only what
// changed: the same answer again touches nothing in the page and reads no layout, a changed one
// is drawn where it belongs.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { SystemStatus, TrayIcon } from "./contract";
import { TopBar, WORKSPACE_POLL_MS } from "./components/TopBar";
import { resetTray } from "./components/Tray";
import { STATUS_POLL_MS, StatusBar } from "./dashboard/StatusBar";
import { PageShown } from "./hooks";
import { CUSTOM_POLL_MS, CustomPageView } from "./pages/CustomPageView";
import { DesktopPage, TASKBAR_POLL_MS } from "./pages/DesktopPage";
import { setCustomPages, setLink } from "./store";
import { freshDom, tearDownDom } from "./test/dom";
import type { FakeHost } from "./test/fakeHost";

let root: HTMLElement;
let fake: FakeHost;

beforeEach(() => {
  ({ root, fake } = freshDom());
  resetTray();
  vi.useFakeTimers();
});
afterEach(() => tearDownDom(root));

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

const status = (time: string): SystemStatus => ({
  time,
  date: "2026-01-05 Mon",
  volume: 0, // a text of 0 is one Preact writes again at every render
  muted: false,
  brightness: 55,
  bluetooth_on: true,
  wifi_ssid: "lab",
  wifi_connected: true,
});
const workspaces = (count: number) => [
  { id: 0, name: "A", window_count: count, current_page: 1 },
  { id: 1, name: "B", window_count: 0, current_page: 1 },
];
const icon = (tip: string): TrayIcon[] => [
  {
    id: "app:1",
    image: "app.exe",
    tip,
    icon: "",
    hidden: false,
  } as TrayIcon,
];

/**
 * Each part: what it is mounted as, the command whose answer it draws, what brings the next
 * answer, the answers (the first drawn, the same again, then a changed one), and where and how
 * the change shows.
 */
const parts: {
  part: string;
  view: () => preact.ComponentChild;
  command: string;
  next: () => Promise<void>;
  first: unknown;
  changed: unknown;
  where: string;
  shown: () => string | null;
  want: string;
}[] = [
  {
    part: "the status bar's clock",
    view: () => <StatusBar />,
    command: "system_status",
    next: () => advance(STATUS_POLL_MS),
    first: status("09:05:07"),
    changed: status("09:05:08"),
    where: ".sb-time",
    shown: () => root.querySelector(".sb-time")!.textContent,
    want: "09:05:08",
  },
  {
    part: "the taskbar",
    view: () => <DesktopPage />,
    command: "list_desktop_windows",
    next: () => advance(TASKBAR_POLL_MS),
    first: [
      { slot: "desktop-1", title: "Notepad" },
      { slot: "desktop-2", title: "Paint" },
    ],
    changed: [
      { slot: "desktop-1", title: "Notepad" },
      { slot: "desktop-2", title: "Paint - a.png" },
    ],
    where: ".tb-window:nth-child(2)",
    shown: () => root.querySelectorAll(".tb-title")[1].textContent,
    want: "Paint - a.png",
  },
  {
    part: "the workspace chips",
    view: () => <TopBar />,
    command: "workspace_list",
    next: () => advance(WORKSPACE_POLL_MS),
    first: workspaces(1),
    changed: workspaces(2),
    where: ".workspace-switcher .ws:first-child",
    shown: () => root.querySelector(".ws .ws-count")!.textContent,
    want: "2",
  },
  {
    part: "a custom page's instance tabs",
    view: () => <CustomPageView id={5} />,
    command: "custom_state",
    next: () => advance(CUSTOM_POLL_MS),
    first: { list: [101, 102], active: 0 },
    changed: { list: [101, 102], active: 1 },
    where: ".ide-tabs",
    shown: () => root.querySelector(".ide-tab.active")!.textContent,
    want: "Music #2×",
  },
  {
    part: "the tray's icons",
    view: () => <TopBar />,
    command: "tray_list",
    next: () =>
      act(async () => {
        fake.emit("tray-changed", null);
        await vi.advanceTimersByTimeAsync(0);
      }),
    first: icon("Music"),
    changed: icon("Music: playing"),
    where: ".tray-icon",
    shown: () => root.querySelector(".tray-icon")!.getAttribute("title"),
    want: "Music: playing",
  },
];

test.each(parts)(
  "$part: the same answer touches nothing and reads no layout; a changed one is drawn in its place alone",
  async ({ view, command, next, first, changed, where, shown, want }) => {
    setLink("open");
    setCustomPages([{ id: 5, name: "Music", exe: "m.exe", args: "" }]);
    fake.answers.workspace_list = () => workspaces(1);
    fake.answers.workspace_current = () => 0;
    let answer = first;
    // The table's answers are typed by each row's own fixture.
    (fake.answers as Record<string, () => unknown>)[command] = () =>
      structuredClone(answer);
    await act(() => render(view(), root));
    await advance(0);
    await next(); // its first answer and its effects are all drawn

    const touched: MutationRecord[] = [];
    const observer = new MutationObserver((records) =>
      touched.push(...records),
    );
    observer.observe(root, {
      subtree: true,
      childList: true,
      attributes: true,
      characterData: true,
    });
    const layout = vi.spyOn(Element.prototype, "getBoundingClientRect");
    const asked = () => fake.calls.filter((c) => c[0] === command).length;
    const before = asked();
    await next();
    await next();
    touched.push(...observer.takeRecords());
    expect(asked()).toBe(before + 2);
    expect(touched).toEqual([]);

    answer = changed;
    await next();
    touched.push(...observer.takeRecords());
    observer.disconnect();
    expect(shown()).toBe(want);
    expect(touched.length).toBeGreaterThan(0);
    const place = root.querySelector(where)!;
    expect(touched.filter((r) => !place.contains(r.target))).toEqual([]);
    expect(layout).not.toHaveBeenCalled();
  },
);

test("a poll on a page that is not shown waits, and runs at once when the page is shown", async () => {
  fake.answers.list_shortcuts = () => [];
  fake.answers.list_desktop_windows = () => [
    { slot: "desktop-1", title: "Notepad" },
  ];
  const page = (shown: boolean) =>
    act(() =>
      render(
        <PageShown.Provider value={shown}>
          <DesktopPage />
        </PageShown.Provider>,
        root,
      ),
    );
  const listed = () =>
    fake.calls.filter((c) => c[0] === "list_desktop_windows").length;
  await page(false);
  await advance(0);
  expect(listed()).toBe(1); // the windows adopted at creation, listed once
  await advance(5 * TASKBAR_POLL_MS);
  expect(listed()).toBe(1);
  fake.answers.list_desktop_windows = () => [
    { slot: "desktop-1", title: "Notepad - a.txt" },
  ];
  await page(true);
  await advance(0);
  expect(listed()).toBe(2);
  expect(root.querySelector(".tb-title")!.textContent).toBe("Notepad - a.txt");
  await advance(TASKBAR_POLL_MS);
  expect(listed()).toBe(3);
  await page(false);
  await advance(3 * TASKBAR_POLL_MS);
  expect(listed()).toBe(3);
});
