import { useRef } from "preact/hooks";
import { useOverlayKeys } from "../keyboard";

/** Asks the shell to show the key help (a button may, as F1 does). */
export const KEY_HELP_EVENT = "lumenor-key-help";

/** Every key the shell and the dashboard answer: [keys, what they do, where]. */
export const KEYS: [string, string, string][] = [
  ["Win+Tab · Ctrl+Shift+`", "任务视图 · task view", "全局 · everywhere"],
  [
    "Ctrl+Win+← / →",
    "上 / 下一个工作区 · previous / next workspace",
    "全局 · everywhere",
  ],
  ["Ctrl+Tab", "下一页 · next page", "全局 · everywhere"],
  ["Ctrl+Shift+Tab", "页内切换 · context switch", "全局 · everywhere"],
  ["Ctrl+Alt+R", "还原主窗口 · restore the shell", "全局 · everywhere"],
  [
    "Win (a tap) · Ctrl+Shift+Space",
    "启动器 · launcher",
    "全局 / 外壳中 · everywhere / in the shell",
  ],
  [
    "Win+R · Win+E · Win+D",
    "运行 · 文件 · 桌面 · run, files, desktop",
    "全局 · everywhere",
  ],
  [
    "Alt+← → ↑ ↓",
    "切换面板 · move between panels",
    "仪表盘（编辑器除外；文件中 Alt+↑ 回上一级）· dashboard (not in the editor; Alt+↑ in files: up a folder)",
  ],
  [
    "F6 / Shift+F6",
    "下 / 上一个面板 · next / previous panel",
    "仪表盘（终端除外）· dashboard (not in a terminal)",
  ],
  [
    "Alt+Enter",
    "最大化 / 还原面板 · maximise / restore the panel",
    "仪表盘 · dashboard",
  ],
  [
    "Esc",
    "还原面板 · restore the panel",
    "仪表盘（该部分自己用 Esc 时除外）· dashboard, unless the part uses Esc",
  ],
  ["Ctrl+Shift+T", "新标签 · new tab", "终端 · terminal"],
  ["Ctrl+Shift+P", "配置菜单 · profiles menu", "终端 · terminal"],
  ["Ctrl+Shift+W", "关闭标签 · close tab", "终端 · terminal"],
  [
    "Ctrl+PageDown / PageUp",
    "下 / 上一个标签 · next / previous tab",
    "终端 · terminal",
  ],
  ["Ctrl+Shift+F2 · F2 on a tab", "重命名标签 · rename tab", "终端 · terminal"],
  ["Ctrl+Shift+F", "搜索回滚 · search the scroll-back", "终端 · terminal"],
  [
    "Enter / Shift+Enter",
    "下 / 上一个匹配 · next / previous match",
    "终端搜索 · terminal search",
  ],
  [
    "Alt+C · Alt+R",
    "大小写 · 正则 · case · regex",
    "终端搜索 · terminal search",
  ],
  [
    "Ctrl+= / Ctrl+- / Ctrl+0 · Ctrl+wheel",
    "字号 · font zoom",
    "终端 · terminal",
  ],
  ["Ctrl+click", "打开链接 · open the link", "终端 · terminal"],
  [
    "Ctrl+C · Ctrl+Shift+C",
    "复制 · copy (Ctrl+C: with a selection)",
    "终端 · terminal",
  ],
  ["Ctrl+V · Ctrl+Shift+V", "粘贴 · paste", "终端 · terminal"],
  ["Ctrl+S", "保存 · save", "编辑器 · editor"],
  [
    "← → ↑ ↓ · Home · End · Enter",
    "列表内移动 / 打开 · move in a list / open",
    "文件、标签、图标、任务栏、任务视图 · files, tabs, icons, taskbar, task view",
  ],
  [
    "F2 · Delete",
    "重命名 / 关闭工作区 · rename / close the workspace",
    "任务视图卡片 · task view card",
  ],
  [
    "Delete",
    "移除自定义页 · remove the custom page",
    "自定义页标签 · custom page chip",
  ],
  [
    "F1 · ?",
    "键位帮助 · this help",
    "终端和文本框之外 · outside a terminal and text fields",
  ],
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
