import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { SystemStatus } from "./contract";
import { Dashboard } from "./dashboard/Dashboard";
import { FileViewer } from "./dashboard/FileViewer";
import { languageOf, parentOf } from "./dashboard/paths";
import { StatusBar } from "./dashboard/StatusBar";
import {
  ACK_BATCH,
  startSession,
  type Emulator,
} from "./dashboard/terminalSession";
import { freshDom, tearDownDom } from "./test/dom";
import { flush, type FakeHost } from "./test/fakeHost";

let root: HTMLElement;
let fake: FakeHost;

beforeEach(() => ({ root, fake } = freshDom()));
afterEach(() => tearDownDom(root));

const mount = (node: preact.ComponentChild) => act(() => render(node, root));
const $ = (sel: string) => root.querySelector<HTMLElement>(sel)!;
const $$ = (sel: string) => [...root.querySelectorAll<HTMLElement>(sel)];
const fire = (el: Element, type: string) =>
  act(() => {
    el.dispatchEvent(new MouseEvent(type, { bubbles: true }));
  });
const settle = () =>
  act(async () => {
    await flush();
  });
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const base64 = (text: string) => btoa(text);
const sent = (cmd: string) =>
  fake.calls.filter((c) => c[0] === cmd).map((c) => c[1]);

test.each([
  ["C:\\src\\main.RS", "rust"],
  ["C:\\notes\\README", "plaintext"],
  ["/home/me/app.tsx", "typescript"],
  ["a.ts", "typescript"],
  ["a.JSX", "javascript"],
  ["a.js", "javascript"],
  ["package.json", "json"],
  ["x.py", "python"],
  ["x.go", "go"],
  ["README.md", "markdown"],
  ["i.html", "html"],
  ["s.css", "css"],
  ["Cargo.toml", "ini"],
  ["a.yaml", "yaml"],
  ["a.yml", "yaml"],
  ["run.sh", "shell"],
  ["p.PS1", "powershell"],
  ["m.c", "c"],
  ["m.cpp", "cpp"],
  ["P.cs", "csharp"],
  ["C:\\v1.2\\notes", "plaintext"],
  ["archive.tar.gz", "plaintext"],
  ["C:\\x\\constructor", "plaintext"],
])("the language of %s is %s", (path, language) => {
  expect(languageOf(path)).toBe(language);
});

test.each([
  ["C:\\Users\\me", "C:\\Users"],
  ["C:\\Users", "C:"],
  ["C:", null],
  ["C:\\Users\\me\\", "C:\\Users\\me"],
  ["\\server", null],
  ["/home/me/src", "/home/me"],
  ["/home/me/", "/home"],
  ["/home", null],
  ["/", null],
])("the parent of %s is %s (null: home)", (path, parent) => {
  expect(parentOf(path)).toBe(parent);
});

/** An emulator whose write callbacks the test runs. */
function fakeEmulator() {
  const writes: { data: Uint8Array | string; done?: () => void }[] = [];
  let input: (s: string) => void = () => {};
  let resized: (s: { cols: number; rows: number }) => void = () => {};
  const term: Emulator & {
    writes: typeof writes;
    type(s: string): void;
    resize(cols: number, rows: number): void;
    text(): string;
  } = {
    cols: 80,
    rows: 24,
    writes,
    write: (data, done) => void writes.push({ data, done }),
    onData: (h) => ((input = h), { dispose: () => (input = () => {}) }),
    onResize: (h) => ((resized = h), { dispose: () => (resized = () => {}) }),
    type: (s) => input(s),
    resize: (cols, rows) => resized({ cols, rows }),
    text: () =>
      writes
        .map((w) =>
          typeof w.data === "string"
            ? w.data
            : new TextDecoder().decode(w.data),
        )
        .join(""),
  };
  return term;
}

/** pty_spawn answers when the test says so. */
function deferredSpawn() {
  let answer: (id: number) => void = () => {};
  let fail: (e: unknown) => void = () => {};
  fake.invoke = ((cmd: string, args?: unknown) => {
    fake.calls.push([cmd, args ?? {}]);
    if (cmd === "pty_spawn")
      return new Promise((ok, no) => ((answer = ok), (fail = no)));
    return Promise.resolve(null);
  }) as FakeHost["invoke"];
  return { answer: (id: number) => answer(id), fail: (e: unknown) => fail(e) };
}

test("a terminal: input and output before the id wait for it; resizes only after it", async () => {
  const spawn = deferredSpawn();
  const term = fakeEmulator();
  const stop = startSession(term, "powershell.exe");
  await flush();
  expect(sent("pty_spawn")).toEqual([
    { cmd: "powershell.exe", cols: 80, rows: 24 },
  ]);
  term.type("ls");
  term.type("\r");
  term.resize(100, 30);
  fake.emit("pty-data", { id: 7, data: base64("PS C:\\> ") });
  fake.emit("pty-data", { id: 3, data: base64("other terminal") });
  expect(term.writes).toEqual([]);
  spawn.answer(7);
  await flush();
  expect(term.text()).toBe("PS C:\\> ");
  expect(sent("pty_write")).toEqual([{ id: 7, data: "ls\r" }]);
  expect(sent("pty_resize")).toEqual([]);

  fake.emit("pty-data", { id: 3, data: base64("not mine") });
  fake.emit("pty-data", { id: 7, data: base64("\xc3\xa9") }); // bytes, not text
  expect(term.writes[1].data).toEqual(new Uint8Array([0xc3, 0xa9]));
  term.resize(120, 40);
  term.type("x");
  await flush();
  expect(sent("pty_resize")).toEqual([{ id: 7, cols: 120, rows: 40 }]);
  expect(sent("pty_write")).toEqual([
    { id: 7, data: "ls\r" },
    { id: 7, data: "x" },
  ]);

  fake.calls = [];
  stop();
  expect(fake.calls).toEqual([["pty_kill", { id: 7 }]]);
  fake.emit("pty-data", { id: 7, data: base64("late") });
  expect(term.writes.length).toBe(2);
});

test("a terminal sends one write at a time, in order: what is typed meanwhile follows in the next", async () => {
  const writes: ((v: null) => void)[] = [];
  fake.answers.pty_spawn = () => 4;
  const invoke = fake.invoke;
  fake.invoke = ((cmd: string, args?: unknown) => {
    if (cmd !== "pty_write") return invoke(cmd as "pty_spawn", args as never);
    fake.calls.push([cmd, args]);
    return new Promise((ok) => writes.push(ok));
  }) as FakeHost["invoke"];
  const term = fakeEmulator();
  startSession(term, "powershell.exe");
  await flush();
  term.type("e");
  term.type("c");
  term.type("h");
  expect(sent("pty_write")).toEqual([{ id: 4, data: "e" }]);
  writes[0](null);
  await flush();
  term.type("o");
  expect(sent("pty_write")).toEqual([
    { id: 4, data: "e" },
    { id: 4, data: "ch" },
  ]);
  writes[1](null);
  await flush();
  expect(sent("pty_write").at(-1)).toEqual({ id: 4, data: "o" });
});

test("processed output is acknowledged in 64 KiB batches, and the rest once the emulator is idle", async () => {
  fake.answers.pty_spawn = () => 2;
  const term = fakeEmulator();
  startSession(term, "powershell.exe");
  await flush();
  const chunk = base64("x".repeat(8192));
  for (let i = 0; i < 10; i++) fake.emit("pty-data", { id: 2, data: chunk });
  expect(sent("pty_ack")).toEqual([]); // nothing processed yet
  for (let i = 0; i < 7; i++) term.writes[i].done!();
  expect(sent("pty_ack")).toEqual([]);
  term.writes[7].done!(); // 8 × 8 KiB
  expect(sent("pty_ack")).toEqual([{ id: 2, bytes: ACK_BATCH }]);
  term.writes[8].done!();
  expect(sent("pty_ack").length).toBe(1);
  term.writes[9].done!(); // the last one: idle
  expect(sent("pty_ack")).toEqual([
    { id: 2, bytes: ACK_BATCH },
    { id: 2, bytes: 2 * 8192 },
  ]);
});

test("a failed spawn writes the red error line, and typed keys are never sent", async () => {
  const spawn = deferredSpawn();
  const term = fakeEmulator();
  startSession(term, "powershell.exe");
  await flush();
  fake.emit("pty-data", { id: 1, data: base64("someone else's") });
  spawn.fail("openpty: no more ptys");
  await flush();
  expect(term.text()).toBe(
    "\x1b[31m[spawn error] openpty: no more ptys\x1b[0m\r\n",
  );
  term.type("dir\r");
  await flush();
  expect(sent("pty_write")).toEqual([]);
});

test("a session whose view went away before the spawn answered is killed", async () => {
  const spawn = deferredSpawn();
  const stop = startSession(fakeEmulator(), "powershell.exe");
  await flush();
  stop();
  spawn.answer(9);
  await flush();
  expect(sent("pty_kill")).toEqual([{ id: 9 }]);
});

const status = (over: Partial<SystemStatus> = {}): SystemStatus => ({
  time: "09:05:07",
  date: "2026-01-05 Mon",
  volume: 0.2,
  muted: false,
  brightness: 55,
  bluetooth_on: true,
  wifi_ssid: "lab",
  wifi_connected: true,
  ...over,
});

test.each([
  [status(), "2026-01-05 Mon · 09:05:07VOL20%BRIGHT55%BT ONWIFI lab"],
  [
    status({ brightness: 255, muted: true, bluetooth_on: false }),
    "2026-01-05 Mon · 09:05:07VOLMUTEBRIGHT100%BT OFFWIFI lab",
  ],
  [
    status({ volume: 0.666, wifi_connected: false, wifi_ssid: "" }),
    "2026-01-05 Mon · 09:05:07VOL67%BRIGHT55%BT ONWIFI --",
  ],
])("the status bar shows %o as %s", async (record, text) => {
  fake.answers.system_status = () => record;
  await mount(<StatusBar />);
  await settle();
  expect($(".status-bar").textContent).toBe(
    text + "Ctrl+Tab 切页 · Ctrl+Shift+Tab 上下文",
  );
  const [volume, brightness] = $$(".sb-slider") as HTMLInputElement[];
  expect(Number(volume.value)).toBe(Math.round(record.volume * 100));
  expect(Number(brightness.value)).toBe(Math.min(record.brightness, 100));
});

test("sliders: a drag without a pause sends once, the last value; a held slider ignores the poll", async () => {
  vi.useFakeTimers();
  fake.answers.system_status = () => {
    throw "busy";
  };
  await mount(<StatusBar />);
  await advance(0);
  expect($(".status-bar").textContent).toBe(""); // empty until a first answer
  fake.answers.system_status = () => status();
  await advance(1000);
  const [volume, brightness] = $$("input") as HTMLInputElement[];
  await fire(volume, "pointerdown");
  for (let v = 20; v <= 80; v += 5) {
    volume.value = String(v);
    await act(() => {
      volume.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await advance(40);
  }
  expect(sent("set_volume")).toEqual([]);
  await advance(2000); // two polls while held
  expect(sent("set_volume")).toEqual([{ v: 0.8 }]);
  expect(volume.value).toBe("80");
  await act(() => {
    window.dispatchEvent(new Event("pointerup"));
  });
  await advance(1000);
  expect(volume.value).toBe("20"); // released: the poll moves it again

  brightness.value = "30";
  await act(() => {
    brightness.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await advance(349);
  expect(sent("set_brightness")).toEqual([]);
  await advance(1);
  expect(sent("set_brightness")).toEqual([{ v: 30 }]);
  expect(sent("system_status").length).toBe(5);
});

test("the status poll sends nothing new while a request is unanswered", async () => {
  vi.useFakeTimers();
  let answer: (s: SystemStatus) => void = () => {};
  fake.answers.system_status = () =>
    new Promise<SystemStatus>((ok) => (answer = ok));
  await mount(<StatusBar />);
  await advance(5000); // five ticks while the first request waits
  expect(sent("system_status").length).toBe(1);
  answer(status({ wifi_ssid: "late" }));
  await advance(0);
  expect($(".status-bar").textContent).toContain("WIFI late");
  await advance(1000);
  expect(sent("system_status").length).toBe(2);
  fake.answers.system_status = () => {
    throw "busy";
  };
  answer(status());
  await advance(1000);
  await advance(1000); // a refused request frees the poll too
  expect(sent("system_status").length).toBe(4);
});

test("the file viewer: home without ../, into a folder and back up, a file opens", async () => {
  const listings: Record<
    string,
    { name: string; path: string; is_dir: boolean }[]
  > = {
    home: [
      { name: "src", path: "C:\\Users\\me\\src", is_dir: true },
      { name: "a.txt", path: "C:\\Users\\me\\a.txt", is_dir: false },
    ],
    "C:\\Users\\me\\src": [
      { name: "main.rs", path: "C:\\Users\\me\\src\\main.rs", is_dir: false },
    ],
    "C:\\Users\\me": [],
  };
  fake.answers.list_dir = (a) => {
    const path = (a as { path: string | null }).path ?? "home";
    if (!(path in listings)) throw "no such folder";
    return listings[path];
  };
  const opened: string[] = [];
  await mount(<FileViewer onOpen={(p) => opened.push(p)} />);
  await settle();
  const rows = () => $$(".fv-row").map((r) => r.textContent);
  expect($(".fv-path").textContent).toBe("(home)");
  expect(rows()).toEqual(["▸ src", "  a.txt"]);
  await fire($$(".fv-row")[0], "click"); // a single click does nothing
  await fire($$(".fv-row")[0], "dblclick");
  await settle();
  expect($(".fv-path").textContent).toBe("C:\\Users\\me\\src");
  expect(rows()).toEqual(["▸ ../", "  main.rs"]);
  await fire($$(".fv-row")[1], "dblclick");
  expect(opened).toEqual(["C:\\Users\\me\\src\\main.rs"]);
  await fire($$(".fv-row")[0], "click");
  await settle();
  expect($(".fv-path").textContent).toBe("C:\\Users\\me");
  expect(rows()).toEqual(["▸ ../"]);

  vi.spyOn(console, "error").mockImplementation(() => {});
  await fire($$(".fv-row")[0], "click"); // C:\Users is not listed: nothing changes
  await settle();
  expect($(".fv-path").textContent).toBe("C:\\Users\\me");
  expect(sent("list_dir").at(-1)).toEqual({ path: "C:\\Users" });
});

test("the editor: placeholder and SAVE disabled, then open, edit and save, with the alerts", async () => {
  fake.answers.list_dir = () => [
    { name: "main.RS", path: "C:\\p\\main.RS", is_dir: false },
    { name: "gone.txt", path: "C:\\p\\gone.txt", is_dir: false },
  ];
  fake.answers.read_file = (a) => {
    if ((a as { path: string }).path.endsWith("gone.txt")) throw "not found";
    return "fn main() {}\n";
  };
  fake.answers.pty_spawn = () => 1;
  fake.answers.system_status = () => status();
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  await mount(<Dashboard />);
  await settle();
  const save = () => $(".save-btn") as HTMLButtonElement;
  expect(save().disabled).toBe(true);
  expect($(".editor-empty").textContent).toBe(
    "// no file loaded - pick one from the file viewer",
  );
  expect($(".area-edit .panel-title").textContent).toBe("EDITOR · untitled");

  await fire($$(".fv-row")[1], "dblclick");
  await settle();
  expect(alert).toHaveBeenCalledWith("打开失败: not found");
  expect(save().disabled).toBe(true);

  await fire($$(".fv-row")[0], "dblclick");
  await settle();
  expect($(".area-edit .panel-title").textContent).toBe(
    "EDITOR · C:\\p\\main.RS",
  );
  expect($(".code-editor").dataset.language).toBe("rust");
  expect($(".cm-content").textContent).toBe("fn main() {}");
  expect(save().disabled).toBe(false);
  await fire(save(), "click");
  expect(sent("write_file")).toEqual([
    { path: "C:\\p\\main.RS", content: "fn main() {}\n" },
  ]);

  fake.answers.write_file = () => {
    throw "access denied";
  };
  await fire(save(), "click");
  await settle();
  expect(alert).toHaveBeenLastCalledWith("保存失败: access denied");
  expect($$(".terminal-host").length).toBe(2);
  expect(sent("pty_spawn").length).toBe(2);
});
