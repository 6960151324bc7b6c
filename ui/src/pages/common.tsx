// Pieces shared by the hosted pages.
import { useCallback, useState } from "preact/hooks";
import {
  MoveMenu,
  openMenuOn,
  type MenuState,
  type MenuTarget,
} from "../components/MoveMenu";

export const IM_NAMES: Record<string, string> = {
  wechat: "微信",
  qq: "QQ",
  wecom: "企业微信",
};

export const DOWNLOADS: Record<string, string> = {
  vscode: "https://code.visualstudio.com/Download",
  wechat: "https://pc.weixin.qq.com/",
  qq: "https://im.qq.com/pcqq/",
  wecom: "https://work.weixin.qq.com/#indexDownload",
};

/** A card in place of a program that is not installed, with its vendor's download page. */
export function MissingCard({
  heading,
  text,
  link,
  href,
  children,
}: {
  heading: string;
  text: string;
  link: string;
  href: string;
  /** More ways out, after the download link. */
  children?: preact.ComponentChildren;
}) {
  return (
    <div class="missing-card">
      <h2>{heading}</h2>
      <p>{text}</p>
      <a class="btn" href={href} target="_blank" rel="noreferrer noopener">
        {link}
      </a>
      {children}
    </div>
  );
}

/** One view's move-to-workspace menu: the element to render and the right-click handler. */
export function useMoveMenu() {
  const [menu, setMenu] = useState<MenuState | null>(null);
  const close = useCallback(() => setMenu(null), []);
  const open = (e: MouseEvent, target: MenuTarget) =>
    openMenuOn(e, target, setMenu);
  return {
    open,
    element: menu && <MoveMenu menu={menu} onClose={close} />,
  };
}
