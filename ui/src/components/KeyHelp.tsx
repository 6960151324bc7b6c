import { useRef } from "preact/hooks";
import { useOverlayKeys } from "../keyboard";

/** Asks the shell to show the key help (a button may, as F1 does). */
export const KEY_HELP_EVENT = "lumenor-key-help";

/** Every key the shell and the dashboard answer: [keys, what they do, where]. */
export const KEYS: [string, string, string][] = [
  ["Win+Tab · Ctrl+Shift+`", "任务视图 · task view", "everywhere"],
  [
    "Ctrl+Win+← / →",
    "上 / 下一个工作区 · previous / next workspace",
    "everywhere",
  ],
  ["Ctrl+Tab", "下一页 · next page", "everywhere"],
  ["Ctrl+Shift+Tab", "页内切换 · context switch", "everywhere"],
  ["Ctrl+Alt+R", "还原主窗口 · restore the shell", "everywhere"],
  [
    "Win (a tap) · Ctrl+Shift+Space",
    "启动器 · launcher",
    "everywhere · in the shell",
  ],
  [
    "Win+R · Win+E · Win+D",
    "运行 · 文件 · 桌面 · run, files, desktop",
    "everywhere",
  ],
  [
    "Alt+← → ↑ ↓",
    "切换面板 · move between panels",
    "dashboard (not in the editor; Alt+↑ in files: up a folder)",
  ],
  [
    "F6 / Shift+F6",
    "下 / 上一个面板 · next / previous panel",
    "dashboard (not in a terminal)",
  ],
  [
    "Alt+Enter",
    "最大化 / 还原面板 · maximise / restore the panel",
    "dashboard",
  ],
  [
    "Esc",
    "还原面板 · restore the panel",
    "dashboard, unless the part uses Esc",
  ],
  ["Ctrl+Shift+T", "新标签 · new tab", "terminal"],
  ["Ctrl+Shift+P", "配置菜单 · profiles menu", "terminal"],
  ["Ctrl+Shift+W", "关闭标签 · close tab", "terminal"],
  [
    "Ctrl+PageDown / PageUp",
    "下 / 上一个标签 · next / previous tab",
    "terminal",
  ],
  ["Ctrl+Shift+F2 · F2 on a tab", "重命名标签 · rename tab", "terminal"],
  ["Ctrl+Shift+F", "搜索回滚 · search the scroll-back", "terminal"],
  [
    "Enter / Shift+Enter",
    "下 / 上一个匹配 · next / previous match",
    "terminal search",
  ],
  ["Alt+C · Alt+R", "大小写 · 正则 · case · regex", "terminal search"],
  ["Ctrl+= / Ctrl+- / Ctrl+0 · Ctrl+wheel", "字号 · font zoom", "terminal"],
  ["Ctrl+click", "打开链接 · open the link", "terminal"],
  [
    "Ctrl+C · Ctrl+Shift+C",
    "复制 · copy (Ctrl+C: with a selection)",
    "terminal",
  ],
  ["Ctrl+V · Ctrl+Shift+V", "粘贴 · paste", "terminal"],
  ["Ctrl+S", "保存 · save", "editor"],
  [
    "← → ↑ ↓ · Home · End · Enter",
    "列表内移动 / 打开 · move in a list / open",
    "files, tabs, icons, taskbar, task view",
  ],
  [
    "F2 · Delete",
    "重命名 / 关闭工作区 · rename / close the workspace",
    "task view card",
  ],
  ["Delete", "移除自定义页 · remove the custom page", "custom page chip"],
  ["F1 · ?", "键位帮助 · this help", "outside a terminal · outside text"],
];

export function KeyHelp({ onClose }: { onClose: () => void }) {
  const ref = useRef<HTMLDivElement>(null);
  useOverlayKeys(ref, onClose);
  return (
    <div
      class="key-help-overlay"
      ref={ref}
      role="dialog"
      aria-modal="true"
      aria-label="键位 · keys"
      onClick={onClose}
    >
      <div class="key-help" onClick={(e) => e.stopPropagation()}>
        <div class="key-help-head">
          <span class="tv-title">键位 · KEYS</span>
          <button class="btn" onClick={onClose}>
            Esc 关闭 · close
          </button>
        </div>
        <table>
          <tbody>
            {KEYS.map(([keys, what, where]) => (
              <tr key={keys + where}>
                <td class="key-help-keys">{keys}</td>
                <td>{what}</td>
                <td class="key-help-where">{where}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </div>
  );
}
