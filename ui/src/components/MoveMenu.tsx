import { useEffect, useRef } from "preact/hooks";
import { call } from "../call";
import { errorText } from "../host";
import { getState, useStore } from "../store";

export type MenuTarget =
  | { kind: "ide"; index: number }
  | { kind: "custom"; pageId: number; index: number }
  | { kind: "managed"; slot: string };

export interface MenuState {
  x: number;
  y: number;
  target: MenuTarget;
}

async function moveTo(target: MenuTarget, targetWs: number) {
  const sourceWs = getState().currentWorkspace;
  try {
    if (target.kind === "ide")
      await call("move_ide_to_workspace", {
        sourceWs,
        index: target.index,
        targetWs,
      });
    else if (target.kind === "custom")
      await call("move_custom_to_workspace", {
        sourceWs,
        pageId: target.pageId,
        index: target.index,
        targetWs,
      });
    else
      await call("move_window_to_workspace", {
        sourceWs,
        slot: target.slot,
        targetWs,
      });
  } catch (error) {
    alert("迁移失败: " + errorText(error));
  }
}

/** The move-to-workspace menu of one view; onClose clears that view's menu state. */
export function MoveMenu({
  menu,
  onClose,
}: {
  menu: MenuState;
  onClose: () => void;
}) {
  const workspaces = useStore("workspaces");
  const current = useStore("currentWorkspace");
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (!ref.current?.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("mousedown", down, true);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("mousedown", down, true);
      window.removeEventListener("keydown", key);
    };
  }, [onClose]);
  const others = workspaces.filter((w) => w.id !== current);
  const createAndMove = async () => {
    const name = prompt(
      "新建并迁移到工作区",
      `WORKSPACE-${getState().workspaces.length + 1}`,
    );
    if (name === null) return;
    let id: number;
    try {
      id = await call("workspace_create", {
        name: name === "" ? null : name,
      });
    } catch (error) {
      alert("新建工作区失败: " + errorText(error));
      onClose();
      return;
    }
    onClose();
    await moveTo(menu.target, id);
  };
  return (
    <div
      class="ctx-menu"
      ref={ref}
      style={{ left: `${menu.x}px`, top: `${menu.y}px` }}
    >
      <div class="ctx-header">移到工作区</div>
      {others.length === 0 && <div class="ctx-empty">没有其他工作区</div>}
      {others.map((w) => (
        <div
          key={w.id}
          class="ctx-item"
          onClick={() => {
            void moveTo(menu.target, w.id);
            onClose();
          }}
        >
          <span>{w.name}</span>
          <span class="ctx-count">{w.window_count} 窗口</span>
        </div>
      ))}
      <div class="ctx-item ctx-new" onClick={createAndMove}>
        + 新建工作区…
      </div>
    </div>
  );
}

/** Opens a view's menu from a right click, instead of the system's context menu. */
export function openMenuOn(
  e: MouseEvent,
  target: MenuTarget,
  set: (m: MenuState) => void,
) {
  e.preventDefault();
  e.stopPropagation();
  set({ x: e.clientX, y: e.clientY, target });
}
