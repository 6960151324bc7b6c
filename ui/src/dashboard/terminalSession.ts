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
export function startSession(
  term: Emulator,
  cmd: string,
  options: SessionOptions = {},
): () => void {
  const connection = new Connection(term, cmd, options);
  connection.listen();
  void connection.spawn();
  return connection.teardown;
}

type Held = { id: number; data: string | Uint8Array };

// One terminal's session over its life: each step a method, the state they share fields.
class Connection {
  // The host of the page when the session started: its ids mean nothing to another.
  private readonly h = host();
  private readonly call = callOn(this.h);
  private readonly send = sendOn(this.h);
  private readonly watch = instanceWatch();
  private closed = false;
  // "waiting": for the backend's run before spawning; "ended": the program ended, Enter
  // starts another; "failed": the spawn was refused.
  private state: "waiting" | "starting" | "running" | "ended" | "failed" =
    "starting";
  private session: Session | null = null;
  // Output events not yet known to be ours: before the spawn answered, or while the run of
  // the backend on a new connection is not known yet.
  private held: Held[] = [];
  private outbox = "";
  private writing = false;
  private size: { cols: number; rows: number } | null = null;
  private resizing = false;
  private stops: (() => void)[] = [];

  constructor(
    private readonly term: Emulator,
    private readonly cmd: string,
    private readonly options: SessionOptions,
  ) {}

  private live(s: Session | null): s is Session {
    return (
      !this.closed &&
      s !== null &&
      s === this.session &&
      this.watch.current() === s.run
    );
  }

  private pumpInput = () => {
    const s = this.session;
    if (!this.live(s) || this.writing || this.outbox === "") return;
    let end = Math.min(this.outbox.length, WRITE_PIECE);
    const last = this.outbox.charCodeAt(end - 1);
    if (end < this.outbox.length && last >= 0xd800 && last <= 0xdbff) end--; // keep a pair whole
    const data = wellFormed(this.outbox.slice(0, end));
    this.outbox = this.outbox.slice(end);
    this.writing = true;
    let wait = 0;
    const next = () => {
      this.writing = false;
      this.pumpInput();
    };
    // Not through call: a full input queue is an answer to wait for, not a failure to log.
    this.h
      .invoke("pty_write", { id: s.id, data })
      .catch((error: unknown) => {
        // The program has not read the earlier input yet: nothing of this piece was taken, so
        // it goes again, ahead of what was typed since.
        if (String(error).includes("input queue full") && this.live(s)) {
          this.outbox = data + this.outbox;
          wait = QUEUE_FULL_RETRY_MS;
        } else logFailure("pty_write")(error);
      })
      .finally(() => (wait ? setTimeout(next, wait) : next()));
  };

  private pumpResize = () => {
    const s = this.session;
    if (!this.live(s) || this.resizing || this.size === null) return;
    const { cols, rows } = this.size;
    this.size = null;
    this.resizing = true;
    void this.send("pty_resize", { id: s.id, cols, rows }).then(() => {
      this.resizing = false;
      this.pumpResize();
    });
  };

  private ack(s: Session | null) {
    if (!this.live(s) || s.unacked === 0) return;
    const bytes = s.unacked;
    s.unacked = 0;
    void this.send("pty_ack", { id: s.id, bytes });
  }

  // Base64 in a JSON event, the bytes themselves from a binary frame.
  private output(s: Session, data: string | Uint8Array) {
    const bytes = typeof data === "string" ? decodeBase64(data) : data;
    s.writes++;
    this.term.write(bytes, () => {
      s.writes--;
      s.unacked += bytes.length;
      if (s.unacked >= ACK_BATCH || s.writes === 0) this.ack(s);
    });
  }

  private flushHeld() {
    const s = this.session;
    if (s === null || this.watch.current() === null) return;
    const early = this.held;
    this.held = [];
    if (this.live(s))
      for (const e of early) if (e.id === s.id) this.output(s, e.data);
  }

  async spawn(): Promise<void> {
    this.session = null;
    this.held = [];
    this.outbox = "";
    this.size = null;
    const run = this.watch.current();
    if (run === null) {
      this.state = "waiting";
      return;
    }
    this.state = "starting";
    let id: number;
    try {
      id = await this.call("pty_spawn", {
        cmd: this.cmd,
        cols: this.term.cols,
        rows: this.term.rows,
        ...(this.options.args && this.options.args.length > 0
          ? { args: this.options.args }
          : {}),
      });
    } catch (error) {
      return this.refused(error, run);
    }
    this.spawned(id, run);
  }

  private refused(error: unknown, run: string) {
    if (this.closed) return;
    // Refused for a dropped link: spawned again once a backend answers.
    if (this.watch.current() !== run) return void this.spawn();
    this.state = "failed";
    this.options.onState?.("failed");
    this.held = [];
    this.term.write(`\x1b[31m[spawn error] ${String(error)}\x1b[0m\r\n`);
  }

  private spawned(id: number, run: string) {
    if (this.closed) {
      if (this.watch.current() === run) void this.send("pty_kill", { id });
      return;
    }
    // An answer comes only over the connection that asked, so `run` spawned it.
    this.session = { id, run, unacked: 0, writes: 0 };
    this.state = "running";
    this.options.onState?.("running");
    this.flushHeld();
    this.pumpInput();
  }

  private typed(data: string) {
    if (this.state === "ended") {
      if (data.includes("\r")) void this.spawn();
      return;
    }
    if (this.state === "failed") return;
    this.outbox += data;
    this.pumpInput();
  }

  private resized(next: { cols: number; rows: number }) {
    if (this.session === null) return;
    this.size = next;
    this.pumpResize();
  }

  private runChanged(run: string | null) {
    if (this.closed || run === null) return;
    if (this.state === "waiting") return void this.spawn();
    if (this.session !== null && this.session.run !== run) {
      this.term.write(RESTARTED_LINE);
      return void this.spawn();
    }
    this.flushHeld();
    this.pumpInput();
    this.pumpResize();
    this.ack(this.session);
  }

  private received(payload: Held) {
    if (this.closed) return;
    if (this.state === "starting" || this.watch.current() === null)
      this.held.push(payload);
    else if (this.live(this.session) && payload.id === this.session.id)
      this.output(this.session, payload.data);
  }

  private exited(id: number) {
    if (!this.live(this.session) || id !== this.session.id) return;
    // The backend keeps an ended session (and its process's exit status) until it is killed.
    void this.send("pty_kill", { id });
    this.session = null;
    this.state = "ended";
    this.options.onState?.("ended");
    this.term.write(ENDED_LINE);
  }

  listen() {
    const input = this.term.onData((data) => this.typed(data));
    const resize = this.term.onResize((next) => this.resized(next));
    this.stops = [
      () => input.dispose(),
      () => resize.dispose(),
      this.watch.subscribe((run) => this.runChanged(run)),
      subscribe(this.h, "pty-data", (payload) => this.received(payload)),
      subscribe(this.h, "pty-exit", (id) => this.exited(id)),
    ];
    // A reload or a closed window unmounts nothing: its sessions would outlive it.
    window.addEventListener("pagehide", this.teardown);
  }

  readonly teardown = () => {
    if (this.closed) return;
    const s = this.session;
    if (this.live(s)) void this.send("pty_kill", { id: s.id });
    this.closed = true;
    this.held = [];
    this.stops.forEach((stop) => stop());
    window.removeEventListener("pagehide", this.teardown);
  };
}
