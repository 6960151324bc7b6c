import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { onIntent } from "../intents";
import type { TerminalProfile } from "../contract";
import { call, send } from "../call";
import { focusUnlessOverlay, useRoving } from "../keyboard";
import {
  TERMINAL_OPTIONS,
  TerminalView,
  type TerminalAction,
  type TerminalApi,
} from "./TerminalView";

/** The profile of a panel's first tab: always the program the dashboard starts. */
export const FIRST_PROFILE = (cmd: string): TerminalProfile => ({
  name: "PowerShell",
  cmd,
  args: [],
});
export const ZOOM_MIN = 8;
export const ZOOM_MAX = 32;
/** Changes are written this long after the last one (a held Ctrl+= is one write). */
export const SAVE_DELAY_MS = 400;

interface Tab {
  key: number;
  profile: TerminalProfile;
  title: string;
  state: "starting" | "running" | "ended" | "failed";
}

/** What a panel keeps across restarts, under "terminal.<area>" in the data folder. */
export interface SavedPanel {
  zoom: number;
  tabs: { profile: TerminalProfile; title: string }[];
  active: number;
}

const validProfile = (p: unknown): p is TerminalProfile =>
  typeof p === "object" &&
  p !== null &&
  typeof (p as TerminalProfile).name === "string" &&
  typeof (p as TerminalProfile).cmd === "string" &&
  Array.isArray((p as TerminalProfile).args) &&
  (p as TerminalProfile).args.every((a) => typeof a === "string");

function SearchBar({
  api,
  onClose,
}: {
  api: TerminalApi | null;
  onClose: () => void;
}) {
  const [query, setQuery] = useState("");
  const [caseSensitive, setCase] = useState(false);
  const [regex, setRegex] = useState(false);
  const [results, setResults] = useState<{ index: number; count: number }>({
    index: -1,
    count: 0,
  });
  const input = useRef<HTMLInputElement>(null);
  // Whether the latest search found something: the add-on may report an earlier search's
  // matches after a later one found none.
  const found = useRef(true);
  // In the commit that draws it: keys typed right after Ctrl+Shift+F are the query's.
  useLayoutEffect(() => input.current?.focus(), []);
  useEffect(() => {
    if (!api) return;
    const sub = api.search.onDidChangeResults((r) => {
      if (found.current)
        setResults({ index: r.resultIndex, count: r.resultCount });
    });
    return () => {
      sub.dispose();
      api.search.clearDecorations();
    };
  }, [api]);
  const options = {
    caseSensitive,
    regex,
    decorations: {
      matchBackground: "#5c4a00",
      matchOverviewRuler: "#ffcc00",
      activeMatchBackground: "#00738a",
      activeMatchColorOverviewRuler: "#00e5ff",
    },
  };
  const find = (forward: boolean, q = query) => {
    if (!api || q === "") return;
    found.current = true;
    try {
      found.current = forward
        ? api.search.findNext(q, options)
        : api.search.findPrevious(q, options);
    } catch {
      found.current = false; // an unfinished regular expression
    }
    if (!found.current) {
      api.search.clearDecorations();
      setResults({ index: -1, count: 0 });
    }
  };
  return (
    <div class="term-search" role="search">
      <input
        ref={input}
        class="term-search-input"
        value={query}
        placeholder="搜索 · search"
        aria-label="搜索回滚 · search the scroll-back"
        onInput={(e) => {
          const q = (e.target as HTMLInputElement).value;
          setQuery(q);
          find(true, q);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            find(!e.shiftKey);
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            onClose();
          } else if (e.altKey && e.code === "KeyC") {
            e.preventDefault();
            setCase((c) => !c);
          } else if (e.altKey && e.code === "KeyR") {
            e.preventDefault();
            setRegex((r) => !r);
          }
        }}
      />
      <button
        class={caseSensitive ? "term-search-opt on" : "term-search-opt"}
        title="区分大小写 (Alt+C) · match case"
        aria-pressed={caseSensitive}
        onClick={() => setCase((c) => !c)}
      >
        Aa
      </button>
      <button
        class={regex ? "term-search-opt on" : "term-search-opt"}
        title="正则表达式 (Alt+R) · regular expression"
        aria-pressed={regex}
        onClick={() => setRegex((r) => !r)}
      >
        .*
      </button>
      <span class="term-search-count">
        {query === ""
          ? ""
          : results.count === 0
            ? "0"
            : `${results.index + 1}/${results.count}`}
      </span>
      <button
        class="term-search-opt"
        title="上一个 (Shift+Enter) · previous"
        onClick={() => find(false)}
      >
        ↑
      </button>
      <button
        class="term-search-opt"
        title="下一个 (Enter) · next"
        onClick={() => find(true)}
      >
        ↓
      </button>
      <button
        class="term-search-opt"
        title="关闭 (Esc) · close"
        onClick={onClose}
      >
        ×
      </button>
    </div>
  );
}

/**
 * A terminal panel: tabs, each its own session (the first runs `cmd`, as the dashboard always
 * did; a new one offers the profiles), scroll-back search, and a font zoom kept across restarts
 * with the tabs' profiles.
 */
interface PanelSetters {
  setTabs: (update: (now: Tab[]) => Tab[]) => void;
  setZoom: (zoom: number) => void;
  nextKey: { current: number };
}

/** The saved zoom, the first tab's title and the other tabs, each as far as it is sound. */
function restorePanel(
  s: Partial<SavedPanel> | null,
  { setTabs, setZoom, nextKey }: PanelSetters,
) {
  if (s && typeof s.zoom === "number")
    setZoom(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Math.round(s.zoom))));
  if (!s || !Array.isArray(s.tabs)) return;
  const saved = s.tabs;
  if (typeof saved[0]?.title === "string")
    setTabs((now) => [{ ...now[0], title: saved[0].title }, ...now.slice(1)]);
  const extra = saved.slice(1).filter((t) => validProfile(t?.profile));
  if (extra.length === 0) return;
  setTabs((now) => [
    ...now,
    ...extra.map((t) => ({
      key: nextKey.current++,
      profile: t.profile,
      title: typeof t.title === "string" && t.title ? t.title : t.profile.name,
      state: "starting" as const,
    })),
  ]);
}

/**
 * The saved tabs after the first, and the zoom, read once (the first tab starts at once
 * meanwhile); then every change is written, SAVE_DELAY_MS after the last.
 */
function useSavedPanel(
  key: string,
  { tabs, zoom, active }: { tabs: Tab[]; zoom: number; active: number },
  setters: PanelSetters,
) {
  const loaded = useRef(false);
  useEffect(() => {
    call("ui_settings_get", { key })
      .then((saved) =>
        restorePanel(saved as Partial<SavedPanel> | null, setters),
      )
      .catch(() => {})
      .finally(() => (loaded.current = true));
  }, []);

  useEffect(() => {
    if (!loaded.current) return;
    const value: SavedPanel = {
      zoom,
      tabs: tabs.map((t) => ({ profile: t.profile, title: t.title })),
      active: Math.max(
        0,
        tabs.findIndex((t) => t.key === active),
      ),
    };
    const timer = setTimeout(
      () => void send("ui_settings_set", { key, value }),
      SAVE_DELAY_MS,
    );
    return () => clearTimeout(timer);
  }, [tabs, zoom, active]);
}

/** The menu goes with Escape or a press outside it; its first button takes the focus. */
function useMenuDismiss(
  menu: boolean,
  profiles: TerminalProfile[] | null,
  dismiss: () => void,
) {
  const menuRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!menu) return;
    const down = (e: MouseEvent) => {
      if (!menuRef.current?.contains(e.target as Node)) dismiss();
    };
    window.addEventListener("mousedown", down, true);
    setTimeout(
      () => menuRef.current?.querySelector<HTMLElement>("button")?.focus(),
      0,
    );
    return () => window.removeEventListener("mousedown", down, true);
  }, [menu, profiles]);
  return menuRef;
}

export function TerminalPanel({
  area,
  cmd,
  autoFocus = false,
}: {
  area: string;
  cmd: string;
  autoFocus?: boolean;
}) {
  const nextKey = useRef(1);
  const [tabs, setTabs] = useState<Tab[]>(() => [
    {
      key: 0,
      profile: FIRST_PROFILE(cmd),
      title: FIRST_PROFILE(cmd).name,
      state: "starting",
    },
  ]);
  const [active, setActive] = useState(0);
  const [zoom, setZoom] = useState(TERMINAL_OPTIONS.fontSize);
  const [menu, setMenu] = useState(false);
  const [profiles, setProfiles] = useState<TerminalProfile[] | null>(null);
  const [searching, setSearching] = useState(false);
  const apis = useRef(new Map<number, TerminalApi>());
  const [, setApiSerial] = useState(0);
  const key = `terminal.${area}`;
  const strip = useRef<HTMLDivElement>(null);
  useRoving(strip, ".term-tab", ["click"]);

  useSavedPanel(key, { tabs, zoom, active }, { setTabs, setZoom, nextKey });

  // The tab to focus once it is drawn: in the same commit, so keys typed next reach it.
  const wantFocus = useRef<number | null>(null);
  const focusActive = (k = active) => {
    wantFocus.current = k;
    setApiSerial((n) => n + 1);
  };
  useLayoutEffect(() => {
    const k = wantFocus.current;
    const api = k === null ? undefined : apis.current.get(k);
    if (k === null || k !== active || !api) return;
    wantFocus.current = null;
    focusUnlessOverlay(api);
  });
  const open = (profile: TerminalProfile) => {
    const k = nextKey.current++;
    setTabs((now) => [
      ...now,
      { key: k, profile, title: profile.name, state: "starting" },
    ]);
    setActive(k);
    setMenu(false);
  };
  const close = (k: number) => {
    setTabs((now) => {
      const at = now.findIndex((t) => t.key === k);
      const rest = now.filter((t) => t.key !== k);
      if (rest.length === 0) {
        // The panel is never empty: its first profile starts again.
        const fresh = nextKey.current++;
        setActive(fresh);
        return [
          {
            key: fresh,
            profile: FIRST_PROFILE(cmd),
            title: FIRST_PROFILE(cmd).name,
            state: "starting",
          },
        ];
      }
      if (k === active) {
        const next = rest[Math.min(at, rest.length - 1)].key;
        setActive(next);
        focusActive(next);
      }
      return rest;
    });
  };
  const step = (by: number) => {
    const at = tabs.findIndex((t) => t.key === active);
    const next = tabs[(at + by + tabs.length) % tabs.length].key;
    setActive(next);
    focusActive(next);
  };
  const rename = (k: number) => {
    const tab = tabs.find((t) => t.key === k);
    if (!tab) return;
    const name = prompt("重命名标签 · rename the tab", tab.title);
    if (name === null) return focusActive();
    setTabs((now) =>
      now.map((t) =>
        t.key === k ? { ...t, title: name.trim() || t.profile.name } : t,
      ),
    );
    focusActive();
  };
  const showProfiles = () => {
    setMenu(true);
    if (profiles === null)
      call("pty_profiles").then(setProfiles, () => setProfiles([]));
  };
  const act = (action: TerminalAction) => {
    if (action === "new-tab") open(tabs.find((t) => t.key === active)!.profile);
    else if (action === "close-tab") close(active);
    else if (action === "next-tab") step(1);
    else if (action === "previous-tab") step(-1);
    else if (action === "rename-tab") rename(active);
    else if (action === "profiles") showProfiles();
    else if (action === "search") setSearching(true);
    else if (action === "zoom-in") setZoom((z) => Math.min(ZOOM_MAX, z + 1));
    else if (action === "zoom-out") setZoom((z) => Math.max(ZOOM_MIN, z - 1));
    else setZoom(TERMINAL_OPTIONS.fontSize);
  };
  const latestAct = useRef(act);
  latestAct.current = act;
  // The launcher's "new terminal tab" opens in the first panel.
  useEffect(
    () =>
      autoFocus
        ? onIntent("new-terminal", () => latestAct.current("new-tab"))
        : undefined,
    [],
  );

  const menuRef = useMenuDismiss(menu, profiles, () => setMenu(false));

  return (
    <div class="term-panel" data-area={area}>
      <div class="term-tabs" ref={strip} role="tablist">
        {tabs.map((t) => (
          <div
            key={t.key}
            class={t.key === active ? "term-tab active" : "term-tab"}
            role="tab"
            aria-selected={t.key === active}
            data-state={t.state}
            title={`${t.profile.cmd} ${t.profile.args.join(" ")} · 双击或 F2 重命名，Ctrl+Shift+W 关闭 · double-click or F2 renames, Ctrl+Shift+W closes`}
            onClick={() => {
              setActive(t.key);
              focusActive(t.key);
            }}
            onDblClick={() => rename(t.key)}
            onKeyDown={(e) => {
              if (e.key === "F2") {
                e.preventDefault();
                rename(t.key);
              } else if (e.key === "Delete") {
                e.preventDefault();
                close(t.key);
              }
            }}
          >
            <span class="term-tab-title">{t.title}</span>
            {(t.state === "ended" || t.state === "failed") && (
              <span
                class="term-tab-ended"
                title="程序已退出 · the program ended"
              >
                ⏹
              </span>
            )}
            <span
              class="term-tab-close"
              title="关闭标签 (Ctrl+Shift+W) · close the tab"
              onClick={(e) => {
                e.stopPropagation();
                close(t.key);
              }}
            >
              ×
            </span>
          </div>
        ))}
        <button
          class="term-tab-new"
          title="新标签 (Ctrl+Shift+T) · new tab"
          aria-label="新标签 · new tab"
          onClick={() => act("new-tab")}
        >
          +
        </button>
        <button
          class="term-tab-menu"
          title="配置 (Ctrl+Shift+P) · profiles"
          aria-label="配置 · profiles"
          aria-expanded={menu}
          onClick={() => (menu ? setMenu(false) : showProfiles())}
        >
          ▾
        </button>
        <span
          class="term-zoom"
          title="字号 (Ctrl+= / Ctrl+- / Ctrl+0) · font size"
        >
          {zoom}px
        </span>
        {menu && (
          <div
            class="ctx-menu term-profiles"
            ref={menuRef}
            role="menu"
            onKeyDown={(e) => {
              const items = [
                ...(menuRef.current?.querySelectorAll<HTMLElement>("button") ??
                  []),
              ];
              const at = items.indexOf(document.activeElement as HTMLElement);
              if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                setMenu(false);
                focusActive();
              } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
                e.preventDefault();
                const by = e.key === "ArrowDown" ? 1 : items.length - 1;
                items[(at + by) % items.length]?.focus();
              }
            }}
          >
            <div class="ctx-header">新标签 · new tab</div>
            {profiles === null && <div class="ctx-empty">…</div>}
            {profiles?.map((p) => (
              <button
                key={p.name + p.cmd + p.args.join(" ")}
                class="ctx-item"
                role="menuitem"
                title={`${p.cmd} ${p.args.join(" ")}`}
                onClick={() => open(p)}
              >
                {p.name}
              </button>
            ))}
          </div>
        )}
      </div>
      {searching && (
        <SearchBar
          api={apis.current.get(active) ?? null}
          onClose={() => {
            setSearching(false);
            focusActive();
          }}
        />
      )}
      <div class="term-stack">
        {tabs.map((t, i) => (
          <TerminalView
            key={t.key}
            cmd={t.profile.cmd}
            args={t.profile.args}
            autoFocus={
              (autoFocus && i === 0) || (t.key !== 0 && t.key === active)
            }
            visible={t.key === active}
            fontSize={zoom}
            onAction={act}
            onState={(state) =>
              setTabs((now) =>
                now.map((x) => (x.key === t.key ? { ...x, state } : x)),
              )
            }
            onApi={(api) => {
              if (api) apis.current.set(t.key, api);
              else apis.current.delete(t.key);
              setApiSerial((n) => n + 1);
            }}
          />
        ))}
      </div>
    </div>
  );
}
