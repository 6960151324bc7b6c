// The repeated shapes of a component that follows the backend: an event subscription and a
// poll, both for the component's life (or until their dependencies change).
import { useEffect, useRef } from "preact/hooks";
import type { EventName, Events } from "./contract";
import { host, type Host } from "./host";

/**
 * Subscribes `handler` to `event`; the result unsubscribes, also when the subscription
 * completes only after it was called.
 */
export function subscribe<E extends EventName>(
  h: Host,
  event: E,
  handler: (payload: Events[E]) => void,
): () => void {
  let stop: (() => void) | null = null;
  let gone = false;
  void h.listen(event, handler).then((unlisten) => {
    if (gone) unlisten();
    else stop = unlisten;
  });
  return () => {
    gone = true;
    stop?.();
  };
}

/** Follows `event` while mounted; the latest handler is the one called. */
export function useEvent<E extends EventName>(
  event: E,
  handler: (payload: Events[E]) => void,
  deps: unknown[] = [],
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(
    () => subscribe(host(), event, (payload) => latest.current(payload)),
    [event, ...deps],
  );
}

/**
 * Runs `poll` every `ms` while mounted (and at once when `now`); a poll whose answer has not
 * come yet gets no second one on top, so a slow backend is not piled on.
 */
export function usePoll(
  poll: () => Promise<unknown>,
  ms: number,
  { now = false, deps = [] }: { now?: boolean; deps?: unknown[] } = {},
): void {
  const latest = useRef(poll);
  latest.current = poll;
  useEffect(() => {
    let waiting = false;
    const done = () => {
      waiting = false;
    };
    const run = () => {
      if (waiting) return;
      waiting = true;
      latest.current().then(done, done);
    };
    if (now) run();
    const timer = setInterval(run, ms);
    return () => clearInterval(timer);
  }, [ms, now, ...deps]);
}
