// The event bridge: the frame's subscriptions, the refreshes and the new-IDE request.
import type { EventName, Events } from "./contract";
import { host } from "./host";
import {
  setCurrentWorkspace,
  setCustomPages,
  setDetection,
  setIde,
  setImView,
  setPage,
  setTaskViewOpen,
  setWorkspaces,
} from "./store";

const logFailure = (what: string) => (error: unknown) =>
  console.error(`${what} failed:`, error);

export const refreshIde = () =>
  host()
    .invoke("ide_list")
    .then((r) => setIde(r.list, r.active), logFailure("ide_list"));

export const refreshCustomPages = () =>
  host()
    .invoke("list_custom_pages")
    .then(setCustomPages, logFailure("list_custom_pages"));

export const refreshDetection = () =>
  host().invoke("detect_apps").then(setDetection, logFailure("detect_apps"));

export const refreshWorkspaces = () =>
  Promise.all([
    host().invoke("workspace_list"),
    host().invoke("workspace_current"),
  ]).then(([list, id]) => {
    setWorkspaces(list);
    setCurrentWorkspace(id);
  }, logFailure("workspace refresh"));

/** Asked for from the keyboard: a new IDE instance, with a folder if one is chosen. */
export async function newIdeRequest(): Promise<void> {
  try {
    await host().invoke("hide_overlays");
    const folder = await host().openDialog({
      directory: true,
      multiple: false,
    });
    await host().invoke("ide_new", {
      folder: typeof folder === "string" ? folder : null,
    });
    await refreshIde();
  } catch (error) {
    logFailure("new IDE request")(error);
  }
}

type Subscriptions = { [E in EventName]?: (payload: Events[E]) => void };

const subscriptions: Subscriptions = {
  "page-changed": (page) => setPage(page),
  "ide-active-changed": () => void refreshIde(),
  "ide-request-new": () => void newIdeRequest(),
  "im-toggle": (view) => setImView(view),
  "custom-pages-changed": () => void refreshCustomPages(),
  "wm-resize": () => window.dispatchEvent(new Event("wm-resize")),
  "workspace-changed": (id) => {
    setCurrentWorkspace(id);
    void refreshIde();
  },
  "workspaces-changed": () => void refreshWorkspaces(),
  "task-view-open": () => setTaskViewOpen(true),
  "task-view-close": () => setTaskViewOpen(false),
};

/** Subscribes one event after the other, then refreshes; the result tears it all down. */
export function startBridge(): () => void {
  let tornDown = false;
  const unsubscribes: (() => void)[] = [];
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
    void refreshIde();
    void refreshCustomPages();
    void refreshDetection();
    void refreshWorkspaces();
  })();
  return () => {
    tornDown = true;
    unsubscribes.forEach((u) => u());
  };
}
