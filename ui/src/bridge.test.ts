import { beforeEach, expect, test } from "vitest";
import { newIdeRequest, startBridge } from "./bridge";
import { getState, resetStore } from "./store";
import { flush, installFakeHost } from "./test/fakeHost";

beforeEach(resetStore);

// What a backend with nothing open answers.
const empty = () => ({
  ide_list: () => ({ list: [], active: 0 }),
  list_custom_pages: () => [],
  workspace_list: () => [],
  workspace_current: () => 0,
  get_current_page: () => 1,
});

test("subscribes in order, then refreshes; events update the store", async () => {
  const fake = installFakeHost();
  fake.answers = {
    workspace_list: () => [
      { id: 2, name: "W", current_page: 1, window_count: 0 },
    ],
    workspace_current: () => 2,
    ide_list: () => ({ list: [], active: 0 }),
    list_custom_pages: () => [],
    detect_apps: () => ({
      vscode: true,
      wechat: false,
      qq: false,
      wecom: false,
    }),
    get_current_page: () => 3,
  };
  startBridge();
  await flush();
  expect(fake.listened).toEqual([
    "page-changed",
    "ide-active-changed",
    "ide-request-new",
    "im-toggle",
    "custom-pages-changed",
    "wm-resize",
    "workspace-changed",
    "workspaces-changed",
    "task-view-open",
    "task-view-close",
  ]);
  expect(fake.calls.map((c) => c[0])).toEqual([
    "ide_list",
    "list_custom_pages",
    "detect_apps",
    "workspace_list",
    "workspace_current",
    "get_current_page",
  ]);
  await flush();
  expect(getState().currentWorkspace).toBe(2);
  expect(getState().currentPage).toBe(3); // the backend's page, not 1
  expect(getState().detection?.vscode).toBe(true);

  fake.emit("page-changed", 5);
  fake.emit("task-view-open", null);
  fake.emit("im-toggle", "wecom");
  expect(getState()).toMatchObject({
    currentPage: 5,
    taskViewOpen: true,
    imView: "wecom",
  });
  let resized = false;
  window.addEventListener("wm-resize", () => (resized = true), { once: true });
  fake.emit("wm-resize", null);
  expect(resized).toBe(true);
});

test("an answer older than the event that followed it does not win", async () => {
  const fake = installFakeHost();
  let answerPage!: (page: number) => void;
  let answerWs!: (id: number) => void;
  fake.answers = {
    ...empty(),
    get_current_page: () => new Promise((ok) => (answerPage = ok)),
    workspace_current: () => new Promise((ok) => (answerWs = ok)),
  };
  startBridge();
  await flush();
  fake.emit("page-changed", 4);
  fake.emit("workspace-changed", 7);
  answerPage(2);
  answerWs(1);
  await flush();
  expect(getState()).toMatchObject({ currentPage: 4, currentWorkspace: 7 });
});

test("the link state reaches the store; coming back reads everything again", async () => {
  const fake = installFakeHost();
  fake.answers = { ...empty(), get_current_page: () => 3 };
  startBridge();
  await flush();
  fake.link("open");
  expect(getState().link).toBe("open");
  fake.calls = [];
  fake.link("lost");
  expect(getState().link).toBe("lost");
  fake.link("refused");
  expect(getState().link).toBe("refused");
  expect(fake.calls).toEqual([]);

  let resized = false;
  window.addEventListener("wm-resize", () => (resized = true), { once: true });
  fake.answers.get_current_page = () => 4;
  fake.link("open");
  expect(fake.calls.map((c) => c[0]).sort()).toEqual([
    "detect_apps",
    "get_current_page",
    "ide_list",
    "list_custom_pages",
    "workspace_current",
    "workspace_list",
  ]);
  expect(resized).toBe(true); // slots are reported again
  await flush();
  expect(getState().currentPage).toBe(4);
});

test("teardown before the subscriptions finish: no refreshes, every subscription dropped", async () => {
  const fake = installFakeHost();
  const stop = startBridge();
  stop();
  await flush();
  expect(fake.calls).toEqual([]);
  fake.emit("page-changed", 3);
  expect(getState().currentPage).toBe(1);
});

test("new-IDE request: a cancelled dialog still starts an instance without a folder", async () => {
  const fake = installFakeHost();
  fake.answers.ide_list = () => ({ list: [], active: 0 });
  await newIdeRequest();
  expect(fake.calls).toEqual([
    ["hide_overlays", {}],
    ["<dialog>", { directory: true, multiple: false }],
    ["ide_new", { folder: null }],
    ["ide_list", {}],
  ]);
  fake.calls = [];
  fake.dialogAnswer = "D:\\src";
  await newIdeRequest();
  expect(fake.calls[2]).toEqual(["ide_new", { folder: "D:\\src" }]);
});
