import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import { AppShell } from "./components/AppShell";
import { ErrorBoundary } from "./components/ErrorBoundary";
import { MoveMenu, type MenuState } from "./components/MoveMenu";
import { BOOT_LINES, BootScreen } from "./components/BootScreen";
import { LinkBanner } from "./components/LinkBanner";
import { ResumeSetting } from "./components/ResumeSetting";
import { DOUBLE_CLICK_MS, TaskView } from "./components/TaskView";
import { TopBar } from "./components/TopBar";
import {
  getState,
  setCustomPages,
  setLink,
  setPage,
  setTaskViewOpen,
  setWorkspaces,
} from "./store";
import { freshDom, tearDownDom } from "./test/dom";
import { flush, type FakeHost } from "./test/fakeHost";

let root: HTMLElement;
let fake: FakeHost;
const ws = (id: number, name: string, window_count = 0) => ({
  id,
  name,
  current_page: 1,
  window_count,
});

beforeEach(() => ({ root, fake } = freshDom()));
afterEach(() => tearDownDom(root));

const mount = (node: preact.ComponentChild) => act(() => render(node, root));
const $ = (sel: string) => root.querySelector<HTMLElement>(sel)!;
const $$ = (sel: string) => [...root.querySelectorAll<HTMLElement>(sel)];
const click = (el: HTMLElement, detail = 1) =>
  act(() => {
    el.dispatchEvent(new MouseEvent("click", { bubbles: true, detail }));
  });
const wait = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });
/** What a browser sends for a double click: two clicks, then the double click. */
const doubleClick = async (el: HTMLElement) => {
  await click(el, 1);
  await click(el, 2);
  await act(() => {
    el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, detail: 2 }));
  });
};

test("top bar: chips, the add prompt and its proposed name", async () => {
  setWorkspaces([ws(0, "A", 2), ws(1, "B"), ws(2, "C")]);
  await mount(<TopBar />);
  expect($$(".ws:not(.ws-add)").map((e) => e.title)).toEqual([
    "A · 2 窗口",
    "B · 0 窗口",
    "C · 0 窗口",
  ]);
  const prompt = vi.spyOn(window, "prompt").mockReturnValue("");
  await click($(".ws-add"));
  expect(prompt).toHaveBeenCalledWith("工作区名称", "WORKSPACE-4");
  expect(fake.calls).toEqual([["workspace_create", { name: null }]]);

  fake.calls = [];
  prompt.mockReturnValue(null);
  await click($(".ws-add"));
  await click($$(".ws")[1]);
  await click($$(".pg")[2]);
  expect(fake.calls).toEqual([
    ["workspace_switch", { id: 1 }],
    ["set_current_page", { page: 3 }],
  ]);
  await act(() => setPage(3));
  expect($(".clock").textContent).toBe("PG 3");
  expect($(".pg.active").textContent).toBe("3·IM");
});

test("adding a custom page: the dialog, the proposed name, a missing program, the failure alert", async () => {
  await mount(<TopBar />);
  fake.dialogAnswer = "C:\\Tools\\my.exe";
  const prompt = vi.spyOn(window, "prompt").mockReturnValue("Mine");
  await click($(".pg-add"));
  await flush();
  expect(prompt).toHaveBeenCalledWith("页面名称", "my.exe");
  expect(fake.calls).toEqual([
    [
      "<dialog>",
      { multiple: false, filters: [{ name: "程序", extensions: ["exe"] }] },
    ],
    ["add_custom_page", { name: "Mine", exe: "C:\\Tools\\my.exe", args: "" }],
  ]);

  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  expect(alert).not.toHaveBeenCalled();

  // The page is made either way; a program that is not there is said at once.
  fake.answers.add_custom_page = (a) => ({ id: 6, ...a, missing: true });
  await click($(".pg-add"));
  await flush();
  expect(alert).toHaveBeenCalledWith(
    '已添加页面「Mine」，但找不到程序 C:\\Tools\\my.exe：该页无法启动。\nThe page "Mine" was added, but C:\\Tools\\my.exe is not there: it cannot start.',
  );
  alert.mockClear();

  fake.answers.add_custom_page = () => {
    throw "disk full";
  };
  await click($(".pg-add"));
  await flush();
  expect(alert).toHaveBeenCalledWith("添加失败: disk full");

  fake.calls = [];
  fake.dialogAnswer = null; // cancelled: nothing more
  await click($(".pg-add"));
  await flush();
  expect(fake.calls.map((c) => c[0])).toEqual(["<dialog>"]);
});

test("removing the shown custom page goes back to page 1 after the backend answered", async () => {
  setCustomPages([
    { id: 5, name: "Music", exe: "m.exe", args: "-x" },
    { id: 6, name: "Mail", exe: "mail.exe", args: "" },
  ]);
  await act(() => setPage(5));
  await mount(<TopBar />);
  expect($$(".pg.custom")[0].title).toBe("m.exe -x");
  const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
  await click($$(".pg-rm")[0]);
  await flush();
  expect(confirm).toHaveBeenCalledWith("移除该自定义页？");
  expect(fake.calls).toEqual([
    ["remove_custom_page", { id: 5 }],
    ["set_current_page", { page: 1 }],
  ]);
  fake.calls = [];
  await click($$(".pg-rm")[1]);
  await flush();
  expect(fake.calls).toEqual([["remove_custom_page", { id: 6 }]]); // not shown: the page stays
});

test("custom page chips are ordered and addressed by page id, not by place", async () => {
  setCustomPages([
    { id: 7, name: "Late", exe: "l.exe", args: "" },
    { id: 6, name: "Early", exe: "e.exe", args: "" },
  ]);
  await mount(<TopBar />);
  expect($$(".pg.custom span:first-child").map((e) => e.textContent)).toEqual([
    "6·Early",
    "7·Late",
  ]);
  await click($$(".pg.custom")[1]);
  expect(fake.calls).toEqual([["set_current_page", { page: 7 }]]);
  await act(() => setPage(7));
  expect($(".pg.active").textContent).toBe("7·Late×");
});

test("task view cards: select, rename, close and its guards", async () => {
  setWorkspaces([ws(0, "Only")]);
  await mount(<TaskView />);
  fake.calls = []; // the resume setting read on opening
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  await click($(".tv-card-close"));
  expect(alert).toHaveBeenCalledWith("这是最后一个工作区，无法关闭。");
  expect(fake.calls).toEqual([]);

  await act(() => setWorkspaces([ws(0, "Only"), ws(3, "Two")]));
  const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
  await click($$(".tv-card-close")[1]);
  expect(confirm).toHaveBeenCalledWith(
    "关闭工作区「Two」？\n确定=释放窗口到桌面（保留标题栏）",
  );
  expect(fake.calls).toEqual([["workspace_close", { id: 3, release: true }]]);

  fake.calls = [];
  vi.useFakeTimers();
  const prompt = vi.spyOn(window, "prompt").mockReturnValue("");
  await doubleClick($$(".tv-card-name")[1]);
  prompt.mockReturnValue(null);
  await doubleClick($$(".tv-card-name")[1]);
  await wait(DOUBLE_CLICK_MS * 2);
  expect(prompt).toHaveBeenCalledWith("重命名工作区", "Two");
  await click($$(".tv-card")[1]);
  await click($(".tv-grid"));
  await click($(".task-view-overlay"));
  expect(fake.calls).toEqual([
    ["workspace_rename", { id: 3, name: "Two" }], // empty keeps the old name
    ["task_view_select", { id: 3 }],
    ["task_view_close", {}],
  ]);
});

test("a lone click on a card's name selects once a double click can no longer come", async () => {
  setWorkspaces([ws(0, "A"), ws(1, "B")]);
  await mount(<TaskView />);
  fake.calls = []; // the resume setting read on opening
  vi.useFakeTimers();
  await click($$(".tv-card-name")[1]);
  await wait(DOUBLE_CLICK_MS - 1);
  expect(fake.calls).toEqual([]);
  await wait(1);
  expect(fake.calls).toEqual([["task_view_select", { id: 1 }]]);

  // A click elsewhere on the card does not wait, and drops a pending one.
  fake.calls = [];
  await click($$(".tv-card-name")[0]);
  await click($$(".tv-card-body")[1]);
  await wait(DOUBLE_CLICK_MS);
  expect(fake.calls).toEqual([["task_view_select", { id: 1 }]]);
});

test("move menu: other workspaces, the empty line, moving, and closing from outside", async () => {
  setWorkspaces([ws(0, "Here")]);
  const onClose = vi.fn();
  const menu: MenuState = {
    x: 10,
    y: 20,
    target: { kind: "custom", pageId: 5, index: 1 },
  };
  await mount(<MoveMenu menu={menu} onClose={onClose} />);
  expect($(".ctx-empty").textContent).toBe("没有其他工作区");

  await act(() => setWorkspaces([ws(0, "Here"), ws(4, "There", 3)]));
  expect($(".ctx-item").textContent).toBe("There3 窗口");
  await click($(".ctx-item"));
  expect(fake.calls).toEqual([
    [
      "move_custom_to_workspace",
      { sourceWs: 0, pageId: 5, index: 1, targetWs: 4 },
    ],
  ]);
  expect(onClose).toHaveBeenCalledTimes(1);

  await act(() => {
    $(".ctx-header").dispatchEvent(
      new MouseEvent("mousedown", { bubbles: true }),
    );
  });
  expect(onClose).toHaveBeenCalledTimes(1);
  await act(() => {
    document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
  });
  expect(onClose).toHaveBeenCalledTimes(2);
  await act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
  });
  expect(onClose).toHaveBeenCalledTimes(3);

  fake.calls = [];
  fake.answers.workspace_create = () => 7;
  vi.spyOn(window, "prompt").mockReturnValue("New");
  await click($(".ctx-new"));
  await flush();
  expect(fake.calls).toEqual([
    ["workspace_create", { name: "New" }],
    [
      "move_custom_to_workspace",
      { sourceWs: 0, pageId: 5, index: 1, targetWs: 7 },
    ],
  ]);
});

test("a render failure shows the error panel until retried", async () => {
  let fail = true;
  const Boom = () => {
    if (fail) throw new Error("kaputt");
    return <p>fine</p>;
  };
  vi.spyOn(console, "error").mockImplementation(() => {});
  await mount(
    <ErrorBoundary>
      <Boom />
    </ErrorBoundary>,
  );
  expect($("h2").textContent).toBe("页面渲染出错");
  expect($(".render-error p").textContent).toBe("kaputt");
  fail = false;
  await click($("button"));
  expect(root.textContent).toBe("fine");
});

test("Escape asks the backend to close the task view, only while it is open", async () => {
  fake.answers = {
    ...fake.answers,
    ide_list: () => ({ list: [], active: 0 }),
    list_custom_pages: () => [],
    workspace_list: () => [],
    list_dir: () => [],
    list_shortcuts: () => [],
    list_desktop_windows: () => [],
    pty_spawn: () => 1,
    system_status: () => ({
      time: "09:05:07",
      date: "2026-01-05 Mon",
      volume: 0.5,
      muted: false,
      brightness: 80,
      bluetooth_on: false,
      wifi_ssid: "",
      wifi_connected: false,
    }),
  };
  vi.spyOn(console, "error").mockImplementation(() => {});
  await mount(<AppShell />);
  await flush();
  const escape = () =>
    act(() => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    });
  fake.calls = [];
  await escape();
  expect(fake.calls).toEqual([]);
  await act(() => setTaskViewOpen(true));
  fake.calls = []; // the resume setting read on opening
  await escape();
  expect(fake.calls).toEqual([["task_view_close", {}]]);
  expect($(".task-view-overlay")).not.toBeNull(); // stays until the backend says so
});

test("the boot lines come every 220 ms from one start: the tenth at 2200 ms", async () => {
  vi.useFakeTimers();
  await mount(<BootScreen />);
  const lines = () => $$(".boot-lines > div").length;
  expect(lines()).toBe(0);
  // Outside act(), effects run after the next frame as in a browser: a schedule that starts
  // each step from the previous render falls behind by a frame per line.
  await vi.advanceTimersByTimeAsync(2199);
  expect(lines()).toBe(9);
  await vi.advanceTimersByTimeAsync(1);
  expect(lines()).toBe(BOOT_LINES.length);
  expect($(".boot").classList.contains("done")).toBe(true);
  await vi.advanceTimersByTimeAsync(599);
  expect(getState().booted).toBe(false);
  await vi.advanceTimersByTimeAsync(1);
  expect(getState().booted).toBe(true);
});

test("a lost or refused link is said plainly, and the notice goes when it is back", async () => {
  await mount(<LinkBanner />);
  expect(root.textContent).toBe("");
  await act(() => setLink("lost"));
  expect($("[role=alert]").textContent).toContain("与后端的连接已断开");
  await act(() => setLink("refused"));
  expect($("[role=alert]").textContent).toContain("后端拒绝了此页面的连接");
  expect($("[role=alert]").textContent).toContain("LUMENOR_UI=");
  await act(() => setLink("open"));
  expect(root.textContent).toBe("");
});

test("the resume setting shows the backend's mode, keeps a choice and takes a refusal back", async () => {
  fake.answers.resume_mode = () => "take_back";
  await mount(<ResumeSetting />);
  await act(async () => {
    await flush();
  });
  const select = $(".tv-resume select") as HTMLSelectElement;
  expect(select.value).toBe("take_back");
  expect([...select.options].map((o) => o.textContent)).toEqual([
    "不恢复 · off",
    "取回仍打开的窗口 · take back the open windows",
    "取回并重新打开 · take back and reopen",
  ]);
  const choose = (value: string) =>
    act(async () => {
      select.value = value;
      select.dispatchEvent(new Event("change", { bubbles: true }));
      await flush();
    });
  await choose("off");
  expect(fake.calls).toEqual([
    ["resume_mode", {}],
    ["set_resume_mode", { mode: "off" }],
  ]);
  expect(select.value).toBe("off");

  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  fake.answers.set_resume_mode = () => {
    throw "disk full";
  };
  await choose("reopen");
  await act(async () => {
    await flush();
  });
  expect(alert).toHaveBeenCalledWith("保存失败: disk full");
  expect(select.value).toBe("off");
});
