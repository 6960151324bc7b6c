import { render } from "preact";
import { act } from "preact/test-utils";
import { vi } from "vitest";
import { resetStore } from "../store";
import { installFakeHost, type FakeHost } from "./fakeHost";

/**
 * A fresh store, fake host and root element for one test. The webview's own boxes answer
 * "no" unless the test says otherwise.
 */
export function freshDom(): { root: HTMLElement; fake: FakeHost } {
  resetStore();
  const fake = installFakeHost();
  document.body.innerHTML = "";
  const root = document.createElement("div");
  document.body.append(root);
  window.alert = () => {};
  window.prompt = () => null;
  window.confirm = () => false;
  return { root, fake };
}

export function tearDownDom(root: HTMLElement) {
  // Inside act: the effects' clean-ups run now, not in the next test.
  act(() => render(null, root));
  vi.restoreAllMocks();
  vi.useRealTimers();
}
