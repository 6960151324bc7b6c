import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { TrayIcon } from "./contract";
import { TaskView } from "./components/TaskView";
import { TopBar } from "./components/TopBar";
import { resetTray } from "./components/Tray";
import { setCurrentWorkspace, setLink, setPage, setWorkspaces } from "./store";
import { freshDom, tearDownDom } from "./test/dom";
import { flush, type FakeHost } from "./test/fakeHost";

let root: HTMLElement;
let fake: FakeHost;
let icons: TrayIcon[];
const icon = (
  id: string,
  image: string,
  tip: string,
  extra: Partial<TrayIcon> = {},
): TrayIcon => ({
  id,
  pid: 10,
  image,
  tip,
  icon: "data:image/png;base64,AA==",
  hidden: false,
  workspace: null,
  ...extra,
});

beforeEach(() => {
  ({ root, fake } = freshDom());
  resetTray();
  icons = [
    icon("t1", "QQ.exe", "QQ"),
    icon("t2", "sync.exe", "Sync"),
    icon("t3", "vpn.exe", "VPN", { hidden: true }),
  ];
  fake.answers.tray_list = () => icons;
});
afterEach(() => tearDownDom(root));

const $ = (sel: string) => root.querySelector<HTMLElement>(sel);
const $$ = (sel: string) => [...root.querySelectorAll<HTMLElement>(sel)];
const fire = (el: Element, type: string, init: MouseEventInit = {}) =>
  act(() => {
    el.dispatchEvent(
      new MouseEvent(type, { bubbles: true, cancelable: true, ...init }),
    );
  });
async function mount() {
  act(() =>
    render(
      <>
        <TopBar />
        <TaskView />
      </>,
      root,
    ),
  );
  // The effects run as act ends; then two subscriptions and tray_list.
  act(() => setLink("open"));
  await act(async () => {
    for (let i = 0; i < 3; i++) await flush();
  });
}
const trayCalls = () => fake.calls.filter(([c]) => c.startsWith("tray_"));

test("icons with their tips after the page chips; clicks go back as the contract says", async () => {
  await mount();
  const shown = $$(".tray > .tray-icon");
  expect(shown.map((b) => b.title)).toEqual(["QQ", "Sync"]);
  const chips = $(".page-switcher-group")!;
  expect(
    chips.compareDocumentPosition(shown[0]!) & Node.DOCUMENT_POSITION_FOLLOWING,
  ).toBeTruthy();
  fake.calls.length = 0;
  fire(shown[0]!, "click");
  fire(shown[0]!, "contextmenu");
  fire(shown[1]!, "dblclick");
  fire(shown[1]!, "auxclick", { button: 1 });
  expect(trayCalls().map(([, a]) => a)).toEqual([
    { id: "t1", button: "left", double: false, x: 0, y: 0 },
    { id: "t1", button: "right", double: false, x: 0, y: 0 },
    { id: "t2", button: "left", double: true, x: 0, y: 0 },
    { id: "t2", button: "middle", double: false, x: 0, y: 0 },
  ]);
  // The hidden one waits behind the chevron.
  expect($(".tray-overflow")).toBeNull();
  fire($(".tray-chevron")!, "click");
  expect($$(".tray-overflow .tray-icon").map((b) => b.title)).toEqual(["VPN"]);
});

test("balloons: one toast at a time, a count until the list is read, a click reaches the program", async () => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  await mount();
  act(() => {
    fake.emit("tray-balloon", {
      id: "t2",
      title: "Sync",
      text: "done",
      kind: "info",
    });
    fake.emit("tray-balloon", {
      id: "t2",
      title: "Sync",
      text: "again",
      kind: "error",
    });
  });
  expect($$(".tray-toast").map((t) => t.textContent)).toEqual(["Syncdone"]);
  expect($(".tray-count")!.textContent).toBe("2");
  act(() => void vi.advanceTimersByTime(5000));
  expect($(".tray-toast")!.textContent).toBe("Syncagain");
  expect($(".tray-toast")!.classList.contains("error")).toBe(true);
  fake.calls.length = 0;
  fire($(".tray-toast")!, "click");
  expect($(".tray-toast")).toBeNull();
  expect(trayCalls()).toEqual([["tray_balloon_click", { id: "t2" }]]);
  fire($(".tray-bell")!, "click");
  expect($$(".tray-notice").map((n) => n.textContent)).toEqual([
    "Syncagain",
    "Syncdone",
  ]);
  expect($(".tray-count")).toBeNull();
});

test("the IM chip is marked when a chat client's icon blinks or shows a balloon, and cleared on its page", async () => {
  await mount();
  const im = () =>
    $$(".page-switcher .pg").find((b) => b.textContent === "3·IM")!;
  act(() =>
    fake.emit("tray-balloon", {
      id: "t2",
      title: "Sync",
      text: "x",
      kind: "none",
    }),
  );
  expect(im().classList.contains("unread")).toBe(false);
  act(() =>
    fake.emit("tray-balloon", {
      id: "t1",
      title: "QQ",
      text: "hi",
      kind: "info",
    }),
  );
  expect(im().classList.contains("unread")).toBe(true);
  act(() => setPage(3));
  expect(im().classList.contains("unread")).toBe(false);
  // Back on another page, the icon's picture changes: it blinks.
  act(() => setPage(1));
  icons = [
    { ...icons[0]!, icon: "data:image/png;base64,BB==" },
    ...icons.slice(1),
  ];
  await act(async () => {
    fake.emit("tray-changed", null);
    await flush();
  });
  expect(im().classList.contains("unread")).toBe(true);
});

/** Workspaces `0..n-1` in the store and the backend's list, the task view and top bar drawn. */
async function mountWorkspaces(n: number) {
  const workspaces = Array.from({ length: n }, (_, id) => ({
    id,
    name: `WS-${id}`,
    current_page: 1,
    window_count: 0,
  }));
  fake.answers.workspace_list = () => workspaces;
  act(() => setWorkspaces(workspaces));
  await mount();
}
const markedCards = () =>
  $$(".tv-card[data-ws]")
    .filter((c) => c.querySelector(".tv-unread"))
    .map((c) => c.dataset.ws);
const chatBalloon = (id = "t1") =>
  act(() =>
    fake.emit("tray-balloon", { id, title: "", text: "hi", kind: "info" }),
  );
// As a switch reaches the UI: the workspace's event, then its page's (also an unchanged one).
const go = (ws: number, page: number) =>
  act(() => {
    setCurrentWorkspace(ws);
    setPage(page);
    fake.emit("page-changed", page);
  });

test("the task-view card of the IM page's workspace carries the chip's mark, and loses it with the chip", async () => {
  await mountWorkspaces(3);
  const im = () =>
    $$(".page-switcher .pg").find((b) => b.textContent === "3·IM")!;
  // No IM page shown yet: the mark goes to the current workspace.
  go(2, 1);
  chatBalloon();
  expect(markedCards()).toEqual(["2"]);
  expect(im().classList.contains("unread")).toBe(true);
  expect($('.tv-card[data-ws="2"]')!.getAttribute("aria-label")).toContain(
    "unread messages",
  );
  // Read on workspace 1's IM page: both marks go, and that is where the chats are read.
  go(1, 3);
  expect(markedCards()).toEqual([]);
  expect(im().classList.contains("unread")).toBe(false);
  go(0, 1);
  chatBalloon();
  expect(markedCards()).toEqual(["1"]);
  expect(im().classList.contains("unread")).toBe(true);
  // Shown from workspace 0's IM page, then from 2's, reached with the page number unchanged.
  go(0, 3);
  expect(markedCards()).toEqual([]);
  go(2, 3);
  go(2, 1);
  chatBalloon();
  expect(markedCards()).toEqual(["2"]);
  go(2, 3);
  expect(markedCards()).toEqual([]);
  // Nothing is marked while an IM page is shown, nor by another program.
  chatBalloon();
  go(0, 1);
  chatBalloon("t2");
  expect(markedCards()).toEqual([]);
  expect(im().classList.contains("unread")).toBe(false);
});

test("a client hosted on a workspace's IM page marks that workspace, and only its IM page clears it", async () => {
  icons[0] = { ...icons[0]!, workspace: 1 };
  await mountWorkspaces(2);
  // Workspace 0's IM page is shown and was shown last: the news is still workspace 1's.
  go(0, 3);
  chatBalloon();
  expect(markedCards()).toEqual(["1"]);
  go(0, 1);
  go(0, 3);
  expect(markedCards()).toEqual(["1"]);
  go(1, 3);
  expect(markedCards()).toEqual([]);
  // Read where it is shown.
  chatBalloon();
  expect(markedCards()).toEqual([]);
});

test("the top bar is reported in physical pixels once the link is up", async () => {
  await mount();
  expect(fake.calls.find(([c]) => c === "report_shell_bar")).toEqual([
    "report_shell_bar",
    { x: 0, y: 0, w: 0, h: 0 },
  ]);
});
