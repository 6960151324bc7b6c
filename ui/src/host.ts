// The only code that talks to the backend: command calls, event subscriptions and the open
// dialog, over the bridge WebSocket or WebView2's message channel, chosen at start.
import type {
  ArgsOf,
  CommandName,
  DialogOptions,
  EventName,
  Events,
  ResultOf,
} from "./contract";

export interface Host {
  invoke<C extends CommandName>(
    cmd: C,
    ...args: ArgsOf<C> extends Record<string, never> ? [] : [ArgsOf<C>]
  ): Promise<ResultOf<C>>;
  listen<E extends EventName>(
    event: E,
    handler: (payload: Events[E]) => void,
  ): Promise<() => void>;
  openDialog(options: DialogOptions): Promise<string | null>;
  /** Follows the state of the link to the backend; the result unsubscribes. */
  onLink(handler: (link: Link) => void): () => void;
}

/**
 * "connecting": the first connection is being made; "open": connected; "lost": the backend is
 * not reachable (retrying); "refused": it answers but refuses this page's token (retrying).
 */
export type Link = "connecting" | "open" | "lost" | "refused";

/**
 * A channel to the backend speaking the bridge protocol: text messages, and binary frames
 * where the channel carries them.
 */
export interface Channel {
  send(text: string): void;
  onMessage(handler: (message: string | ArrayBuffer) => void): void;
  onLink?(handler: (link: Link) => void): void;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

/** The largest frame the bridge carries; a larger one closes the connection. */
export const FRAME_LIMIT = 16 * 1024 * 1024;

/** The size in bytes of the frame that asks for this command (with the longest id). */
export function frameBytes<C extends CommandName>(cmd: C, args: ArgsOf<C>) {
  const frame = JSON.stringify({ id: Number.MAX_SAFE_INTEGER, cmd, args });
  return new TextEncoder().encode(frame).length;
}

export const NOT_CONNECTED = "与后端的连接已断开 · not connected";

/** The kind byte of a binary frame of terminal output. */
export const PTY_DATA_FRAME = 1;

/**
 * A binary frame of terminal output: the kind byte, the terminal's id as 4 bytes little-endian,
 * then the bytes as read (a view, not a copy). Null for any other frame.
 */
export function ptyDataFrame(
  frame: ArrayBuffer,
): { id: number; data: Uint8Array } | null {
  if (frame.byteLength < 5) return null;
  const view = new DataView(frame);
  if (view.getUint8(0) !== PTY_DATA_FRAME) return null;
  return { id: view.getUint32(1, true), data: new Uint8Array(frame, 5) };
}

/**
 * A text answered in a binary frame: the kind byte (2), the length of the id's JSON text as 4
 * bytes little-endian, that text, then the text's UTF-8 bytes. Null for any other frame. Uses
 * nothing outside itself: the bulk worker runs it from its source text.
 */
export function answerFrame(
  frame: ArrayBuffer,
): { id: unknown; ok: string } | null {
  if (frame.byteLength < 5) return null;
  const view = new DataView(frame);
  const idBytes = view.getUint32(1, true);
  if (view.getUint8(0) !== 2 || 5 + idBytes > frame.byteLength) return null;
  const decoder = new TextDecoder();
  return {
    id: JSON.parse(decoder.decode(new Uint8Array(frame, 5, idBytes))),
    ok: decoder.decode(new Uint8Array(frame, 5 + idBytes)),
  };
}

export function protocolHost(channel: Channel): Host {
  let nextId = 1;
  let link: Link = "connecting";
  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const linkListeners = new Set<(link: Link) => void>();
  const deliver = (event: string, payload: unknown) => {
    for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
  };
  channel.onMessage((text) => {
    const message =
      typeof text === "string" ? JSON.parse(text) : answerFrame(text);
    if (message === null) {
      const output = ptyDataFrame(text as ArrayBuffer);
      if (output) deliver("pty-data", output);
      return;
    }
    if ("event" in message) return deliver(message.event, message.payload);
    const waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if ("err" in message) waiting.reject(message.err);
    else waiting.resolve(message.ok);
  });
  channel.onLink?.((next) => {
    link = next;
    // Answers to requests sent over a dropped connection never come.
    if (next === "lost" || next === "refused") {
      const waiting = [...pending.values()];
      pending.clear();
      waiting.forEach((w) => w.reject(NOT_CONNECTED));
    }
    [...linkListeners].forEach((h) => h(next));
  });
  const request = (body: Record<string, unknown>) =>
    new Promise<unknown>((resolve, reject) => {
      // Only the first connection queues; after a loss, a late click must not act later.
      if (link === "lost" || link === "refused") return reject(NOT_CONNECTED);
      const id = nextId++;
      pending.set(id, { resolve, reject });
      channel.send(JSON.stringify({ id, ...body }));
    });
  return {
    invoke: ((cmd: string, args?: object) =>
      request({ cmd, args: args ?? {} })) as Host["invoke"],
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      const h = handler as (payload: unknown) => void;
      set.add(h);
      return () => set.delete(h);
    },
    async openDialog(options) {
      const answer = await request({ dialog: options });
      return typeof answer === "string" ? answer : null;
    },
    onLink(handler) {
      linkListeners.add(handler);
      return () => linkListeners.delete(handler);
    },
  };
}

/** Waits before each new attempt after a loss: quick at first, then at most every 5 s. */
export const RETRY_DELAYS_MS = [250, 500, 1000, 2000, 4000, 5000];

export interface SocketDeps {
  open(url: string): WebSocket;
  /** Whether the server still answers plain HTTP: tells a refused upgrade from a lost one. */
  reachable(): Promise<boolean>;
}

const browserDeps: SocketDeps = {
  open: (url) => new WebSocket(url),
  reachable: () =>
    fetch("./", { method: "HEAD", cache: "no-store" }).then(
      () => true,
      () => false,
    ),
};

/**
 * The bridge WebSocket, opened again with back-off whenever it closes. Messages sent before
 * the first connection opens wait for it. The address is asked for on each attempt, so a new
 * token in the page's address is used by the next one.
 */
export function webSocketChannel(
  url: () => string,
  deps: SocketDeps = browserDeps,
): Channel & { retryNow(): void } {
  const queue: string[] = [];
  const messageHandlers: ((message: string | ArrayBuffer) => void)[] = [];
  const linkHandlers: ((link: Link) => void)[] = [];
  let socket: WebSocket | null = null; // the latest attempt
  let live: WebSocket | null = null; // open, ready to send
  let failures = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  // Asked for while an attempt or its check was under way: the next attempt goes at once.
  let retryWanted = false;
  let link: Link = "connecting";
  const setLink = (next: Link) => {
    if (next === link) return;
    link = next;
    linkHandlers.forEach((h) => h(next));
  };
  const down = (next: Link) => {
    queue.length = 0; // the callers were told it failed
    setLink(next);
    const delay =
      RETRY_DELAYS_MS[Math.min(failures, RETRY_DELAYS_MS.length - 1)];
    failures++;
    timer = setTimeout(attempt, delay);
  };
  // A new address: tried now, with the back-off started over.
  const attemptAfresh = () => {
    retryWanted = false;
    failures = 0;
    attempt();
  };
  function attempt() {
    timer = null;
    let opened = false;
    const s = deps.open(url());
    socket = s;
    s.binaryType = "arraybuffer";
    s.addEventListener("open", () => {
      opened = true;
      live = s;
      failures = 0;
      retryWanted = false;
      setLink("open");
      queue.splice(0).forEach((t) => s.send(t));
    });
    s.addEventListener("message", (e) => {
      const data = e.data instanceof ArrayBuffer ? e.data : String(e.data);
      messageHandlers.forEach((h) => h(data));
    });
    s.addEventListener("close", () => {
      if (socket !== s) return;
      socket = live = null;
      if (opened) return down("lost");
      // A browser hides the status of a failed upgrade: a server that still answers HTTP
      // refused us (a 403 for the token), one that does not is gone.
      void deps.reachable().then((up) => {
        if (socket !== null || timer !== null) return;
        if (retryWanted) attemptAfresh();
        else down(up ? "refused" : "lost");
      });
    });
  }
  attempt();
  return {
    send: (text) => {
      if (live) live.send(text);
      else if (link === "connecting") queue.push(text);
    },
    onMessage: (handler) => void messageHandlers.push(handler),
    onLink: (handler) => void linkHandlers.push(handler),
    retryNow() {
      if (live) return;
      if (timer === null) {
        retryWanted = true; // after the attempt under way, whose address may be the old one
        return;
      }
      clearTimeout(timer);
      attemptAfresh();
    },
  };
}

interface WebView2 {
  postMessage(message: string): void;
  addEventListener(
    type: "message",
    handler: (e: { data: string }) => void,
  ): void;
}

const pageToken = () =>
  new URLSearchParams(location.hash.slice(1)).get("token") ?? "";

/**
 * The bridge serves the page with a token in its address, also inside WebView2; the web view's
 * own message channel is for a page loaded without one.
 */
export function usesWebViewChannel(hash: string, hasWebView: boolean): boolean {
  return hasWebView && !new URLSearchParams(hash.slice(1)).get("token");
}

function connect(): Host {
  const webview = (window as unknown as { chrome?: { webview?: WebView2 } })
    .chrome?.webview;
  if (webview && usesWebViewChannel(location.hash, true)) {
    return protocolHost({
      send: (text) => webview.postMessage(text),
      onMessage: (handler) =>
        webview.addEventListener("message", (e) => handler(e.data)),
    });
  }
  const scheme = location.protocol === "https:" ? "wss" : "ws";
  const url = () =>
    `${scheme}://${location.host}/ipc?token=${encodeURIComponent(pageToken())}`;
  // Terminal output comes as binary frames: no base64 and no JSON to parse.
  const channel = webSocketChannel(() => `${url()}&frames=binary`);
  // A new address with a fresh token (pasted after a restart) is tried at once.
  window.addEventListener("hashchange", () => channel.retryNow());
  const connected = protocolHost(channel);
  let link: Link = "connecting";
  connected.onLink((next) => (link = next));
  bulk = { url, link: () => link };
  return connected;
}

let current: Host | null = null;

export function host(): Host {
  current ??= connect();
  return current;
}

/** Tests put a fake in place of the real connection. */
export function setHost(fake: Host): void {
  current = fake;
  bulk = null;
}

export const LINE_BREAK = /\r\n?|\n/;
/** Lines handed to the page at a time: each part is taken in a short task of its own. */
export const LINES_PER_PART = 16384;

type BulkAsk = { seq: number; url: string; request: string; split: RegExp };
type BulkAnswer =
  | { seq: number; ok: string; bounds: Uint32Array }
  | { seq: number; ok: unknown }
  | { seq: number; err: unknown }
  | { seq: number; lost: true };

/**
 * Where each line of `text` starts and ends (two numbers a line), the breaks being what
 * `split` matches.
 */
export function lineBounds(text: string, split: RegExp): Uint32Array {
  const breaks = new RegExp(
    split.source,
    split.flags.includes("g") ? split.flags : split.flags + "g",
  );
  const bounds: number[] = [];
  let start = 0;
  for (let m; (m = breaks.exec(text)); start = breaks.lastIndex)
    bounds.push(start, m.index);
  bounds.push(start, text.length);
  return Uint32Array.from(bounds);
}

/** Lines first to end (not included) of a text whose line bounds are given. */
export function linesOf(
  text: string,
  bounds: Uint32Array,
  first: number,
  end: number,
): string[] {
  const lines = [];
  for (let i = first; i < Math.min(end, bounds.length / 2); i++)
    lines.push(text.slice(bounds[2 * i], bounds[2 * i + 1]));
  return lines;
}

/**
 * The body of the worker that asks for big answers: each request on a socket of its own, the
 * answer read and parsed there, and the lines of a text found. The page's thread then takes
 * the text as one string (a single copy, where arrays of line strings are copied a string at
 * a time) and its lines as slices of it. Runs from its source text, so it uses nothing outside
 * itself and `lineBounds`, which is sent with it.
 */
export function serveBulk(
  scope: {
    onmessage: ((e: MessageEvent<BulkAsk>) => void) | null;
    postMessage(answer: BulkAnswer, transfer?: Transferable[]): void;
  },
  open: (url: string) => WebSocket,
  bounds: (text: string, split: RegExp) => Uint32Array,
  fromFrame: (frame: ArrayBuffer) => { id: unknown; ok: string } | null,
): void {
  scope.onmessage = ({ data: { seq, url, request, split } }) => {
    // A text answer comes as it is, in a binary frame: nothing to unescape or parse.
    const socket = open(`${url}&frames=binary`);
    socket.binaryType = "arraybuffer";
    let done = false;
    const finish = (answer: BulkAnswer, transfer: Transferable[] = []) => {
      if (done) return;
      done = true;
      socket.close();
      scope.postMessage(answer, transfer);
    };
    socket.addEventListener("open", () => socket.send(request));
    socket.addEventListener("message", (e) => {
      const message =
        typeof e.data === "string" ? JSON.parse(e.data) : fromFrame(e.data);
      // Events (and terminal output) go to every client; this one waits for its answer alone.
      if (message === null || "event" in message) return;
      if ("err" in message) return finish({ seq, err: message.err });
      const ok = message.ok;
      if (typeof ok !== "string") return finish({ seq, ok });
      const lines = bounds(ok, split);
      finish({ seq, ok, bounds: lines }, [lines.buffer]);
    });
    socket.addEventListener("close", () => finish({ seq, lost: true }));
  };
}

/** Lets the page's thread draw and answer input before it goes on. */
const nextTask = () =>
  new Promise<void>((resume) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resume();
    };
    channel.port2.postMessage(null);
  });

/** The bridge's address and link, when the page talks to it over a WebSocket. */
let bulk: { url: () => string; link: () => Link } | null = null;
let bulkWorker: Worker | null = null;
let bulkSeq = 0;
const bulkWaiting = new Map<number, (answer: BulkAnswer) => void>();

function startBulkWorker(): Worker | null {
  if (bulkWorker || typeof Worker === "undefined") return bulkWorker;
  const source = `(${serveBulk.toString()})(self, (url) => new WebSocket(url), ${lineBounds.toString()}, ${answerFrame.toString()});`;
  try {
    const url = URL.createObjectURL(
      new Blob([source], { type: "text/javascript" }),
    );
    bulkWorker = new Worker(url);
    URL.revokeObjectURL(url);
  } catch {
    return null; // a page that may not start workers reads on its own thread
  }
  bulkWorker.onmessage = ({ data }: MessageEvent<BulkAnswer>) =>
    bulkWaiting.get(data.seq)?.(data);
  return bulkWorker;
}

/**
 * read_file, for a text as big as the bridge carries: megabytes of JSON would be received,
 * decoded and parsed on the page's thread and freeze it, so a worker does that over a
 * connection of its own. The text's lines, split where the editor splits them, go to onLines
 * in order, in parts, before the text itself is the result; once onLines answers false (the
 * text is no longer wanted) no more parts are made. Without a worker (a web view's own
 * channel, a test) it is an ordinary call.
 */
export async function readTextFile(
  path: string,
  onLines: (lines: string[]) => boolean,
): Promise<string> {
  const worker = bulk?.link() === "open" ? startBulkWorker() : null;
  if (!bulk || !worker) {
    const text = await host().invoke("read_file", { path });
    onLines(text.split(LINE_BREAK));
    return text;
  }
  const seq = ++bulkSeq;
  const request = JSON.stringify({ id: 1, cmd: "read_file", args: { path } });
  const answer = await new Promise<BulkAnswer>((resolve) => {
    bulkWaiting.set(seq, (answer) => {
      bulkWaiting.delete(seq);
      resolve(answer);
    });
    worker.postMessage({ seq, url: bulk!.url(), request, split: LINE_BREAK });
  });
  if ("lost" in answer) throw NOT_CONNECTED;
  if ("err" in answer) throw answer.err;
  if (!("bounds" in answer)) return answer.ok as string;
  const { ok: text, bounds } = answer;
  for (let i = 0; i < bounds.length / 2; i += LINES_PER_PART) {
    if (i > 0) await nextTask();
    if (!onLines(linesOf(text, bounds, i, i + LINES_PER_PART))) break;
  }
  return text;
}

/** The text of a command's error value. */
export function errorText(error: unknown): string {
  return String(error);
}
