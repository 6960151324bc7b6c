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
}

/** A text channel to the backend speaking the bridge protocol. */
export interface Channel {
  send(text: string): void;
  onMessage(handler: (text: string) => void): void;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export function protocolHost(channel: Channel): Host {
  let nextId = 1;
  const pending = new Map<number, Pending>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  channel.onMessage((text) => {
    const message = JSON.parse(text);
    if ("event" in message) {
      for (const handler of [...(listeners.get(message.event) ?? [])])
        handler(message.payload);
      return;
    }
    const waiting = pending.get(message.id);
    if (!waiting) return;
    pending.delete(message.id);
    if ("err" in message) waiting.reject(message.err);
    else waiting.resolve(message.ok);
  });
  const request = (body: Record<string, unknown>) =>
    new Promise<unknown>((resolve, reject) => {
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
  };
}

/** The bridge WebSocket; messages sent before it opens wait for it. */
export function webSocketChannel(url: string): Channel {
  const socket = new WebSocket(url);
  const queue: string[] = [];
  socket.addEventListener("open", () =>
    queue.splice(0).forEach((t) => socket.send(t)),
  );
  return {
    send: (text) =>
      socket.readyState === WebSocket.OPEN
        ? socket.send(text)
        : queue.push(text),
    onMessage: (handler) =>
      socket.addEventListener("message", (e) => handler(String(e.data))),
  };
}

interface WebView2 {
  postMessage(message: string): void;
  addEventListener(
    type: "message",
    handler: (e: { data: string }) => void,
  ): void;
}

function connect(): Host {
  const webview = (window as unknown as { chrome?: { webview?: WebView2 } })
    .chrome?.webview;
  if (webview)
    return protocolHost({
      send: (text) => webview.postMessage(text),
      onMessage: (handler) =>
        webview.addEventListener("message", (e) => handler(e.data)),
    });
  const token = new URLSearchParams(location.hash.slice(1)).get("token") ?? "";
  const scheme = location.protocol === "https:" ? "wss" : "ws";
  return protocolHost(
    webSocketChannel(
      `${scheme}://${location.host}/ipc?token=${encodeURIComponent(token)}`,
    ),
  );
}

let current: Host | null = null;

export function host(): Host {
  current ??= connect();
  return current;
}

/** Tests put a fake in place of the real connection. */
export function setHost(fake: Host): void {
  current = fake;
}

/** The text of a command's error value. */
export function errorText(error: unknown): string {
  return String(error);
}
