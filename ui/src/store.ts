// The UI store: one record for the life of the page. Components subscribe to single fields
// and render again only when that field changes by identity; setting an unchanged value
// notifies nobody.
import { useEffect, useState } from "preact/hooks";
import type {
  CustomPageRecord,
  Detection,
  IdeEntry,
  WorkspaceSummary,
} from "./contract";
import type { Link } from "./host";

export interface UiState {
  booted: boolean;
  currentPage: number;
  ideList: IdeEntry[];
  ideActive: number;
  imView: string;
  customPages: CustomPageRecord[];
  detection: Detection | null;
  workspaces: WorkspaceSummary[];
  currentWorkspace: number;
  taskViewOpen: boolean;
  /** The link to the backend, shown when it is down. */
  link: Link;
}

const initial = (): UiState => ({
  booted: false,
  currentPage: 1,
  ideList: [],
  ideActive: 0,
  imView: "split",
  customPages: [],
  detection: null,
  workspaces: [],
  currentWorkspace: 0,
  taskViewOpen: false,
  link: "connecting",
});

type Key = keyof UiState;
let state = initial();
const subscribers = new Map<Key, Set<() => void>>();

export function getState(): Readonly<UiState> {
  return state;
}

export function setState(patch: Partial<UiState>): void {
  const changed = (Object.keys(patch) as Key[]).filter(
    (k) => !Object.is(state[k], patch[k]),
  );
  if (changed.length === 0) return;
  state = { ...state, ...patch };
  for (const k of changed)
    for (const notify of [...(subscribers.get(k) ?? [])]) notify();
}

export function subscribe(key: Key, notify: () => void): () => void {
  const set = subscribers.get(key) ?? new Set();
  subscribers.set(key, set);
  set.add(notify);
  return () => set.delete(notify);
}

export function useStore<K extends Key>(key: K): UiState[K] {
  const [value, setValue] = useState(() => state[key]);
  useEffect(() => {
    setValue(() => state[key]);
    return subscribe(key, () => setValue(() => state[key]));
  }, [key]);
  return value;
}

/** Tests start from the initial record. */
export function resetStore(): void {
  state = initial();
  subscribers.clear();
}

export const setBooted = (booted: boolean) => setState({ booted });
export const setPage = (currentPage: number) => setState({ currentPage });
export const setIde = (ideList: IdeEntry[], ideActive: number) =>
  setState({ ideList, ideActive });
export const setImView = (imView: string) => setState({ imView });
export const setCustomPages = (customPages: CustomPageRecord[]) =>
  setState({ customPages });
export const setDetection = (detection: Detection | null) =>
  setState({ detection });
export const setWorkspaces = (workspaces: WorkspaceSummary[]) =>
  setState({ workspaces });
export const setCurrentWorkspace = (currentWorkspace: number) =>
  setState({ currentWorkspace });
export const setTaskViewOpen = (taskViewOpen: boolean) =>
  setState({ taskViewOpen });
export const setLink = (link: Link) => setState({ link });
