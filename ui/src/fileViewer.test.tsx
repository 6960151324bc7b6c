import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test, vi } from "vitest";
import type { DirEntry } from "./contract";
import {
  FOLDER_WATCH_MS,
  FileViewer,
  NO_FOLDER,
  trashQuestion,
} from "./dashboard/FileViewer";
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
const rows = () => $$(".fv-row").map((r) => r.textContent);
const key = (el: Element, key: string, extra: KeyboardEventInit = {}) =>
  act(() => {
    el.dispatchEvent(
      new KeyboardEvent("keydown", { key, bubbles: true, ...extra }),
    );
  });
const row = (name: string) =>
  $$(".fv-row").find((r) => r.textContent?.trim().endsWith(name))!;

/** A viewer over folders of names (a trailing "/" makes a folder), stamped as they change. */
async function viewerOn(folders: Record<string, string[]>) {
  const disk = new Map(Object.entries(folders));
  const stamps = new Map([...disk.keys()].map((k) => [k, 1]));
  const entriesOf = (dir: string): DirEntry[] =>
    (disk.get(dir) ?? []).map((n) => ({
      name: n.replace(/\/$/, ""),
      path: `${dir}\\${n.replace(/\/$/, "")}`,
      is_dir: n.endsWith("/"),
    }));
  fake.answers.list_dir = (a) =>
    entriesOf((a as { path: string | null }).path ?? "C:\\home");
  fake.answers.file_stat = (a) => {
    const path = (a as { path: string }).path;
    if (disk.has(path))
      return { mtime: stamps.get(path)!, size: 0, is_dir: true };
    const [, dir, name] = /^(.*)\\([^\\]*)$/.exec(path) ?? [];
    return disk.get(dir)?.includes(name)
      ? { mtime: 1, size: 0, is_dir: false }
      : null;
  };
  const opened: string[] = [];
  await act(() => render(<FileViewer onOpen={(p) => opened.push(p)} />, root));
  await settle();
  return {
    opened,
    /** A name made outside, as a build or a terminal makes it. */
    add: (dir: string, name: string) => {
      disk.get(dir)!.push(name);
      stamps.set(dir, stamps.get(dir)! + 1);
    },
  };
}

test("a file made outside shows on the focus, by itself, and with REFRESH", async () => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  const v = await viewerOn({ "C:\\home": ["a.txt"] });
  expect(rows()).toEqual(["  a.txt"]);
  v.add("C:\\home", "b.txt");
  await act(() => void window.dispatchEvent(new Event("focus")));
  await settle();
  expect(rows()).toEqual(["  a.txt", "  b.txt"]);
  v.add("C:\\home", "c.txt");
  await act(() => void vi.advanceTimersByTime(FOLDER_WATCH_MS));
  await settle();
  expect(rows()).toEqual(["  a.txt", "  b.txt", "  c.txt"]);
  const lists = sent("list_dir").length;
  await act(() => void vi.advanceTimersByTime(FOLDER_WATCH_MS));
  await settle();
  expect(sent("list_dir").length).toBe(lists); // nothing changed: not listed again
  await act(() => $(".fv-refresh")!.click());
  await settle();
  expect(sent("list_dir").length).toBe(lists + 1);
});

test("the path field goes to a folder or opens a file, and says what is not there", async () => {
  const v = await viewerOn({
    "C:\\home": ["src/"],
    "C:\\home\\src": ["main.rs"],
  });
  await act(() => $(".fv-path")!.click());
  const field = $(".fv-path-field") as HTMLInputElement;
  expect(document.activeElement).toBe(field);
  expect(field.value).toBe("C:\\home");
  field.value = "C:\\home\\src";
  await key(field, "Enter");
  await settle();
  expect($(".fv-path")!.textContent).toBe("C:\\home\\src");
  expect(rows()).toEqual(["▸ ../", "  main.rs"]);

  await act(() => $(".fv-path")!.click());
  ($(".fv-path-field") as HTMLInputElement).value = "C:\\nowhere";
  await key($(".fv-path-field")!, "Enter");
  await settle();
  expect($(".fv-error")!.textContent).toBe(`${NO_FOLDER}: C:\\nowhere`);
  ($(".fv-path-field") as HTMLInputElement).value = "C:\\home\\src\\main.rs";
  await key($(".fv-path-field")!, "Enter");
  await settle();
  expect(v.opened).toEqual(["C:\\home\\src\\main.rs"]);
});

test("Backspace and Alt+Up go to the parent; typed letters find a row", async () => {
  await viewerOn({
    "C:\\home": ["src/"],
    "C:\\home\\src": ["alpha.txt", "beta.txt", "bravo.txt"],
  });
  await act(() => $(".fv-path")!.click());
  ($(".fv-path-field") as HTMLInputElement).value = "C:\\home\\src";
  await key($(".fv-path-field")!, "Enter");
  await settle();
  row("alpha.txt").focus();
  await key(row("alpha.txt"), "b", { timeStamp: 0 } as KeyboardEventInit);
  expect(document.activeElement).toBe(row("beta.txt"));
  await key(document.activeElement!, "r");
  expect(document.activeElement).toBe(row("bravo.txt"));

  await key(document.activeElement!, "Backspace");
  await settle();
  expect($(".fv-path")!.textContent).toBe("C:\\home");
  await act(() => $(".fv-path")!.click());
  ($(".fv-path-field") as HTMLInputElement).value = "C:\\home\\src";
  await key($(".fv-path-field")!, "Enter");
  await settle();
  row("beta.txt").focus();
  await key(row("beta.txt"), "ArrowUp", { altKey: true });
  await settle();
  expect($(".fv-path")!.textContent).toBe("C:\\home");
});

test("new file, new folder, rename (F2) and delete (to the bin, asked first); errors in the panel", async () => {
  const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
  const v = await viewerOn({ "C:\\home": ["a.txt"] });
  await act(() => $(".fv-new-file")!.click());
  const name = () => $(".fv-ask-name") as HTMLInputElement;
  expect(document.activeElement).toBe(name());
  name().value = "notes.md";
  await act(() => void name().dispatchEvent(new Event("input")));
  await act(() => void $(".fv-ask")!.dispatchEvent(new Event("submit")));
  await settle();
  expect(sent("new_file")).toEqual([{ path: "C:\\home\\notes.md" }]);
  expect(v.opened).toEqual(["C:\\home\\notes.md"]);
  expect($(".fv-ask")).toBeNull();

  await act(() => $(".fv-new-folder")!.click());
  name().value = "docs";
  await act(() => void name().dispatchEvent(new Event("input")));
  fake.answers.new_folder = () => {
    throw "File exists (os error 17)";
  };
  await act(() => void $(".fv-ask")!.dispatchEvent(new Event("submit")));
  await settle();
  expect($(".fv-error")!.textContent).toBe(
    "新建文件夹失败: File exists (os error 17)",
  );
  expect($(".fv-ask")).not.toBeNull(); // the name stays, to be mended

  row("a.txt").focus();
  await key(row("a.txt"), "F2");
  expect(name().value).toBe("a.txt");
  name().value = "b.txt";
  await act(() => void name().dispatchEvent(new Event("input")));
  await act(() => void $(".fv-ask")!.dispatchEvent(new Event("submit")));
  await settle();
  expect(sent("rename_path")).toEqual([
    { from: "C:\\home\\a.txt", to: "C:\\home\\b.txt" },
  ]);

  row("a.txt").focus();
  await key(row("a.txt"), "Delete");
  await settle();
  expect(confirm).toHaveBeenCalledWith(trashQuestion("a.txt"));
  expect(sent("trash_path")).toEqual([]); // not confirmed
  confirm.mockReturnValue(true);
  await key(row("a.txt"), "Delete");
  await settle();
  expect(sent("trash_path")).toEqual([{ path: "C:\\home\\a.txt" }]);
  fake.answers.trash_path = () => {
    throw "cannot move to the trash: the file is on another drive";
  };
  row("a.txt").focus();
  await key(row("a.txt"), "Delete");
  await settle();
  expect($(".fv-error")!.textContent).toBe(
    "删除失败: cannot move to the trash: the file is on another drive",
  );
});

test("a big folder listed again keeps its rows drawn, so the scroll stays", async () => {
  vi.useFakeTimers();
  const names = Array.from(
    { length: 3000 },
    (_, i) => `f${String(i).padStart(4, "0")}.txt`,
  );
  fake.answers.list_dir = () =>
    names.map((name) => ({ name, path: `C:\\p\\${name}`, is_dir: false }));
  let stamp = 1;
  fake.answers.file_stat = () => ({ mtime: stamp, size: 0, is_dir: true });
  await act(() => render(<FileViewer onOpen={() => {}} />, root));
  for (let i = 0; i < 10; i++)
    await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
  expect($$(".fv-row").length).toBe(3000);
  names.push("zz.txt");
  stamp = 2;
  await act(
    async () => void (await vi.advanceTimersByTimeAsync(FOLDER_WATCH_MS)),
  );
  expect($$(".fv-row").length).toBe(3001); // not cut back to the first block
});
