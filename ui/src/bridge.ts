// The event bridge: the frame's subscriptions, the refreshes and the new-IDE request.
import type { EventName, Events } from "./contract";
import { call, openDialog } from "./call";
import { sameData } from "./hooks";
import { host } from "./host";
import {
  getState,
  setCurrentWorkspace,
  setCustomPages,
  setDetection,
  setIde,
  setImView,
  setLink,
  setPage,
  setTaskViewOpen,
  setWorkspaces,
} from "./store";

const ignore = () => {}; // logged by call

export const refreshIde = () =>
  call("ide_list").then((r) => setIde(r.list, r.active), ignore);

export const refreshCustomPages = () =>
  call("list_custom_pages").then(setCustomPages, ignore);

export const refreshDetection = () =>
  call("detect_apps").then(setDetection, ignore);

// An answer asked for before the latest event about the same field may be older than that
// event (the answer and the event are sent from different threads): the event wins.
let pageEvents = 0;
let workspaceEvents = 0;

export const refreshWorkspaces = () => {
  const seen = workspaceEvents;
  return Promise.all([call("workspace_list"), call("workspace_current")]).then(
    ([list, id]) => {
      // The same figures again render nothing; an answer that is no list changes nothing.
      if (Array.isArray(list) && !sameData(list, getState().workspaces))
        setWorkspaces(list);
      if (seen === workspaceEvents) setCurrentWorkspace(id);
    },
    ignore,
  );
};

/** The page the backend is on, asked at start and after a reconnection. */
export const refreshPage = () => {
  const seen = pageEvents;
  return call("get_current_page").then((page) => {
    if (seen === pageEvents) setPage(page);
  }, ignore);
};

/** Everything the store mirrors, read again. */
function readAll() {
  void refreshIde();
  void refreshCustomPages();
  void refreshDetection();
  void refreshWorkspaces();
  void refreshPage();
}

/** Asked for from the keyboard: a new IDE instance, with a folder if one is chosen. */
export async function newIdeRequest(): Promise<void> {
  try {
    await call("hide_overlays");
    const folder = await openDialog({ directory: true, multiple: false });
    await call("ide_new", {
      folder: typeof folder === "string" ? folder : null,
    });
    await refreshIde();
  } catch {
    // logged where it failed
  }
}

type Subscriptions = { [E in EventName]?: (payload: Events[E]) => void };

const subscriptions: Subscriptions = {
  "page-changed": (page) => {
    pageEvents++;
    setPage(page);
    // The current workspace's card and chip show its page.
    void refreshWorkspaces();
  },
  "ide-active-changed": () => void refreshIde(),
  "ide-request-new": () => void newIdeRequest(),
  "im-toggle": (view) => setImView(view),
  "custom-pages-changed": () => void refreshCustomPages(),
  "wm-resize": () => window.dispatchEvent(new Event("wm-resize")),
  "workspace-changed": (id) => {
    workspaceEvents++;
    setCurrentWorkspace(id);
    void refreshIde();
  },
  "workspaces-changed": () => void refreshWorkspaces(),
  "task-view-open": () => {
    setTaskViewOpen(true);
    // The cards show the figures as they are now, not as the last change left them.
    void refreshWorkspaces();
  },
  "task-view-close": () => setTaskViewOpen(false),
};

/**
 * Subscribes one event after the other, then reads the backend's state; reads it again each
 * time the link comes back. The result tears it all down.
 */
export function startBridge(): () => void {
  let tornDown = false;
  let wasDown = false;
  const unsubscribes: (() => void)[] = [
    host().onLink((link) => {
      setLink(link);
      if (link !== "open") wasDown = true;
      else if (wasDown) {
        wasDown = false;
        // Events sent while away are lost, and a restarted backend knows no slot yet.
        readAll();
        window.dispatchEvent(new Event("wm-resize"));
      }
    }),
  ];
  void (async () => {
    for (const [event, handler] of Object.entries(subscriptions) as [
      EventName,
      (p: unknown) => void,
    ][]) {
      const unsubscribe = await host().listen(event, handler);
      // A subscription that completes after teardown is dropped at once.
      if (tornDown) return unsubscribe();
      unsubscribes.push(unsubscribe);
    }
    readAll();
  })();
  return () => {
    tornDown = true;
    unsubscribes.forEach((u) => u());
  };
}
