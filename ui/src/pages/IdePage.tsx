import { useRef } from "preact/hooks";
import { useRoving } from "../keyboard";
import { call, openDialog, send } from "../call";
import { errorText } from "../host";
import { useStore } from "../store";
import { DOWNLOADS, MissingCard, useMoveMenu } from "./common";

async function newIde() {
  try {
    await call("hide_overlays");
    const folder = await openDialog({ directory: true, multiple: false });
    await call("ide_new", { folder });
  } catch (error) {
    alert("启动 VSCode 失败: " + errorText(error));
  }
}

export function IdePage() {
  const list = useStore("ideList");
  const active = useStore("ideActive");
  const detection = useStore("detection");
  const menu = useMoveMenu();
  const tabs = useRef<HTMLDivElement>(null);
  useRoving(tabs, ".ide-tab", ["click"]);
  if (detection && !detection.vscode)
    return (
      <>
        <div class="ide-tabs" ref={tabs}>
          <span class="dot" /> IDE
          <span class="page-credit">LUMENOR · CODE</span>
        </div>
        <div class="ide-host missing">
          <MissingCard
            heading="未检测到 VSCode"
            text="请安装 VSCode 后重启 Lumenor 以使用 IDE 页。"
            link="下载 VSCode"
            href={DOWNLOADS.vscode}
          />
        </div>
      </>
    );
  return (
    <>
      <div class="ide-tabs" ref={tabs}>
        {list.map((entry, index) => (
          <div
            key={entry.hwnd}
            class={index === active ? "ide-tab active" : "ide-tab"}
            title={(entry.folder ?? "") + " · 右键迁移到其他工作区"}
            onClick={() => void send("ide_set_active", { index })}
            onContextMenu={(e) => menu.open(e, { kind: "ide", index })}
          >
            {entry.title}
          </div>
        ))}
        <button class="btn" onClick={() => void newIde()}>
          + NEW IDE
        </button>
        <span class="ide-hint">Ctrl+Shift+Tab 切换 / 末尾新建 / 右键迁移</span>
      </div>
      <div class="ide-host" data-slot="ide" data-slot-kind="ide">
        {list.length === 0 && (
          <div class="embed-empty">
            未启动 VSCode · 按 Ctrl+Shift+Tab 或点击 + NEW IDE
          </div>
        )}
      </div>
      {menu.element}
    </>
  );
}
