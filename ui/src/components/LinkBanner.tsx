import { useStore } from "../store";

/** Says plainly when the backend cannot be reached, instead of a shell that silently ignores clicks. */
export function LinkBanner() {
  const link = useStore("link");
  if (link !== "lost" && link !== "refused") return null;
  return (
    <div class="link-down" role="alert" data-link={link}>
      <div class="link-box">
        {link === "lost" ? (
          <>
            <div class="link-title">与后端的连接已断开</div>
            <div class="link-sub">BACKEND UNREACHABLE</div>
            <p>Lumenor 后端没有响应，可能已退出或正在重启。</p>
            <p>
              The Lumenor backend is not answering; it may have exited or be
              restarting.
            </p>
          </>
        ) : (
          <>
            <div class="link-title">后端拒绝了此页面的连接</div>
            <div class="link-sub">ACCESS REFUSED</div>
            <p>
              后端拒绝了此页面的令牌：后端每次启动都会生成新令牌。请打开它新输出的地址（LUMENOR_UI=…）。
            </p>
            <p>
              The backend refused this page's token; it makes a new one each
              time it starts. Open the address it printed last (LUMENOR_UI=…).
            </p>
          </>
        )}
        <div class="link-retry">
          <span class="link-spinner" />
          正在重连… · RECONNECTING
        </div>
      </div>
    </div>
  );
}
