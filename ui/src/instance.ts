// Which run of the backend this page is talking to. The backend answers `backend_instance`
// with an id of its own run; a new id after a reconnection means a restarted backend, whose
// session ids name other programs.
import { sendOn } from "./call";
import { host, type Host } from "./host";

export interface InstanceWatch {
  /** The id of the backend on the current connection; null while it is not known. */
  current(): string | null;
  /** Called on every change, with null when the link goes down. */
  subscribe(handler: (id: string | null) => void): () => void;
}

function watchInstance(h: Host): InstanceWatch {
  let current: string | null = null;
  const handlers = new Set<(id: string | null) => void>();
  const set = (next: string | null) => {
    if (next === current) return;
    current = next;
    [...handlers].forEach((handler) => handler(next));
  };
  // A failure means the link went down: asked again when it is back.
  const ask = () =>
    sendOn(h)("backend_instance").then((answer) => answer && set(answer.id));
  h.onLink((link) => {
    if (link === "open") void ask();
    else set(null);
  });
  void ask();
  return {
    current: () => current,
    subscribe(handler) {
      handlers.add(handler);
      return () => handlers.delete(handler);
    },
  };
}

let watched: { host: Host; watch: InstanceWatch } | null = null;

/** The watch of the current host, made on first use. */
export function instanceWatch(): InstanceWatch {
  const h = host();
  if (watched?.host !== h) watched = { host: h, watch: watchInstance(h) };
  return watched.watch;
}
