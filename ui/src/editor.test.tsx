import { undo } from "@codemirror/commands";
import { EditorView } from "@codemirror/view";
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { FileStamp, TextEncoding } from "./contract";
import {
  CHANGED_NOTE,
  Dashboard,
  DISCARD_QUESTION,
  OVERWRITE_QUESTION,
  WATCH_MS,
} from "./dashboard/Dashboard";
import { replaceQuestion, SAVE_AS_PROMPT } from "./dashboard/Editor";
import { lineDiff, NOT_UTF8 } from "./dashboard/editorFiles";
import { freshDom, tearDownDom } from "./test/dom";
import { flush, type FakeHost } from "./test/fakeHost";

let root: HTMLElement;
let fake: FakeHost;

beforeEach(() => ({ root, fake } = freshDom()));
afterEach(() => tearDownDom(root));

const $ = (sel: string) => root.querySelector<HTMLElement>(sel);
const $$ = (sel: string) => [...root.querySelectorAll<HTMLElement>(sel)];
const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await flush();
  });
const sent = (cmd: string) =>
  fake.calls.filter((c) => c[0] === cmd).map((c) => c[1]);

type Disk = { text: string; encoding: TextEncoding; mtime: number };

/**
 * The dashboard over a small disk of files in C:\p: file_stat, read_file, read_text,
 * write_file and write_text act on it as the backend does.
 */
async function editorOn(files: Record<string, Disk>) {
  const disk = new Map(
    Object.entries(files).map(([n, f]) => [`C:\\p\\${n}`, { ...f }]),
  );
  const stampOf = (f: Disk): FileStamp => ({
    mtime: f.mtime,
    size: f.text.length,
    is_dir: false,
  });
  let clock = 100;
  const path = (a: unknown) => (a as { path: string }).path;
  fake.answers.list_dir = () =>
    Object.keys(files).map((name) => ({
      name,
      path: `C:\\p\\${name}`,
      is_dir: false,
    }));
  fake.answers.file_stat = (a) => {
    const f = disk.get(path(a));
    return f ? stampOf(f) : null;
  };
  fake.answers.read_file = (a) => {
    const f = disk.get(path(a));
    if (!f) throw "No such file or directory (os error 2)";
    if (f.encoding !== "utf-8") throw NOT_UTF8;
    return f.text;
  };
  fake.answers.read_text = (a) => {
    const f = disk.get(path(a))!;
    const asked = (a as { encoding?: TextEncoding }).encoding;
    return { text: f.text, encoding: asked ?? f.encoding, ...stampOf(f) };
  };
  fake.answers.write_file = (a) => {
    const { content } = a as { content: string };
    disk.set(path(a), { text: content, encoding: "utf-8", mtime: ++clock });
    return null;
  };
  fake.answers.write_text = (a) => {
    const { content, encoding } = a as {
      content: string;
      encoding: TextEncoding;
    };
    const f = { text: content, encoding, mtime: ++clock };
    disk.set(path(a), f);
    return stampOf(f);
  };
  fake.answers.pty_spawn = () => 1;
  await act(() => render(<Dashboard />, root));
  await settle();
  const view = () => EditorView.findFromDOM($(".cm-editor")!)!;
  return {
    disk,
    /** A change made outside, as git pull or a formatter makes it. */
    outside: (name: string, text: string | null) => {
      if (text === null) disk.delete(`C:\\p\\${name}`);
      else
        disk.set(`C:\\p\\${name}`, { text, encoding: "utf-8", mtime: ++clock });
    },
    open: async (name: string) => {
      const row = $$(".fv-row").find((r) => r.textContent === `  ${name}`)!;
      await act(() => {
        row.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
      });
      await settle();
    },
    type: (text: string, from = 0) =>
      act(() => view().dispatch({ changes: { from, insert: text } })),
    undo: () => act(() => void undo(view())),
    key: (key: string) =>
      act(() => {
        $(".cm-content")!.dispatchEvent(
          new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true }),
        );
      }),
    text: () => view().state.doc.toString(),
    view,
    /** The next look at the file: the window got the focus. */
    look: async () => {
      await act(() => void window.dispatchEvent(new Event("focus")));
      await settle();
    },
    click: async (label: string) => {
      const button = $$(".editor-conflict button").find(
        (b) => b.textContent === label,
      )!;
      await act(() => button.click());
      await settle();
    },
  };
}

const utf8 = (text: string, mtime = 1): Disk => ({
  text,
  encoding: "utf-8",
  mtime,
});

test("a clean editor reads a file changed outside again, on the focus and by itself", async () => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  const e = await editorOn({ "a.txt": utf8("one\n") });
  await e.open("a.txt");
  e.outside("a.txt", "one\ntwo\n");
  await e.look();
  expect(e.text()).toBe("one\ntwo\n");
  expect($(".dirty-mark")).toBeNull();
  expect($(".editor-conflict")).toBeNull();

  e.outside("a.txt", "one\ntwo\nthree\n");
  await act(() => void vi.advanceTimersByTime(WATCH_MS));
  await settle();
  expect(e.text()).toBe("one\ntwo\nthree\n");
});

test("with unsaved edits an outside change is asked about: keep mine, compare, reload", async () => {
  const e = await editorOn({ "a.txt": utf8("one\n") });
  await e.open("a.txt");
  await e.type("mine ");
  e.outside("a.txt", "one\ntwo\n");
  await e.look();
  expect(e.text()).toBe("mine one\n"); // nothing lost
  expect($(".editor-conflict-text")!.textContent).toBe(CHANGED_NOTE);
  expect($$(".editor-conflict button").map((b) => b.textContent)).toEqual([
    "RELOAD",
    "KEEP MINE",
    "COMPARE",
  ]);
  await e.look(); // told once
  expect($$(".editor-conflict").length).toBe(1);

  await e.click("COMPARE");
  expect($$(".diff-line").map((l) => l.textContent)).toEqual([
    "- mine one",
    "+ one",
    "+ two",
  ]);
  await e.click("RELOAD");
  expect(e.text()).toBe("one\ntwo\n");
  expect($(".dirty-mark")).toBeNull();
  expect($(".editor-compare")).toBeNull();

  await e.type("again ");
  e.outside("a.txt", "three\n");
  await e.look();
  await e.click("KEEP MINE");
  expect($(".editor-conflict")).toBeNull();
  const confirm = vi.spyOn(window, "confirm");
  await e.key("s");
  await settle();
  expect(confirm).not.toHaveBeenCalled(); // the user chose already
  expect(e.disk.get("C:\\p\\a.txt")!.text).toBe("again one\ntwo\n");
});

test("a save over a file changed since it was read asks first; no keeps the file", async () => {
  const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
  const e = await editorOn({ "a.txt": utf8("one\n") });
  await e.open("a.txt");
  await e.type("mine ");
  e.outside("a.txt", "theirs\n");
  await e.key("s"); // before any look
  await settle();
  expect(confirm).toHaveBeenCalledWith(OVERWRITE_QUESTION);
  expect(e.disk.get("C:\\p\\a.txt")!.text).toBe("theirs\n");
  expect($(".dirty-mark")).not.toBeNull();
  confirm.mockReturnValue(true);
  await e.key("s");
  await settle();
  expect(e.disk.get("C:\\p\\a.txt")!.text).toBe("mine one\n");
  expect($(".dirty-mark")).toBeNull();
});

test("a deleted file is said as deleted, and Ctrl+S writes it again", async () => {
  const confirm = vi.spyOn(window, "confirm");
  const e = await editorOn({ "a.txt": utf8("one\r\n") });
  await e.open("a.txt");
  e.outside("a.txt", null);
  await e.look();
  expect($(".gone-mark")!.textContent).toBe("DELETED");
  expect(e.text()).toBe("one\n");
  await e.key("s");
  await settle();
  expect(confirm).not.toHaveBeenCalled();
  expect(e.disk.get("C:\\p\\a.txt")!.text).toBe("one\r\n");
  expect($(".gone-mark")).toBeNull();
});

test("undoing back to the saved text clears the unsaved mark", async () => {
  const e = await editorOn({ "a.txt": utf8("one\n") });
  await e.open("a.txt");
  await e.type("x");
  expect($(".dirty-mark")).not.toBeNull();
  await e.undo();
  expect(e.text()).toBe("one\n");
  expect($(".dirty-mark")).toBeNull();
  await e.type("y");
  await e.key("s");
  await settle();
  await e.type("z", 3); // apart from "y": its own step in the history
  await e.undo(); // back to the text as saved, not as read
  expect($(".dirty-mark")).toBeNull();
});

test("a UTF-16 file opens with read_text, shows its encoding and is saved in it", async () => {
  const e = await editorOn({
    "ps.txt": { text: "out\r\nput\r\n", encoding: "utf-16le", mtime: 1 },
  });
  await e.open("ps.txt");
  expect(sent("read_text")).toEqual([{ path: "C:\\p\\ps.txt" }]);
  expect(($(".encoding-pick") as HTMLSelectElement).value).toBe("utf-16le");
  expect(
    ($(".encoding-pick") as HTMLSelectElement).selectedOptions[0].textContent,
  ).toBe("UTF-16 LE");
  await e.type("in");
  await e.key("s");
  await settle();
  expect(sent("write_text")).toEqual([
    {
      path: "C:\\p\\ps.txt",
      content: "inout\r\nput\r\n",
      encoding: "utf-16le",
    },
  ]);
  expect(sent("write_file")).toEqual([]);
});

test("a file can be reopened in another encoding; unsaved edits are asked about first", async () => {
  const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
  const e = await editorOn({ "a.txt": utf8("abc\n") });
  await e.open("a.txt");
  const pick = $(".encoding-pick") as HTMLSelectElement;
  expect(pick.value).toBe("utf-8");
  await e.type("x");
  pick.value = "gb18030";
  await act(() => void pick.dispatchEvent(new Event("change")));
  await settle();
  expect(confirm).toHaveBeenCalledWith(DISCARD_QUESTION);
  expect(pick.value).toBe("utf-8");
  expect(sent("read_text")).toEqual([]);
  confirm.mockReturnValue(true);
  pick.value = "gb18030";
  await act(() => void pick.dispatchEvent(new Event("change")));
  await settle();
  expect(sent("read_text")).toEqual([
    { path: "C:\\p\\a.txt", encoding: "gb18030" },
  ]);
  expect(($(".encoding-pick") as HTMLSelectElement).value).toBe("gb18030");
  await e.type("y");
  await e.key("s");
  await settle();
  expect(sent("write_text").at(-1)).toEqual({
    path: "C:\\p\\a.txt",
    content: "yabc\n",
    encoding: "gb18030",
  });
});

test("Ctrl+H opens replace with the keyboard in its field, Ctrl+G goes to a line; labels in capitals", async () => {
  const e = await editorOn({ "a.txt": utf8("one\ntwo\nthree\n") });
  await e.open("a.txt");
  await e.key("h");
  const replace = $(".cm-search input[name=replace]") as HTMLInputElement;
  expect(replace).not.toBeNull();
  expect(document.activeElement).toBe(replace);
  expect(replace.placeholder).toBe("REPLACE");
  expect($$(".cm-search button").map((b) => b.textContent)).toEqual([
    "NEXT",
    "PREV",
    "ALL",
    "REPLACE",
    "REPLACE ALL",
    "×",
  ]);
  expect($$(".cm-search label").map((l) => l.textContent)).toEqual([
    "MATCH CASE",
    "REGEXP",
    "WORD",
  ]);
  await e.key("g");
  const line = $(".cm-goto-line input[name=line]") as HTMLInputElement;
  expect(line).not.toBeNull();
  expect($(".cm-goto-line")!.textContent).toContain("GO TO LINE");
  line.value = "3";
  await act(() => {
    line.form!.dispatchEvent(
      new Event("submit", { bubbles: true, cancelable: true }),
    );
  });
  await settle();
  const head = e.view().state.selection.main.head;
  expect(e.view().state.doc.lineAt(head).number).toBe(3);
});

test("the comparison keeps the common lines and marks each side", () => {
  expect(lineDiff(["a", "b", "c"], ["a", "x", "c", "d"])).toEqual([
    { kind: "-", text: "b" },
    { kind: "+", text: "x" },
    { kind: " ", text: "c" },
    { kind: "+", text: "d" },
  ]);
  expect(lineDiff(["same"], ["same"])).toEqual([]);
});

test("two tabs keep their own text, undo history, encoding and unsaved mark", async () => {
  const e = await editorOn({
    "a.txt": utf8("alpha\n"),
    "b.txt": { text: "beta\n", encoding: "utf-16le", mtime: 1 },
  });
  await e.open("a.txt");
  await e.type("1");
  await e.type("2", 4); // two steps apart
  await e.open("b.txt");
  expect(($(".encoding-pick") as HTMLSelectElement).value).toBe("utf-16le");
  expect($(".dirty-mark")).toBeNull();
  await e.type("x");
  const tab = (i: number) => $$(".editor-tab")[i];
  await act(() => tab(0).click());
  expect(e.text()).toBe("1alp2ha\n");
  expect(($(".encoding-pick") as HTMLSelectElement).value).toBe("utf-8");
  expect($(".dirty-mark")).not.toBeNull();
  await e.undo();
  expect(e.text()).toBe("1alpha\n"); // a's own last step
  await act(() => tab(1).click());
  expect(e.text()).toBe("xbeta\n");
  await e.undo();
  expect(e.text()).toBe("beta\n");
  expect($(".dirty-mark")).toBeNull();
  expect($$(".editor-tab").map((t) => t.textContent)).toEqual([
    "a.txt●×",
    "b.txt×",
  ]);
});

test("the open tabs are stored as they change and come back after a restart", async () => {
  fake.answers.editor_tabs = () => [
    "C:\\p\\b.txt",
    "C:\\p\\gone.txt",
    "C:\\p\\a.txt",
  ];
  const alert = vi.spyOn(window, "alert");
  const e = await editorOn({
    "a.txt": utf8("alpha\n"),
    "b.txt": utf8("beta\n"),
  });
  await settle();
  expect($$(".editor-tab").map((t) => t.textContent)).toEqual([
    "b.txt×",
    "a.txt×",
  ]);
  expect(alert).not.toHaveBeenCalled(); // the missing one is left out, unsaid
  expect(sent("set_editor_tabs").at(-1)).toEqual({
    paths: ["C:\\p\\b.txt", "C:\\p\\a.txt"],
  });
  await act(() => $$(".editor-tab-close")[0].click());
  await settle();
  expect(sent("set_editor_tabs").at(-1)).toEqual({ paths: ["C:\\p\\a.txt"] });
  expect(e.text()).toBe("alpha\n");
});

test("Save As writes the text in its encoding to another file, which the tab then shows; a file there is asked about", async () => {
  const e = await editorOn({
    "a.txt": { text: "alpha\n", encoding: "utf-16le", mtime: 1 },
    "taken.txt": utf8("keep\n"),
  });
  await e.open("a.txt");
  await e.type("1");
  const prompt = vi.spyOn(window, "prompt").mockReturnValue("C:\\p\\taken.txt");
  const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
  await act(() => {
    // As a browser sends Ctrl+Shift+S: the shifted letter, with its key code.
    $(".cm-content")!.dispatchEvent(
      new KeyboardEvent("keydown", {
        key: "S",
        keyCode: 83,
        ctrlKey: true,
        shiftKey: true,
        bubbles: true,
      } as KeyboardEventInit),
    );
  });
  await settle();
  expect(prompt).toHaveBeenCalledWith(SAVE_AS_PROMPT, "C:\\p\\a.txt");
  expect(confirm).toHaveBeenCalledWith(replaceQuestion("C:\\p\\taken.txt"));
  expect(e.disk.get("C:\\p\\taken.txt")!.text).toBe("keep\n");
  prompt.mockReturnValue("C:\\p\\copy.txt");
  await act(() => $(".save-as-btn")!.click());
  await settle();
  expect(e.disk.get("C:\\p\\copy.txt")).toEqual({
    text: "1alpha\n",
    encoding: "utf-16le",
    mtime: expect.any(Number),
  });
  expect(e.disk.get("C:\\p\\a.txt")!.text).toBe("alpha\n");
  expect($(".area-edit .panel-title")!.textContent).toBe(
    "EDITOR · C:\\p\\copy.txt",
  );
  expect($(".dirty-mark")).toBeNull();
});

test("a file read again keeps the caret where it was", async () => {
  const e = await editorOn({ "a.txt": utf8("one\ntwo\nthree\n") });
  await e.open("a.txt");
  await act(() => e.view().dispatch({ selection: { anchor: 9 } })); // in "three"
  e.outside("a.txt", "one\ntwo\nthree\nfour\n");
  await e.look();
  expect(e.text()).toBe("one\ntwo\nthree\nfour\n");
  expect(e.view().state.selection.main.head).toBe(9);
  e.outside("a.txt", "x\n");
  await e.look();
  expect(e.view().state.selection.main.head).toBe(2); // the end of a shorter text
});
