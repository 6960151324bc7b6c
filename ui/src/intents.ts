// What one part of the UI asks another to do, without either knowing the other: the launcher
// asks the file viewer for a folder, the editor for a file, the terminals for a tab.
type Intents = {
  "open-folder": string;
  "open-file": string | null;
  "new-terminal": null;
  "toggle-launcher": null;
};
type Name = keyof Intents;

const handlers = new Map<Name, Set<(payload: never) => void>>();

export function onIntent<N extends Name>(
  name: N,
  handler: (payload: Intents[N]) => void,
): () => void {
  const set = handlers.get(name) ?? new Set();
  handlers.set(name, set);
  set.add(handler as (payload: never) => void);
  return () => set.delete(handler as (payload: never) => void);
}

/** False when nothing is listening (the part is not on the page). */
export function request<N extends Name>(name: N, payload: Intents[N]): boolean {
  const set = handlers.get(name);
  if (!set || set.size === 0) return false;
  for (const h of [...set]) (h as (p: Intents[N]) => void)(payload);
  return true;
}
