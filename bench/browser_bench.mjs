// The dashboard as a user feels it, in Debian's Chromium with software compositing
// (--disable-gpu), against the real backend on the sim platform, the way the e2e tests start
// it. A benchmark, not a test: it prints figures and asserts nothing about speed. The browser is
// driven by ./cdp.mjs, which records nothing of the page's traffic.
//
//   node bench/browser_bench.mjs [--only NAME,...] [--screens DIR] [--size 1920x1080]
//
// NAME is one of load, echo, fps, idle, seq, cat, read, folder, launcher. --screens DIR also
// saves the dashboard at rest at 1920x1080 and 1280x720 as DIR/dashboard-WxH.png (for pixel
// comparisons). LUMENOR_BIN and CHROMIUM override the binary and the browser. seq and cat are
// also measured on the peer: a page of stock xterm.js fed by @lydell/node-pty over `ws` in
// binary frames (the usual pairing), in the same browser, at the size of the dashboard's terminal.
import { spawn, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { createRequire } from "node:module";
import {
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { launch } from "./cdp.mjs";

const root = resolve(import.meta.dirname, "..");
const binary =
  process.env.LUMENOR_BIN ?? join(root, "build/linux/backend/lumenor");
const argv = process.argv.slice(2);
const option = (name) => {
  const i = argv.indexOf(`--${name}`);
  return i < 0 ? undefined : argv[i + 1];
};
const only = option("only")?.split(",");
const wanted = (name) => !only || only.includes(name);
const [width, height] = (option("size") ?? "1920x1080").split("x").map(Number);

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const ms = (x) => `${x.toFixed(1)} ms`;

const shellEnv = (home) => ({
  ...process.env,
  USERPROFILE: home,
  SPDLOG_LEVEL: "off",
  SHELL: "/bin/sh",
  PS1: "lumenor$ ",
});

async function startShell(home) {
  const child = spawn(
    binary,
    ["--no-browser", "--port", "0", "--sim-world", join(home, "world.json")],
    { env: shellEnv(home), stdio: ["ignore", "pipe", "inherit"] },
  );
  const line = await new Promise((ok, fail) => {
    createInterface({ input: child.stdout }).once("line", ok);
    child.once("exit", (code) =>
      fail(new Error(`lumenor exited with ${code}`)),
    );
  });
  return { child, url: /^LUMENOR_UI=(.*)$/.exec(line)[1] };
}

/** CPU seconds (user + system) of a process and all its descendants. */
function cpuSeconds(pid) {
  const ticks = 100; // USER_HZ on Linux
  const children = new Map();
  const own = new Map();
  for (const entry of spawnSync("ps", ["-e", "-o", "pid=,ppid="])
    .stdout.toString()
    .trim()
    .split("\n")) {
    const [p, pp] = entry.trim().split(/\s+/).map(Number);
    if (!children.has(pp)) children.set(pp, []);
    children.get(pp).push(p);
  }
  const walk = (p) => {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      own.set(p, (Number(fields[11]) + Number(fields[12])) / ticks);
    } catch {
      // gone meanwhile
    }
    for (const c of children.get(p) ?? []) walk(c);
  };
  walk(pid);
  return [...own.values()].reduce((a, b) => a + b, 0);
}

// In the page: the rows of terminal i as text, and a frame counter.
function pageHelpers() {
  window.terminalLines = (i) =>
    [
      ...(document
        .querySelectorAll(".dashboard .terminal-host, .peer-terminal")
        [i]?.querySelectorAll(".xterm-rows > div") ?? []),
    ].map((row) => row.textContent.trimEnd());
  window.countFrames = () => {
    const counter = { frames: 0, stop: false };
    const tick = () => {
      counter.frames++;
      if (!counter.stop) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return counter;
  };
  // Resolves with the time the document first satisfies test, checked at each change of it.
  window.until = (test, timeout) =>
    new Promise((done, fail) => {
      const observer = new MutationObserver(() => {
        if (!test()) return;
        observer.disconnect();
        clearTimeout(timer);
        done(performance.now());
      });
      observer.observe(document.body, {
        childList: true,
        subtree: true,
        characterData: true,
      });
      const timer = setTimeout(() => {
        observer.disconnect();
        fail(new Error(`not shown after ${timeout} ms: ${test}`));
      }, timeout);
    });
  // Times from the next double click to each test's first change that satisfies it, in the
  // page, so the driver's own clicking is not counted.
  window.sinceDoubleClick = (tests, timeout = 60000) => {
    let clicked = 0;
    addEventListener("dblclick", () => (clicked = performance.now()), {
      capture: true,
      once: true,
    });
    return Promise.all(tests.map((t) => until(t, timeout))).then((times) =>
      times.map((t) => t - clicked),
    );
  };
  // The longest time the main thread was busy in one task, from the long tasks it reports.
  window.longestTask = 0;
  new PerformanceObserver((list) => {
    for (const e of list.getEntries())
      window.longestTask = Math.max(window.longestTask, e.duration);
  }).observe({ type: "longtask", buffered: false });
}

async function prompt(page, i, count = 1) {
  await page.waitFor(
    ([i, n]) =>
      terminalLines(i).filter((l) => l.startsWith("lumenor$")).length >= n,
    [i, count],
  );
}

async function openDashboard(browser, url, w, h) {
  const page = await browser.newPage(w, h, [pageHelpers]);
  await page.goto(url);
  await page.waitFor(() => !document.querySelector(".boot"));
  await prompt(page, 0);
  await prompt(page, 1);
  return page;
}

/**
 * Keystroke (its keydown in the page) to its echo drawn in the terminal, per key. With
 * `counting`, a frame counter asks for every frame meanwhile: it gives the frames per second,
 * but a page that draws every frame takes a key's answer only after the frame the key asked
 * for, so it also shows the echo while something else on the page moves.
 */
async function echoLatency(page, keys = 60, counting = false) {
  await page.click(".dashboard .terminal-host");
  await page.evaluate(() => {
    window.echoes = [];
    if (window.echoWatch) return;
    window.echoWatch = true;
    const rows = document.querySelector(
      ".dashboard .terminal-host .xterm-rows",
    );
    let sent = 0;
    let want = null;
    document.addEventListener(
      "keydown",
      (e) => {
        if (e.key.length !== 1) return;
        sent = performance.now();
        want = e.key;
      },
      true,
    );
    new MutationObserver(() => {
      if (want === null) return;
      const line = [...rows.children]
        .map((r) => r.textContent.trimEnd())
        .find((l) => l.startsWith("lumenor$"));
      const cursorRow = [...rows.children]
        .map((r) => r.textContent.trimEnd())
        .filter((l) => l.startsWith("lumenor$"))
        .pop();
      if (!line || !cursorRow.endsWith(want)) return;
      const started = sent;
      want = null;
      // The rows change in the emulator's animation frame; that frame's work on the page's
      // thread is done when its task ends (a task posted now runs then; raster and display
      // follow off the thread), and the next frame begins a frame later.
      const echo = {};
      window.echoes.push(echo);
      const channel = new MessageChannel();
      channel.port1.onmessage = () =>
        (echo.drawn = performance.now() - started);
      channel.port2.postMessage(null);
      requestAnimationFrame(() => (echo.next = performance.now() - started));
    }).observe(rows, { childList: true, subtree: true, characterData: true });
  });
  const letters = "abcdefghijklmnopqrstuvwxyz";
  if (counting) await page.evaluate(() => (window.counter = countFrames()));
  const start = Date.now();
  for (let i = 0; i < keys; i++) {
    await page.press(letters[i % letters.length]);
    await page.waitFor(
      (n) => window.echoes.length >= n && window.echoes[n - 1].next,
      i + 1,
      { every: 5 },
    );
    await sleep(30 + Math.random() * 40); // a fast typist: ~15 keys a second
  }
  const seconds = (Date.now() - start) / 1000;
  const frames = counting
    ? await page.evaluate(() => ((counter.stop = true), counter.frames))
    : 0;
  const echoes = await page.evaluate(() => window.echoes);
  await page.press("Control+u");
  return { echoes, fps: frames / seconds };
}

// ---- Idle: the dashboard beside a bare terminal page ----

/**
 * A page of nothing but a stock xterm.js terminal, its cursor blinking the emulator's way
 * (`?still` keeps it still: what remains is the browser's own caret in the focused text field).
 */
function writeBareTerminalPage(dir) {
  const xterm = join(root, "ui/node_modules/@xterm/xterm");
  const path = join(dir, "bare-terminal.html");
  writeFileSync(
    path,
    `<!doctype html><meta charset="utf-8">
<link rel="stylesheet" href="file://${xterm}/css/xterm.css">
<style>html, body, #terminal { margin: 0; height: 100%; background: #000 }</style>
<div id="terminal"></div>
<script src="file://${xterm}/lib/xterm.js"></script>
<script>
  const term = new Terminal({ cursorBlink: location.search !== "?still" });
  term.open(document.getElementById("terminal"));
  term.write("$ ");
</script>`,
  );
  return `file://${path}`;
}

/**
 * A page at rest with `focus` clicked, over `seconds`: the browser's CPU (all its processes)
 * and the page's own counts from its performance metrics, then, in a second window of the same
 * length (tracing costs CPU of its own), the frames its renderer began on the page's thread and
 * the frames it drew (layer trees activated with new content).
 */
async function idleFigures(page, browserPid, focus, seconds = 10) {
  await page.click(focus);
  await sleep(1000);
  // No frame counter in the page: asking for every frame would make the frames it counts.
  const m0 = await page.metrics();
  const cpu0 = cpuSeconds(browserPid);
  const t0 = Date.now();
  await sleep(seconds * 1000);
  const cpu = cpuSeconds(browserPid) - cpu0;
  const wall = (Date.now() - t0) / 1000;
  const m1 = await page.metrics();
  const events = await page.trace(
    [
      "disabled-by-default-devtools.timeline", // names the page's renderer
      "disabled-by-default-devtools.timeline.frame",
    ],
    () => sleep(seconds * 1000),
  );
  const renderer = events
    .find((e) => e.name === "TracingStartedInBrowser")
    ?.args.data.frames.find((f) => f.isOutermostMainFrame)?.processId;
  const count = (name) =>
    events.filter((e) => e.name === name && e.pid === renderer).length;
  const per = (x) => (x * seconds) / wall;
  const delta = (k) => per(m1[k] - m0[k]);
  return {
    cpu: (100 * cpu) / wall,
    busy: delta("TaskDuration") * 1000,
    styles: delta("RecalcStyleCount"),
    layouts: delta("LayoutCount"),
    mainFrames: count("BeginMainThreadFrame"),
    drawn: count("ActivateLayerTree"),
    seconds,
  };
}

/** The bare terminal pages measured alone, before the dashboard's page is open. */
async function idleBarePages(browser, url) {
  const figures = {};
  for (const [name, search] of [
    ["blinking", ""],
    ["still", "?still"],
  ]) {
    const page = await browser.newPage(width, height);
    await page.goto(url + search);
    figures[name] = await idleFigures(page, browser.pid, ".xterm");
    await page.close();
  }
  return figures;
}

function printIdle(dashboard, bare) {
  const row = (name, f) =>
    `  ${name}: browser CPU ${f.cpu.toFixed(2)} % of a core; page's thread busy ${f.busy.toFixed(0)} ms; ${f.styles.toFixed(0)} style and ${f.layouts.toFixed(0)} layout updates; ${f.mainFrames} main-thread frames, ${f.drawn} drawn`;
  console.log(
    `idle, terminal focused, in ${dashboard.seconds} s (CPU ${(dashboard.cpu / bare.blinking.cpu).toFixed(2)}x the bare page's):`,
  );
  console.log(row("dashboard", dashboard));
  console.log(row("bare xterm.js page", bare.blinking));
  console.log(row("the same, its cursor still", bare.still));
}

// ---- End of the idle section ----

/**
 * A command's output in the page's first terminal, from its Enter key to the drawing of the row
 * after it; also the browser's CPU (all its processes) meanwhile.
 */
async function inTerminal(page, browserPid, command) {
  await page.click(".dashboard .terminal-host, .peer-terminal");
  const marker = `done-${Math.random().toString(36).slice(2, 8)}`;
  await page.type(`clear; ${command}; echo ${marker}`);
  // Timed in the page, from the Enter key to the drawing of the marker's row, so neither the
  // harness's round trips nor a polling interval count against the terminal.
  await page.evaluate((m) => {
    let start = 0;
    addEventListener("keydown", () => (start = performance.now()), {
      capture: true,
      once: true,
    });
    window.seqDone = until(() => terminalLines(0).includes(m), 300000).then(
      (t) => t - start,
    );
  }, marker);
  const cpu0 = cpuSeconds(browserPid);
  await page.press("Enter");
  const seconds = (await page.evaluate(() => window.seqDone)) / 1000;
  return { seconds, cpu: cpuSeconds(browserPid) - cpu0 };
}

/**
 * The peer: stock xterm.js in a page of its own, its output from @lydell/node-pty sent as is in
 * binary frames over `ws`, input back as text; no flow control, as the packages' examples.
 */
async function startPeer(env) {
  const uiRequire = createRequire(join(root, "ui/package.json"));
  const pty = uiRequire("@lydell/node-pty");
  const { WebSocketServer } = uiRequire("ws");
  const files = {
    "/xterm.js": uiRequire.resolve("@xterm/xterm/lib/xterm.js"),
    "/xterm.css": uiRequire.resolve("@xterm/xterm/css/xterm.css"),
    "/addon-fit.js": uiRequire.resolve("@xterm/addon-fit/lib/addon-fit.js"),
  };
  const page = ({ width, height }) => `<!doctype html><meta charset="utf-8">
<link rel="stylesheet" href="/xterm.css">
<style>body { margin: 0; background: #04060f }
.peer-terminal { width: ${width}px; height: ${height}px }</style>
<div class="peer-terminal"></div>
<script src="/xterm.js"></script><script src="/addon-fit.js"></script>
<script>
const term = new Terminal({ scrollback: 10000, fontFamily: "'JetBrains Mono', monospace", fontSize: 13 });
const fit = new FitAddon.FitAddon();
term.loadAddon(fit);
term.open(document.querySelector(".peer-terminal"));
fit.fit();
const socket = new WebSocket(\`ws://\${location.host}/pty?cols=\${term.cols}&rows=\${term.rows}\`);
socket.binaryType = "arraybuffer";
socket.onmessage = (e) => term.write(new Uint8Array(e.data));
term.onData((data) => socket.send(data));
</script>`;
  let box = { width: 800, height: 600 };
  const server = createServer((req, res) => {
    const path = new URL(req.url, "http://peer").pathname;
    if (path === "/") {
      res.setHeader("content-type", "text/html");
      return res.end(page(box));
    }
    if (!files[path]) return res.writeHead(404).end();
    res.setHeader(
      "content-type",
      path.endsWith(".css") ? "text/css" : "text/javascript",
    );
    res.end(readFileSync(files[path]));
  });
  const terminals = [];
  new WebSocketServer({ server, path: "/pty" }).on("connection", (ws, req) => {
    const q = new URL(req.url, "http://peer").searchParams;
    const term = pty.spawn("/bin/sh", [], {
      cols: Number(q.get("cols")),
      rows: Number(q.get("rows")),
      env,
      encoding: null,
    });
    terminals.push(term);
    term.onData((data) => ws.send(data));
    ws.on("message", (data) => term.write(data.toString()));
    ws.on("close", () => term.kill());
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    size: (b) => (box = b),
    close() {
      terminals.forEach((t) => t.kill());
      server.close();
    },
  };
}

function seqInBarePty(n = 300000) {
  const start = Date.now();
  const r = spawnSync("script", ["-qc", `seq 1 ${n}`, "/dev/null"], {
    maxBuffer: 64 << 20,
  });
  if (r.status !== 0) throw new Error(`script failed: ${r.stderr}`);
  return (Date.now() - start) / 1000;
}

/** Opens a file from the home folder's listing: the answer's round trip, the longest task. */
async function readBig(page, name) {
  await page.evaluate((n) => {
    window.longestTask = 0;
    window.timed = sinceDoubleClick([
      () =>
        document
          .querySelector(".area-edit .panel-title")
          ?.textContent.includes(n) &&
        document.querySelector(".area-edit .cm-line"),
    ]);
  }, name);
  await page.click(".fv-row", { text: new RegExp(`^  ${name}$`), count: 2 });
  const [shown] = await page.evaluate(() => window.timed);
  await sleep(300);
  return {
    seconds: shown / 1000,
    longest: await page.evaluate(() => window.longestTask),
  };
}

async function showFolder(page, name, count) {
  await page.evaluate(
    (n, count) => {
      window.longestTask = 0;
      window.timed = sinceDoubleClick([
        () =>
          document.querySelector(".fv-path")?.textContent.endsWith(n) &&
          document.querySelectorAll(".fv-row").length > 1,
        () => document.querySelectorAll(".fv-row").length > count,
      ]);
    },
    name,
    count,
  );
  await page.click(".fv-row", { text: new RegExp(`^▸ ${name}$`), count: 2 });
  const [first, all] = await page.evaluate(() => window.timed);
  await sleep(300);
  await page.click(".fv-row", { text: /^▸ \.\.\/$/, count: 2 });
  return {
    seconds: first / 1000,
    all: all / 1000,
    longest: await page.evaluate(() => window.longestTask),
  };
}

/**
 * The launcher over 2,000 Start Menu programs: from its key to its first rows drawn (each open
 * asks the backend for the items again), then each keystroke of a search to the end of the frame
 * that draws its rows on the page's thread (as the echo is timed).
 */
async function launcherTimes(page, word = "program 1234", opens = 5) {
  const times = { open: [], key: [] };
  for (let n = 0; n < opens; n++) {
    await page.evaluate(() => {
      const frameDone = (start) =>
        new Promise((ok) =>
          requestAnimationFrame(() => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => ok(performance.now() - start);
            channel.port2.postMessage(null);
          }),
        );
      let start = 0;
      addEventListener("keydown", () => (start = performance.now()), {
        capture: true,
        once: true,
      });
      window.opened = until(
        () => document.querySelector(".launcher-row"),
        10000,
      ).then(() => frameDone(start));
      window.keyTimes = [];
      window.keyWatch?.abort();
      window.keyWatch = new AbortController();
      let pressed = 0;
      addEventListener("keydown", () => (pressed = performance.now()), {
        capture: true,
        signal: window.keyWatch.signal,
      });
      // The list is ranked and rendered in the input event's own task.
      addEventListener(
        "input",
        () => void frameDone(pressed).then((t) => window.keyTimes.push(t)),
        { capture: true, signal: window.keyWatch.signal },
      );
    });
    await page.press("Control+Shift+Space");
    times.open.push(await page.evaluate(() => window.opened));
    for (let i = 0; i < word.length; i++) {
      await page.press(word[i]);
      await page.waitFor((n) => window.keyTimes.length >= n, i + 1, {
        every: 5,
      });
      await sleep(30 + Math.random() * 40);
    }
    times.key.push(...(await page.evaluate(() => window.keyTimes)));
    const top = await page.evaluate(
      () => document.querySelector(".launcher-row .launcher-name")?.textContent,
    );
    if (top?.toLowerCase() !== word)
      throw new Error(`the launcher's first row is ${top}, not ${word}`);
    await page.press("Escape");
    await page.waitFor(() => !document.querySelector(".launcher"));
    await page.evaluate(() => window.keyWatch.abort());
  }
  return times;
}

/** The page's script on the wire and until the document is ready, median of a few loads. */
async function loadPage(browser, url, times = 5) {
  const runs = [];
  for (let i = 0; i < times; i++) {
    const page = await browser.newPage(1280, 720);
    await page.uncached();
    await page.goto(url);
    runs.push(
      await page.evaluate(() => {
        const js = performance
          .getEntriesByType("resource")
          .find((e) => e.name.includes("app.js"));
        const nav = performance.getEntriesByType("navigation")[0];
        return {
          wire: js.encodedBodySize,
          size: js.decodedBodySize,
          fetch: js.responseEnd - js.startTime,
          ready: nav.domContentLoadedEventEnd,
        };
      }),
    );
    await page.close();
  }
  const median = (k) =>
    quantile(
      runs.map((r) => r[k]),
      0.5,
    );
  return {
    wire: median("wire"),
    size: median("size"),
    fetch: median("fetch"),
    ready: median("ready"),
  };
}

const home = mkdtempSync(join(tmpdir(), "lumenor-bench-"));
// 2,000 Start Menu programs in 40 folders, each with its own 32-pixel icon.
const startMenu = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";
const programs = Array.from({ length: 2000 }, (_, i) => ({
  folder: `${startMenu}\\Group ${i % 40}`,
  file: `Program ${i}.lnk`,
  target: `C:\\Apps\\app${i}.exe`,
  args: "",
  icon: { width: 32, height: 32, rgba: [i % 256, 80, 160, 255] },
}));
writeFileSync(
  join(home, "world.json"),
  JSON.stringify({ files: [], shortcuts: programs }),
);
// 16 MiB of text lines, and a folder of 5,000 files.
const line =
  "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ ..\n";
writeFileSync(
  join(home, "big.txt"),
  line.repeat(Math.floor((16 * 1024 * 1024 - 1024) / line.length)),
);
mkdirSync(join(home, "many"));
for (let i = 0; i < 5000; i++)
  writeFileSync(
    join(home, "many", `file-${String(i).padStart(4, "0")}.txt`),
    "",
  );

const SEQ = "seq 1 300000";
const fifty = join(home, "fifty.txt");
const CAT = `cat ${fifty}`;
if (wanted("cat"))
  writeFileSync(fifty, line.repeat(Math.floor(50e6 / line.length)));

/** cat of the 50 MB file, median of 3: the time, and the browser's CPU meanwhile. */
async function catRuns(page) {
  const runs = [];
  for (let i = 0; i < 3; i++)
    runs.push(await inTerminal(page, browser.pid, CAT));
  const median = (k) =>
    quantile(
      runs.map((r) => r[k]),
      0.5,
    );
  return { seconds: median("seconds"), cpu: median("cpu"), runs };
}
const catFigures = ({ seconds, cpu, runs }) =>
  `median of 3: ${seconds.toFixed(2)} s, browser CPU ${cpu.toFixed(2)} s (runs ${runs.map((r) => `${r.seconds.toFixed(2)} s / ${r.cpu.toFixed(2)} s`).join(", ")})`;

const shell = await startShell(home);
let browser = null;
let peer = null;
const cleanUp = async () => {
  shell.child.kill();
  peer?.close();
  await browser?.close();
  rmSync(home, { recursive: true, force: true });
};
process.once("SIGINT", () => void cleanUp().finally(() => process.exit(130)));
try {
  browser = await launch(process.env.CHROMIUM ?? "/usr/bin/chromium", [
    "--disable-gpu",
  ]);
  const screens = option("screens");
  if (screens) {
    mkdirSync(screens, { recursive: true });
    for (const [w, h] of [
      [1920, 1080],
      [1280, 720],
    ]) {
      const page = await openDashboard(browser, shell.url, w, h);
      // At rest: nothing focused (no blinking cursor), nothing hovered.
      await page.evaluate(() => document.activeElement?.blur());
      await page.move(w - 1, h - 1);
      await sleep(1500);
      // The status bar's clock (the backend's time) is the one thing that moves.
      await page.screenshot(
        join(screens, `dashboard-${w}x${h}.png`),
        ".sb-time",
      );
      console.log(`saved ${join(screens, `dashboard-${w}x${h}.png`)}`);
      await page.close();
    }
  }
  if (wanted("load")) {
    const { wire, size, fetch, ready } = await loadPage(browser, shell.url);
    console.log(
      `app.js: ${(wire / 1024).toFixed(0)} KiB on the wire (${(size / 1024).toFixed(0)} KiB), fetched in ${ms(fetch)}, document ready at ${ms(ready)}`,
    );
  }
  // Alone in the browser: the dashboard's page, open from here on, would count against it.
  const bare = wanted("idle")
    ? await idleBarePages(browser, writeBareTerminalPage(home))
    : null;
  const page = await openDashboard(browser, shell.url, width, height);
  console.log(`dashboard ${width}x${height}, --disable-gpu`);
  if (wanted("echo") || wanted("fps")) {
    await echoLatency(page, 10); // warm up
    const echoFigures = (echoes) => {
      const drawn = echoes.map((e) => e.drawn);
      const next = echoes.map((e) => e.next);
      return `its frame done on the page's thread: median ${ms(quantile(drawn, 0.5))}, p90 ${ms(quantile(drawn, 0.9))}; to the next frame's start: median ${ms(quantile(next, 0.5))}, p90 ${ms(quantile(next, 0.9))} (${echoes.length} keys)`;
    };
    const { echoes } = await echoLatency(page);
    console.log(`keystroke to echo, ${echoFigures(echoes)}`);
    const counted = await echoLatency(page, 60, true);
    console.log(
      `with a frame counter drawing every frame: keystroke to echo, ${echoFigures(counted.echoes)}`,
    );
    console.log(`frames per second while typing: ${counted.fps.toFixed(1)}`);
  }
  if (wanted("idle"))
    printIdle(
      await idleFigures(page, browser.pid, ".dashboard .terminal-host"),
      bare,
    );
  // The dashboard's figures, printed again beside the peer's at the end.
  const floods = {};
  if (wanted("seq")) {
    // A few runs: the first in a fresh page is slower (the emulator's code is not optimised
    // yet).
    const runs = [];
    for (let i = 0; i < 5; i++)
      runs.push({
        bare: seqInBarePty(),
        term: (await inTerminal(page, browser.pid, SEQ)).seconds,
      });
    const term = quantile(
      runs.map((r) => r.term),
      0.5,
    );
    const bare = quantile(
      runs.map((r) => r.bare),
      0.5,
    );
    console.log(
      `seq 1 300000, median of 5: terminal ${term.toFixed(2)} s, bare pty ${bare.toFixed(2)} s (${(term / bare).toFixed(1)}x); terminal runs ${runs.map((r) => r.term.toFixed(2)).join(", ")}`,
    );
    floods.seq = term;
  }
  if (wanted("cat")) {
    floods.cat = await catRuns(page);
    console.log(`cat of 50 MB, ${catFigures(floods.cat)}`);
  }
  if (wanted("read")) {
    const { seconds, longest } = await readBig(page, "big.txt");
    console.log(
      `read_file 16 MiB shown in the editor: ${seconds.toFixed(2)} s, longest main-thread task ${ms(longest)}`,
    );
  }
  if (wanted("folder")) {
    const { seconds, all, longest } = await showFolder(page, "many", 5000);
    console.log(
      `folder of 5,000 files: first rows shown in ${(seconds * 1000).toFixed(0)} ms, all in the DOM in ${(all * 1000).toFixed(0)} ms, longest task ${ms(longest)}`,
    );
  }
  if (wanted("launcher")) {
    const { open, key } = await launcherTimes(page);
    console.log(
      `launcher over 2,000 programs: its key to the first rows drawn, median ${ms(quantile(open, 0.5))}, first ${ms(open[0])}, slowest ${ms(Math.max(...open))}; a keystroke to its rows drawn, median ${ms(quantile(key, 0.5))}, p90 ${ms(quantile(key, 0.9))}, slowest ${ms(Math.max(...key))} (${key.length} keys)`,
    );
  }
  if (floods.seq !== undefined || floods.cat) {
    // The peer alone in the browser, in a box the size of the dashboard's first terminal.
    const box = await page.evaluate(() => {
      const r = document
        .querySelector(".dashboard .terminal-host")
        .getBoundingClientRect();
      return { width: Math.round(r.width), height: Math.round(r.height) };
    });
    await page.close();
    peer = await startPeer(shellEnv(home));
    peer.size(box);
    const peerPage = await browser.newPage(width, height, [pageHelpers]);
    await peerPage.goto(peer.url);
    await prompt(peerPage, 0);
    console.log(
      `peer: stock xterm.js + @lydell/node-pty + ws, ${box.width}x${box.height} px`,
    );
    const ratio = (a, b) => `${(a / b).toFixed(2)}x`;
    if (floods.seq !== undefined) {
      const runs = [];
      for (let i = 0; i < 5; i++)
        runs.push((await inTerminal(peerPage, browser.pid, SEQ)).seconds);
      const seq = quantile(runs, 0.5);
      console.log(
        `seq 1 300000, median of 5: dashboard ${floods.seq.toFixed(2)} s, peer ${seq.toFixed(2)} s (${ratio(floods.seq, seq)}); peer runs ${runs.map((r) => r.toFixed(2)).join(", ")}`,
      );
    }
    if (floods.cat) {
      const cat = await catRuns(peerPage);
      console.log(`cat of 50 MB on the peer, ${catFigures(cat)}`);
      console.log(
        `cat of 50 MB beside the peer: time ${ratio(floods.cat.seconds, cat.seconds)}, browser CPU ${ratio(floods.cat.cpu, cat.cpu)}`,
      );
    }
  }
} finally {
  await cleanUp();
}
