import { useState } from "preact/hooks";
import { call, openDialog, send } from "../call";
import { errorText } from "../host";
import { setDetection, useStore } from "../store";
import { DOWNLOADS, IM_NAMES, MissingCard } from "./common";

/** A chat client's slot, or its missing card. */
function ImSlot({
  kind,
  slotKind,
  missing,
  full,
}: {
  kind: string;
  slotKind: string;
  missing: boolean;
  full?: boolean;
}) {
  const name = IM_NAMES[kind];
  // The backend waits up to 25 s for the client's window: the slot says so meanwhile, and
  // says why when it failed.
  const [launching, setLaunching] = useState<"starting" | string | null>(null);
  const launch = () => {
    if (launching === "starting") return;
    setLaunching("starting");
    call("im_launch", { kind }).then(
      () => setLaunching(null),
      (error) => setLaunching("启动失败: " + errorText(error)),
    );
  };
  // The card's "im_set_paths" is this button: the client's program picked, then found.
  const [pathError, setPathError] = useState<string | null>(null);
  const setPath = async () => {
    try {
      const path = await openDialog({
        multiple: false,
        filters: [{ name: name, extensions: ["exe"] }],
      });
      if (path === null) return;
      await call("im_set_paths", { paths: { [kind]: path } });
      setDetection(await call("detect_apps"));
      setPathError(null);
    } catch (error) {
      setPathError("设置失败: " + errorText(error));
    }
  };
  if (missing)
    return (
      <div class={full ? "im-slot im-full missing" : "im-slot missing"}>
        <MissingCard
          heading={"未检测到 " + name}
          text={"请安装 " + name + " 后重试，或通过 im_set_paths 配置路径。"}
          link={"下载 " + name}
          href={DOWNLOADS[kind]}
        >
          <button
            class="btn im-set-path"
            title={`选择 ${name} 的程序文件（im_set_paths，重启后需重新设置）· pick the client's program; not kept after a restart`}
            onClick={() => void setPath()}
          >
            SET PATH
          </button>
          {pathError && <p class="im-path-error">{pathError}</p>}
        </MissingCard>
      </div>
    );
  return (
    <div
      class={full ? "im-slot im-full" : "im-slot"}
      data-slot={kind}
      data-slot-kind={slotKind}
      onDblClick={launch}
    >
      <div class="embed-empty">
        {launching === "starting"
          ? `正在启动 ${name}… · starting (up to 25 s)`
          : launching !== null
            ? `${launching} · 双击重试 · double-click to retry`
            : `双击启动 ${name}`}
      </div>
    </div>
  );
}

export function ImPage() {
  const view = useStore("imView");
  const detection = useStore("detection");
  const missing = (kind: "wechat" | "qq" | "wecom") =>
    detection !== null && !detection[kind];
  const split = view === "split";
  return (
    <>
      <div class="im-bar">
        <span class="dot" />
        <span>{split ? "微信 / QQ 分屏" : "企业微信 满屏"}</span>
        <span class="page-credit">LUMENOR · CHAT</span>
        <button class="btn im-toggle" onClick={() => void send("im_toggle")}>
          Ctrl+Shift+Tab 切换
        </button>
      </div>
      {split ? (
        <div class="im-split">
          <ImSlot
            kind="wechat"
            slotKind="we_chat"
            missing={missing("wechat")}
          />
          <ImSlot kind="qq" slotKind="qq" missing={missing("qq")} />
        </div>
      ) : (
        <ImSlot
          kind="wecom"
          slotKind="we_com"
          missing={missing("wecom")}
          full
        />
      )}
    </>
  );
}
