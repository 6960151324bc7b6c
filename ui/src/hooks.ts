// The repeated shapes of a component that follows the backend: an event subscription and a
// poll, both for the component's life (or until their dependencies change), and the state their
// answers go to.
import { createContext } from "preact";
import {
  useCallback,
  useContext,
  useEffect,
  useRef,
  useState,
} from "preact/hooks";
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

/** Whether the page a component is on is shown; a component on no page always is. */
export const PageShown = createContext(true);

/** Two answers of the backend that hold the same data. */
export const sameData = (a: unknown, b: unknown): boolean =>
  a === b || JSON.stringify(a) === JSON.stringify(b);

/**
 * State that follows the backend's answers: an answer with the same data as the one held keeps
 * it, so an unchanged poll renders nothing and touches no part of the page.
 */
export function useAnswer<T>(initial: T): [T, (next: T) => void] {
  const [value, setValue] = useState(initial);
  const set = useCallback(
    (next: T) => setValue((held) => (sameData(held, next) ? held : next)),
    [],
  );
  return [value, set];
}

/**
 * Runs `poll` every `ms` while mounted (and at once when `now`); a poll whose answer has not
 * come yet gets no second one on top, so a slow backend is not piled on. On a page that is not
 * shown it waits, and runs at once when the page is shown again: meanwhile its answers would
 * be drawn nowhere.
 */
export function usePoll(
  poll: () => Promise<unknown>,
  ms: number,
  { now = false, deps = [] }: { now?: boolean; deps?: unknown[] } = {},
): void {
  const latest = useRef(poll);
  latest.current = poll;
  const shown = useContext(PageShown);
  const paused = useRef(false);
  useEffect(() => {
    if (!shown) {
      paused.current = true;
      return;
    }
    let waiting = false;
    const done = () => {
      waiting = false;
    };
    const run = () => {
      if (waiting) return;
      waiting = true;
      latest.current().then(done, done);
    };
    if (now || paused.current) run();
    paused.current = false;
    const timer = setInterval(run, ms);
    return () => clearInterval(timer);
  }, [ms, now, shown, ...deps]);
}
