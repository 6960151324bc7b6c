import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { SystemStatus } from "./contract";
import { Dashboard } from "./dashboard/Dashboard";
import {
  FILE_ROWS_CHUNK,
  FILE_ROWS_FIRST,
  FileViewer,
} from "./dashboard/FileViewer";
import { languageOf, parentOf } from "./dashboard/paths";
import { StatusBar } from "./dashboard/StatusBar";
import { EditorView } from "@codemirror/view";
import { FRAME_LIMIT } from "./host";
import { closeQuestion } from "./dashboard/Dashboard";
import { detectLineEnding } from "./dashboard/lineEndings";
import {
  ACK_BATCH,
  QUEUE_FULL_RETRY_MS,
  WRITE_PIECE,
  ENDED_LINE,
  RESTARTED_LINE,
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
    return Promise.resolve(cmd === "backend_instance" ? { id: "run-1" } : null);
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

test("a terminal sends a lone surrogate as U+FFFD and goes on after any error answer to a write", async () => {
  fake.answers.pty_spawn = () => 4;
  const invoke = fake.invoke;
  let fail = true;
  fake.invoke = ((cmd: string, args?: unknown) => {
    if (cmd !== "pty_write") return invoke(cmd as "pty_spawn", args as never);
    fake.calls.push([cmd, args]);
    const answer = fail
      ? Promise.reject(new Error("boom"))
      : Promise.resolve(null);
    fail = false;
    return answer;
  }) as FakeHost["invoke"];
  const term = fakeEmulator();
  startSession(term, "bash");
  await flush();
  term.type("a\ud800b\udc00\ud83d\ude00");
  await flush();
  term.type("next");
  await flush();
  expect(sent("pty_write")).toEqual([
    { id: 4, data: "a\ufffdb\ufffd\ud83d\ude00" },
    { id: 4, data: "next" },
  ]);
});

test("a big paste goes in pieces, whole characters each; a piece the full queue refused goes again first", async () => {
  fake.answers.pty_spawn = () => 4;
  const invoke = fake.invoke;
  let refuse = 1;
  fake.invoke = ((cmd: string, args?: unknown) => {
    if (cmd !== "pty_write") return invoke(cmd as "pty_spawn", args as never);
    fake.calls.push([cmd, args]);
    return fake.calls.filter(([c]) => c === "pty_write").length === 2 &&
      refuse-- > 0
      ? Promise.reject(
          new Error(
            "write: input queue full (limit 1048576 bytes, 1048576 waiting): nothing of these 49152 bytes was sent",
          ),
        )
      : Promise.resolve(null);
  }) as FakeHost["invoke"];
  const term = fakeEmulator();
  startSession(term, "powershell.exe");
  await flush();
  // A surrogate pair across the first piece's end.
  const paste =
    "a".repeat(WRITE_PIECE - 1) + "😀" + "b".repeat(WRITE_PIECE * 2);
  term.type(paste);
  await flush();
  term.type("typed later");
  await flush();
  const pieces = () =>
    sent("pty_write").map((w) => (w as { data: string }).data);
  expect(pieces()).toHaveLength(2); // the refused one waits before it goes again
  await vi.waitFor(() => expect(pieces()).toHaveLength(5), {
    timeout: 20 * QUEUE_FULL_RETRY_MS,
  });
  expect(pieces()[2]).toBe(pieces()[1]);
  const taken = [pieces()[0], ...pieces().slice(2)];
  expect(taken.join("")).toBe(paste + "typed later");
  expect(taken[0]).toBe("a".repeat(WRITE_PIECE - 1));
  for (const p of taken) expect(p.length).toBeLessThanOrEqual(WRITE_PIECE);
});

test.each([
  ["base64 in JSON events", () => base64("x".repeat(8192))],
  ["bytes from binary frames", () => new Uint8Array(8192).fill(0x78)],
])(
  "processed output (%s) is acknowledged in 64 KiB batches, and the rest once the emulator is idle",
  async (_, chunk) => {
    fake.answers.pty_spawn = () => 2;
    const term = fakeEmulator();
    startSession(term, "powershell.exe");
    await flush();
    for (let i = 0; i < 10; i++)
      fake.emit("pty-data", { id: 2, data: chunk() });
    expect(term.text()).toBe("x".repeat(10 * 8192));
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
  },
);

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

test("a big folder shows its first rows at once and the rest a chunk at a time, in order", async () => {
  vi.useFakeTimers();
  const names = Array.from({ length: 5000 }, (_, i) => `f${i}.txt`);
  fake.answers.list_dir = () =>
    names.map((name) => ({ name, path: `C:\\p\\${name}`, is_dir: false }));
  await mount(<FileViewer onOpen={() => {}} />);
  await advance(0);
  const shown = () => $$(".fv-row").length;
  expect(shown()).toBeGreaterThan(0);
  expect(shown()).toBeLessThanOrEqual(FILE_ROWS_FIRST);
  await advance(0);
  expect(shown()).toBeLessThanOrEqual(FILE_ROWS_FIRST + FILE_ROWS_CHUNK);
  for (let i = 0; i < 5000 / FILE_ROWS_CHUNK; i++) await advance(0);
  expect($$(".fv-row").map((r) => r.textContent)).toEqual(
    names.map((n) => `  ${n}`),
  );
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

test.each([
  ["a\r\nb\r\n", "\r\n"],
  ["a\nb\r\n", "\n"],
  ["a\rb\r", "\r"],
  ["a\r", "\r"],
  ["a\r\n", "\r\n"],
  ["no break", "\n"],
  ["", "\n"],
])("the line ending of %j is %j", (text, eol) => {
  expect(detectLineEnding(text)).toBe(eol);
});

/** The dashboard with a file list of these names in C:\p; read_file answers from `files`. */
async function dashboardWith(files: Record<string, string>) {
  fake.answers.list_dir = () =>
    Object.keys(files).map((name) => ({
      name,
      path: `C:\\p\\${name}`,
      is_dir: false,
    }));
  fake.answers.read_file = (a) =>
    files[(a as { path: string }).path.slice("C:\\p\\".length)];
  fake.answers.pty_spawn = () => 1;
  fake.answers.system_status = () => status();
  await mount(<Dashboard />);
  await settle();
  const row = (name: string) =>
    $$(".fv-row").find((r) => r.textContent === `  ${name}`)!;
  return {
    open: async (name: string) => {
      await fire(row(name), "dblclick");
      await settle();
    },
    type: (text: string) =>
      act(() => {
        const view = EditorView.findFromDOM($(".cm-editor"))!;
        view.dispatch({ changes: { from: 0, insert: text } });
      }),
    save: () => fire($(".save-btn"), "click"),
  };
}

test.each([
  ["crlf.txt", "one\r\ntwo\r\n", "new\r\none\r\ntwo\r\n"],
  ["lf.txt", "one\ntwo\n", "new\none\ntwo\n"],
  ["cr.txt", "one\rtwo\r", "new\rone\rtwo\r"],
])("%s keeps its line endings after an edit", async (name, content, saved) => {
  const editor = await dashboardWith({ [name]: content });
  await editor.open(name);
  await editor.type("new\n");
  await editor.save();
  expect(sent("write_file")).toEqual([
    { path: `C:\\p\\${name}`, content: saved },
  ]);
});

test("unsaved edits: marked, kept in their tab when another file opens, asked about when the tab closes, unmarked once saved", async () => {
  const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
  const editor = await dashboardWith({ "a.txt": "A\n", "b.txt": "B\n" });
  await editor.open("a.txt");
  expect(root.querySelector(".dirty-mark")).toBeNull();
  await editor.open("b.txt");
  await editor.type("edit ");
  expect($(".dirty-mark").title).toBe("未保存的修改 · unsaved changes");
  const unload = new Event("beforeunload", { cancelable: true });
  window.dispatchEvent(unload);
  expect(unload.defaultPrevented).toBe(true);

  await editor.open("a.txt"); // its tab again: not read again, nothing asked
  expect(confirm).not.toHaveBeenCalled();
  expect(sent("read_file").length).toBe(2);
  expect($(".area-edit .panel-title").textContent).toBe(
    "EDITOR · C:\\p\\a.txt",
  );
  expect($(".cm-content").textContent).toBe("A");
  expect($$(".editor-tab").map((t) => t.textContent)).toEqual([
    "a.txt×",
    "b.txt●×",
  ]);
  await fire($$(".editor-tab-close")[1], "click");
  expect(confirm).toHaveBeenCalledWith(closeQuestion("b.txt"));
  expect($$(".editor-tab").length).toBe(2); // kept
  await fire($$(".editor-tab")[1], "click");
  expect($(".cm-content").textContent).toBe("edit B");

  await editor.save();
  await settle();
  expect(root.querySelector(".dirty-mark")).toBeNull();
  const later = new Event("beforeunload", { cancelable: true });
  window.dispatchEvent(later);
  expect(later.defaultPrevented).toBe(false);

  await editor.type("more ");
  confirm.mockReturnValue(true);
  await fire($$(".editor-tab-close")[1], "click");
  expect($$(".editor-tab").length).toBe(0); // one tab left: no tab bar
  expect($(".cm-content").textContent).toBe("A");
  expect(root.querySelector(".dirty-mark")).toBeNull();
});

test("Ctrl+S saves the editor's text", async () => {
  const editor = await dashboardWith({ "a.txt": "A\r\n" });
  await editor.open("a.txt");
  await editor.type("x");
  await act(() => {
    $(".cm-content").dispatchEvent(
      new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true }),
    );
  });
  expect(sent("write_file")).toEqual([
    { path: "C:\\p\\a.txt", content: "xA\r\n" },
  ]);
});

test("of two opens that overlap, the one asked for last wins", async () => {
  const reads = new Map<string, (text: string) => void>();
  fake.answers.read_file = () => "";
  const editor = await dashboardWith({ "a.txt": "", "b.txt": "" });
  const invoke = fake.invoke;
  fake.invoke = ((cmd: string, args?: unknown) => {
    if (cmd !== "read_file") return invoke(cmd as "list_dir", args as never);
    fake.calls.push([cmd, args]);
    return new Promise((ok) => reads.set((args as { path: string }).path, ok));
  }) as FakeHost["invoke"];
  await editor.open("a.txt");
  await editor.open("b.txt");
  reads.get("C:\\p\\b.txt")!("text of b");
  await settle();
  reads.get("C:\\p\\a.txt")!("text of a");
  await settle();
  expect($(".area-edit .panel-title").textContent).toBe(
    "EDITOR · C:\\p\\b.txt",
  );
  expect($(".cm-content").textContent).toBe("text of b");
});

test("a file too large for one bridge frame is not sent: the user is told its size", async () => {
  const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
  const editor = await dashboardWith({ "big.txt": "x".repeat(FRAME_LIMIT) });
  await editor.open("big.txt");
  await editor.save();
  expect(sent("write_file")).toEqual([]);
  expect(alert).toHaveBeenCalledWith(
    "保存失败: file too large to save: 16.0 MiB (limit 16 MiB)",
  );
});

test("a program that ends says so; Enter starts a new session in the same terminal", async () => {
  let next = 3;
  fake.answers.pty_spawn = () => next++;
  const term = fakeEmulator();
  startSession(term, "powershell.exe");
  await flush();
  fake.emit("pty-data", { id: 3, data: base64("bye") });
  fake.emit("pty-exit", 3);
  expect(term.text()).toBe("bye" + ENDED_LINE);
  term.type("ls");
  term.type("\r");
  await flush();
  expect(sent("pty_write")).toEqual([]);
  expect(sent("pty_kill")).toEqual([{ id: 3 }]);
  expect(sent("pty_spawn").length).toBe(2);
  fake.emit("pty-exit", 3); // the old one again: nothing
  fake.emit("pty-data", { id: 4, data: base64("$ ") });
  term.type("x");
  await flush();
  expect(term.text()).toBe("bye" + ENDED_LINE + "$ ");
  expect(sent("pty_write")).toEqual([{ id: 4, data: "x" }]);
});

test("leaving the page kills the session", async () => {
  fake.answers.pty_spawn = () => 5;
  startSession(fakeEmulator(), "powershell.exe");
  await flush();
  window.dispatchEvent(new Event("pagehide"));
  expect(sent("pty_kill")).toEqual([{ id: 5 }]);
});

test("after a dropped link: the same backend gets what was typed meanwhile; a restarted one only new sessions", async () => {
  let next = 1;
  fake.answers.pty_spawn = () => next++;
  const term = fakeEmulator();
  startSession(term, "powershell.exe");
  await flush();
  fake.link("lost");
  term.type("a");
  term.resize(90, 20);
  expect(sent("pty_write")).toEqual([]);
  fake.link("open");
  fake.emit("pty-data", { id: 1, data: base64("held ") }); // the run is not known yet
  await flush();
  expect(sent("pty_write")).toEqual([{ id: 1, data: "a" }]);
  expect(sent("pty_resize")).toEqual([{ id: 1, cols: 90, rows: 20 }]);
  expect(term.text()).toBe("held ");

  fake.link("lost");
  term.type("b");
  fake.answers.backend_instance = () => ({ id: "run-2" });
  fake.link("open");
  fake.emit("pty-data", { id: 1, data: base64("another window's") });
  await flush();
  expect(term.text()).toBe("held " + RESTARTED_LINE);
  expect(sent("pty_spawn").length).toBe(2);
  term.type("c");
  fake.emit("pty-data", { id: 1, data: base64("another window's") });
  fake.emit("pty-data", { id: 2, data: base64("fresh") });
  await flush();
  expect(term.text()).toBe("held " + RESTARTED_LINE + "fresh");
  const touched = fake.calls
    .filter(([cmd]) => cmd.startsWith("pty_") && cmd !== "pty_spawn")
    .map(([cmd, args]) => [cmd, (args as { id: number }).id]);
  expect(touched).toEqual([
    ["pty_write", 1],
    ["pty_resize", 1],
    ["pty_write", 2],
  ]);
});
