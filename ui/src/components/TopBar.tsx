import { useEffect, useRef, useState } from "preact/hooks";
import { refreshWorkspaces } from "../bridge";
import { call, openDialog, send } from "../call";
import { usePoll } from "../hooks";
import { errorText } from "../host";
import { getState, useStore } from "../store";
import { request } from "../intents";
import { LAUNCHER_KEY } from "../launcher/Launcher";
import { TrayArea, useImUnread } from "./Tray";

const FIXED_PAGES: [number, string][] = [
  [1, "DASHBOARD"],
  [2, "IDE"],
  [3, "IM"],
  [4, "DESKTOP"],
];

/** A row of chips that scrolls sideways instead of wrapping; the active chip is kept in view. */
/**
 * A row of chips that scrolls sideways, between buttons that stay outside it: a chip scrolled
 * away is clipped by the row, never drawn under a button.
 */
function ChipRow({
  class: cls,
  active,
  before,
  after,
  children,
}: {
  class: string;
  active: unknown;
  before?: preact.ComponentChildren;
  after: preact.ComponentChildren;
  children: preact.ComponentChildren;
}) {
  const row = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = row.current;
    const chip = el?.querySelector<HTMLElement>(".active");
    if (!el || !chip) return;
    const box = el.getBoundingClientRect();
    const r = chip.getBoundingClientRect();
    if (r.left < box.left) el.scrollLeft -= box.left - r.left;
    else if (r.right > box.right) el.scrollLeft += r.right - box.right;
  }, [active]);
  // A mouse wheel has no sideways axis: its turns scroll the row.
  const wheel = (e: WheelEvent) => {
    const el = row.current;
    if (!el || e.deltaX !== 0 || el.scrollWidth <= el.clientWidth) return;
    el.scrollLeft += e.deltaY;
    e.preventDefault();
  };
  // Chips out of sight are said by an arrow on that side, which scrolls to them. Measured when
  // the row scrolls, a box in it changes size or the chips change, not each time the row is
  // drawn again: a poll that finds new counts reads no layout the browser has not done.
  const [hidden, setHidden] = useState({ left: false, right: false });
  const watched = useRef<{
    chips: Element[];
    observer: ResizeObserver;
    measure: () => void;
  } | null>(null);
  useEffect(() => {
    const el = row.current!;
    // By the boxes, not the scroll offsets: those are whole pixels, a chip may be cut by less.
    const measure = () => {
      const box = el.getBoundingClientRect();
      const first = el.firstElementChild?.getBoundingClientRect();
      const last = el.lastElementChild?.getBoundingClientRect();
      const left = !!first && first.left < box.left - 0.5;
      const right = !!last && last.right > box.right + 0.5;
      setHidden((h) =>
        h.left === left && h.right === right ? h : { left, right },
      );
    };
    const observer = new ResizeObserver(measure);
    watched.current = { chips: [], observer, measure };
    observer.observe(el);
    el.addEventListener("scroll", measure);
    return () => {
      observer.disconnect();
      el.removeEventListener("scroll", measure);
    };
  }, []);
  useEffect(() => {
    const w = watched.current!;
    const now = [...row.current!.children];
    if (now.length === w.chips.length && now.every((c, i) => c === w.chips[i]))
      return;
    for (const chip of w.chips) w.observer.unobserve(chip);
    for (const chip of now) w.observer.observe(chip);
    w.chips = now;
    // A chip taken away resizes no box that is watched.
    w.measure();
  });
  const scrollBy = (sign: number) => {
    const el = row.current;
    if (el) el.scrollBy({ left: sign * el.clientWidth * 0.8 });
  };
  const overflowing = hidden.left || hidden.right;
  return (
    <div class={`chip-group ${cls}-group`}>
      {before}
      {overflowing && (
        <button
          class="chip-scroll chip-scroll-left"
          tabIndex={-1}
          disabled={!hidden.left}
          title="向左滚动 · scroll left"
          aria-label="向左滚动 · scroll left"
          onClick={() => scrollBy(-1)}
        >
          ‹
        </button>
      )}
      <div class={cls} ref={row} onWheel={wheel}>
        {children}
      </div>
      {overflowing && (
        <button
          class="chip-scroll chip-scroll-right"
          tabIndex={-1}
          disabled={!hidden.right}
          title="向右滚动 · scroll right"
          aria-label="向右滚动 · scroll right"
          onClick={() => scrollBy(1)}
        >
          ›
        </button>
      )}
      {after}
    </div>
  );
}

const proposedWorkspaceName = () =>
  `WORKSPACE-${getState().workspaces.length + 1}`;

/**
 * The chips' window counts change with adoptions and launches, which send no event: read
 * again this often (an unchanged answer renders nothing).
 */
export const WORKSPACE_POLL_MS = 2000;

function WorkspaceSwitcher() {
  const workspaces = useStore("workspaces");
  const current = useStore("currentWorkspace");
  const link = useStore("link");
  usePoll(
    () => (link === "open" ? refreshWorkspaces() : Promise.resolve()),
    WORKSPACE_POLL_MS,
    { deps: [link] },
  );
  const create = async () => {
    const name = prompt("工作区名称", proposedWorkspaceName());
    if (name === null) return;
    try {
      await call("workspace_create", {
        name: name === "" ? null : name,
      });
    } catch (error) {
      alert("创建工作区失败: " + errorText(error));
    }
  };
  return (
    <ChipRow
      class="workspace-switcher"
      active={current}
      before={
        <button
          class="ws-taskview"
          title="任务视图 (Win+Tab)"
          aria-label="任务视图 · task view"
          onClick={() => void send("task_view_open")}
        >
          ▤
        </button>
      }
      after={
        <button
          class="ws ws-add"
          title="新建工作区"
          aria-label="新建工作区 · new workspace"
          onClick={create}
        >
          +
        </button>
      }
    >
      {workspaces.map((w) => (
        <button
          key={w.id}
          class={w.id === current ? "ws active" : "ws"}
          title={`${w.name} · ${w.window_count} 窗口`}
          onClick={() => void send("workspace_switch", { id: w.id })}
        >
          {w.name}
          {/* A string: Preact writes a text of 0 again at every render. */}
          <span class="ws-count">{String(w.window_count)}</span>
        </button>
      ))}
    </ChipRow>
  );
}

function lastPathComponent(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? "";
}

async function addCustomPage() {
  try {
    const exe = await openDialog({
      multiple: false,
      filters: [{ name: "程序", extensions: ["exe"] }],
    });
    if (typeof exe !== "string") return;
    const name = prompt("页面名称", lastPathComponent(exe) || "应用");
    if (!name) return;
    const added = await call("add_custom_page", {
      name,
      exe,
      args: "",
    });
    if (added.missing)
      alert(
        `已添加页面「${name}」，但找不到程序 ${exe}：该页无法启动。\nThe page "${name}" was added, but ${exe} is not there: it cannot start.`,
      );
  } catch (error) {
    alert("添加失败: " + errorText(error));
  }
}

async function removeCustomPage(id: number) {
  if (!confirm("移除该自定义页？")) return;
  await send("remove_custom_page", { id });
  if (getState().currentPage === id) void send("set_current_page", { page: 1 });
}

function PageSwitcher() {
  const page = useStore("currentPage");
  const customPages = useStore("customPages");
  const imUnread = useImUnread();
  const go = (p: number) => void send("set_current_page", { page: p });
  // By page number: a chip's page is its id, never its place in the list.
  const sorted = [...customPages].sort((a, b) => a.id - b.id);
  return (
    <ChipRow
      class="page-switcher"
      active={page}
      after={
        <button
          class="pg pg-add"
          title="新增一个全屏应用页"
          aria-label="新增应用页 · new app page"
          onClick={addCustomPage}
        >
          +
        </button>
      }
    >
      {FIXED_PAGES.map(([n, label]) => (
        <button
          key={n}
          class={
            (page === n ? "pg active" : "pg") +
            (n === 3 && imUnread !== null ? " unread" : "")
          }
          onClick={() => go(n)}
        >
          {n}·{label}
        </button>
      ))}
      {sorted.map((p) => (
        <button
          key={p.id}
          class={page === p.id ? "pg custom active" : "pg custom"}
          title={`${p.exe} ${p.args}`}
          aria-keyshortcuts="Delete"
          onClick={() => go(p.id)}
          onKeyDown={(e) => {
            if (e.key !== "Delete") return;
            e.preventDefault();
            void removeCustomPage(p.id);
          }}
        >
          <span>
            {p.id}·{p.name}
          </span>
          <span
            class="pg-rm"
            title="移除 (Delete) · remove"
            onClick={(e) => {
              e.stopPropagation();
              void removeCustomPage(p.id);
            }}
          >
            ×
          </span>
        </button>
      ))}
    </ChipRow>
  );
}

export function TopBar() {
  const page = useStore("currentPage");
  return (
    <div class="topbar">
      <span class="brand">⬢ LUMENOR</span>
      <span class="brand-credit">SHELL</span>
      <button
        class="launcher-button"
        title={`启动器 · launcher (Win, ${LAUNCHER_KEY})`}
        aria-label="启动器 · launcher"
        onClick={() => request("toggle-launcher", null)}
      >
        ⌕
      </button>
      <WorkspaceSwitcher />
      <PageSwitcher />
      <TrayArea />
      <span class="spacer" />
      <span class="credit-top">v0.1.0</span>
      <span class="clock">PG {page}</span>
    </div>
  );
}
