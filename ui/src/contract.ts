// The backend contract in one place: a misspelt command, event or key is a compile error.

export interface TrayIcon {
  id: string;
  pid: number;
  image: string;
  tip: string;
  /** A PNG data URL, or "". */
  icon: string;
  hidden: boolean;
  /** The workspace whose IM page hosts a window of the icon's program, or null. */
  workspace: number | null;
}
export interface TrayBalloon {
  id: string;
  title: string;
  text: string;
  kind: "none" | "info" | "warning" | "error" | "user";
}
export type TrayButton = "left" | "right" | "middle";
export interface WorkspaceSummary {
  id: number;
  name: string;
  current_page: number;
  window_count: number;
}
export interface CustomPageRecord {
  id: number;
  name: string;
  exe: string;
  args: string;
}
export interface IdeEntry {
  hwnd: number;
  folder: string | null;
  title: string;
  workspace: number;
}
export interface IdeList {
  list: IdeEntry[];
  active: number;
}
export interface Detection {
  vscode: boolean;
  wechat: boolean;
  qq: boolean;
  wecom: boolean;
}
export type SlotKind =
  "terminal" | "ide" | "we_chat" | "qq" | "we_com" | "desktop_app" | "custom";
export interface SlotReport {
  id: string;
  kind: string;
  page: number;
  rect: { x: number; y: number; w: number; h: number };
}
export interface DirEntry {
  name: string;
  path: string;
  is_dir: boolean;
}
/** When a file was last changed, as its size and modification time tell. */
export interface FileStamp {
  /** Milliseconds since 1970, with a fraction. */
  mtime: number;
  size: number;
  is_dir: boolean;
}
export type TextEncoding =
  "utf-8" | "utf-8-bom" | "utf-16le" | "utf-16be" | "gb18030" | "ansi";
export interface TextRead {
  text: string;
  encoding: TextEncoding;
  mtime: number;
  size: number;
}
export interface SystemStatus {
  time: string;
  date: string;
  volume: number;
  muted: boolean;
  /** Percent, or 255 when the display gives none. */
  brightness: number;
  bluetooth_on: boolean;
  wifi_ssid: string;
  wifi_connected: boolean;
}
export interface Shortcut {
  name: string;
  target: string;
  args: string;
  /** The shortcut file itself: launching it starts it as the system's own desktop does. */
  path: string;
  /** A data: URL of a PNG, or empty. */
  icon: string;
}
export interface CustomState {
  list: number[];
  active: number;
}
/** A program a new terminal tab can run: pty_spawn's cmd and args. */
export interface TerminalProfile {
  name: string;
  cmd: string;
  args: string[];
}
export type LauncherKind =
  "program" | "shortcut" | "page" | "workspace" | "action";
export interface LauncherItem {
  id: string;
  kind: LauncherKind;
  name: string;
  detail: string;
  /** A data: URL of a PNG, or empty (icons follow from launcher_icons). */
  icon: string;
}
export interface DesktopWindow {
  slot: string;
  title: string;
}

/** New every run of the backend: a changed id after a reconnect means a restarted backend. */
export interface BackendInstance {
  id: string;
}

/** What a start does with the windows the shell held before: off, take them back, or also reopen. */
export type ResumeMode = "off" | "take_back" | "reopen";

type None = Record<string, never>;

/** Command name → [arguments, result]. */
export interface Commands {
  quit_app: [None, null];
  backend_instance: [None, BackendInstance];
  hide_overlays: [None, null];
  report_slot_rects: [{ rects: SlotReport[] }, null];
  hide_all_external: [None, null];
  adopt_existing_windows: [None, number];
  launch_app: [{ target: string; args: string; elevated?: boolean }, string];
  launch_and_attach: [
    {
      exe: string;
      args: string[];
      procName: string;
      slot: string;
      kind: SlotKind;
      page: number;
    },
    number,
  ];
  detach_window: [{ slot: string }, null];
  list_desktop_windows: [None, DesktopWindow[]];
  focus_desktop_window: [{ slot: string }, null];
  close_app: [{ slot: string }, null];
  workspace_list: [None, WorkspaceSummary[]];
  workspace_current: [None, number];
  workspace_create: [{ name: string | null }, number];
  workspace_switch: [{ id: number }, null];
  workspace_close: [{ id: number; release: boolean }, null];
  workspace_rename: [{ id: number; name: string }, null];
  move_window_to_workspace: [
    { sourceWs: number; slot: string; targetWs: number },
    null,
  ];
  move_ide_to_workspace: [
    { sourceWs: number; index: number; targetWs: number },
    null,
  ];
  move_custom_to_workspace: [
    { sourceWs: number; pageId: number; index: number; targetWs: number },
    null,
  ];
  task_view_open: [None, null];
  task_view_close: [None, null];
  task_view_select: [{ id: number }, null];
  get_current_page: [None, number];
  set_current_page: [{ page: number }, null];
  ide_new: [{ folder: string | null }, number];
  ide_list: [None, IdeList];
  ide_set_active: [{ index: number }, null];
  ide_close: [{ index: number }, null];
  ide_cycle: [None, null];
  list_custom_pages: [None, CustomPageRecord[]];
  add_custom_page: [
    { name: string; exe: string; args: string },
    // missing: the program's path is not there, so the page cannot start it
    CustomPageRecord & { missing: boolean },
  ];
  remove_custom_page: [{ id: number }, null];
  detect_apps: [None, Detection];
  im_launch: [{ kind: string }, number | null];
  im_toggle: [None, null];
  /** Kind (wire name) → the client's program; kept until the backend ends. */
  im_set_paths: [{ paths: Record<string, string> }, null];
  kill_im_processes: [None, boolean];
  launch_custom_page: [{ id: number }, number];
  launch_custom_new: [{ id: number }, number];
  custom_state: [{ id: number }, CustomState];
  cycle_custom: [{ id: number }, null];
  set_custom_active: [{ id: number; index: number }, null];
  close_custom: [{ id: number; index: number }, null];
  system_status: [None, SystemStatus];
  set_volume: [{ v: number }, null];
  set_mute: [{ muted: boolean }, null];
  set_brightness: [{ v: number }, null];
  list_dir: [{ path: string | null }, DirEntry[]];
  read_file: [{ path: string }, string];
  write_file: [{ path: string; content: string }, null];
  /** Null when nothing is at the path. */
  file_stat: [{ path: string }, FileStamp | null];
  read_text: [{ path: string; encoding?: TextEncoding }, TextRead];
  write_text: [
    { path: string; content: string; encoding: TextEncoding },
    FileStamp | null,
  ];
  new_file: [{ path: string }, null];
  new_folder: [{ path: string }, null];
  rename_path: [{ from: string; to: string }, null];
  /** To the recycle bin, or the freedesktop trash. */
  trash_path: [{ path: string }, null];
  /** The editor's tabs as last stored: paths only. */
  editor_tabs: [None, string[]];
  set_editor_tabs: [{ paths: string[] }, null];
  list_shortcuts: [None, Shortcut[]];
  install_shell: [{ exe: string | null }, null];
  uninstall_shell: [None, null];
  is_running_as_shell: [None, boolean];
  restore_explorer: [None, boolean];
  kill_explorer: [None, boolean];
  launcher_items: [None, LauncherItem[]];
  /** Item id → icon data URL, for the items that have one. */
  launcher_icons: [None, Record<string, string>];
  launcher_start: [{ id: string; elevated: boolean }, null];
  launcher_run: [{ text: string }, null];
  /** Hosted windows leave the screen while the launcher is open, and come back. */
  launcher_shown: [{ open: boolean }, null];
  resume_mode: [None, ResumeMode];
  set_resume_mode: [{ mode: ResumeMode }, null];
  /** args: absent runs the program with none. */
  pty_spawn: [
    { cmd: string; cols: number; rows: number; args?: string[] },
    number,
  ];
  pty_profiles: [None, TerminalProfile[]];
  /** Only http, https and mailto addresses; opened with the system's default program. */
  open_url: [{ url: string }, null];
  /** A UI setting kept in the data folder across restarts; null when none. */
  ui_settings_get: [{ key: string }, unknown];
  /** null removes the setting. */
  ui_settings_set: [{ key: string; value: unknown }, null];
  pty_write: [{ id: number; data: string }, null];
  pty_resize: [{ id: number; cols: number; rows: number }, null];
  pty_kill: [{ id: number }, null];
  /** Output bytes of the session the terminal has finished processing since the last ack. */
  pty_ack: [{ id: number; bytes: number }, null];
  tray_list: [None, TrayIcon[]];
  /** x, y: where the icon is drawn, in physical pixels. */
  tray_click: [
    { id: string; button: TrayButton; double: boolean; x: number; y: number },
    null,
  ];
  /** The pointer came onto the icon (enter) or left it. */
  tray_hover: [{ id: string; enter: boolean; x: number; y: number }, null];
  tray_balloon_click: [{ id: string }, null];
  /** The top bar in physical pixels. */
  report_shell_bar: [{ x: number; y: number; w: number; h: number }, null];
}
export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C][0];
export type ResultOf<C extends CommandName> = Commands[C][1];

/** Event name → payload. */
export interface Events {
  "page-changed": number;
  "workspace-changed": number;
  "workspaces-changed": null;
  "task-view-open": null;
  "task-view-close": null;
  "ide-active-changed": number | null;
  "ide-request-new": null;
  "im-toggle": string;
  "custom-pages-changed": null;
  "custom-active-changed": number;
  "wm-resize": null;
  "pty-data": { id: number; data: string | Uint8Array };
  "pty-exit": number;
  "launcher-toggle": null;
  "shell-key": { name: string };
  "tray-changed": null;
  "tray-balloon": TrayBalloon;
}
export type EventName = keyof Events;

export interface DialogOptions {
  directory?: boolean;
  multiple: false;
  filters?: { name: string; extensions: string[] }[];
}
