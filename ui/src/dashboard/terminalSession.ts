// One terminal's conversation with its PTY session: input, size, output and flow control.
import { callOn, logFailure, sendOn } from "../call";
import { host } from "../host";
import { subscribe } from "../hooks";
import { instanceWatch } from "../instance";

/** What the session needs of a terminal emulator. */
export interface Emulator {
  readonly cols: number;
  readonly rows: number;
  write(data: Uint8Array | string, done?: () => void): void;
  onData(handler: (data: string) => void): { dispose(): void };
  onResize(handler: (size: { cols: number; rows: number }) => void): {
    dispose(): void;
  };
}

/** Processed output is acknowledged in batches of this size, or sooner once the emulator is idle. */
export const ACK_BATCH = 64 * 1024;
/**
 * Input goes in pieces of at most this many UTF-16 units (at most 48 KiB of UTF-8), so a paste
 * bigger than the backend's input queue is never refused whole.
 */
export const WRITE_PIECE = 16 * 1024;
/** A piece refused because the program has not read what came before is sent again after this. */
export const QUEUE_FULL_RETRY_MS = 50;

// Native where the engine has it: a flood of output is thousands of events.
const fromBase64 = (
  Uint8Array as unknown as { fromBase64?: (data: string) => Uint8Array }
).fromBase64?.bind(Uint8Array);

export function decodeBase64(data: string): Uint8Array {
  if (fromBase64) return fromBase64(data);
  const text = atob(data);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** Written when the program of a session ends; Enter then starts a new one. */
export const ENDED_LINE =
  "\r\n\x1b[2m[程序已退出 · the program ended] 按 Enter 开始新会话 · press Enter for a new session\x1b[0m\r\n";
/** Written when the backend came back as a new run: its sessions are not this terminal's. */
export const RESTARTED_LINE =
  "\r\n\x1b[2m[后端已重启 · the backend restarted] 新会话 · a new session\x1b[0m\r\n";

interface Session {
  id: number;
  /** The backend run that spawned it: only that run knows this id as ours. */
  run: string;
  unacked: number;
  writes: number;
}

/**
 * Spawns `cmd` for the emulator and connects the two; the result tears the session down (it
 * also goes with the page). Input typed before the session id is known waits for it, and so
 * does output that arrives first (a shell's first prompt must not be lost). The backend may
 * run two requests of one client at the same time, so writes and resizes go one at a time:
 * what is typed while a write is under way follows in the next one (a big paste goes in pieces,
 * each sent again while the program has not read enough to take it), and only the latest size
 * is sent. Nothing is sent for a session while the backend's run is unknown (a dropped link),
 * and a new run means a new session: its ids belong to other terminals.
 */
/** Half a surrogate pair alone is no text the backend can take: it goes as U+FFFD. */
export const wellFormed = (text: string) =>
  text.replace(
    /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g,
    "\ufffd",
  );

/** What a terminal tab follows of its session, and the arguments of its program. */
export interface SessionOptions {
  /** Sent only when given: without them pty_spawn runs the program as before. */
  args?: string[];
  onState?: (state: "running" | "ended" | "failed") => void;
}

export function startSession(
  term: Emulator,
  cmd: string,
  { args, onState }: SessionOptions = {},
): () => void {
  // The host of the page when the session started: its ids mean nothing to another.
  const h = host();
  const call = callOn(h);
  const send = sendOn(h);
  const watch = instanceWatch();
  let closed = false;
  // "waiting": for the backend's run before spawning; "ended": the program ended, Enter
  // starts another; "failed": the spawn was refused.
  let state: "waiting" | "starting" | "running" | "ended" | "failed" =
    "starting";
  let session: Session | null = null;
  // Output events not yet known to be ours: before the spawn answered, or while the run of
  // the backend on a new connection is not known yet.
  let held: { id: number; data: string | Uint8Array }[] = [];
  const live = (s: Session | null): s is Session =>
    !closed && s !== null && s === session && watch.current() === s.run;

  let outbox = "";
  let writing = false;
  const pumpInput = () => {
    const s = session;
    if (!live(s) || writing || outbox === "") return;
    let end = Math.min(outbox.length, WRITE_PIECE);
    const last = outbox.charCodeAt(end - 1);
    if (end < outbox.length && last >= 0xd800 && last <= 0xdbff) end--; // keep a pair whole
    const data = wellFormed(outbox.slice(0, end));
    outbox = outbox.slice(end);
    writing = true;
    let wait = 0;
    // Not through call: a full input queue is an answer to wait for, not a failure to log.
    h.invoke("pty_write", { id: s.id, data })
      .catch((error: unknown) => {
        // The program has not read the earlier input yet: nothing of this piece was taken, so
        // it goes again, ahead of what was typed since.
        if (String(error).includes("input queue full") && live(s)) {
          outbox = data + outbox;
          wait = QUEUE_FULL_RETRY_MS;
        } else logFailure("pty_write")(error);
      })
      .finally(() => (wait ? setTimeout(next, wait) : next()));
  };
  const next = () => {
    writing = false;
    pumpInput();
  };

  let size: { cols: number; rows: number } | null = null;
  let resizing = false;
  const pumpResize = () => {
    const s = session;
    if (!live(s) || resizing || size === null) return;
    const { cols, rows } = size;
    size = null;
    resizing = true;
    void send("pty_resize", { id: s.id, cols, rows }).then(() => {
      resizing = false;
      pumpResize();
    });
  };

  const ack = (s: Session | null) => {
    if (!live(s) || s.unacked === 0) return;
    const bytes = s.unacked;
    s.unacked = 0;
    void send("pty_ack", { id: s.id, bytes });
  };
  // Base64 in a JSON event, the bytes themselves from a binary frame.
  const output = (s: Session, data: string | Uint8Array) => {
    const bytes = typeof data === "string" ? decodeBase64(data) : data;
    s.writes++;
    term.write(bytes, () => {
      s.writes--;
      s.unacked += bytes.length;
      if (s.unacked >= ACK_BATCH || s.writes === 0) ack(s);
    });
  };
  const flushHeld = () => {
    const s = session;
    if (s === null || watch.current() === null) return;
    const early = held;
    held = [];
    if (live(s)) for (const e of early) if (e.id === s.id) output(s, e.data);
  };

  const spawn = async () => {
    session = null;
    held = [];
    outbox = "";
    size = null;
    const run = watch.current();
    if (run === null) {
      state = "waiting";
      return;
    }
    state = "starting";
    let id: number;
    try {
      id = await call("pty_spawn", {
        cmd,
        cols: term.cols,
        rows: term.rows,
        ...(args && args.length > 0 ? { args } : {}),
      });
    } catch (error) {
      if (closed) return;
      // Refused for a dropped link: spawned again once a backend answers.
      if (watch.current() !== run) return void spawn();
      state = "failed";
      onState?.("failed");
      held = [];
      term.write(`\x1b[31m[spawn error] ${String(error)}\x1b[0m\r\n`);
      return;
    }
    if (closed) {
      if (watch.current() === run) void send("pty_kill", { id });
      return;
    }
    // An answer comes only over the connection that asked, so `run` spawned it.
    session = { id, run, unacked: 0, writes: 0 };
    state = "running";
    onState?.("running");
    flushHeld();
    pumpInput();
  };

  const inputSub = term.onData((data) => {
    if (state === "ended") {
      if (data.includes("\r")) void spawn();
      return;
    }
    if (state === "failed") return;
    outbox += data;
    pumpInput();
  });
  const resizeSub = term.onResize((next) => {
    if (session === null) return;
    size = next;
    pumpResize();
  });
  const unwatch = watch.subscribe((run) => {
    if (closed || run === null) return;
    if (state === "waiting") return void spawn();
    if (session !== null && session.run !== run) {
      term.write(RESTARTED_LINE);
      return void spawn();
    }
    flushHeld();
    pumpInput();
    pumpResize();
    ack(session);
  });

  const unlisten = [
    subscribe(h, "pty-data", (payload) => {
      if (closed) return;
      if (state === "starting" || watch.current() === null) held.push(payload);
      else if (live(session) && payload.id === session.id)
        output(session, payload.data);
    }),
    subscribe(h, "pty-exit", (id) => {
      if (!live(session) || id !== session.id) return;
      // The backend keeps an ended session (and its process's exit status) until it is killed.
      void send("pty_kill", { id });
      session = null;
      state = "ended";
      onState?.("ended");
      term.write(ENDED_LINE);
    }),
  ];

  const teardown = () => {
    if (closed) return;
    const s = session;
    if (live(s)) void send("pty_kill", { id: s.id });
    closed = true;
    held = [];
    inputSub.dispose();
    resizeSub.dispose();
    unwatch();
    unlisten.forEach((stop) => stop());
    window.removeEventListener("pagehide", teardown);
  };
  // A reload or a closed window unmounts nothing: its sessions would outlive it.
  window.addEventListener("pagehide", teardown);
  void spawn();
  return teardown;
}
