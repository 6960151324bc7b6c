import { useEffect, useRef, useState } from "preact/hooks";
import { startBridge } from "../bridge";
import { send } from "../call";
import { focusables, focusPanel, guardBrowserKeys, inText } from "../keyboard";
import { armSlotReporter } from "../slots";
import { getState, useStore } from "../store";
import { Dashboard } from "../dashboard/Dashboard";
import { CustomPageView } from "../pages/CustomPageView";
import { DesktopPage } from "../pages/DesktopPage";
import { IdePage } from "../pages/IdePage";
import { ImPage } from "../pages/ImPage";
import { BootScreen } from "./BootScreen";
import { KEY_HELP_EVENT, KeyHelp } from "./KeyHelp";
import { LinkBanner } from "./LinkBanner";
import { TaskView } from "./TaskView";
import { TopBar } from "./TopBar";
import { PageShown, useEvent } from "../hooks";
import { onIntent, request } from "../intents";
import {
  isLauncherKey,
  Launcher,
  type LauncherMode,
} from "../launcher/Launcher";
import { setPage } from "../store";

/**
 * The launcher's state: open in a mode or closed, and the element that had the focus before it
 * opened, which gets it back when it closes.
 */
function useLauncher() {
  const [mode, setMode] = useState<LauncherMode | null>(null);
  const before = useRef<HTMLElement | null>(null);
  const open = (next: LauncherMode) => {
    if (mode === null)
      before.current = document.activeElement as HTMLElement | null;
    setMode(next);
  };
  const close = () => {
    setMode(null);
    const el = before.current;
    before.current = null;
    if (el?.isConnected) setTimeout(() => el.focus(), 0);
  };
  const toggle = () => (mode === null ? open("search") : close());
  const latest = useRef({ toggle });
  latest.current = { toggle };
  useEffect(
    () => onIntent("toggle-launcher", () => latest.current.toggle()),
    [],
  );
  // Capture phase: a terminal that stops the key never sees it.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isLauncherKey(e)) return;
      e.preventDefault();
      e.stopPropagation();
      latest.current.toggle();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  useEvent("launcher-toggle", () => latest.current.toggle());
  useEvent("shell-key", ({ name }) => {
    if (name === "run") open("run");
    else if (name === "desktop") {
      setPage(4);
      void send("set_current_page", { page: 4 });
    } else if (name === "files") {
      setPage(1);
      void send("set_current_page", { page: 1 });
      request("open-folder", "");
    }
  });
  return { mode, close };
}

const FIXED_PAGES: [number, string, () => preact.ComponentChild][] = [
  [1, "dashboard", () => <Dashboard />],
  [2, "ide", () => <IdePage />],
  [3, "im", () => <ImPage />],
  [4, "desktop", () => <DesktopPage />],
];

function PageWrapper({
  page,
  kind,
  active,
  children,
}: {
  page: number;
  kind: string;
  active: boolean;
  children?: preact.ComponentChildren;
}) {
  return (
    <div
      class={active ? "page-active" : "page-hidden"}
      data-page={page}
      tabIndex={-1}
    >
      <div class={`page ${kind}`}>
        <PageShown.Provider value={active}>{children}</PageShown.Provider>
      </div>
    </div>
  );
}

/** F1 (not in a terminal: its programs' help key) or "?" outside text shows every key. */
function useKeyHelp() {
  const [help, setHelp] = useState(false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented || getState().taskViewOpen) return;
      const plain = !e.ctrlKey && !e.altKey && !e.metaKey;
      const f1 =
        e.key === "F1" &&
        plain &&
        !(e.target instanceof HTMLElement && e.target.closest(".xterm"));
      if (f1 || (e.key === "?" && plain && !inText(e.target))) {
        e.preventDefault();
        setHelp(true);
      }
    };
    const onAsk = () => setHelp(true);
    window.addEventListener("keydown", onKey);
    window.addEventListener(KEY_HELP_EVENT, onAsk);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener(KEY_HELP_EVENT, onAsk);
    };
  }, []);
  return [help, setHelp] as const;
}

/**
 * A page chosen with its chip takes the keyboard, where it last had it. Answers the ref of
 * the element that holds the pages.
 */
function usePageFocus(page: number) {
  const lastFocus = useRef(new Map<number, HTMLElement>());
  const pageHost = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = pageHost.current!;
    const onFocus = (e: FocusEvent) => {
      const wrapper = (e.target as HTMLElement).closest<HTMLElement>(
        "[data-page]",
      );
      if (wrapper && e.target !== wrapper)
        lastFocus.current.set(
          Number(wrapper.dataset.page),
          e.target as HTMLElement,
        );
    };
    el.addEventListener("focusin", onFocus);
    return () => el.removeEventListener("focusin", onFocus);
  }, []);
  useEffect(() => {
    const from = document.activeElement;
    if (!(from instanceof HTMLElement) || !from.closest(".page-switcher"))
      return;
    const wrapper = pageHost.current?.querySelector<HTMLElement>(
      `[data-page="${page}"]`,
    );
    if (!wrapper) return;
    const last = lastFocus.current.get(page);
    if (last?.isConnected && wrapper.contains(last)) return last.focus();
    const panel = wrapper.querySelector<HTMLElement>(".panel");
    if (panel) return focusPanel(panel);
    (focusables(wrapper)[0] ?? wrapper).focus();
  }, [page]);
  return pageHost;
}

export function AppShell() {
  const booted = useStore("booted");
  const page = useStore("currentPage");
  const imView = useStore("imView");
  const workspace = useStore("currentWorkspace");
  const customPages = useStore("customPages");
  const taskViewOpen = useStore("taskViewOpen");
  const launcher = useLauncher();

  useEffect(() => startBridge(), []);

  useEffect(
    () =>
      armSlotReporter(
        () => getState().currentPage,
        (rects) => send("report_slot_rects", { rects }),
      ),
    [page, imView, workspace],
  );

  // Listening all the time and asking the store at the key press: an effect armed only once
  // the overlay shows would miss an Escape pressed right after it appeared.
  // Capturing, before any part of a page (a terminal stops the keys it takes).
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!getState().taskViewOpen) return;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopImmediatePropagation();
        void send("task_view_close");
        return;
      }
      // Open but not drawn yet, or the focus is still behind it: the key is nobody's.
      const overlay = document.querySelector(".task-view-overlay");
      if (!(e.target instanceof Node && overlay?.contains(e.target))) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  useEffect(() => guardBrowserKeys(), []);

  const [help, setHelp] = useKeyHelp();
  const pageHost = usePageFocus(page);

  return (
    <div class="app-shell">
      {!booted && <BootScreen />}
      <TopBar />
      <div class="page-host" ref={pageHost}>
        {FIXED_PAGES.map(([n, kind, view]) => (
          <PageWrapper key={n} page={n} kind={kind} active={page === n}>
            {view()}
          </PageWrapper>
        ))}
        {customPages.map((p) => (
          <PageWrapper key={p.id} page={p.id} kind="ide" active={page === p.id}>
            <CustomPageView id={p.id} />
          </PageWrapper>
        ))}
      </div>
      {taskViewOpen && <TaskView />}
      {help && <KeyHelp onClose={() => setHelp(false)} />}
      {launcher.mode !== null && (
        <Launcher mode={launcher.mode} onClose={launcher.close} />
      )}
      <LinkBanner />
    </div>
  );
}
