import { expect, test } from "vitest";
import { LINK_PATTERN, terminalAction } from "./TerminalView";

const key = (init: KeyboardEventInit) => new KeyboardEvent("keydown", init);

// The tab keys stay off the keyboard hook's chords (Ctrl+Tab, Ctrl+Shift+Tab) and off what
// programs take (Ctrl+W is a shell's word erase, Ctrl+R its history search).
test.each([
  [{ code: "KeyT", key: "T", ctrlKey: true, shiftKey: true }, "new-tab"],
  [{ code: "KeyW", key: "W", ctrlKey: true, shiftKey: true }, "close-tab"],
  [{ key: "PageDown", ctrlKey: true }, "next-tab"],
  [{ key: "PageUp", ctrlKey: true }, "previous-tab"],
  [{ key: "F2", ctrlKey: true, shiftKey: true }, "rename-tab"],
  [{ code: "KeyP", key: "P", ctrlKey: true, shiftKey: true }, "profiles"],
  [{ code: "Space", key: " ", ctrlKey: true, shiftKey: true }, null],
  [{ code: "KeyF", key: "F", ctrlKey: true, shiftKey: true }, "search"],
  [{ key: "=", ctrlKey: true }, "zoom-in"],
  [{ key: "+", ctrlKey: true, shiftKey: true }, "zoom-in"],
  [{ key: "-", ctrlKey: true }, "zoom-out"],
  [{ key: "0", ctrlKey: true }, "zoom-reset"],
  [{ key: "Tab", ctrlKey: true }, null],
  [{ key: "Tab", ctrlKey: true, shiftKey: true }, null],
  [{ code: "KeyW", key: "w", ctrlKey: true }, null],
  [{ code: "KeyR", key: "r", ctrlKey: true }, null],
  [{ code: "KeyT", key: "t", ctrlKey: true }, null],
  [{ key: "PageDown", ctrlKey: true, shiftKey: true }, null],
  [{ key: "F2" }, null],
])("%o is %s", (init, action) => {
  expect(terminalAction(key(init))).toBe(action);
});

test.each([
  ["see https://example.org/a?b=1#c ok", "https://example.org/a?b=1#c"],
  ["(http://localhost:8080/x).", "http://localhost:8080/x"],
  ["mail mailto:someone@example.org, please", "mailto:someone@example.org"],
  ["file:///etc/passwd", null],
  ["javascript:alert(1)", null],
  ["ftp://example.org/", null],
])("in %j the link is %s", (line, link) => {
  expect(LINK_PATTERN.exec(line)?.[0] ?? null).toBe(link);
});
