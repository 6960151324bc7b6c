import { beforeEach, expect, test } from "vitest";
import { newIdeRequest, startBridge } from "./bridge";
import { getState, resetStore } from "./store";
import { flush, installFakeHost } from "./test/fakeHost";

beforeEach(resetStore);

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
  ]);
  await flush();
  expect(getState().currentWorkspace).toBe(2);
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
