import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, expect, test, vi } from "vitest";
import { call, openDialog, send } from "./call";
import { useEvent, usePoll } from "./hooks";
import type { Host } from "./host";
import { flush, installFakeHost } from "./test/fakeHost";

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

test("every failure is logged once with its command's name; call rejects, send gives undefined", async () => {
  const fake = installFakeHost();
  fake.answers.workspace_current = () => 3;
  fake.answers.quit_app = () => {
    throw "refused";
  };
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  const cases: [string, () => Promise<unknown>, unknown, string[]][] = [
    ["call answered", () => call("workspace_current"), 3, []],
    ["send answered", () => send("workspace_current"), 3, []],
    [
      "call refused",
      () => call("quit_app").catch((e: unknown) => `rejected: ${e}`),
      "rejected: refused",
      ["quit_app failed:"],
    ],
    ["send refused", () => send("quit_app"), undefined, ["quit_app failed:"]],
  ];
  for (const [name, run, result, logs] of cases) {
    logged.mockClear();
    expect(await run(), name).toEqual(result);
    expect(
      logged.mock.calls.map((c) => c[0]),
      name,
    ).toEqual(logs);
  }
});

test("a failed dialog is logged and rejects", async () => {
  const fake = installFakeHost();
  fake.openDialog = () => Promise.reject("no window");
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  await expect(openDialog({ directory: true, multiple: false })).rejects.toBe(
    "no window",
  );
  expect(logged).toHaveBeenCalledExactlyOnceWith(
    "open dialog failed:",
    "no window",
  );
});

test("useEvent follows the latest handler and lets go at unmount, also of a late subscription", async () => {
  const fake = installFakeHost();
  let finishListen: () => void = () => {};
  const listen = fake.listen.bind(fake);
  fake.listen = ((event, handler) =>
    new Promise((resolve) => {
      finishListen = () => resolve(listen(event, handler));
    })) as Host["listen"];
  const seen: string[] = [];
  const Probe = ({ tag }: { tag: string }) => {
    useEvent("page-changed", (page) => seen.push(`${tag}${page}`));
    return null;
  };
  const root = document.createElement("div");
  act(() => render(<Probe tag="a" />, root));
  act(() => render(null, root)); // gone before the subscription completed
  finishListen();
  await flush();
  fake.emit("page-changed", 1);
  expect(seen).toEqual([]);

  act(() => render(<Probe tag="a" />, root));
  finishListen();
  await flush();
  act(() => render(<Probe tag="b" />, root));
  fake.emit("page-changed", 2);
  act(() => render(null, root));
  fake.emit("page-changed", 3);
  expect(seen).toEqual(["b2"]);
});

test("usePoll runs every period, never on top of an unanswered poll, and stops at unmount", async () => {
  vi.useFakeTimers();
  let answer: () => void = () => {};
  let polls = 0;
  const poll = () => {
    polls++;
    return new Promise<void>((resolve) => (answer = resolve));
  };
  const Probe = () => {
    usePoll(poll, 100, { now: true });
    return null;
  };
  const root = document.createElement("div");
  act(() => render(<Probe />, root));
  expect(polls).toBe(1);
  await vi.advanceTimersByTimeAsync(300); // the first is still unanswered
  expect(polls).toBe(1);
  answer();
  await vi.advanceTimersByTimeAsync(100);
  expect(polls).toBe(2);
  answer();
  act(() => render(null, root));
  await vi.advanceTimersByTimeAsync(500);
  expect(polls).toBe(2);
});
