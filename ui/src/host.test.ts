import { afterEach, beforeEach, expect, test, vi } from "vitest";
import {
  answerFrame,
  NOT_CONNECTED,
  protocolHost,
  ptyDataFrame,
  RETRY_DELAYS_MS,
  LINE_BREAK,
  lineBounds,
  linesOf,
  serveBulk,
  webSocketChannel,
  usesWebViewChannel,
  type Link,
} from "./host";

/** A socket the test opens, answers and closes by hand. */
class FakeSocket extends EventTarget {
  sent: string[] = [];
  constructor(readonly url: string) {
    super();
  }
  send(text: string) {
    this.sent.push(text);
  }
  open() {
    this.dispatchEvent(new Event("open"));
  }
  binaryType = "blob";
  answer(message: object | ArrayBuffer) {
    const e = new Event("message") as Event & { data: string | ArrayBuffer };
    e.data = message instanceof ArrayBuffer ? message : JSON.stringify(message);
    this.dispatchEvent(e);
  }
  closed = false;
  close() {
    if (this.closed) return;
    this.closed = true;
    this.dispatchEvent(new Event("close"));
  }
}

let sockets: FakeSocket[];
let serverUp: boolean;
let token: string;
const last = () => sockets[sockets.length - 1];

function connect() {
  const channel = webSocketChannel(() => `ws://h/ipc?token=${token}`, {
    open: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s as unknown as WebSocket;
    },
    reachable: async () => serverUp,
  });
  const links: Link[] = [];
  channel.onLink?.((l) => links.push(l));
  return { channel, host: protocolHost(channel), links };
}

beforeEach(() => {
  vi.useFakeTimers();
  sockets = [];
  serverUp = false;
  token = "a";
});
afterEach(() => vi.useRealTimers());

const bytes = (...b: number[]) => Uint8Array.from(b).buffer;

// The layout the backend writes: tests/unit/contract_test.cpp builds the same bytes.
test.each([
  [bytes(1, 7, 0, 0, 0), { id: 7, data: [] }],
  [
    bytes(1, 1, 2, 3, 4, 0x68, 0x69, 0, 0xff),
    { id: 0x04030201, data: [0x68, 0x69, 0, 0xff] },
  ],
  [
    bytes(1, 0xff, 0xff, 0xff, 0xff, 13, 10),
    { id: 0xffffffff, data: [13, 10] },
  ],
  [bytes(2, 7, 0, 0, 0, 0x68), null], // another kind
  [bytes(1, 7, 0, 0), null], // cut short
])("a binary frame of terminal output %#", (frame, expected) => {
  const output = ptyDataFrame(frame);
  expect(output && { id: output.id, data: [...output.data] }).toEqual(expected);
});

// tests/unit/contract_test.cpp builds the same bytes.
test.each([
  [bytes(2, 1, 0, 0, 0, 0x37), { id: 7, ok: "" }],
  [
    bytes(2, 3, 0, 0, 0, 0x22, 0x78, 0x22, 0x68, 0xc3, 0xa9, 0),
    { id: "x", ok: "hé\0" },
  ],
  [bytes(1, 1, 0, 0, 0, 0x37), null], // terminal output
  [bytes(2, 9, 0, 0, 0, 0x37), null], // an id longer than the frame
])("a text answered in a binary frame %#", (frame, expected) => {
  expect(answerFrame(frame)).toEqual(expected);
});

test("a text answer in a binary frame settles its call; other answers stay JSON", async () => {
  const { host } = connect();
  last().open();
  const text = host.invoke("read_file", { path: "a" });
  const count = host.invoke("get_current_page");
  last().answer(bytes(2, 1, 0, 0, 0, 0x31, 0x68, 0x69));
  last().answer({ id: 2, ok: 3 });
  expect(await text).toBe("hi");
  expect(await count).toBe(3);
});

test("terminal output in binary frames reaches the pty-data listeners as bytes, events in text as before", async () => {
  const { host } = connect();
  last().open();
  expect(last().binaryType).toBe("arraybuffer");
  const heard: unknown[] = [];
  await host.listen("pty-data", (p) => heard.push(p));
  last().answer(bytes(1, 3, 0, 0, 0, 0x78));
  last().answer(bytes(9, 3, 0, 0, 0, 0x78)); // a kind this page does not know
  last().answer({ event: "pty-data", payload: { id: 3, data: "eA==" } });
  expect(heard).toEqual([
    { id: 3, data: new Uint8Array([0x78]) },
    { id: 3, data: "eA==" },
  ]);
});

test("calls made before the first connection wait for it", async () => {
  const { host } = connect();
  const answer = host.invoke("get_current_page");
  expect(last().sent).toEqual([]);
  last().open();
  expect(JSON.parse(last().sent[0])).toEqual({
    id: 1,
    cmd: "get_current_page",
    args: {},
  });
  last().answer({ id: 1, ok: 3 });
  await expect(answer).resolves.toBe(3);
});

test("a dropped connection fails what is in flight and what comes after, then reconnects", async () => {
  const { host, links } = connect();
  last().open();
  const inFlight = host.invoke("workspace_list");
  last().close();
  expect(links).toEqual(["open", "lost"]);
  await expect(inFlight).rejects.toBe(NOT_CONNECTED);
  await expect(host.invoke("workspace_list")).rejects.toBe(NOT_CONNECTED);
  expect(sockets.length).toBe(1);

  vi.advanceTimersByTime(RETRY_DELAYS_MS[0]);
  expect(sockets.length).toBe(2);
  last().open();
  expect(links).toEqual(["open", "lost", "open"]);
  const again = host.invoke("workspace_current");
  expect(last().sent.length).toBe(1); // the failed calls are not replayed
  last().answer({ id: JSON.parse(last().sent[0]).id, ok: 0 });
  await expect(again).resolves.toBe(0);
});

test("a refused upgrade is told from a backend that is gone, and retries back off", async () => {
  const { links, channel } = connect();
  serverUp = true; // answers HTTP, refuses the socket: the token is wrong
  last().close();
  await vi.advanceTimersByTimeAsync(0);
  expect(links).toEqual(["refused"]);

  const gaps: number[] = [];
  for (let i = 0; i < RETRY_DELAYS_MS.length + 1; i++) {
    const before = sockets.length;
    let waited = 0;
    while (sockets.length === before) {
      await vi.advanceTimersByTimeAsync(50);
      waited += 50;
    }
    gaps.push(waited);
    serverUp = i < 2;
    last().close();
    await vi.advanceTimersByTimeAsync(0);
  }
  expect(gaps).toEqual([...RETRY_DELAYS_MS, RETRY_DELAYS_MS.at(-1)]);
  expect(links).toEqual(["refused", "lost"]);

  // A new token in the address is used by the next attempt, which can be made at once.
  token = "b";
  channel.retryNow();
  expect(last().url).toBe("ws://h/ipc?token=b");
  last().open();
  expect(links).toEqual(["refused", "lost", "open"]);
});

test("a new address given while a failed attempt is under way is tried as soon as it fails", async () => {
  const { links, channel } = connect();
  serverUp = true;
  last().close();
  await vi.advanceTimersByTimeAsync(0);
  for (let i = 0; i < 4; i++) {
    await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS[i]);
    last().close();
    await vi.advanceTimersByTimeAsync(0);
  }
  await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS[4]);
  const underWay = sockets.length;
  token = "b";
  channel.retryNow(); // the attempt with the old token has not failed yet
  expect(sockets.length).toBe(underWay);
  last().close();
  await vi.advanceTimersByTimeAsync(0); // its check, then at once the next attempt
  expect(sockets.length).toBe(underWay + 1);
  expect(last().url).toBe("ws://h/ipc?token=b");
  last().open();
  expect(links).toEqual(["refused", "open"]);
});

test("nothing sent while refused is sent once the link comes back", async () => {
  const { host } = connect();
  const early = expect(host.invoke("ide_list")).rejects.toBe(NOT_CONNECTED);
  serverUp = true;
  last().close();
  await vi.advanceTimersByTimeAsync(0);
  await early;
  await vi.advanceTimersByTimeAsync(RETRY_DELAYS_MS[0]);
  last().open();
  expect(last().sent).toEqual([]);
});

test.each([
  ["#token=abc", true, false],
  ["#token=abc", false, false],
  ["", true, true],
  ["#token=", true, true],
  ["", false, false],
])(
  "page %j in a web view %s: its message channel %s",
  (hash, webview, expected) => {
    expect(usesWebViewChannel(hash, webview)).toBe(expected);
  },
);

test.each([
  [
    "a text, with where its lines are",
    [{ id: 1, ok: "a\r\nb\rc\n\nd" }],
    [
      {
        seq: 7,
        ok: "a\r\nb\rc\n\nd",
        bounds: Uint32Array.of(0, 1, 3, 4, 5, 6, 7, 7, 8, 9),
      },
    ],
  ],
  [
    "a value that is not a text",
    [{ id: 1, ok: ["x"] }],
    [{ seq: 7, ok: ["x"] }],
  ],
  [
    "an error, after another client's event",
    [
      { event: "pty-data", payload: { id: 3, data: "eA==" } },
      { id: 1, err: "too large" },
    ],
    [{ seq: 7, err: "too large" }],
  ],
  [
    "a text in a binary frame, after terminal output",
    [
      bytes(1, 3, 0, 0, 0, 0x78),
      bytes(2, 1, 0, 0, 0, 0x31, 0x61, 0x0a, 0xc3, 0xa9),
    ],
    [{ seq: 7, ok: "a\né", bounds: Uint32Array.of(0, 1, 2, 3) }],
  ],
  ["nothing before the socket closes", [], [{ seq: 7, lost: true }]],
])("a bulk request answered with %s", (_, messages, expected) => {
  const scope = {
    onmessage: null as ((e: MessageEvent) => void) | null,
    answers: [] as unknown[],
    postMessage(answer: unknown) {
      this.answers.push(answer);
    },
  };
  const opened: FakeSocket[] = [];
  serveBulk(
    scope,
    (url) => {
      const s = new FakeSocket(url);
      opened.push(s);
      return s as unknown as WebSocket;
    },
    lineBounds,
    answerFrame,
  );
  const request = JSON.stringify({ id: 1, cmd: "read_file", args: {} });
  scope.onmessage!({
    data: {
      seq: 7,
      url: "ws://h/ipc?token=a",
      request,
      split: LINE_BREAK,
    },
  } as MessageEvent);
  const [socket] = opened;
  expect(socket.url).toBe("ws://h/ipc?token=a&frames=binary");
  expect(socket.binaryType).toBe("arraybuffer");
  expect(socket.sent).toEqual([]);
  socket.open();
  expect(socket.sent).toEqual([request]);
  messages.forEach((m) => socket.answer(m));
  if (messages.length === 0) socket.close();
  // The socket is closed once the answer is given, and nothing follows it.
  expect(scope.answers).toEqual(expected);
  expect(socket.closed).toBe(true);
});

test.each([
  ["a\r\nb\rc\n\nd", ["a", "b", "c", "", "d"]],
  ["", [""]],
  ["one", ["one"]],
  ["ends\n", ["ends", ""]],
  ["\r\n\r\n", ["", "", ""]],
  ["lone\r", ["lone", ""]],
])("the lines of %j, in parts, are the editor's split of it", (text, lines) => {
  const bounds = lineBounds(text, LINE_BREAK);
  expect(text.split(LINE_BREAK)).toEqual(lines);
  const parts = [];
  for (let i = 0; i < lines.length; i += 2)
    parts.push(...linesOf(text, bounds, i, i + 2));
  expect(parts).toEqual(lines);
});
