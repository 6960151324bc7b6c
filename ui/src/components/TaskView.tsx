import { useEffect, useRef } from "preact/hooks";
import type { WorkspaceSummary } from "../contract";
import { send } from "../call";
import { ResumeSetting } from "./ResumeSetting";
import { useOverlayKeys, useRoving } from "../keyboard";
import { getState, useStore } from "../store";
import { useImUnread } from "./Tray";

/**
 * How long a click on a card's name waits for a second click (the usual double-click time on
 * Windows). Selecting at once would close the overlay under the second click of a rename.
 */
export const DOUBLE_CLICK_MS = 500;

/** One selection waiting for the double-click time, for the whole overlay. */
interface Deferred {
  later(action: () => void): void;
  cancel(): void;
}

function useDeferred(): Deferred {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);
  return {
    later(action) {
      cancel();
      timer.current = setTimeout(action, DOUBLE_CLICK_MS);
    },
    cancel,
  };
}

function Card({
  ws,
  current,
  imUnread,
  deferred,
}: {
  ws: WorkspaceSummary;
  current: boolean;
  /** A chat client on its IM page has news. */
  imUnread: boolean;
  deferred: Deferred;
}) {
  const select = () => {
    deferred.cancel();
    void send("task_view_select", { id: ws.id });
  };
  const clickName = (e: MouseEvent) => {
    e.stopPropagation();
    // The first click of a double click does nothing yet; a lone click selects a moment later.
    if (e.detail <= 1) deferred.later(select);
    else deferred.cancel();
  };
  const rename = (e: Event) => {
    e.stopPropagation();
    deferred.cancel();
    const name = prompt("重命名工作区", ws.name);
    if (name === null) return;
    void send("workspace_rename", { id: ws.id, name: name || ws.name });
  };
  const close = (e: Event) => {
    e.stopPropagation();
    if (getState().workspaces.length <= 1) {
      alert("这是最后一个工作区，无法关闭。");
      return;
    }
    if (
      !confirm(
        "关闭工作区「" + ws.name + "」？\n确定=释放窗口到桌面（保留标题栏）",
      )
    )
      return;
    void send("workspace_close", { id: ws.id, release: true });
  };
  return (
    <div
      class={current ? "tv-card active" : "tv-card"}
      role="button"
      aria-label={
        `${ws.name} · ${ws.window_count} 窗口 · PG${ws.current_page}` +
        (imUnread ? " · IM 页有未读消息 · unread messages" : "")
      }
      title="Enter 切换 · F2 重命名 · Delete 关闭 · Enter switch, F2 rename, Delete close"
      data-ws={ws.id}
      tabIndex={-1}
      onClick={select}
      onKeyDown={(e) => {
        if (e.key === "F2") {
          e.preventDefault();
          rename(e);
        } else if (e.key === "Delete") {
          e.preventDefault();
          close(e);
        }
      }}
    >
      <div class="tv-card-top">
        <span
          class="tv-card-name"
          title="双击重命名"
          onClick={clickName}
          onDblClick={rename}
        >
          {ws.name}
        </span>
        <span class="tv-card-close" title="关闭工作区" onClick={close}>
          ×
        </span>
      </div>
      <div class="tv-card-body">
        <div class="tv-figure">
          {/* A string: Preact writes a text of 0 again at every render. */}
          <span class="tv-num">{String(ws.window_count)}</span>
          <span class="tv-label">窗口</span>
        </div>
        <div class="tv-figure">
          <span class="tv-num">PG{ws.current_page}</span>
          <span class="tv-label">当前页</span>
        </div>
      </div>
      {current && <span class="tv-badge">当前</span>}
      {imUnread && (
        <span
          class="tv-unread"
          title="IM 页有未读消息 · unread messages on the IM page"
        >
          IM
        </span>
      )}
    </div>
  );
}

export function TaskView() {
  const workspaces = useStore("workspaces");
  const current = useStore("currentWorkspace");
  const imUnread = useImUnread();
  const deferred = useDeferred();
  const add = () => {
    deferred.cancel();
    const name = prompt(
      "工作区名称",
      `WORKSPACE-${getState().workspaces.length + 1}`,
    );
    if (name === null) return;
    void send("workspace_create", { name: name === "" ? null : name });
  };
  const overlay = useRef<HTMLDivElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  // Enter selects as a click does; the arrows, Home and End walk the cards. First, so the
  // cards can take the focus when the overlay gives it.
  useRoving(grid, ".tv-card", ["click"]);
  useOverlayKeys(
    overlay,
    () => void send("task_view_close"),
    () =>
      overlay.current?.querySelector<HTMLElement>(".tv-card.active") ?? null,
  );
  return (
    <div
      class="task-view-overlay"
      ref={overlay}
      tabIndex={-1}
      role="dialog"
      aria-modal="true"
      aria-label="任务视图 · task view"
      onClick={() => void send("task_view_close")}
    >
      <div class="tv-header">
        <span class="tv-title">任务视图</span>
        <span class="tv-hint">点击切换 · Esc 关闭 · × 关闭工作区</span>
        <ResumeSetting />
      </div>
      <div class="tv-grid" ref={grid} onClick={(e) => e.stopPropagation()}>
        {workspaces.map((ws) => (
          <Card
            key={ws.id}
            ws={ws}
            current={ws.id === current}
            imUnread={ws.id === imUnread}
            deferred={deferred}
          />
        ))}
        <div
          class="tv-card tv-card-add"
          title="新建工作区"
          role="button"
          tabIndex={-1}
          onClick={add}
        >
          <span class="tv-plus">+</span>
          <span class="tv-label">新建工作区</span>
        </div>
      </div>
    </div>
  );
}
