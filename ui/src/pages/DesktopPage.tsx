import { useEffect, useRef, useState } from "preact/hooks";
import type { DesktopWindow, Shortcut } from "../contract";
import { call, send } from "../call";
import { errorText } from "../host";
import { useAnswer, usePoll } from "../hooks";
import { useRoving } from "../keyboard";
import { useMoveMenu } from "./common";

export const TASKBAR_POLL_MS = 2000;

/** Said while a program the user started has not yet shown its window. */
export const STARTING_NOTE = "正在启动 · starting";

// A program that needs elevation is started elevated only when the user agrees.
function launchFailed(path: string, text: string) {
  if (!text.includes("(it needs elevation")) {
    alert("启动失败: " + text);
    return;
  }
  if (
    !confirm(
      "该程序需要管理员权限。以管理员身份运行？\nThe program needs administrator rights. Run it as administrator?",
    )
  )
    return;
  call("launch_app", { target: path, args: "", elevated: true }).catch(
    (error) => alert("启动失败: " + errorText(error)),
  );
}

function ShortcutGrid() {
  const [shortcuts, setShortcuts] = useState<Shortcut[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  // The shortcuts whose program is starting: shown, and not started a second time meanwhile.
  const [starting, setStarting] = useState<number[]>([]);
  const start = (i: number, s: Shortcut) => {
    if (starting.includes(i)) return;
    setStarting((list) => [...list, i]);
    call("launch_app", { target: s.path, args: "" })
      .catch((error) => launchFailed(s.path, errorText(error)))
      .finally(() => setStarting((list) => list.filter((x) => x !== i)));
  };
  useEffect(() => {
    void send("list_shortcuts").then((list) => list && setShortcuts(list));
  }, []);
  const grid = useRef<HTMLDivElement>(null);
  useRoving(grid, ".desktop-icon", ["click", "dblclick"]);
  if (shortcuts.length === 0)
    return <div class="desktop-empty">桌面上未找到快捷方式</div>;
  return (
    <div class="desktop-grid" ref={grid}>
      {starting.length > 0 && (
        <div class="desktop-starting" role="status">
          {`${STARTING_NOTE}: ${starting.map((i) => shortcuts[i]?.name).join(", ")}`}
        </div>
      )}
      {shortcuts.map((s, i) => (
        <div
          key={i}
          class={
            (s.target === selected ? "desktop-icon sel" : "desktop-icon") +
            (starting.includes(i) ? " starting" : "")
          }
          aria-busy={starting.includes(i)}
          title={s.target}
          onClick={() => setSelected(s.target)}
          onDblClick={() => start(i, s)}
        >
          {s.icon ? (
            <img src={s.icon} alt="" draggable={false} />
          ) : (
            <div class="desktop-icon-blank">▣</div>
          )}
          <div class="desktop-icon-name">{s.name}</div>
        </div>
      ))}
    </div>
  );
}

function Taskbar() {
  const [windows, setWindows] = useAnswer<DesktopWindow[]>([]);
  const menu = useMoveMenu();
  const bar = useRef<HTMLDivElement>(null);
  useRoving(bar, ".tb-window", ["click"]);
  const refresh = () =>
    send("list_desktop_windows").then((list) => list && setWindows(list));
  const adopt = () => send("adopt_existing_windows").then(refresh);
  useEffect(() => void adopt(), []);
  usePoll(refresh, TASKBAR_POLL_MS);
  return (
    <div class="taskbar" ref={bar}>
      {windows.map((w) => (
        <div
          key={w.slot}
          class="tb-item tb-window"
          title={w.title + " · 右键迁移到其他工作区"}
          onClick={() =>
            send("focus_desktop_window", { slot: w.slot }).then(refresh)
          }
          onContextMenu={(e) => menu.open(e, { kind: "managed", slot: w.slot })}
        >
          <span class="tb-title">{w.title || "window"}</span>
          <span
            class="tb-close"
            onClick={(e) => {
              e.stopPropagation();
              void send("close_app", { slot: w.slot }).then(refresh);
            }}
          >
            ×
          </span>
        </div>
      ))}
      <button class="tb-item tb-adopt" onClick={() => void adopt()}>
        + 收纳窗口
      </button>
      <span class="tb-credit">LUMENOR · DESK</span>
      <button
        class="tb-item tb-quit"
        title="退出 Lumenor"
        onClick={() => {
          if (confirm("退出 Lumenor？将还原窗口并恢复 explorer。"))
            void send("quit_app");
        }}
      >
        ⏻ 退出
      </button>
      {menu.element}
    </div>
  );
}

export function DesktopPage() {
  return (
    <>
      <div class="desktop-canvas">
        <ShortcutGrid />
      </div>
      <Taskbar />
    </>
  );
}
