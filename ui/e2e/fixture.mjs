// What every e2e test shares: the sim world, the backend started, stopped and restarted on a home
// folder, the browser with the page the tests share, and the helpers the tests drive it with.
import { spawn } from "node:child_process";
import {
  mkdtempSync,
  readdirSync,
  rmSync,
  writeFileSync,
  mkdirSync,
  readFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const root = resolve(import.meta.dirname, "../..");
const binary =
  process.env.LUMENOR_BIN ?? join(root, "build/linux/backend/lumenor");
export const docs = join(root, "docs");

/** The scripted desktop the shell starts on (see docs/sim-world.md). */
export const world = {
  files: [
    "C:\\Program Files\\Microsoft VS Code\\Code.exe",
    "C:\\Program Files\\Tencent\\QQNT\\QQ.exe",
    "C:\\Tools\\viewer.exe",
  ],
  env: {
    LOCALAPPDATA: "C:\\Users\\me\\AppData\\Local",
    APPDATA: "C:\\Users\\me\\AppData\\Roaming",
  },
  programs: {
    "Code.exe": {
      windows: [{ title: "proj - Visual Studio Code", after_ms: 300 }],
    },
    "viewer.exe": { windows: [{ title: "Viewer", after_ms: 200 }] },
  },
  running: [
    { image: "notepad.exe", windows: [{ title: "notes.txt - Notepad" }] },
  ],
  system: {
    audio: { volume: 0.4, muted: false },
    bluetooth: true,
    brightness: "57\r\n",
    netsh: "    SSID                   : Home Net\r\n",
  },
  shortcuts: [
    {
      folder: "C:\\Users\\Public\\Desktop",
      file: "Viewer.lnk",
      target: "C:\\Tools\\viewer.exe",
      args: "",
      icon: { width: 32, height: 32, rgba: [0, 120, 215, 255] },
    },
    {
      folder: "C:\\Users\\Public\\Desktop",
      file: "Notes.LNK",
      target: "%windir%\\notepad.exe",
      args: "notes.txt",
      icon: { width: 16, height: 16, rgba: [255, 200, 0, 255] },
    },
    { folder: "C:\\Users\\Public\\Desktop", file: "Broken.lnk", damaged: true },
    {
      folder:
        "C:\\Users\\me\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Visual Studio Code",
      file: "Visual Studio Code.lnk",
      target: "C:\\Program Files\\Microsoft VS Code\\Code.exe",
      args: "",
    },
    {
      folder: "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
      file: "Unicode Table.lnk",
      target: "C:\\Tools\\viewer.exe",
      args: "",
    },
  ],
};

export async function startShell(
  home,
  port = 0,
  worldFile = join(home, "world.json"),
) {
  const child = spawn(
    binary,
    [
      "--no-browser",
      "--port",
      String(port),
      "--sim-dialog-answer",
      join(home, "dialog-answer"),
      ...(worldFile ? ["--sim-world", worldFile] : []),
    ],
    {
      env: {
        ...process.env,
        USERPROFILE: home,
        // The file viewer's trash, in the test's own folder.
        XDG_DATA_HOME: join(home, "xdg-data"),
        SPDLOG_LEVEL: "off",
        // The dashboard's terminals start this shell on Linux, with a prompt the tests know.
        SHELL: "/bin/sh",
        PS1: "lumenor$ ",
      },
      stdio: ["ignore", "pipe", "pipe"],
    },
  );
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  const line = await new Promise((ok, fail) => {
    createInterface({ input: child.stdout }).once("line", ok);
    child.once("exit", (code) =>
      fail(Object.assign(new Error(`lumenor exited with ${code}`), { errors })),
    );
  });
  child.stderr.pipe(process.stderr);
  const url = /^LUMENOR_UI=(.*)$/.exec(line)?.[1];
  if (!url) throw new Error(`unexpected first line: ${line}`);
  return { child, url, port: Number(new URL(url).port) };
}

/**
 * The same port again. The bridge does not ask for address reuse, so its closed connections
 * hold the port for the kernel's TIME_WAIT (a minute on Linux).
 */
export async function restartShell(home, port) {
  const until = Date.now() + 75_000;
  for (;;) {
    try {
      return await startShell(home, port);
    } catch (error) {
      if (!/Address already in use/.test(error.errors ?? "")) throw error;
      if (Date.now() > until) throw error;
      await new Promise((ok) => setTimeout(ok, 1000));
    }
  }
}

export function stopShell(child) {
  if (child.exitCode !== null) return Promise.resolve();
  const gone = new Promise((ok) => child.once("exit", ok));
  child.kill();
  return gone;
}

/** Asks the backend directly, with the page's token, beside the UI's own connection. */
export const ask = (page, cmd, args = {}) =>
  page.evaluate(
    ([cmd, args]) =>
      new Promise((ok, fail) => {
        const token = new URLSearchParams(location.hash.slice(1)).get("token");
        const ws = new WebSocket(`ws://${location.host}/ipc?token=${token}`);
        ws.onopen = () => ws.send(JSON.stringify({ id: 1, cmd, args }));
        ws.onmessage = (e) => {
          const m = JSON.parse(e.data);
          if (m.id !== 1) return;
          ws.close();
          "err" in m ? fail(new Error(m.err)) : ok(m.ok);
        };
        ws.onerror = () => fail(new Error("no connection"));
      }),
    [cmd, args],
  );

/** Polls a condition (which may be async) outside the page, for at most 8 s. */
export async function waitFor(condition) {
  for (const until = Date.now() + 8000; !(await condition());) {
    if (Date.now() > until) throw new Error(`timed out: ${condition}`);
    await new Promise((ok) => setTimeout(ok, 50));
  }
}

/** Shows page n with its chip. */
export async function show(page, n) {
  await page.locator(".page-switcher .pg", { hasText: `${n}·` }).click();
  await page.locator(`.page-active[data-page="${n}"]`).waitFor();
}

/** A person's pause between two actions. */
export const pause = (page, ms = 250) => page.waitForTimeout(ms);

/** A double click with the given gap between its two clicks, as a hand makes it. */
export async function humanDoubleClick(page, locator, gapMs) {
  const box = await locator.boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down({ clickCount: 1 });
  await page.mouse.up({ clickCount: 1 });
  await page.waitForTimeout(gapMs);
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });
}

export const shownPage = (page) =>
  page.locator(".page-active").getAttribute("data-page").then(Number);

export const chips = (page) =>
  page.locator(".workspace-switcher .ws:not(.ws-add)");
export const chipNames = async (page) =>
  (
    await chips(page).evaluateAll((els) =>
      els.map((e) => e.firstChild?.textContent ?? ""),
    )
  ).filter(Boolean);

/** Answers the next prompt with value, or confirms when value is true; null cancels. */
export function answerNextDialog(page, value) {
  page.once("dialog", (d) =>
    value === null
      ? d.dismiss()
      : value === true
        ? d.accept()
        : d.accept(value),
  );
}

/** Goes to the home listing, then double-clicks each named row in turn. */
export async function openInViewer(page, ...names) {
  const up = page.locator(".fv-row", { hasText: /^▸ \.\.\/$/ });
  while ((await page.locator(".fv-path").textContent()) !== "(home)") {
    const at = await page.locator(".fv-path").textContent();
    await up.click();
    await page.waitForFunction(
      (at) => document.querySelector(".fv-path").textContent !== at,
      at,
    );
  }
  for (const name of names)
    await page
      .locator(".fv-row")
      .filter({ hasText: new RegExp(`^(▸ |  )${name}$`) })
      .dblclick();
}

/** The pids of the backend's own child processes (its terminals' shells). */
export function childrenOf(pid) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      // The name may hold spaces: the fields after it start past the last ")".
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

/** Waits until terminal i shows a line that starts with the prompt after `count` prompts. */
export const prompts = (page, i, count) =>
  page.waitForFunction(
    ([i, count]) =>
      terminalLines(i).filter((l) => l.startsWith("lumenor$")).length >= count,
    [i, count],
    { timeout: 10000 },
  );

/**
 * Put into each page: when the boot screen appeared, when its tenth line did, when it went
 * away and when both terminals had shown their prompt; and how the tests read a terminal's
 * visible lines.
 */
const watchPage = () => {
  window.terminalLines = (i) =>
    [
      ...(document
        .querySelectorAll(".dashboard .terminal-host:not(.terminal-hidden)")
        [i]?.querySelectorAll(".xterm-rows > div") ?? []),
    ].map((row) => row.textContent.trimEnd());
  const seen = (window.__boot = { start: 0, tenth: 0, boot: 0, prompt: 0 });
  const observer = new MutationObserver(() => {
    const lines = document.querySelectorAll(".boot-lines > div").length;
    if (!seen.start && document.querySelector(".boot"))
      seen.start = performance.now();
    if (!seen.tenth && lines === 10) seen.tenth = performance.now();
    if (seen.start && !seen.boot && !document.querySelector(".boot"))
      seen.boot = performance.now();
    if (
      !seen.prompt &&
      [0, 1].every((i) =>
        window.terminalLines(i).some((l) => l.startsWith("lumenor$")),
      )
    )
      seen.prompt = performance.now();
    if (seen.boot && seen.prompt) observer.disconnect();
  });
  observer.observe(document, {
    childList: true,
    subtree: true,
    characterData: true,
  });
};

/** Another window on the shell, set up as the main one. */
export async function newShellPage(ctx) {
  const other = await ctx.browser.newPage({
    viewport: { width: 1600, height: 900 },
  });
  other.setDefaultTimeout(8000);
  await other.addInitScript(watchPage);
  return other;
}

/** The shared backend on a small home folder for the file viewer and the editor, and the browser. */
export async function startFixture() {
  const home = mkdtempSync(join(tmpdir(), "lumenor-e2e-"));
  // A small home folder for the file viewer and the editor.
  mkdirSync(join(home, "project", "src"), { recursive: true });
  writeFileSync(join(home, "project", "README.md"), "# project\n");
  writeFileSync(
    join(home, "project", "src", "main.rs"),
    'fn main() {\n    println!("hi");\n}\n',
  );
  mkdirSync(join(home, "eol"));
  writeFileSync(join(home, "eol", "crlf.txt"), "first\r\nsecond\r\n");
  writeFileSync(join(home, "eol", "cr.txt"), "first\rsecond\r");
  mkdirSync(join(home, "refused"));
  writeFileSync(
    join(home, "refused", "latin1.txt"),
    Buffer.from("caf\xe9\n", "latin1"),
  );
  writeFileSync(
    join(home, "refused", "big.txt"),
    Buffer.alloc(16 * 1024 * 1024 + 1, 0x61),
  );
  mkdirSync(join(home, "outside"));
  mkdirSync(join(home, "tabs"));
  mkdirSync(join(home, "encodings"));
  mkdirSync(join(home, "ops"));
  writeFileSync(join(home, "ops", "keep.txt"), "kept");
  writeFileSync(join(home, "world.json"), JSON.stringify(world));
  mkdirSync(docs, { recursive: true });
  const ctx = { home, shell: await startShell(home), browser: null };
  ctx.browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return ctx;
}

/** The page the tests share, on the shared backend. */
export async function openSharedPage(ctx) {
  const page = await ctx.browser.newPage({
    viewport: { width: 1600, height: 900 },
  });
  page.setDefaultTimeout(8000);
  page.on("pageerror", (e) => console.error("page error:", e));
  await page.addInitScript(watchPage);
  // The slot rectangles the UI last reported to the backend.
  ctx.reported = [];
  page.on("websocket", (ws) =>
    ws.on("framesent", ({ payload }) => {
      const message = JSON.parse(payload);
      if (message.cmd === "report_slot_rects")
        ctx.reported = message.args.rects;
    }),
  );
  await page.goto(ctx.shell.url);
  return page;
}

export async function stopFixture(ctx) {
  await ctx.browser.close();
  await stopShell(ctx.shell.child);
  rmSync(ctx.home, { recursive: true, force: true });
}
