// One terminal's conversation with its PTY session: input, size, output and flow control.
import { host } from "../host";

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

const logFailure = (what: string) => (error: unknown) =>
  console.error(`${what} failed:`, error);

export function decodeBase64(data: string): Uint8Array {
  const text = atob(data);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/**
 * Spawns `cmd` for the emulator and connects the two; the result tears the session down.
 * Input typed before the session id is known waits for it, and so does output that arrives
 * first (a shell's first prompt must not be lost). The backend may run two requests of one
 * client at the same time, so writes and resizes go one at a time: what is typed while a
 * write is under way follows in the next one, and only the latest size is sent.
 */
export function startSession(term: Emulator, cmd: string): () => void {
  let id: number | null = null;
  let closed = false;
  let unlisten: (() => void) | null = null;
  // Output events received before the id was known; null once it is (or never will be).
  let held: { id: number; data: string }[] | null = [];

  let outbox = "";
  let writing = false;
  const pumpInput = () => {
    if (id === null || writing || closed || outbox === "") return;
    const data = outbox;
    outbox = "";
    writing = true;
    host()
      .invoke("pty_write", { id, data })
      .catch(logFailure("pty_write"))
      .finally(() => {
        writing = false;
        pumpInput();
      });
  };

  let size: { cols: number; rows: number } | null = null;
  let resizing = false;
  const pumpResize = () => {
    if (id === null || resizing || closed || size === null) return;
    const { cols, rows } = size;
    size = null;
    resizing = true;
    host()
      .invoke("pty_resize", { id, cols, rows })
      .catch(logFailure("pty_resize"))
      .finally(() => {
        resizing = false;
        pumpResize();
      });
  };

  let unacked = 0;
  let writes = 0;
  const ack = () => {
    if (id === null || closed || unacked === 0) return;
    const bytes = unacked;
    unacked = 0;
    host().invoke("pty_ack", { id, bytes }).catch(logFailure("pty_ack"));
  };
  const output = (data: string) => {
    const bytes = decodeBase64(data);
    writes++;
    term.write(bytes, () => {
      writes--;
      unacked += bytes.length;
      if (unacked >= ACK_BATCH || writes === 0) ack();
    });
  };

  const inputSub = term.onData((data) => {
    outbox += data;
    pumpInput();
  });
  const resizeSub = term.onResize((next) => {
    if (id === null) return;
    size = next;
    pumpResize();
  });

  void (async () => {
    const stop = await host().listen("pty-data", (payload) => {
      if (held) held.push(payload);
      else if (payload.id === id) output(payload.data);
    });
    if (closed) return stop();
    unlisten = stop;
    let answer: number;
    try {
      answer = await host().invoke("pty_spawn", {
        cmd,
        cols: term.cols,
        rows: term.rows,
      });
    } catch (error) {
      held = null;
      if (!closed)
        term.write(`\x1b[31m[spawn error] ${String(error)}\x1b[0m\r\n`);
      return;
    }
    if (closed) {
      host()
        .invoke("pty_kill", { id: answer })
        .catch(() => {});
      return;
    }
    id = answer;
    const early = held ?? [];
    held = null;
    for (const event of early) if (event.id === id) output(event.data);
    pumpInput();
  })();

  return () => {
    closed = true;
    held = null;
    inputSub.dispose();
    resizeSub.dispose();
    unlisten?.();
    if (id !== null)
      host()
        .invoke("pty_kill", { id })
        .catch(() => {});
  };
}
