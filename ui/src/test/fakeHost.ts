import type * as contract from "../contract";
import { setHost, type Host, type Link } from "../host";

/**
 * A command's answer in a test: what the backend's table gives, typed by the contract. A test
 * of a backend that breaks the contract says so with `as never`.
 */
export type Answers = {
  [C in contract.CommandName]?: (
    args: contract.ArgsOf<C>,
  ) => contract.ResultOf<C> | Promise<contract.ResultOf<C>> | undefined;
};

export interface FakeHost extends Host {
  calls: [string, unknown][];
  listened: string[];
  answers: Answers;
  dialogAnswer: string | null;
  emit<E extends contract.EventName>(
    event: E,
    payload: contract.Events[E],
  ): void;
  link(state: Link): void;
}

/**
 * Records every call in order; commands answer from `answers` (undefined → null). The backend's
 * run is "run-1" unless a test says otherwise.
 */
export function installFakeHost(): FakeHost {
  const handlers = new Map<string, Set<(p: unknown) => void>>();
  const linkHandlers = new Set<(link: Link) => void>();
  const fake: FakeHost = {
    calls: [],
    listened: [],
    answers: { backend_instance: () => ({ id: "run-1" }) },
    dialogAnswer: null,
    invoke: ((cmd: contract.CommandName, args?: object) => {
      fake.calls.push([cmd, args ?? {}]);
      try {
        const answer = (
          fake.answers[cmd] as ((a: object) => unknown) | undefined
        )?.(args ?? {});
        return Promise.resolve(answer === undefined ? null : answer);
      } catch (error) {
        return Promise.reject(error);
      }
    }) as Host["invoke"],
    async listen(event, handler) {
      fake.listened.push(event);
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      set.add(handler as (p: unknown) => void);
      return () => set.delete(handler as (p: unknown) => void);
    },
    async openDialog(options: contract.DialogOptions) {
      fake.calls.push(["<dialog>", options]);
      return fake.dialogAnswer;
    },
    emit(event, payload) {
      handlers.get(event)?.forEach((h) => h(payload));
    },
    onLink(handler) {
      linkHandlers.add(handler);
      return () => linkHandlers.delete(handler);
    },
    link(state) {
      linkHandlers.forEach((h) => h(state));
    },
  };
  setHost(fake);
  return fake;
}

export const flush = () => new Promise((r) => setTimeout(r, 0));
