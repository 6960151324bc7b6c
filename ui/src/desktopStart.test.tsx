import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, beforeEach, expect, test } from "vitest";
import { DesktopPage, STARTING_NOTE } from "./pages/DesktopPage";
import { freshDom, tearDownDom } from "./test/dom";
import { flush, type FakeHost } from "./test/fakeHost";

let root: HTMLElement;
let fake: FakeHost;

beforeEach(() => ({ root, fake } = freshDom()));
afterEach(() => tearDownDom(root));

const $$ = (sel: string) => [...root.querySelectorAll<HTMLElement>(sel)];
const settle = () =>
  act(async () => {
    for (let i = 0; i < 3; i++) await flush();
  });

test("a program starting from the DESKTOP page is said until it answers, and not started twice", async () => {
  fake.answers.list_shortcuts = () => [
    { name: "Viewer", target: "C:\\v.exe", args: "", path: "", icon: "" },
    { name: "Notes", target: "C:\\n.exe", args: "", path: "", icon: "" },
  ];
  fake.answers.list_desktop_windows = () => [];
  let started: (slot: string) => void = () => {};
  const invoke = fake.invoke;
  fake.invoke = ((cmd: string, args?: unknown) => {
    if (cmd !== "launch_app") return invoke(cmd as "list_dir", args as never);
    fake.calls.push([cmd, args]);
    return new Promise((ok) => (started = ok));
  }) as FakeHost["invoke"];
  await act(() => render(<DesktopPage />, root));
  await settle();
  const icon = () => $$(".desktop-icon")[0];
  const double = () =>
    act(() => {
      icon().dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    });
  await double();
  expect(icon().classList.contains("starting")).toBe(true);
  expect(icon().getAttribute("aria-busy")).toBe("true");
  expect($$(".desktop-starting").map((n) => n.textContent)).toEqual([
    `${STARTING_NOTE}: Viewer`,
  ]);
  expect($$(".desktop-icon")[1].classList.contains("starting")).toBe(false);
  await double(); // the impatient second double click
  expect(fake.calls.filter((c) => c[0] === "launch_app").length).toBe(1);
  await act(() => started("desktop-1"));
  await settle();
  expect(icon().classList.contains("starting")).toBe(false);
  expect($$(".desktop-starting")).toEqual([]);
  await double(); // started again once it has answered
  expect(fake.calls.filter((c) => c[0] === "launch_app").length).toBe(2);
});
