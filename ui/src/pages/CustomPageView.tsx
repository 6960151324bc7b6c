import { useEffect, useRef, useState } from "preact/hooks";
import type { CustomState } from "../contract";
import { call, send } from "../call";
import { errorText } from "../host";
import { useAnswer, useEvent, usePoll } from "../hooks";
import { useRoving } from "../keyboard";
import { useStore } from "../store";
import { useMoveMenu } from "./common";

export const CUSTOM_POLL_MS = 1500;

/** The instances of one custom page: started at creation, polled for the view's life. */
export function CustomPageView({ id }: { id: number }) {
  const pages = useStore("customPages");
  const record = pages.find((p) => p.id === id);
  const [error, setError] = useState<string | null>(null);
  const [state, setState] = useAnswer<CustomState>({ list: [], active: 0 });
  const live = useRef(true);
  const menu = useMoveMenu();
  const tabs = useRef<HTMLDivElement>(null);
  useRoving(tabs, ".ide-tab", ["click"]);
  const refresh = () =>
    send("custom_state", { id }).then((s) => {
      if (s !== undefined && live.current) setState(s);
    });
  const start = (cmd: "launch_custom_page" | "launch_custom_new") =>
    call(cmd, { id }).then(
      () => {
        if (live.current) setError(null);
        return refresh();
      },
      (e) => live.current && setError(errorText(e)),
    );
  useEffect(() => {
    live.current = true;
    setError(null);
    void start("launch_custom_page");
    return () => {
      live.current = false;
    };
  }, [id]);
  useEvent("custom-active-changed", (page) => {
    if (page === id) void refresh();
  });
  usePoll(refresh, CUSTOM_POLL_MS, { deps: [id] });
  const name = record?.name;
  return (
    <>
      <div class="ide-tabs" ref={tabs}>
        <span class="dot" /> {name ?? "自定义应用"}
        {state.list.map((hwnd, index) => (
          <div
            key={hwnd}
            class={index === state.active ? "ide-tab active" : "ide-tab"}
            onClick={() =>
              send("set_custom_active", { id, index }).then(refresh)
            }
            onContextMenu={(e) =>
              menu.open(e, { kind: "custom", pageId: id, index })
            }
          >
            {(name ?? "应用") + " #" + (index + 1)}
            <span
              class="pg-rm"
              title="关闭此窗口"
              onClick={(e) => {
                e.stopPropagation();
                void send("close_custom", { id, index }).then(refresh);
              }}
            >
              ×
            </span>
          </div>
        ))}
        <button class="btn" onClick={() => void start("launch_custom_new")}>
          + 新建实例
        </button>
        <span class="ide-hint">
          Ctrl+Shift+Tab 切换 / 点击标签切换 / × 关闭 / 右键迁移
        </span>
      </div>
      <div class="ide-host" data-slot={`custom-${id}`} data-slot-kind="custom">
        {error !== null ? (
          <div class="embed-empty">启动失败: {error}</div>
        ) : (
          state.list.length === 0 && (
            <div class="embed-empty">正在启动 {name ?? "应用"}…</div>
          )
        )}
      </div>
      {menu.element}
    </>
  );
}
