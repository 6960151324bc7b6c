// The one way components invoke commands: each failure is logged once, with the command's
// name, and the caller decides only what the user sees.
import type { ArgsOf, CommandName, DialogOptions, ResultOf } from "./contract";
import { host, type Host } from "./host";

type Args<C extends CommandName> =
  ArgsOf<C> extends Record<string, never> ? [] : [ArgsOf<C>];

/** Logs a failure of `what` (a command, the dialog, the clipboard). */
export const logFailure = (what: string) => (error: unknown) =>
  console.error(`${what} failed:`, error);

/** `call` on a given host: a session keeps the host it started on. */
export const callOn =
  (h: Host) =>
  <C extends CommandName>(cmd: C, ...args: Args<C>): Promise<ResultOf<C>> =>
    h.invoke(cmd, ...args).catch((error: unknown) => {
      logFailure(cmd)(error);
      throw error;
    });

/** `send` on a given host. */
export const sendOn =
  (h: Host) =>
  <C extends CommandName>(
    cmd: C,
    ...args: Args<C>
  ): Promise<ResultOf<C> | undefined> =>
    callOn(h)(cmd, ...args).catch(() => undefined);

/** Invokes a command on the page's host; a failure is logged, then rejects as before. */
export const call = <C extends CommandName>(cmd: C, ...args: Args<C>) =>
  callOn(host())(cmd, ...args);

/** Invokes a command whose failure needs only the log: undefined then, never a rejection. */
export const send = <C extends CommandName>(cmd: C, ...args: Args<C>) =>
  sendOn(host())(cmd, ...args);

/** The open dialog, its failure logged like a command's. */
export const openDialog = (options: DialogOptions): Promise<string | null> =>
  host()
    .openDialog(options)
    .catch((error: unknown) => {
      logFailure("open dialog")(error);
      throw error;
    });
