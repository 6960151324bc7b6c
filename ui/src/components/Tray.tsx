// The notification area in the top bar: the programs' icons (hidden ones behind a chevron),
// their balloons as toasts and in a list with a count, the top bar's place for app bars and
// the work area, and the IM page's unread mark (on its chip and its workspace's task-view card).
import { useEffect, useRef, useState } from "preact/hooks";
import type { TrayBalloon, TrayButton, TrayIcon } from "../contract";
import { send } from "../call";
import { sameData } from "../hooks";
import { host } from "../host";
import { getState, subscribe, useStore } from "../store";
import "./tray.css";

/** The chat clients the IM page hosts, by image name. */
const IM_IMAGES = ["qq.exe", "weixin.exe", "wechat.exe", "wxwork.exe"];
const isChat = (icon: TrayIcon | undefined) =>
  !!icon && IM_IMAGES.includes(icon.image.toLowerCase());
const IM_PAGE = 3;
const TOAST_MS = 5000;

export interface Notice extends TrayBalloon {
  seq: number;
  read: boolean;
}

// The tray's own small store: icons, notices, the toast and the IM mark.
interface TrayState {
  icons: TrayIcon[];
  notices: Notice[];
  toast: Notice | null;
  /** The workspace whose IM page has unread news, or null. */
  imUnread: number | null;
}
const empty = (): TrayState => ({
  icons: [],
  notices: [],
  toast: null,
  imUnread: null,
});
let tray = empty();
const listeners = new Set<() => void>();
const setTray = (patch: Partial<TrayState>) => {
  tray = { ...tray, ...patch };
  listeners.forEach((l) => l());
};
function useTray(): TrayState {
  const [, tick] = useState(0);
  useEffect(() => {
    const l = () => tick((n) => n + 1);
    listeners.add(l);
    return () => void listeners.delete(l);
  }, []);
  return tray;
}
/** Tests start from an empty tray. */
export function resetTray(): void {
  tray = empty();
  imWorkspace = null;
  imHosted = false;
  queue.length = 0;
  clearTimeout(toastTimer);
  toastTimer = undefined;
}
/**
 * The workspace whose IM page is marked unread (its chip and its task-view card), or null; a
 * change of the tray that leaves it draws nothing.
 */
export function useImUnread(): number | null {
  const [unread, setUnread] = useState(tray.imUnread);
  useEffect(() => {
    const l = () => setUnread(tray.imUnread);
    listeners.add(l);
    l();
    return () => void listeners.delete(l);
  }, []);
  return unread;
}

// The mark goes to the workspace whose IM page hosts the client. A client the shell does not
// host is read on whichever IM page: then the mark goes to the one shown last, else the current
// workspace, and any IM page shown clears it.
let imWorkspace: number | null = null;
let imHosted = false;
const markIm = (icon: TrayIcon) => {
  const { currentPage, currentWorkspace } = getState();
  const where = icon.workspace ?? imWorkspace ?? currentWorkspace;
  if (
    currentPage === IM_PAGE &&
    (icon.workspace === null || where === currentWorkspace)
  )
    return; // being read
  if (tray.imUnread !== null && imHosted) return;
  imHosted = icon.workspace !== null;
  setTray({ imUnread: where });
};
// Showing the IM page reads what it has.
const imShown = () => {
  const { currentPage, currentWorkspace } = getState();
  if (currentPage !== IM_PAGE) return;
  imWorkspace = currentWorkspace;
  if (
    tray.imUnread !== null &&
    (!imHosted || tray.imUnread === currentWorkspace)
  )
    setTray({ imUnread: null });
};

let seq = 0;
const queue: Notice[] = [];
let toastTimer: ReturnType<typeof setTimeout> | undefined;
// One toast at a time, each for a few seconds.
function nextToast() {
  if (tray.toast || queue.length === 0) return;
  setTray({ toast: queue.shift()! });
  toastTimer = setTimeout(() => {
    toastTimer = undefined;
    setTray({ toast: null });
    nextToast();
  }, TOAST_MS);
}

async function refresh() {
  const next = await send("tray_list");
  if (!next) return;
  // A chat client's icon that changes its picture is blinking: a new message.
  for (const icon of next) {
    const before = tray.icons.find((i) => i.id === icon.id);
    if (before && before.icon !== icon.icon && isChat(icon)) markIm(icon);
  }
  if (!sameData(next, tray.icons)) setTray({ icons: next });
}

function onBalloon(b: TrayBalloon) {
  const notice: Notice = { ...b, seq: ++seq, read: false };
  setTray({ notices: [notice, ...tray.notices].slice(0, 50) });
  const icon = tray.icons.find((i) => i.id === b.id);
  if (icon && isChat(icon)) markIm(icon);
  queue.push(notice);
  nextToast();
}

function openNotice(n: Notice) {
  setTray({
    notices: tray.notices.map((x) =>
      x.seq === n.seq ? { ...x, read: true } : x,
    ),
  });
  void send("tray_balloon_click", { id: n.id });
}

/** Where an element's centre lies, in physical pixels, as slots are reported. */
function centre(el: Element) {
  const r = el.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  return {
    x: Math.round((r.left + r.width / 2) * ratio),
    y: Math.round((r.top + r.height / 2) * ratio),
  };
}

function Icon({ icon }: { icon: TrayIcon }) {
  const click = (e: MouseEvent, button: TrayButton, double = false) => {
    e.preventDefault();
    void send("tray_click", {
      id: icon.id,
      button,
      double,
      ...centre(e.currentTarget as Element),
    });
  };
  return (
    <button
      class="tray-icon"
      data-tray-id={icon.id}
      title={icon.tip}
      aria-label={icon.tip || icon.image}
      onClick={(e) => click(e, "left")}
      onDblClick={(e) => click(e, "left", true)}
      onContextMenu={(e) => click(e, "right")}
      onMouseEnter={(e) =>
        void send("tray_hover", {
          id: icon.id,
          enter: true,
          ...centre(e.currentTarget as Element),
        })
      }
      onMouseLeave={(e) =>
        void send("tray_hover", {
          id: icon.id,
          enter: false,
          ...centre(e.currentTarget as Element),
        })
      }
      onAuxClick={(e) => {
        if (e.button === 1) click(e, "middle");
      }}
    >
      {icon.icon ? (
        <img src={icon.icon} width={16} height={16} alt="" draggable={false} />
      ) : (
        <span class="tray-blank">{(icon.image[0] ?? "?").toUpperCase()}</span>
      )}
    </button>
  );
}

function useShellBarReport() {
  const link = useStore("link");
  useEffect(() => {
    const bar = document.querySelector(".topbar");
    if (!bar || link !== "open") return;
    const report = () => {
      const r = bar.getBoundingClientRect();
      const ratio = window.devicePixelRatio || 1;
      void send("report_shell_bar", {
        x: Math.round(r.left * ratio),
        y: Math.round(r.top * ratio),
        w: Math.round(r.width * ratio),
        h: Math.round(r.height * ratio),
      });
    };
    report();
    const observer =
      typeof ResizeObserver === "undefined" ? null : new ResizeObserver(report);
    observer?.observe(bar);
    window.addEventListener("resize", report);
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", report);
    };
  }, [link]);
}

export function TrayArea() {
  const { icons, notices, toast } = useTray();
  const link = useStore("link");
  // Where the hidden icons open: under the chevron, outside the top bar's clipping.
  const [overflow, setOverflow] = useState<{
    left: number;
    top: number;
  } | null>(null);
  const [listOpen, setListOpen] = useState(false);
  const area = useRef<HTMLDivElement>(null);
  useShellBarReport();

  useEffect(() => {
    if (link !== "open") return;
    let live = true;
    const offs: (() => void)[] = [];
    void (async () => {
      for (const off of [
        await host().listen("tray-changed", () => void refresh()),
        await host().listen("tray-balloon", onBalloon),
        await host().listen("page-changed", imShown),
      ]) {
        if (live) offs.push(off);
        else off();
      }
      void refresh();
    })();
    return () => {
      live = false;
      offs.forEach((off) => off());
    };
  }, [link]);

  // A workspace switch says the new workspace, then its page: the page's event (also when the
  // number stays 3) is when the page shown is known.
  useEffect(() => {
    imShown();
    return subscribe("currentPage", imShown);
  }, []);
  useEffect(() => () => clearTimeout(toastTimer), []);

  const shown = icons.filter((i) => !i.hidden);
  const hidden = icons.filter((i) => i.hidden);
  const unread = notices.filter((n) => !n.read).length;
  return (
    <div class="tray" ref={area}>
      {hidden.length > 0 && (
        <button
          class={overflow ? "tray-chevron open" : "tray-chevron"}
          title="显示隐藏的图标 · show the hidden icons"
          aria-label="隐藏的图标 · hidden icons"
          onClick={(e) => {
            const r = (e.currentTarget as Element).getBoundingClientRect();
            setOverflow(overflow ? null : { left: r.left, top: r.bottom + 4 });
          }}
        >
          ˄
        </button>
      )}
      {shown.map((i) => (
        <Icon key={i.id} icon={i} />
      ))}
      <button
        class="tray-bell"
        title="通知 · notifications"
        aria-label="通知 · notifications"
        onClick={() => {
          setListOpen(!listOpen);
          if (!listOpen)
            setTray({
              notices: tray.notices.map((n) => ({ ...n, read: true })),
            });
        }}
      >
        ◔{unread > 0 && <span class="tray-count">{unread}</span>}
      </button>
      {overflow && hidden.length > 0 && (
        <div
          class="tray-overflow"
          style={{ left: `${overflow.left}px`, top: `${overflow.top}px` }}
        >
          {hidden.map((i) => (
            <Icon key={i.id} icon={i} />
          ))}
        </div>
      )}
      {listOpen && (
        <div class="tray-notices">
          {notices.length === 0 && (
            <div class="tray-empty">没有通知 · no notifications</div>
          )}
          {notices.map((n) => (
            <button
              key={n.seq}
              class={`tray-notice ${n.kind}`}
              onClick={() => openNotice(n)}
            >
              <b>{n.title}</b>
              <span>{n.text}</span>
            </button>
          ))}
        </div>
      )}
      {toast && !listOpen && (
        <button
          class={`tray-toast ${toast.kind}`}
          onClick={() => {
            openNotice(toast);
            clearTimeout(toastTimer);
            setTray({ toast: null });
            nextToast();
          }}
        >
          <b>{toast.title}</b>
          <span>{toast.text}</span>
        </button>
      )}
    </div>
  );
}
