// The tray of the whole program under Wine: lumenor.exe hosts the notification area, a helper
// that calls Shell_NotifyIconW is listed by tray_list, and quit_app (which closes the tray
// window and puts the work area back) ends cleanly. Wine keeps the work area per process, so
// another process cannot read what the shell set: TrayHost.* checks it inside one process.
// Run inside with-wine.sh. Usage: node tests/wine/tray_program.mjs LUMENOR_EXE HELPER_EXE
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { linkTo } from "./shell_link.mjs";

const [exe, helper] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), "lumenor-tray-"));
const windowsPath = (p) => "Z:" + p.replaceAll("/", "\\");
const children = [];
const finish = (code, why) => {
  if (why) console.error(`tray_program: ${why}`);
  children.forEach((c) => c.kill());
  rmSync(dir, { recursive: true, force: true });
  process.exit(code);
};
setTimeout(() => finish(1, "not done within 90 s"), 90_000).unref();

// Through pipes of its own: the Explorer that the program starts at exit would hold on to
// inherited ones and keep whoever reads this script's output waiting.
const shell = spawn("wine", [exe, "--platform", "win32", "--no-browser"], {
  stdio: ["ignore", "pipe", "pipe"],
});
children.push(shell);
shell.stderr.pipe(process.stderr);
const early = (code) => finish(1, `lumenor exited with ${code}`);
shell.on("exit", early);
const ask = await linkTo(shell);
const until = async (what, test) => {
  for (const end = Date.now() + 10_000; Date.now() < end;) {
    if (await test()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  finish(1, `timed out waiting for ${what}`);
};

const bar = await ask("report_shell_bar", { x: 0, y: 0, w: 1920, h: 40 });
if (bar.ok !== null)
  finish(1, `report_shell_bar answered ${JSON.stringify(bar)}`);

const log = join(dir, "tray.log");
const program = spawn("wine", [helper, "tray", windowsPath(log)], {
  stdio: "ignore",
});
children.push(program);
await until("the helper's icon in tray_list", async () => {
  const listed = await ask("tray_list");
  return listed.ok?.some(
    (i) => i.tip === "helper tip" && i.icon.startsWith("data:image/png"),
  );
});

shell.off("exit", early);
const exited = new Promise((r) => shell.on("exit", r));
const quit = await ask("quit_app");
if (quit.ok !== null) finish(1, `quit_app answered ${JSON.stringify(quit)}`);
const code = await exited;
if (code !== 0) finish(1, `lumenor exit code ${code}`);
console.log(
  "tray_program: a real program's icon listed, then a clean quit_app",
);
finish(0);
