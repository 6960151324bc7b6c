// The whole stack on one X display: lumenor.exe under Wine with its bridge, Debian's Chromium
// showing the UI full-screen, and a copy of the helper installed as the code editor and opened
// on the IDE page. The editor's X window must cover exactly the slot element Chromium lays out.
// A screenshot of the display goes to docs/. Run inside with-wine.sh.
// Usage: node tests/wine/geometry.mjs LUMENOR_EXE HELPER_EXE
import { execFileSync, spawn } from "node:child_process";
import {
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { createRequire } from "node:module";
import { tmpdir, userInfo } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const root = resolve(import.meta.dirname, "../..");
const require = createRequire(join(root, "ui/package.json"));
const WebSocket = globalThis.WebSocket ?? require("ws");
const { chromium } = require("playwright-core");

const [exe, helper] = process.argv.slice(2);
const folder = "D:\\work\\proj";
const title = `Code ${folder}`;

const editorDir = join(
  process.env.WINEPREFIX,
  "drive_c/users",
  userInfo().username,
  "AppData/Local/Programs/Microsoft VS Code",
);
mkdirSync(editorDir, { recursive: true });
copyFileSync(helper, join(editorDir, "Code.exe"));

// Through pipes of its own: the Explorer that the program starts at exit would hold on to
// inherited ones and keep whoever reads this script's output waiting.
const shell = spawn("wine", [exe, "--platform", "win32", "--no-browser"], {
  stdio: ["ignore", "pipe", "pipe"],
});
shell.stderr.pipe(process.stderr);
const profile = mkdtempSync(join(tmpdir(), "lumenor-geometry-"));
let context;
const finish = (code, why) => {
  if (why) console.error(`geometry: ${why}`);
  context?.close().catch(() => {});
  shell.kill();
  rmSync(editorDir, { recursive: true, force: true });
  // Chromium may still be writing its profile while it closes: the removal is best effort.
  try {
    rmSync(profile, {
      recursive: true,
      force: true,
      maxRetries: 10,
      retryDelay: 50,
    });
  } catch {}
  process.exit(code);
};
setTimeout(() => finish(1, "not done within 90 s"), 90_000).unref();
shell.on("exit", (code) => finish(1, `lumenor exited with ${code}`));

const url = await new Promise((found) =>
  createInterface({ input: shell.stdout }).on("line", (line) => {
    if (line.startsWith("LUMENOR_UI=")) found(line.slice("LUMENOR_UI=".length));
  }),
);
const token = new URLSearchParams(new URL(url).hash.slice(1)).get("token");
const socket = new WebSocket(`ws://${new URL(url).host}/ipc?token=${token}`);
const answers = new Map();
socket.onmessage = (m) => {
  const reply = JSON.parse(m.data);
  if (reply.id !== undefined) answers.get(reply.id)?.(reply);
};
await new Promise((open) => (socket.onopen = open));
let next = 1;
const ask = (cmd, args = {}) =>
  new Promise((answer) => {
    const id = next++;
    answers.set(id, answer);
    socket.send(JSON.stringify({ id, cmd, args }));
  });

// The UI's Chinese labels would bring up the offer to translate the page over it.
mkdirSync(join(profile, "Default"));
writeFileSync(
  join(profile, "Default/Preferences"),
  JSON.stringify({ translate: { enabled: false } }),
);
// Full screen at the origin, without a window manager: the page's pixels are the screen's.
context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  headless: false,
  viewport: null,
  args: [
    `--app=${url}`,
    "--kiosk",
    "--window-position=0,0",
    "--window-size=1920,1080",
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
});
const page =
  context.pages().find((p) => p.url().startsWith("http")) ??
  (await context.waitForEvent("page"));
await page.locator(".page-switcher .pg", { hasText: "2·" }).click();
const opened = await ask("ide_new", { folder });
if ("error" in opened) finish(1, `ide_new failed: ${opened.error}`);

const slot = page.locator('[data-slot="ide"]');
await slot.waitFor();
const geometry = () => {
  const out = execFileSync("xwininfo", ["-name", title], { encoding: "utf8" });
  const field = (name) =>
    Number(new RegExp(`${name}:\\s+(-?\\d+)`).exec(out)[1]);
  return {
    x: field("Absolute upper-left X"),
    y: field("Absolute upper-left Y"),
    w: field("Width"),
    h: field("Height"),
  };
};
let want, got;
for (let i = 0; i < 50; ++i) {
  const ratio = await page.evaluate(() => window.devicePixelRatio);
  const r = await slot.boundingBox();
  want = {
    x: Math.round(r.x * ratio),
    y: Math.round(r.y * ratio),
    w: Math.round(r.width * ratio),
    h: Math.round(r.height * ratio),
  };
  try {
    got = geometry();
  } catch {
    got = undefined; // the window is not mapped yet
  }
  if (JSON.stringify(got) === JSON.stringify(want)) break;
  await new Promise((later) => setTimeout(later, 200));
}
if (JSON.stringify(got) !== JSON.stringify(want))
  finish(
    1,
    `editor at ${JSON.stringify(got)}, slot at ${JSON.stringify(want)}`,
  );
// Two frames later what Chromium has drawn is on the display too.
await page.evaluate(
  () =>
    new Promise((drawn) =>
      requestAnimationFrame(() => requestAnimationFrame(drawn)),
    ),
);
execFileSync("import", [
  "-window",
  "root",
  join(root, "docs/wine-ide-slot.png"),
]);
console.log(
  `geometry: the editor's X window equals the slot ${JSON.stringify(want)}`,
);
shell.removeAllListeners("exit");
await ask("quit_app");
finish(0);
