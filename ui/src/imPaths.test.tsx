import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test } from "vitest";
import { ImPage } from "./pages/ImPage";
import { setDetection, setImView } from "./store";
import { freshDom, tearDownDom } from "./test/dom";
import { flush, type FakeHost } from "./test/fakeHost";

let root: HTMLElement;
let fake: FakeHost;

beforeEach(() => ({ root, fake } = freshDom()));
afterEach(() => tearDownDom(root));

const $ = (sel: string) => root.querySelector<HTMLElement>(sel);
const settle = () =>
  act(async () => {
    for (let i = 0; i < 3; i++) await flush();
  });

test("a missing chat client's card sets its path with im_set_paths, and the slot comes", async () => {
  setImView("split");
  setDetection({ vscode: true, wechat: true, qq: false, wecom: true });
  await act(() => render(<ImPage />, root));
  expect($('[data-slot="qq"]')).toBeNull();
  const button = $(".im-slot.missing .im-set-path")!;
  expect(button.textContent).toBe("SET PATH");

  fake.dialogAnswer = null; // cancelled: nothing set
  await act(() => button.click());
  await settle();
  expect(fake.calls.filter((c) => c[0] === "im_set_paths")).toEqual([]);

  fake.dialogAnswer = "D:\\Apps\\QQNT\\QQ.exe";
  fake.answers.detect_apps = () => ({
    vscode: true,
    wechat: true,
    qq: true,
    wecom: true,
  });
  await act(() => $(".im-set-path")!.click());
  await settle();
  expect(fake.calls.filter((c) => c[0] === "<dialog>")[1][1]).toEqual({
    multiple: false,
    filters: [{ name: "QQ", extensions: ["exe"] }],
  });
  expect(fake.calls.filter((c) => c[0] === "im_set_paths")).toEqual([
    ["im_set_paths", { paths: { qq: "D:\\Apps\\QQNT\\QQ.exe" } }],
  ]);
  expect($(".im-slot.missing")).toBeNull();
  expect($('[data-slot="qq"]')).not.toBeNull();
});

test("a path that cannot be set is said on the card", async () => {
  setImView("split");
  setDetection({ vscode: true, wechat: false, qq: true, wecom: true });
  fake.dialogAnswer = "C:\\x.exe";
  fake.answers.im_set_paths = () => {
    throw "not connected";
  };
  await act(() => render(<ImPage />, root));
  await act(() => $(".im-set-path")!.click());
  await settle();
  expect($(".im-path-error")!.textContent).toBe("设置失败: not connected");
});
