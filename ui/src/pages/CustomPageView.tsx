import { useEffect, useRef, useState } from "preact/hooks";
import type { CustomState } from "../contract";
import { errorText, host } from "../host";
import { useRoving } from "../keyboard";
import { useStore } from "../store";
import { useMoveMenu } from "./common";

export const CUSTOM_POLL_MS = 1500;

/** The instances of one custom page: started at creation, polled for the view's life. */
export function CustomPageView({ id }: { id: number }) {
  const pages = useStore("customPages");
  const record = pages.find((p) => p.id === id);
  const [error, setError] = useState<string | null>(null);
  const [state, setState] = useState<CustomState>({ list: [], active: 0 });
  const live = useRef(true);
  const menu = useMoveMenu();
  const tabs = useRef<HTMLDivElement>(null);
  useRoving(tabs, ".ide-tab", ["click"]);
  const refresh = () =>
    host()
      .invoke("custom_state", { id })
      .then(
        (s) => live.current && setState(s),
        () => {},
      );
  const start = (cmd: "launch_custom_page" | "launch_custom_new") =>
    host()
      .invoke(cmd, { id })
      .then(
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
    let stop: (() => void) | null = null;
    let gone = false;
    void host()
      .listen("custom-active-changed", (page) => {
        if (page === id) void refresh();
      })
      .then((unlisten) => (gone ? unlisten() : (stop = unlisten)));
    const timer = setInterval(refresh, CUSTOM_POLL_MS);
    return () => {
      live.current = false;
      gone = true;
      stop?.();
      clearInterval(timer);
    };
  }, [id]);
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
              host()
                .invoke("set_custom_active", { id, index })
                .catch((e) => console.error("set_custom_active failed:", e))
                .then(refresh)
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
                void host()
                  .invoke("close_custom", { id, index })
                  .catch((e) => console.error("close_custom failed:", e))
                  .then(refresh);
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
