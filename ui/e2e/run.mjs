// End to end: the built UI in Debian's Chromium against the real backend on the sim platform,
// through the bridge. Prints "N passed, N failed"; screenshots go to docs/.
import { spawn } from "node:child_process";
import {
  appendFileSync,
  existsSync,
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
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { build } from "vite";

const root = resolve(import.meta.dirname, "../..");
const binary =
  process.env.LUMENOR_BIN ?? join(root, "build/linux/backend/lumenor");
const docs = join(root, "docs");

/** The scripted desktop the shell starts on (see docs/sim-world.md). */
const world = {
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

async function startShell(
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
async function restartShell(home, port) {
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

function stopShell(child) {
  if (child.exitCode !== null) return Promise.resolve();
  const gone = new Promise((ok) => child.once("exit", ok));
  child.kill();
  return gone;
}

/** Asks the backend directly, with the page's token, beside the UI's own connection. */
const ask = (page, cmd, args = {}) =>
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
async function waitFor(condition) {
  for (const until = Date.now() + 8000; !(await condition());) {
    if (Date.now() > until) throw new Error(`timed out: ${condition}`);
    await new Promise((ok) => setTimeout(ok, 50));
  }
}

/** Shows page n with its chip. */
async function show(page, n) {
  await page.locator(".page-switcher .pg", { hasText: `${n}·` }).click();
  await page.locator(`.page-active[data-page="${n}"]`).waitFor();
}

/** A person's pause between two actions. */
const pause = (page, ms = 250) => page.waitForTimeout(ms);

/** A double click with the given gap between its two clicks, as a hand makes it. */
async function humanDoubleClick(page, locator, gapMs) {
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

const shownPage = (page) =>
  page.locator(".page-active").getAttribute("data-page").then(Number);

const chips = (page) => page.locator(".workspace-switcher .ws:not(.ws-add)");
const chipNames = async (page) =>
  (
    await chips(page).evaluateAll((els) =>
      els.map((e) => e.firstChild?.textContent ?? ""),
    )
  ).filter(Boolean);

/** Answers the next prompt with value, or confirms when value is true; null cancels. */
function answerNextDialog(page, value) {
  page.once("dialog", (d) =>
    value === null
      ? d.dismiss()
      : value === true
        ? d.accept()
        : d.accept(value),
  );
}

/** Goes to the home listing, then double-clicks each named row in turn. */
async function openInViewer(page, ...names) {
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
function childrenOf(pid) {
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
const prompts = (page, i, count) =>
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
async function newShellPage(ctx) {
  const other = await ctx.browser.newPage({
    viewport: { width: 1600, height: 900 },
  });
  other.setDefaultTimeout(8000);
  await other.addInitScript(watchPage);
  return other;
}

const tests = {
  async "boot screen runs its lines and clears"(page) {
    await page.locator(".boot-lines > div").nth(9).waitFor({ timeout: 5000 });
    await page.locator(".boot").waitFor({ state: "detached", timeout: 5000 });
    const { start, tenth } = await page.evaluate(() => window.__boot);
    const at = Math.round(tenth - start);
    // A figure of this machine, printed only: the schedule (the tenth at 2200 ms from one
    // start) is the unit tests', on fake timers.
    console.log(`     tenth boot line at ${at} ms`);
    await page.screenshot({ path: join(docs, "dashboard-frame.png") });
  },

  async "both terminals show a prompt and run what is typed"(page) {
    const terms = page.locator(".dashboard .terminal-host");
    assert.equal(await terms.count(), 2);
    for (let i = 0; i < 2; i++)
      await page.waitForFunction(
        (i) => terminalLines(i).some((l) => l.startsWith("lumenor$")),
        i,
        { timeout: 10000 },
      );
    const { boot, prompt } = await page.evaluate(() => window.__boot);
    console.log(
      `     boot screen gone at ${Math.round(boot)} ms, both prompts at ${Math.round(prompt)} ms after navigation`,
    );
    for (let i = 0; i < 2; i++) {
      await terms.nth(i).click();
      await page.keyboard.type(`echo lumenor-$((6*7+${i}))`, { delay: 15 });
      await page.keyboard.press("Enter");
      await page.waitForFunction(
        (i) => terminalLines(i).includes(`lumenor-${42 + i}`),
        i,
      );
    }
  },

  async "a long output ends with its last line visible and the page stays responsive"(
    page,
  ) {
    await page.locator(".dashboard .terminal-host").first().click();
    const started = Date.now();
    await page.keyboard.type("seq 1 200000; echo seq-$((1+1))-done");
    await page.keyboard.press("Enter");
    // Meanwhile the page answers at once.
    const lag = await page.evaluate(async () => {
      const t = performance.now();
      await new Promise((r) => setTimeout(r, 0));
      return performance.now() - t;
    });
    await page.waitForFunction(
      () => {
        const lines = terminalLines(0);
        const end = lines.lastIndexOf("seq-2-done");
        return end > 0 && lines[end - 1] === "200000";
      },
      null,
      { timeout: 60000 },
    );
    console.log(
      `     seq 1 200000 shown to its end in ${Date.now() - started} ms; a timer ran ${Math.round(lag)} ms late`,
    );
    await page.keyboard.type("echo after-$((2*3))");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => terminalLines(0).includes("after-6"));
    await page.locator(".dashboard .terminal-host").nth(1).click();
    await page.keyboard.type('echo "kernel: $(uname -s), 2^10 = $((1<<10))"');
    await page.keyboard.press("Enter");
    await page.waitForFunction(() =>
      terminalLines(1).includes("kernel: Linux, 2^10 = 1024"),
    );
    await page.screenshot({ path: join(docs, "dashboard.png") });
  },

  async "the scroll bar keeps up with a flood of output, and the wheel goes back through it"(
    page,
  ) {
    const term = page.locator(".dashboard .terminal-host").nth(1);
    const host = await term.elementHandle();
    const slider = () =>
      term.evaluate((h) => {
        const track = h.querySelector(".scrollbar.vertical");
        const s = track.querySelector(".slider");
        return {
          top: s.offsetTop,
          gap: track.clientHeight - s.offsetTop - s.offsetHeight,
        };
      });
    const atEnd = () =>
      page.waitForFunction(
        (h) => {
          const track = h.querySelector(".scrollbar.vertical");
          const s = track.querySelector(".slider");
          return (
            s.offsetTop > 0 &&
            track.clientHeight - s.offsetTop - s.offsetHeight <= 1
          );
        },
        host,
        { timeout: 2000 },
      );
    // Fewer lines than the scroll-back holds, so every line moves the bar.
    const flood = async (n) => {
      await term.click();
      await page.keyboard.type(`seq 1 ${n}; echo flood-$((${n}+1))`);
      await page.keyboard.press("Enter");
      await page.waitForFunction(
        (m) => terminalLines(1).includes(m),
        `flood-${n + 1}`,
      );
    };
    const wheelBack = async (below) => {
      const before = await slider();
      await term.hover();
      await page.mouse.wheel(0, -600);
      await page.waitForFunction(
        () => !terminalLines(1).some((l) => l.startsWith("flood-")),
      );
      const lines = await page.evaluate(() => terminalLines(1));
      const shown = lines.map(Number).filter((k) => k > 0);
      assert.ok(
        shown.length > 5 && shown.at(-1) < below,
        `after the wheel: ${lines.join("|")}`,
      );
      const after = await slider();
      assert.ok(after.top < before.top, JSON.stringify({ before, after }));
    };
    await flood(300);
    await atEnd();
    await wheelBack(300);
    // Once the user has scrolled, the bar still follows the next flood to its end.
    await flood(600);
    await atEnd();
    await wheelBack(600);
    // A steady stream of lines 1 to n for a few seconds, then `mark`; waits for line `from`.
    const stream = async (before, n, mark, from) => {
      await page.keyboard.type(
        `${before}seq 1 ${n} | while read l; do echo $l; j=0; while [ $j -lt 100 ]; do j=$((j+1)); done; done; echo ${mark}-$((6*7))`,
      );
      await page.keyboard.press("Enter");
      await page.waitForFunction(
        (k) => terminalLines(1).some((l) => Number(l) >= k),
        from,
      );
    };
    const streamEnded = (mark) =>
      page.waitForFunction((m) => terminalLines(1).includes(m), `${mark}-42`, {
        timeout: 20000,
      });
    // While output still comes: scrolled back, a key brings the end back and the view follows
    // the output from there on (fewer lines than the scroll-back holds).
    await term.click();
    await stream("clear; ", 8000, "slow", 500);
    await term.hover();
    await page.mouse.wheel(0, -600);
    // Held where the user left it while the output goes on.
    await page.waitForTimeout(100);
    const held = await page.evaluate(() => terminalLines(1).join("|"));
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => terminalLines(1).join("|")), held);
    await page.keyboard.type(" ");
    await streamEnded("slow");
    await atEnd();
    // With the scroll-back full, a view scrolled back keeps its lines while the output goes
    // on, and the wheel goes on back from them.
    await stream("", 14000, "full", 11000);
    const top = () => page.evaluate(() => Number(terminalLines(1)[0]));
    await term.hover();
    await page.mouse.wheel(0, -600);
    await page.waitForTimeout(300);
    const first = await top();
    await page.mouse.wheel(0, -600);
    await page.waitForTimeout(300);
    const second = await top();
    assert.ok(
      first > 0 && second > 0 && second < first,
      `the top line went from ${first} to ${second}`,
    );
    await page.keyboard.type(" ");
    await streamEnded("full");
  },

  async "the paced emulator draws what its buffer holds and scrolls as the stock one does"(
    _page,
    ctx,
  ) {
    const built = await build({
      configFile: false,
      logLevel: "silent",
      root: resolve(import.meta.dirname, ".."),
      build: {
        write: false,
        minify: false,
        cssCodeSplit: false,
        lib: {
          entry: resolve(import.meta.dirname, "emulator.ts"),
          formats: ["iife"],
          name: "emulator",
        },
      },
    });
    const files = (Array.isArray(built) ? built[0] : built).output;
    const script = files.find((f) => f.type === "chunk").code;
    const style = files.find((f) => f.fileName.endsWith(".css")).source;
    const page = await ctx.browser.newPage();
    try {
      await page.setContent(`<style>${style}</style>`);
      await page.addScriptTag({ content: script });
      const lines = (from, to) =>
        Array.from(
          { length: to - from + 1 },
          (_, i) => `L${from + i}\r\n`,
        ).join("");
      // Writes, or an action between them: every way a view moves, with and without rows
      // marked for drawing (6 rows, 40 lines of scroll-back). Each step is compared.
      const cases = {
        "a flood": [lines(1, 100)],
        "a region set and reset within a write": [
          lines(1, 10) +
            "\x1b[2;4r\x1b[4;1H" +
            lines(11, 14) +
            "\x1b[r\x1b[6;1H" +
            lines(15, 17),
        ],
        "a small region, then the whole screen, scrolled within a write": [
          lines(1, 60),
          "\x1b[2;3r\x1b[3;1H" +
            lines(61, 62) +
            "\x1b[r\x1b[6;1H" +
            lines(63, 66),
        ],
        "the alternate screen entered and left within a write": [
          lines(1, 10) +
            "\x1b[?1049h" +
            lines(11, 20) +
            "\x1b[?1049l" +
            lines(21, 25),
        ],
        "reverse index and scroll down": [
          lines(1, 10) + "\x1b[HM\x1bM\x1b[2T" + lines(11, 12),
        ],
        "the top of a full scroll-back, output going on": [
          lines(1, 80),
          "top",
          lines(81, 85),
        ],
        "scrolled back, the scroll-back erased": [
          lines(1, 30),
          "back",
          "\x1b[3J" + lines(31, 32),
        ],
        "scrolled back, clear": [lines(1, 30), "back", "\x1b[H\x1b[2J\x1b[3J"],
        "scrolled back, output going on": [lines(1, 20), "back", lines(21, 30)],
        "a selection, output under it": [lines(1, 20), "select", lines(21, 23)],
        "a selection shown, then cleared": [
          lines(1, 20),
          "select",
          "unselect",
          lines(21, 25),
        ],
        "a resize between writes": [lines(1, 30), "resize", lines(31, 40)],
      };
      const failures = await page.evaluate(async (cases) => {
        const frames = () =>
          new Promise((done) =>
            requestAnimationFrame(() => requestAnimationFrame(done)),
          );
        const actions = {
          top: (t) => t.scrollToTop(),
          back: (t) => t.scrollLines(-5),
          select: (t) => t.select(0, t.buffer.active.viewportY + 1, 30),
          unselect: (t) => t.clearSelection(),
          resize: (t) => t.resize(24, 5),
        };
        const run = async (steps, paced) => {
          const el = document.body.appendChild(document.createElement("div"));
          el.style.cssText = "width: 320px; height: 160px";
          const t = new emulator.Terminal({
            rows: 6,
            cols: 20,
            scrollback: 40,
          });
          t.open(el);
          if (paced && !emulator.paceOutput(t))
            throw new Error("parts missing");
          const b = () => t.buffer.active;
          const states = [];
          for (const step of steps) {
            if (actions[step]) actions[step](t);
            else await new Promise((done) => t.write(step, done));
            await frames();
            states.push({
              shown: [...el.querySelectorAll(".xterm-rows > div")].map((r) =>
                r.textContent.trimEnd(),
              ),
              held: Array.from({ length: t.rows }, (_, i) =>
                b()
                  .getLine(b().viewportY + i)
                  .translateToString(true),
              ),
              line: b().viewportY,
              bar: el.querySelector(".xterm-scrollable-element .slider")?.style
                .top,
              selection: [...el.querySelectorAll(".xterm-selection > div")].map(
                (d) => d.style.cssText,
              ),
            });
          }
          t.dispose();
          el.remove();
          return states;
        };
        const failures = [];
        for (const [name, steps] of Object.entries(cases)) {
          const stock = await run(steps, false);
          (await run(steps, true)).forEach((paced, step) => {
            const at = `${name}, step ${step + 1}`;
            if (JSON.stringify(paced.shown) !== JSON.stringify(paced.held))
              failures.push(
                `${at}: shown ${paced.shown} but held ${paced.held}`,
              );
            for (const key of ["line", "bar", "selection"])
              if (
                JSON.stringify(paced[key]) !== JSON.stringify(stock[step][key])
              )
                failures.push(
                  `${at}: ${key} ${JSON.stringify(paced[key])}, stock ${JSON.stringify(stock[step][key])}`,
                );
          });
        }
        return failures;
      }, cases);
      assert.deepEqual(failures, []);
    } finally {
      await page.close();
    }
  },
  async "the file viewer goes into a folder and back; a file opens in the editor and SAVE writes it"(
    page,
    ctx,
  ) {
    const row = (text) =>
      page.locator(".fv-row").filter({ hasText: new RegExp(`^${text}$`) });
    const rows = () => page.locator(".fv-row").allTextContents();
    const project = join(ctx.home, "project");
    await row("▸ project").waitFor();
    assert.ok(!(await rows()).includes("▸ ../"));
    assert.equal(await page.locator(".fv-path").textContent(), "(home)");
    await row("▸ project").dblclick();
    await page.locator(".fv-path", { hasText: project }).waitFor();
    assert.deepEqual(await rows(), ["▸ ../", "▸ src", "  README.md"]);
    await row("▸ src").dblclick();
    await row("  main.rs").waitFor();
    assert.deepEqual(await rows(), ["▸ ../", "  main.rs"]);
    await row("▸ ../").click();
    await page.locator(".fv-path", { hasText: /project$/ }).waitFor();
    await row("▸ src").dblclick();
    await row("  main.rs").dblclick();
    const file = join(project, "src", "main.rs");
    await page
      .locator(".area-edit .panel-title", { hasText: `EDITOR · ${file}` })
      .waitFor();
    assert.equal(
      await page.locator(".code-editor").getAttribute("data-language"),
      "rust",
    );
    await page.locator(".cm-content", { hasText: "println!" }).waitFor();
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("// saved from the dashboard\n");
    await page.locator(".save-btn").click();
    await waitFor(() =>
      readFileSync(file, "utf8").startsWith(
        "// saved from the dashboard\nfn main() {",
      ),
    );
    await page.screenshot({ path: join(docs, "dashboard.png") });
  },

  async "a CRLF file and a CR file keep their line endings after an edit and Ctrl+S"(
    page,
    ctx,
  ) {
    for (const [name, eol] of [
      ["crlf.txt", "\r\n"],
      ["cr.txt", "\r"],
    ]) {
      const file = join(ctx.home, "eol", name);
      await openInViewer(page, "eol", name);
      await page
        .locator(".area-edit .panel-title", { hasText: file })
        .waitFor();
      await page.locator(".cm-content", { hasText: "second" }).waitFor();
      await page.locator(".cm-content").click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("third");
      await page.keyboard.press("Enter");
      await page.locator(".dirty-mark").waitFor();
      await page.keyboard.press("Control+s");
      await page.locator(".dirty-mark").waitFor({ state: "detached" });
      assert.equal(
        readFileSync(file, "utf8"),
        ["first", "second", "third", ""].join(eol),
      );
    }
  },

  async "unsaved text: marked; another file opens in its own tab, and closing the edited one asks"(
    page,
    ctx,
  ) {
    const notes = join(ctx.home, "eol", "crlf.txt");
    await openInViewer(page, "eol", "crlf.txt");
    await page.locator(".area-edit .panel-title", { hasText: notes }).waitFor();
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("precious ");
    await page.locator(".dirty-mark").waitFor();
    await page.screenshot({ path: join(docs, "editor-unsaved.png") });

    // A reload asks too; staying keeps the page and its text.
    let leaving = null;
    page.once("dialog", (d) => ((leaving = d.type()), d.dismiss()));
    const reload = page.reload({ timeout: 2000 }).catch((e) => e);
    await waitFor(() => leaving !== null);
    assert.equal(leaving, "beforeunload");
    assert.ok((await reload) instanceof Error, "the reload went ahead");
    assert.match(await page.locator(".cm-content").textContent(), /^precious /);

    // Another file opens in a tab of its own: nothing is asked, nothing lost.
    let asked = null;
    page.once("dialog", (d) => ((asked = d.message()), d.dismiss()));
    await page
      .locator(".fv-row")
      .filter({ hasText: /^  cr\.txt$/ })
      .dblclick();
    const cr = join(ctx.home, "eol", "cr.txt");
    await page.locator(".area-edit .panel-title", { hasText: cr }).waitFor();
    const crlfTab = page.locator(`.editor-tab[title="${notes}"]`);
    await crlfTab.click();
    await page.locator(".area-edit .panel-title", { hasText: notes }).waitFor();
    assert.match(await page.locator(".cm-content").textContent(), /^precious /);
    assert.equal(asked, null);

    // Closing the edited tab asks; no keeps it, yes drops the edits.
    await crlfTab.locator(".editor-tab-close").click();
    await waitFor(() => asked !== null);
    assert.match(asked, /unsaved changes/);
    await pause(page);
    assert.match(await page.locator(".cm-content").textContent(), /^precious /);
    answerNextDialog(page, true);
    await crlfTab.locator(".editor-tab-close").click();
    await page.locator(".area-edit .panel-title", { hasText: cr }).waitFor();
    assert.equal(await page.locator(".dirty-mark").count(), 0);
    assert.ok(readFileSync(notes, "utf8").startsWith("first\r\n"));
  },

  async "a file that cannot be opened says why, and the editor keeps what it shows"(
    page,
    ctx,
  ) {
    await openInViewer(page, "eol", "cr.txt");
    const shown = join(ctx.home, "eol", "cr.txt");
    await page.locator(".area-edit .panel-title", { hasText: shown }).waitFor();
    for (const [name, said] of [
      ["latin1.txt", "打开失败: stream did not contain valid UTF-8"],
      ["big.txt", "打开失败: file too large to open: 17 MiB (limit 16 MiB)"],
    ]) {
      let alerted = null;
      page.once("dialog", (d) => ((alerted = d.message()), d.accept()));
      await openInViewer(page, "refused", name);
      await waitFor(() => alerted !== null);
      assert.equal(alerted, said);
      assert.ok(
        (await page.locator(".area-edit .panel-title").textContent()).endsWith(
          shown,
        ),
      );
    }
  },

  async "a file changed outside: reloaded while clean, asked about while edited; a save over a change asks; a deleted file is said and Ctrl+S writes it again"(
    page,
    ctx,
  ) {
    const file = join(ctx.home, "outside", "a.txt");
    writeFileSync(file, "one\n");
    await openInViewer(page, "outside", "a.txt");
    await page.locator(".area-edit .panel-title", { hasText: file }).waitFor();
    await page.locator(".cm-content", { hasText: "one" }).waitFor();
    appendFileSync(file, "two\n"); // as git pull or a formatter would
    await page.locator(".cm-line", { hasText: "two" }).waitFor();
    assert.equal(await page.locator(".dirty-mark").count(), 0);

    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("mine ");
    appendFileSync(file, "three\n");
    await page.locator(".editor-conflict").waitFor();
    assert.match(await page.locator(".cm-content").textContent(), /^mine one/);
    await page
      .locator(".editor-conflict button", { hasText: "COMPARE" })
      .click();
    await page.locator(".diff-disk", { hasText: "three" }).waitFor();
    await page.screenshot({ path: join(docs, "editor-changed-outside.png") });
    await page
      .locator(".editor-conflict button", { hasText: "KEEP MINE" })
      .click();
    await page.locator(".editor-conflict").waitFor({ state: "detached" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+s");
    await page.locator(".dirty-mark").waitFor({ state: "detached" });
    assert.equal(readFileSync(file, "utf8"), "mine one\ntwo\n");

    await page.keyboard.type("x");
    writeFileSync(file, "theirs\n");
    let asked = null;
    page.once("dialog", (d) => ((asked = d.message()), d.dismiss()));
    await page.keyboard.press("Control+s");
    await waitFor(() => asked !== null);
    assert.match(asked, /changed outside since it was opened/);
    await pause(page);
    assert.equal(readFileSync(file, "utf8"), "theirs\n");

    // Not saved: the edits stay, and the bar offers the file's text.
    await page
      .locator(".editor-conflict button", { hasText: "RELOAD" })
      .click();
    await page.locator(".cm-line", { hasText: "theirs" }).waitFor();
    rmSync(file);
    await page.locator(".gone-mark", { hasText: "DELETED" }).waitFor();
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+s");
    await page.locator(".gone-mark").waitFor({ state: "detached" });
    assert.equal(readFileSync(file, "utf8"), "theirs\n");
  },

  async "two files open in tabs, each with its own undo; closing an edited tab asks"(
    page,
    ctx,
  ) {
    const a = join(ctx.home, "tabs", "a.txt");
    const b = join(ctx.home, "tabs", "b.txt");
    writeFileSync(a, "alpha\n");
    writeFileSync(b, "beta\n");
    // Earlier tests left tabs of files of the same names: known by the path.
    const tab = (name) =>
      page.locator(`.editor-tab[title="${join(ctx.home, "tabs", name)}"]`);
    const content = page.locator(".cm-content");
    await openInViewer(page, "tabs", "a.txt");
    await page.locator(".area-edit .panel-title", { hasText: a }).waitFor();
    await content.click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("A1 ");
    await page
      .locator(".fv-row")
      .filter({ hasText: /^  b\.txt$/ })
      .dblclick();
    await page.locator(".area-edit .panel-title", { hasText: b }).waitFor();
    await content.click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("B1 ");
    await tab("a.txt").click();
    await page.locator(".cm-line", { hasText: "A1 alpha" }).waitFor();
    await content.click();
    await page.keyboard.press("Control+z");
    await page.locator(".cm-line", { hasText: /^alpha$/ }).waitFor();
    assert.equal(await page.locator(".dirty-mark").count(), 0);
    await tab("b.txt").click();
    await page.locator(".cm-line", { hasText: "B1 beta" }).waitFor();
    await page.screenshot({ path: join(docs, "editor-tabs.png") });
    let asked = null;
    page.once("dialog", (d) => ((asked = d.message()), d.dismiss()));
    await tab("b.txt").locator(".editor-tab-close").click();
    await waitFor(() => asked !== null);
    assert.match(asked, /"b\.txt" has unsaved changes/);
    await content.click();
    await page.keyboard.press("Control+z");
    await page.locator(".cm-line", { hasText: /^beta$/ }).waitFor();
    await tab("b.txt").locator(".editor-tab-close").click();
    await tab("b.txt").waitFor({ state: "detached" });
    assert.equal(readFileSync(b, "utf8"), "beta\n");
  },

  async "UTF-16LE and GBK files open, show their encoding and are saved in it byte for byte"(
    page,
    ctx,
  ) {
    const utf16 = join(ctx.home, "encodings", "ps-out.txt");
    const gbk = join(ctx.home, "encodings", "gbk.txt");
    const le = (text) =>
      Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, "utf16le")]);
    writeFileSync(utf16, le("out\r\n你好\r\n"));
    writeFileSync(gbk, Buffer.from([0xc4, 0xe3, 0xba, 0xc3, 0x0d, 0x0a]));
    for (const [file, name, encoding, label, shown, saved] of [
      [
        utf16,
        "ps-out.txt",
        "utf-16le",
        "UTF-16 LE",
        "你好",
        le("xout\r\n你好\r\n"),
      ],
      [
        gbk,
        "gbk.txt",
        "gb18030",
        "GB18030",
        "你好",
        Buffer.from([0x78, 0xc4, 0xe3, 0xba, 0xc3, 0x0d, 0x0a]),
      ],
    ]) {
      await openInViewer(page, "encodings", name);
      await page
        .locator(".area-edit .panel-title", { hasText: file })
        .waitFor();
      await page.locator(".cm-content", { hasText: shown }).waitFor();
      const pick = page.locator(".encoding-pick");
      assert.equal(await pick.inputValue(), encoding);
      assert.equal(
        await pick.evaluate((s) => s.selectedOptions[0].textContent),
        label,
      );
      await page.locator(".cm-content").click();
      await page.keyboard.press("Control+Home");
      await page.keyboard.type("x");
      await page.keyboard.press("Control+s");
      await page.locator(".dirty-mark").waitFor({ state: "detached" });
      assert.deepEqual(readFileSync(file), saved);
    }
  },

  async "the file viewer shows a file made outside; one is renamed with F2 and one deleted to the trash"(
    page,
    ctx,
  ) {
    const ops = join(ctx.home, "ops");
    const row = (name) =>
      page.locator(".fv-row").filter({ hasText: new RegExp(`^  ${name}$`) });
    await openInViewer(page, "ops");
    await row("keep.txt").waitFor();
    writeFileSync(join(ops, "made-outside.txt"), "x");
    await row("made-outside.txt").waitFor();
    await row("made-outside.txt").focus();
    await page.keyboard.press("F2");
    await page.locator(".fv-ask-name").fill("renamed.txt");
    await page.keyboard.press("Enter");
    await row("renamed.txt").waitFor();
    // The keyboard follows the renamed row.
    await page.waitForFunction(
      () => document.activeElement?.textContent === "  renamed.txt",
    );
    assert.ok(existsSync(join(ops, "renamed.txt")));
    assert.ok(!existsSync(join(ops, "made-outside.txt")));

    await row("keep.txt").focus();
    let asked = null;
    page.once("dialog", (d) => ((asked = d.message()), d.accept()));
    await page.keyboard.press("Delete");
    await row("keep.txt").waitFor({ state: "detached" });
    assert.match(asked, /recycle bin/);
    assert.ok(!existsSync(join(ops, "keep.txt")));
    const trash = join(ctx.home, "xdg-data", "Trash");
    assert.equal(
      readFileSync(join(trash, "files", "keep.txt"), "utf8"),
      "kept",
    );
    assert.match(
      readFileSync(join(trash, "info", "keep.txt.trashinfo"), "utf8"),
      new RegExp(`^\\[Trash Info\\]\\nPath=${ops}/keep.txt\\n`),
    );
    await page.screenshot({ path: join(docs, "file-viewer-tools.png") });
  },

  async "exit ends the shell with a line saying so; Enter then starts a working one"(
    page,
  ) {
    await page.locator(".dashboard .terminal-host").nth(1).click();
    await page.keyboard.type("exit");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() =>
      terminalLines(1).some((l) => l.includes("the program ended")),
    );
    const before = await page.evaluate(
      () => terminalLines(1).filter((l) => l.startsWith("lumenor$")).length,
    );
    await page.keyboard.press("Enter");
    await prompts(page, 1, before + 1);
    await page.keyboard.type("echo again-$((40+2))");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => terminalLines(1).includes("again-42"));
    await page.screenshot({ path: join(docs, "terminal-ended.png") });
  },

  async "three reloads of a second window leave two shells of its own under the backend; closing it, none"(
    page,
    ctx,
  ) {
    const shells = () => childrenOf(ctx.shell.child.pid).length;
    await waitFor(() => shells() === 2);
    const other = await newShellPage(ctx);
    try {
      await other.goto(ctx.shell.url);
      for (let i = 0; i < 4; i++) {
        if (i > 0) await other.reload();
        await prompts(other, 0, 1);
        await prompts(other, 1, 1);
      }
      await waitFor(() => shells() === 4);
      await pause(page, 500); // a late kill or spawn would show by now
      assert.equal(shells(), 4);
    } finally {
      await other.close({ runBeforeUnload: true });
    }
    await waitFor(() => shells() === 2);
  },

  async "keyboard only from boot: TERM-01 has focus and keeps F6, Alt+arrows leave it, Enter opens a file, Shift+F6 comes back"(
    page,
    ctx,
  ) {
    // A window of its own, from its first frame.
    const main = page;
    page = await newShellPage(ctx);
    await page.goto(ctx.shell.url);
    const focusedPanel = () =>
      page.evaluate(
        () => document.activeElement?.closest(".panel")?.dataset.panel ?? null,
      );
    await page.locator(".boot").waitFor({ state: "detached", timeout: 5000 });
    await prompts(page, 0, 1);
    assert.equal(await focusedPanel(), "t1");
    await page.keyboard.type("echo typed-at-boot");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() =>
      terminalLines(0).includes("typed-at-boot"),
    );
    // Tab and F6 stay in the terminal (a shell completes with Tab, htop sorts with F6);
    // Alt+arrows move on, and F6 outside a terminal.
    await page.keyboard.press("Tab");
    await page.keyboard.press("F6");
    assert.equal(await focusedPanel(), "t1");
    await page.keyboard.press("Control+u"); // the line discipline drops what F6 typed
    const order = [];
    for (const key of ["Alt+ArrowRight", "Shift+F6", "Alt+ArrowRight"]) {
      await page.keyboard.press(key);
      order.push(await focusedPanel());
    }
    assert.deepEqual(order, ["edit", "t1", "edit"]);
    // The editor keeps its own Alt+arrows (it moves lines with them); F6 leaves it.
    await page.keyboard.press("F6");
    assert.equal(await focusedPanel(), "t2");
    await page.keyboard.press("Alt+ArrowRight");
    assert.equal(await focusedPanel(), "files");
    const focusedRow = () =>
      page.evaluate(() => document.activeElement?.textContent ?? "");
    const walkTo = async (text) => {
      await page.keyboard.press("Home");
      for (let i = 0; i < 20 && (await focusedRow()) !== text; i++)
        await page.keyboard.press("ArrowDown");
      assert.equal(await focusedRow(), text);
    };
    await walkTo("▸ eol");
    await page.keyboard.press("Enter");
    await page
      .locator(".fv-path", { hasText: join(ctx.home, "eol") })
      .waitFor();
    await page.waitForFunction(() =>
      document.activeElement?.classList.contains("fv-row"),
    );
    await walkTo("  crlf.txt");
    await pause(page, 100);
    await page.screenshot({ path: join(docs, "keyboard-files.png") });
    await page.keyboard.press("Enter");
    await page
      .locator(".area-edit .panel-title", {
        hasText: join(ctx.home, "eol", "crlf.txt"),
      })
      .waitFor();
    assert.equal(
      await page.locator(".fv-row[tabindex='0']").textContent(),
      "  crlf.txt",
    );
    await page.keyboard.press("Alt+ArrowLeft");
    assert.equal(await focusedPanel(), "t2");
    await page.keyboard.press("Alt+ArrowUp");
    assert.equal(await focusedPanel(), "t1");
    await page.keyboard.press("Alt+ArrowRight");
    assert.equal(await focusedPanel(), "edit");
    await page.keyboard.press("Shift+F6");
    assert.equal(await focusedPanel(), "t1");
    await page.keyboard.type("echo back-$((2+2))");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => terminalLines(0).includes("back-4"));
    // Icon-only buttons and the sliders have names.
    for (const name of [
      "任务视图 · task view",
      "新建工作区 · new workspace",
      "新增应用页 · new app page",
    ])
      assert.equal(await page.getByRole("button", { name }).count(), 1);
    for (const name of ["音量 · volume", "亮度 · brightness"])
      assert.equal(await page.getByRole("slider", { name }).count(), 1);
    await page.close({ runBeforeUnload: true });
    await main.bringToFront();
  },

  async "terminal clipboard: Ctrl+C copies a selection or else interrupts; Ctrl+Shift+C copies; Ctrl+V, Ctrl+Shift+V and right-click paste"(
    page,
  ) {
    await page
      .context()
      .grantPermissions(["clipboard-read", "clipboard-write"]);
    const term = page.locator(".dashboard .terminal-host").first();
    await term.click();
    await page.keyboard.type("clear; echo clip-$((40+2))-word");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => terminalLines(0).includes("clip-42-word"));
    // Drags over the whole row that reads `line`.
    const select = async (line) => {
      const row = await page.evaluate(
        (l) => terminalLines(0).lastIndexOf(l),
        line,
      );
      const box = await term
        .locator(".xterm-rows > div")
        .nth(row)
        .boundingBox();
      await page.mouse.move(box.x + 1, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, {
        steps: 5,
      });
      await page.mouse.up();
    };
    await select("clip-42-word");
    const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
    await page.evaluate(() => navigator.clipboard.writeText("before"));
    await page.keyboard.press("Control+c");
    await waitFor(async () => (await clipboard()) === "clip-42-word");
    const shown = () => page.evaluate(() => terminalLines(0));
    // The copy sent nothing to the shell.
    assert.ok(!(await shown()).some((l) => l.includes("^C")));
    const before = (await shown()).filter((l) => l.startsWith("lumenor$"));
    // Without a selection, Ctrl+C interrupts the program.
    await page.keyboard.type("sleep 600");
    await page.keyboard.press("Enter");
    await pause(page, 300);
    await page.keyboard.press("Control+c");
    await prompts(page, 0, before.length + 1);
    assert.ok((await shown()).some((l) => l.includes("^C")));
    // Ctrl+V pastes, a multi-line text as typed.
    await page.evaluate(() =>
      navigator.clipboard.writeText(
        "echo pasted-$((6*7))\necho line-$((2+3))\n",
      ),
    );
    await page.keyboard.press("Control+v");
    await page.waitForFunction(
      () =>
        // The shell's echo of the second line may share a row with the first's output.
        terminalLines(0).some((l) => l.endsWith("pasted-42")) &&
        terminalLines(0).some((l) => l.endsWith("line-5")),
    );
    // Right-click with no selection pastes too.
    await page.evaluate(() =>
      navigator.clipboard.writeText("echo right-$((1+1))"),
    );
    await term.click({ button: "right" });
    await page.waitForFunction(() =>
      terminalLines(0).some((l) => l.endsWith("echo right-$((1+1))")),
    );
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => terminalLines(0).includes("right-2"));
    // Ctrl+Shift+C copies the selection; Ctrl+Shift+V pastes it back.
    const highlighted = term.locator(".xterm-selection > div");
    await select("right-2");
    assert.ok((await highlighted.count()) > 0);
    await page.evaluate(() => navigator.clipboard.writeText("before"));
    await page.keyboard.press("Control+Shift+C");
    await waitFor(async () => (await clipboard()) === "right-2");
    await waitFor(async () => (await highlighted.count()) === 0);
    await page.evaluate(() =>
      navigator.clipboard.writeText("echo shift-$((9*9))"),
    );
    await page.keyboard.press("Control+Shift+V");
    await page.waitForFunction(() =>
      terminalLines(0).some((l) => l.endsWith("echo shift-$((9*9))")),
    );
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => terminalLines(0).includes("shift-81"));
    assert.ok(!(await shown()).some((l) => l.includes("^V")));
    await page.screenshot({ path: join(docs, "terminal-clipboard.png") });
  },

  async "a panel maximises on a double click of its header; the key restores it; stty sees both sizes"(
    page,
  ) {
    const term = page.locator(".dashboard .terminal-host").first();
    const size = async () => {
      await term.click();
      const marker = `size-${Math.random().toString(36).slice(2, 8)}`;
      await page.keyboard.type(`echo ${marker} $(stty size)`);
      await page.keyboard.press("Enter");
      const line = await page
        .waitForFunction(
          (m) =>
            terminalLines(0)
              .map((l) => new RegExp(`${m} (\\d+) (\\d+)$`).exec(l))
              .find(Boolean)
              ?.slice(1),
          marker,
        )
        .then((h) => h.jsonValue());
      return line.map(Number);
    };
    const [rows, cols] = await size();
    await page.locator(".area-t1 .panel-header").dblclick();
    await page.locator(".area-t1.panel-max").waitFor();
    await waitFor(async () => {
      const [r, c] = await size();
      return r > rows && c > cols;
    });
    await pause(page, 200);
    await page.screenshot({ path: join(docs, "terminal-maximised.png") });
    await page.keyboard.press("Alt+Enter");
    await page.locator(".panel-max").waitFor({ state: "detached" });
    await waitFor(async () => {
      const [r, c] = await size();
      return r === rows && c === cols;
    });
    // The editor maximises too, and Esc restores it there.
    await page.locator(".area-edit .panel-header").dblclick();
    await page.locator(".area-edit.panel-max").waitFor();
    await page.locator(".area-edit .panel-header").click();
    await page.keyboard.press("Escape");
    await page.locator(".panel-max").waitFor({ state: "detached" });
  },

  async "the status bar shows the backend's values and follows set_volume"(
    page,
  ) {
    // The queries run in the background: a later answer carries what they found.
    let status;
    await waitFor(async () => {
      status = await ask(page, "system_status");
      return status.wifi_ssid !== "";
    });
    // The scripted desktop's values.
    assert.deepEqual(
      [status.volume, status.brightness, status.bluetooth_on, status.wifi_ssid],
      [0.4, 57, true, "Home Net"],
    );
    const bar = page.locator(".status-bar");
    await bar.locator(".sb-time").waitFor();
    assert.match(await bar.textContent(), new RegExp(`^${status.date} · `));
    const bright = status.brightness > 100 ? 100 : status.brightness;
    assert.equal(
      await bar.locator(".sb-brightness .sb-value").textContent(),
      `${bright}%`,
    );
    assert.equal(
      await bar.locator("span", { hasText: /^BT / }).textContent(),
      `BT ${status.bluetooth_on ? "ON" : "OFF"}`,
    );
    assert.equal(
      await bar.locator("span", { hasText: /^WIFI / }).textContent(),
      `WIFI ${status.wifi_connected ? status.wifi_ssid : "--"}`,
    );
    const volume = bar.locator(".sb-volume .sb-slider");
    await ask(page, "set_volume", { v: 0.37 });
    await page.waitForFunction(
      () => document.querySelector(".sb-volume .sb-slider").value === "37",
    );
    if (!status.muted)
      assert.equal(
        await bar.locator(".sb-volume .sb-value").textContent(),
        "37%",
      );
    // A drag sends one set_volume, after the pause, with its last position.
    const box = await volume.boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + 2, y);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++)
      await page.mouse.move(box.x + 2 + ((box.width - 4) * 0.8 * i) / 10, y);
    const dragged = Number(await volume.inputValue());
    await page.mouse.up();
    assert.ok(dragged > 37, `dragged to ${dragged}`);
    await waitFor(async () => {
      const now = await ask(page, "system_status");
      return Math.round(now.volume * 100) === dragged;
    });
  },

  async "workspaces: create, rename by a double click at a person's pace, switch and close"(
    page,
  ) {
    await page.waitForFunction(
      () =>
        document.querySelectorAll(".workspace-switcher .ws:not(.ws-add)")
          .length === 1,
    );
    answerNextDialog(page, ""); // empty name: the backend names it
    await page.click(".ws-add");
    await page.waitForFunction(
      () =>
        document.querySelectorAll(".workspace-switcher .ws:not(.ws-add)")
          .length === 2,
    );
    assert.deepEqual(await chipNames(page), ["WORKSPACE-1", "WORKSPACE-2"]);

    await pause(page);
    await chips(page).nth(1).click();
    await page.waitForFunction(
      () =>
        document.querySelector(".ws.active")?.firstChild?.textContent ===
        "WORKSPACE-2",
    );

    await pause(page);
    await page.click(".ws-taskview");
    await page.locator(".task-view-overlay").waitFor();
    await page.waitForTimeout(400); // let the overlay's fade-in finish
    // The resume setting shows what the backend keeps: by default, take the windows back.
    await page.waitForFunction(
      () => document.querySelector(".tv-resume select")?.value === "take_back",
    );
    await page.screenshot({ path: join(docs, "task-view.png") });

    // Two clicks 150 ms apart: a rename, and the overlay stays.
    let proposed = null;
    page.once("dialog", (d) => {
      proposed = d.defaultValue();
      return d.accept("Work");
    });
    await humanDoubleClick(
      page,
      page.locator(".tv-card-name", { hasText: "WORKSPACE-2" }),
      150,
    );
    await page.locator(".tv-card-name", { hasText: /^Work$/ }).waitFor();
    assert.equal(proposed, "WORKSPACE-2");
    await page.waitForFunction(
      () =>
        document.querySelector(".ws.active")?.firstChild?.textContent ===
        "Work",
    );
    await page.waitForTimeout(600); // longer than a double click can take
    assert.ok(await page.locator(".task-view-overlay").isVisible());
    await page.screenshot({ path: join(docs, "task-view-renamed.png") });

    // A lone click on the other card's body switches at once and closes the overlay.
    await pause(page);
    await page
      .locator(".tv-card", { hasText: "WORKSPACE-1" })
      .locator(".tv-card-body")
      .click();
    await page.locator(".task-view-overlay").waitFor({ state: "detached" });
    await page.waitForFunction(
      () =>
        document.querySelector(".ws.active")?.firstChild?.textContent ===
        "WORKSPACE-1",
    );

    // A lone click on a name switches too, once no second click came.
    await pause(page);
    await page.click(".ws-taskview");
    await page.locator(".tv-card-name", { hasText: /^Work$/ }).click();
    await page.locator(".task-view-overlay").waitFor({ state: "detached" });
    await page.waitForFunction(
      () =>
        document.querySelector(".ws.active")?.firstChild?.textContent ===
        "Work",
    );

    await pause(page);
    await page.click(".ws-taskview");
    answerNextDialog(page, true);
    const work = page
      .locator(".tv-card")
      .filter({ has: page.getByText("Work", { exact: true }) });
    await pause(page);
    await work.locator(".tv-card-close").click();
    await page.waitForFunction(
      () =>
        document.querySelectorAll(".tv-card:not(.tv-card-add)").length === 1,
    );
    assert.deepEqual(await chipNames(page), ["WORKSPACE-1"]);
    await page.waitForFunction(
      () =>
        document.querySelector(".ws.active")?.firstChild?.textContent ===
        "WORKSPACE-1",
    );
    await pause(page);
    await page.keyboard.press("Escape");
    await page.locator(".task-view-overlay").waitFor({ state: "detached" });
  },

  async "page chips switch pages at a person's pace"(page) {
    for (const n of [2, 3, 4, 1]) {
      await pause(page, 300);
      await page.locator(".page-switcher .pg", { hasText: `${n}·` }).click();
      await page.locator(`.page-active[data-page="${n}"]`).waitFor();
      assert.equal(await page.locator(".clock").textContent(), `PG ${n}`);
    }
  },

  async "escape closes the task view only through the backend"(page) {
    await page.keyboard.press("Escape"); // closed: nothing happens
    await page.click(".ws-taskview");
    await page.locator(".task-view-overlay").waitFor();
    await page.keyboard.press("Escape");
    await page.locator(".task-view-overlay").waitFor({ state: "detached" });
  },

  async "custom page chips keep working after a lower page was removed; a missing program is said when added"(
    page,
    ctx,
  ) {
    // Neither program is in the world: each page is made, and the user is told at once.
    const said = [];
    const sayMissing = () =>
      page.once("dialog", (d) => {
        said.push(d.message());
        return d.accept();
      });
    const add = async (path, name, id) => {
      writeFileSync(join(ctx.home, "dialog-answer"), path);
      page.once("dialog", (d) => (sayMissing(), d.accept(name)));
      await page.click(".pg-add");
      await page.locator(".pg.custom", { hasText: `${id}·${name}` }).waitFor();
    };
    page.once("dialog", (d) => {
      assert.equal(d.defaultValue(), "my.exe");
      sayMissing();
      return d.accept("My Tool");
    });
    writeFileSync(join(ctx.home, "dialog-answer"), "C:\\Tools\\my.exe");
    await page.click(".pg-add");
    const first = page.locator(".pg.custom", { hasText: "5·My Tool" });
    await first.waitFor();
    await add("C:\\Tools\\two.exe", "Two", 6);
    await waitFor(async () => said.length === 2);
    assert.deepEqual(said, [
      '已添加页面「My Tool」，但找不到程序 C:\\Tools\\my.exe：该页无法启动。\nThe page "My Tool" was added, but C:\\Tools\\my.exe is not there: it cannot start.',
      '已添加页面「Two」，但找不到程序 C:\\Tools\\two.exe：该页无法启动。\nThe page "Two" was added, but C:\\Tools\\two.exe is not there: it cannot start.',
    ]);

    await pause(page);
    await first.click();
    await page.locator('.page-active[data-page="5"]').waitFor();
    await pause(page);
    answerNextDialog(page, true);
    await first.locator(".pg-rm").click();
    await first.waitFor({ state: "detached" });
    await page.locator('.page-active[data-page="1"]').waitFor();

    await pause(page);
    const second = page.locator(".pg.custom", { hasText: "6·Two" });
    await second.click();
    await page.locator('.page-active[data-page="6"]').waitFor();
    assert.equal(await page.locator(".clock").textContent(), "PG 6");

    // The "+" chip in its own style, not that of the page chips.
    const style = await page
      .locator(".pg-add")
      .evaluate((e) => getComputedStyle(e))
      .then((s) => s);
    const plus = await page.locator(".pg-add").evaluate((e) => {
      const s = getComputedStyle(e);
      return [s.color, s.borderTopStyle, s.fontSize, s.fontWeight];
    });
    assert.ok(style);
    assert.deepEqual(plus, ["rgb(57, 255, 20)", "dashed", "14px", "700"]);

    await pause(page);
    answerNextDialog(page, true);
    await second.locator(".pg-rm").click();
    await second.waitFor({ state: "detached" });
    await page.locator('.page-active[data-page="1"]').waitFor();
  },

  async "IDE page: + NEW IDE starts the editor on the chosen folder, shows its tab and reports its slot"(
    page,
    ctx,
  ) {
    assert.deepEqual(await ask(page, "detect_apps"), {
      vscode: true,
      wechat: false,
      qq: true,
      wecom: false,
    });
    await show(page, 2);
    const tabs = page.locator(".page-active .ide-tab");
    await page
      .locator(".page-active .embed-empty", { hasText: "未启动 VSCode" })
      .waitFor();
    assert.equal(await tabs.count(), 0);
    writeFileSync(join(ctx.home, "dialog-answer"), "D:\\work\\proj");
    await pause(page);
    await page.getByRole("button", { name: "+ NEW IDE" }).click();
    // The editor's window opens 300 ms after its start; the backend waits for it.
    await tabs.first().waitFor({ timeout: 10000 });
    assert.deepEqual(await tabs.allTextContents(), ["proj"]);
    assert.equal(await tabs.first().getAttribute("class"), "ide-tab active");
    const { list, active } = await ask(page, "ide_list");
    assert.deepEqual(
      list.map((i) => [i.title, i.folder]),
      [["proj", "D:\\work\\proj"]],
    );
    assert.equal(active, 0);
    await page
      .locator(".page-active .embed-empty")
      .waitFor({ state: "detached" });
    // The slot the hosted window is placed on, as the UI last reported it.
    const slot = page.locator('.page-active [data-slot="ide"]');
    const box = await slot.boundingBox();
    await waitFor(() =>
      ctx.reported.some(
        (r) =>
          r.id === "ide" &&
          r.page === 2 &&
          r.rect.x === Math.round(box.x) &&
          r.rect.y === Math.round(box.y) &&
          r.rect.w === Math.round(box.width) &&
          r.rect.h === Math.round(box.height),
      ),
    );
    await pause(page, 400); // chip transitions end
    await page.screenshot({ path: join(docs, "ide-page.png") });
    await show(page, 1);
  },

  async "IDE page: with the editor missing, the missing card and no ide slot"(
    page,
    ctx,
  ) {
    // A second shell on a desktop with nothing installed, in a tab of its own.
    const home = mkdtempSync(join(tmpdir(), "lumenor-e2e-bare-"));
    const bare = await startShell(home, 0, null);
    const other = await ctx.browser.newPage({
      viewport: { width: 1600, height: 900 },
    });
    try {
      other.setDefaultTimeout(8000);
      await other.goto(bare.url);
      assert.equal((await ask(other, "detect_apps")).vscode, false);
      await show(other, 2);
      await other
        .locator(".page-active .missing-card h2")
        .getByText("未检测到 VSCode")
        .waitFor();
      assert.equal(await other.locator('[data-slot="ide"]').count(), 0);
      await other
        .locator(".page-active .missing-card a", { hasText: "下载 VSCode" })
        .waitFor();
    } finally {
      await other.close();
      await stopShell(bare.child);
      rmSync(home, { recursive: true, force: true });
    }
  },

  async "IM page: its slots or missing cards follow detection, and the bar button toggles the view"(
    page,
  ) {
    await show(page, 3);
    const bar = page.locator(".page-active .im-bar");
    const slots = () =>
      page
        .locator(".page-active [data-slot]")
        .evaluateAll((els) => els.map((e) => e.dataset.slot));
    await bar.getByText("微信 / QQ 分屏").waitFor();
    // QQ is installed, WeChat is not: one slot and one missing card.
    assert.deepEqual(await slots(), ["qq"]);
    await page
      .locator(".page-active .im-slot.missing h2", { hasText: "微信" })
      .waitFor();
    await page
      .locator('.page-active [data-slot="qq"] .embed-empty', {
        hasText: "双击启动 QQ",
      })
      .waitFor();
    await pause(page, 400); // chip transitions end
    await page.screenshot({ path: join(docs, "im-page.png") });
    await bar.locator(".im-toggle").click();
    await bar.getByText("企业微信 满屏").waitFor();
    assert.deepEqual(await slots(), []);
    await page
      .locator(".page-active .im-slot.missing h2", { hasText: "企业微信" })
      .waitFor();
    await bar.locator(".im-toggle").click();
    await bar.getByText("微信 / QQ 分屏").waitFor();
    await show(page, 1);
  },

  async "DESKTOP page: the shortcuts with their icons, and a taskbar of the adopted windows"(
    page,
  ) {
    await show(page, 4);
    const icons = page.locator(".page-active .desktop-icon");
    await icons.first().waitFor();
    const shown = await icons.evaluateAll((els) =>
      els.map((e) => {
        const img = e.querySelector("img");
        return [
          e.querySelector(".desktop-icon-name").textContent,
          e.getAttribute("title"),
          img?.getAttribute("src").slice(0, 22),
          img?.naturalWidth,
        ];
      }),
    );
    // The damaged shortcut is left out; each icon is a PNG of its bitmap's size.
    assert.deepEqual(shown, [
      ["Viewer", "C:\\Tools\\viewer.exe", "data:image/png;base64,", 32],
      ["Notes", "%windir%\\notepad.exe", "data:image/png;base64,", 16],
    ]);
    await pause(page);
    await icons.nth(1).click();
    await page
      .locator(".page-active .desktop-icon.sel", { hasText: "Notes" })
      .waitFor();
    // Opening the page adopts the running windows; the taskbar lists them.
    const items = page.locator(".page-active .taskbar .tb-title");
    await items.first().waitFor();
    assert.deepEqual(await items.allTextContents(), ["notes.txt - Notepad"]);
    const listed = await ask(page, "list_desktop_windows");
    assert.deepEqual(
      listed.map((w) => w.title),
      ["notes.txt - Notepad"],
    );
    await pause(page, 400); // chip transitions end
    await page.screenshot({ path: join(docs, "desktop-page.png") });
    await show(page, 1);
  },

  async "DESKTOP page: a started shortcut is said as starting until it answers, and a second double click starts no second one"(
    page,
  ) {
    await show(page, 4);
    const viewer = page.locator(".page-active .desktop-icon", {
      hasText: "Viewer",
    });
    await viewer.waitFor();
    await page.evaluate(() => {
      const seen = (window.__starting = { shown: 0, gone: 0, text: "" });
      const observer = new MutationObserver(() => {
        const note = document.querySelector(".page-active .desktop-starting");
        if (note && !seen.shown) {
          seen.shown = performance.now();
          seen.text = note.textContent;
        }
        if (seen.shown && !note && !seen.gone) {
          seen.gone = performance.now();
          observer.disconnect();
        }
      });
      observer.observe(document, { childList: true, subtree: true });
    });
    await viewer.dblclick();
    await viewer.dblclick();
    await page.waitForFunction(() => window.__starting.gone > 0);
    const seen = await page.evaluate(() => window.__starting);
    assert.equal(seen.text, "正在启动 · starting: Viewer");
    console.log(
      `     starting said for ${Math.round(seen.gone - seen.shown)} ms`,
    );
    const items = page.locator(".page-active .taskbar .tb-window", {
      hasText: "Viewer",
    });
    await items.first().waitFor();
    await pause(page, 600);
    assert.equal(await items.count(), 1, "one Viewer started, not two");
    await items.first().locator(".tb-close").click();
    await items.first().waitFor({ state: "detached" });
    await show(page, 1);
  },

  async "a custom page starts its program at creation and shows an instance tab for each window"(
    page,
    ctx,
  ) {
    writeFileSync(join(ctx.home, "dialog-answer"), "C:\\Tools\\viewer.exe");
    answerNextDialog(page, "Viewer");
    await page.click(".pg-add");
    const chip = page.locator(".pg.custom", { hasText: "Viewer" });
    await pause(page);
    await chip.click();
    const id = Number((await chip.textContent()).split("·")[0]);
    await page.locator(`.page-active[data-page="${id}"]`).waitFor();
    const tabs = page.locator(".page-active .ide-tab");
    await tabs.first().waitFor();
    assert.deepEqual(await tabs.allTextContents(), ["Viewer #1×"]);
    await pause(page);
    await page.getByRole("button", { name: "+ 新建实例" }).click();
    await tabs.nth(1).waitFor();
    const state = await ask(page, "custom_state", { id });
    assert.equal(state.list.length, 2);
    assert.deepEqual(await tabs.allTextContents(), [
      "Viewer #1×",
      "Viewer #2×",
    ]);
    await page
      .locator(".page-active .ide-tab.active", {
        hasText: `#${state.active + 1}`,
      })
      .waitFor();
    assert.ok(
      await page.locator(`.page-active [data-slot="custom-${id}"]`).isVisible(),
    );
    await pause(page, 400); // chip transitions end
    await page.screenshot({ path: join(docs, "custom-page.png") });

    await pause(page);
    await tabs.nth(1).locator(".pg-rm").click();
    await waitFor(async () => (await tabs.count()) === 1);
    assert.equal((await ask(page, "custom_state", { id })).list.length, 1);
    answerNextDialog(page, true);
    await chip.locator(".pg-rm").click();
    await chip.waitFor({ state: "detached" });
    await page.locator('.page-active[data-page="1"]').waitFor();
  },

  async "with 16 workspaces the top bar keeps its height and every page chip stays reachable"(
    page,
  ) {
    const bar = page.locator(".topbar");
    const before = await bar.boundingBox();
    for (let n = (await chipNames(page)).length; n < 16; n++) {
      answerNextDialog(page, "");
      await page.click(".ws-add");
      await page.waitForFunction(
        (n) =>
          document.querySelectorAll(".workspace-switcher .ws:not(.ws-add)")
            .length === n,
        n + 1,
      );
    }
    const after = await bar.boundingBox();
    assert.equal(after.height, before.height);
    assert.equal(after.height, 34);
    // Nothing wraps: every chip sits on the bar's one line.
    const middles = await page.locator(".topbar button").evaluateAll((els) =>
      els.map((e) => {
        const r = e.getBoundingClientRect();
        return r.top + r.height / 2;
      }),
    );
    for (const m of middles)
      assert.ok(Math.abs(m - middles[0]) <= 1, `chips on several lines`);
    await page.screenshot({
      path: join(docs, "topbar-16-workspaces.png"),
      clip: { x: 0, y: 0, width: 1600, height: 120 },
    });

    // Every page chip can be reached and pressed where a person sees it.
    const pageChips = page.locator(".page-switcher > .pg");
    const count = await pageChips.count();
    for (let i = 0; i < count; i++) {
      const chip = pageChips.nth(i);
      await chip.scrollIntoViewIfNeeded();
      const box = await chip.boundingBox();
      assert.ok(
        box.x >= 0 && box.x + box.width <= 1600 && box.y >= 0,
        `page chip ${i} off screen`,
      );
      const hit = await page.evaluate(
        ([x, y]) =>
          document.elementFromPoint(x, y)?.closest(".pg")?.textContent,
        [box.x + box.width / 2, box.y + box.height / 2],
      );
      assert.equal(hit, await chip.textContent());
    }
    for (const n of [3, 1]) {
      await pause(page);
      await page.locator(".page-switcher .pg", { hasText: `${n}·` }).click();
      await page.locator(`.page-active[data-page="${n}"]`).waitFor();
    }

    // A mouse wheel over a row scrolls it sideways.
    const rowScroll = () =>
      page.locator(".workspace-switcher").evaluate((e) => e.scrollLeft);
    const scrolledBefore = await rowScroll();
    await chips(page).nth(1).hover();
    await page.mouse.wheel(0, scrolledBefore > 0 ? -200 : 200);
    await page.waitForFunction(
      (x) => document.querySelector(".workspace-switcher").scrollLeft !== x,
      scrolledBefore,
    );

    // The last workspace chip too: scrolled to, pressed, and kept in view as the active one.
    const last = chips(page).nth(15);
    await last.scrollIntoViewIfNeeded();
    await pause(page);
    await last.click();
    await page.waitForFunction(
      () =>
        document.querySelector(".ws.active")?.firstChild?.textContent ===
        "WORKSPACE-16",
    );
    await pause(page);
    await chips(page).nth(0).click();
    await page.waitForFunction(
      () =>
        document.querySelector(".ws.active")?.firstChild?.textContent ===
        "WORKSPACE-1",
    );
    const active = await page.locator(".ws.active").boundingBox();
    const row = await page.locator(".workspace-switcher").boundingBox();
    assert.ok(
      active.x >= row.x && active.x + active.width <= row.x + row.width,
    );
  },

  async "with 16 workspaces nothing on the top bar overlaps at 1280x720, 1366x768 and 1920x1080"(
    page,
  ) {
    assert.equal((await chipNames(page)).length, 16);
    try {
      for (const [width, height] of [
        [1280, 720],
        [1366, 768],
        [1920, 1080],
      ]) {
        await page.setViewportSize({ width, height });
        await pause(page, 300);
        // What a person sees of each item: a chip scrolled away is clipped by its row.
        const boxes = await page.evaluate(() => {
          const clip = (r, c) => ({
            left: Math.max(r.left, c.left),
            right: Math.min(r.right, c.right),
            top: Math.max(r.top, c.top),
            bottom: Math.min(r.bottom, c.bottom),
          });
          const items = [
            ...document.querySelectorAll(
              ".topbar > span, .chip-group > button, .chip-group > div > button",
            ),
          ];
          return items
            .map((e) => {
              const row = e.parentElement.closest(
                ".workspace-switcher, .page-switcher",
              );
              const r = e.getBoundingClientRect();
              const seen = row ? clip(r, row.getBoundingClientRect()) : r;
              return {
                name: e.textContent,
                left: seen.left,
                right: seen.right,
                top: seen.top,
                bottom: seen.bottom,
              };
            })
            .filter((b) => b.right - b.left > 0.5 && b.bottom - b.top > 0.5);
        });
        assert.ok(boxes.length >= 8, `${boxes.length} items seen`);
        for (let i = 0; i < boxes.length; i++)
          for (let j = i + 1; j < boxes.length; j++) {
            const [a, b] = [boxes[i], boxes[j]];
            const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
            const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
            assert.ok(
              w <= 0.5 || h <= 0.5,
              `at ${width}x${height}, "${a.name}" overlaps "${b.name}"`,
            );
          }
        await page.screenshot({
          path: join(docs, `topbar-16-workspaces-${width}.png`),
          clip: { x: 0, y: 0, width, height: 60 },
        });
      }
    } finally {
      await page.setViewportSize({ width: 1600, height: 900 });
    }
  },

  async "an open task view owns the keyboard: Esc closes it, typing never reaches the terminal behind"(
    page,
  ) {
    await show(page, 1);
    await page.locator(".dashboard .terminal-host").first().click();
    await page.keyboard.type("echo before-the-task-view");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() =>
      terminalLines(0).includes("before-the-task-view"),
    );
    // As Win+Tab does: the backend opens it, with TERM-01 focused.
    await ask(page, "task_view_open");
    const overlay = page.locator(".task-view-overlay");
    await overlay.waitFor();
    await page.keyboard.press("Escape");
    await overlay.waitFor({ state: "detached", timeout: 3000 });
    await ask(page, "task_view_open");
    await overlay.waitFor();
    await page.keyboard.type("echo typed-behind-the-task-view");
    await page.keyboard.press("Escape");
    await overlay.waitFor({ state: "detached", timeout: 3000 });
    // The focus is back in the terminal, and what was typed went nowhere.
    const where = await page.evaluate(
      () =>
        document.activeElement?.className +
        " in " +
        document.activeElement?.closest(".panel")?.dataset.panel,
    );
    await page.keyboard.type("echo back-$((4*4))");
    await page.keyboard.press("Enter");
    await page
      .waitForFunction(() => terminalLines(0).includes("back-16"))
      .catch(async (e) => {
        const shown = await page.evaluate(() => terminalLines(0).join("|"));
        console.log(shown);
        throw new Error(`focus on ${where}: ${e.message}`, {
          cause: e,
        });
      });
    const lines = await page.evaluate(() => terminalLines(0));
    assert.ok(!lines.some((l) => l.includes("typed-behind")), lines.join("\n"));
  },

  async "task view by keyboard: cards take the focus, Tab stays inside, F2 renames, Enter switches and closes"(
    page,
  ) {
    const before = await ask(page, "workspace_list");
    if (before.length < 2) await ask(page, "workspace_create", { name: null });
    const list = await ask(page, "workspace_list");
    const current = await ask(page, "workspace_current");
    await ask(page, "task_view_open");
    const overlay = page.locator(".task-view-overlay");
    await overlay.waitFor();
    const focused = () =>
      page.evaluate(() => ({
        inside: !!document.activeElement?.closest(".task-view-overlay"),
        ws: Number(document.activeElement?.dataset.ws ?? -1),
      }));
    await waitFor(async () => (await focused()).ws === current).catch(
      async (e) => {
        const seen = await page.evaluate(() => [
          document.activeElement?.outerHTML.slice(0, 200),
          document.querySelectorAll(".tv-card.active").length,
        ]);
        throw new Error(`${e.message}: ${current} ${JSON.stringify(seen)}`);
      },
    );
    for (let i = 0; i < list.length + 3; i++) {
      await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
      assert.ok((await focused()).inside, `Tab ${i} left the overlay`);
    }
    // To the card after the current one (or the one before it, at the end).
    const at = list.findIndex((w) => w.id === current);
    const target = list[at + 1] ?? list[at - 1];
    await page.locator(`.tv-card[data-ws="${current}"]`).focus();
    await page.keyboard.press(
      at + 1 < list.length ? "ArrowRight" : "ArrowLeft",
    );
    assert.equal((await focused()).ws, target.id);
    answerNextDialog(page, "KEYED");
    await page.keyboard.press("F2");
    await page
      .locator(`.tv-card[data-ws="${target.id}"] .tv-card-name`, {
        hasText: "KEYED",
      })
      .waitFor();
    await page.locator(`.tv-card[data-ws="${target.id}"]`).focus();
    await page.keyboard.press("Enter");
    await overlay.waitFor({ state: "detached", timeout: 3000 });
    assert.equal(await ask(page, "workspace_current"), target.id);
    await ask(page, "workspace_rename", { id: target.id, name: target.name });
    await ask(page, "workspace_switch", { id: current });
    await page.waitForFunction(
      (id) =>
        document.querySelector(".ws.active")?.firstChild?.textContent === id,
      list[at].name,
    );
  },

  async "the dashboard's keys leave programs theirs: Ctrl+Shift+arrows and F6 reach the terminal, Alt+arrows move"(
    page,
  ) {
    await show(page, 1);
    const focusedPanel = () =>
      page.evaluate(
        () => document.activeElement?.closest(".panel")?.dataset.panel ?? null,
      );
    await page.locator(".dashboard .terminal-host").first().click();
    await page.keyboard.type("cat -v");
    await page.keyboard.press("Enter");
    await pause(page, 200);
    for (const key of [
      "Control+Shift+ArrowUp",
      "Control+Shift+ArrowLeft",
      "F6",
      "Shift+F6",
    ])
      await page.keyboard.press(key);
    assert.equal(await focusedPanel(), "t1");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() =>
      terminalLines(0).includes("^[[1;6A^[[1;6D^[[17~^[[17;2~"),
    );
    await page.keyboard.press("Control+c");
    await page.keyboard.press("Alt+ArrowDown");
    assert.equal(await focusedPanel(), "t2");
    await page.keyboard.press("Alt+ArrowRight");
    assert.equal(await focusedPanel(), "files");
    // Alt+Up is the file viewer's own (up a folder), and the editor keeps its Alt+arrows:
    // F6 leaves both.
    await page.keyboard.press("F6");
    assert.equal(await focusedPanel(), "t1");
    await page.keyboard.press("Alt+ArrowRight");
    assert.equal(await focusedPanel(), "edit");
    await page.keyboard.press("Shift+F6");
    assert.equal(await focusedPanel(), "t1");
    const tip = await page
      .locator(".area-t1 .panel-header")
      .getAttribute("title");
    assert.match(tip, /Alt\+方向键/);
    assert.match(tip, /Alt\+Enter/);
    // The key help: F1 outside a terminal, "?" outside text.
    await page.keyboard.press("F1"); // the terminal's: nothing opens
    await pause(page, 150);
    assert.equal(await page.locator(".key-help").count(), 0);
    await page.keyboard.press("Control+u"); // the line discipline drops what F1 typed
    await page.keyboard.press("Alt+ArrowRight");
    await page.locator(".area-edit").focus();
    await page.keyboard.press("F1");
    await page.locator(".key-help").waitFor();
    await pause(page, 150);
    await page.screenshot({ path: join(docs, "key-help.png") });
    await page.keyboard.press("Escape");
    await page.locator(".key-help").waitFor({ state: "detached" });
    await page.locator(".area-files").focus();
    await page.keyboard.press("Shift+Slash");
    await page.locator(".key-help").waitFor();
    await page.keyboard.press("Escape");
    await page.locator(".key-help").waitFor({ state: "detached" });
  },

  async "outside text, F5, Ctrl+R, Ctrl+W, Ctrl+Plus, print and find do nothing; a terminal keeps Ctrl+R and F5"(
    page,
  ) {
    await show(page, 1);
    await page.evaluate(() => {
      window.__stillHere = true;
      window.__keys = [];
      window.addEventListener("keydown", (e) => {
        if (!["Control", "Shift", "Alt"].includes(e.key))
          window.__keys.push([e.key, e.defaultPrevented]);
      });
    });
    await page.locator(".area-files .panel-header").click();
    const keys = [
      "F5",
      "Control+r",
      "Control+Shift+r",
      "Control+w",
      "Control+Equal",
      "Control+Minus",
      "Control+p",
      "Control+f",
      "Control+s",
    ];
    for (const key of keys) await page.keyboard.press(key);
    await pause(page, 300);
    const seen = await page.evaluate(() => window.__keys);
    assert.equal(seen.length, keys.length, JSON.stringify(seen));
    assert.ok(
      seen.every(([, prevented]) => prevented),
      JSON.stringify(seen),
    );
    assert.equal(await page.evaluate(() => window.__stillHere), true);
    // The terminal's program gets them.
    await page.locator(".dashboard .terminal-host").first().click();
    // Without the line discipline's own ^R (reprint) and ^W (word erase).
    await page.keyboard.type("stty -iexten; cat -v");
    await page.keyboard.press("Enter");
    await pause(page, 200);
    for (const key of ["Control+r", "Control+w", "F5"])
      await page.keyboard.press(key);
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => terminalLines(0).includes("^R^W^[[15~"));
    await page.keyboard.press("Control+c");
    await page.keyboard.type("stty sane");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => window.__stillHere), true);
  },

  async "keyboard paths: IDE tabs and desktop icons take the focus; a page chip hands the keyboard to its page"(
    page,
  ) {
    // The dashboard's keyboard is last in TERM-01; its chip brings it back there.
    await show(page, 1);
    await page.locator(".area-t1 .terminal-host:not(.terminal-hidden)").click();
    await show(page, 4);
    const icons = page.locator(".page-active .desktop-icon");
    await icons.first().waitFor();
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".page-active .desktop-icon")].some(
        (icon) => icon.tabIndex === 0,
      ),
    );
    await icons.first().focus();
    const focusedName = () =>
      page.evaluate(() =>
        document.activeElement
          ?.querySelector(".desktop-icon-name")
          ?.textContent.trim(),
      );
    await page.keyboard.press("ArrowRight");
    assert.equal(await focusedName(), "Notes");
    await page.keyboard.press("Home");
    assert.equal(await focusedName(), "Viewer");
    await page.keyboard.press("End");
    assert.equal(await focusedName(), "Notes");
    await page.keyboard.press("Home");
    await page.keyboard.press("Enter");
    await page
      .locator(".page-active .taskbar .tb-title", { hasText: "Viewer" })
      .waitFor({ timeout: 10000 });

    await show(page, 2);
    const tabs = page.locator(".page-active .ide-tab");
    if ((await tabs.count()) > 0) {
      await page.waitForFunction(
        () => document.querySelector(".page-active .ide-tab")?.tabIndex === 0,
      );
      await tabs.first().focus();
      assert.equal(
        await page.evaluate(() =>
          document.activeElement?.classList.contains("ide-tab"),
        ),
        true,
      );
    }
    // The chip's click hands the keyboard to the page: typing reaches TERM-01.
    await page.locator(".page-switcher .pg", { hasText: "1·" }).click();
    await page.locator('.page-active[data-page="1"]').waitFor();
    await page.waitForFunction(
      () => !!document.activeElement?.closest('.page-active[data-page="1"]'),
    );
    await page.keyboard.type("echo chip-$((5*5))");
    await page.keyboard.press("Enter");
    await page
      .waitForFunction(() => terminalLines(0).includes("chip-25"))
      .catch(async (e) => {
        const at = await page.evaluate(
          () =>
            document.activeElement?.className +
            " " +
            document.activeElement?.closest(".panel")?.dataset.panel +
            " " +
            terminalLines(0).slice(0, 8).join("|"),
        );
        throw new Error(`${e.message}: ${at}`);
      });
  },

  async "terminal tabs: a second tab with another profile, each its own session; switch, rename, end and close by keyboard"(
    page,
  ) {
    await show(page, 1);
    const t1 = page.locator(".area-t1");
    const tabs = t1.locator(".term-tab");
    await t1.locator(".terminal-host:not(.terminal-hidden)").click();
    await prompts(page, 0, 1);
    assert.equal(await tabs.count(), 1);
    await page.keyboard.press("Control+Shift+P");
    const menu = t1.locator(".term-profiles");
    await menu.locator(".ctx-item").first().waitFor();
    const offered = await menu.locator(".ctx-item").allTextContents();
    assert.ok(offered.includes("sh"), offered.join(","));
    await pause(page, 150);
    await page.screenshot({ path: join(docs, "terminal-profiles.png") });
    await menu.getByRole("menuitem", { name: "sh", exact: true }).click();
    await page.waitForFunction(
      () => document.querySelectorAll(".area-t1 .term-tab").length === 2,
    );
    assert.equal(
      await t1.locator(".term-tab.active .term-tab-title").textContent(),
      "sh",
    );
    const pidOf = async (tag) => {
      await page.keyboard.type(`echo ${tag}-$$ $0`);
      await page.keyboard.press("Enter");
      const h = await page
        .waitForFunction(
          (tag) =>
            terminalLines(0)
              .map((l) => new RegExp(`^${tag}-(\\d+) (\\S+)$`).exec(l))
              .find(Boolean)
              ?.slice(1),
          tag,
        )
        .catch(async (e) => {
          const lines = await page.evaluate(() =>
            terminalLines(0).filter(Boolean).slice(-6).join("|"),
          );
          throw new Error(`${e.message}: ${lines}`);
        });
      return h.jsonValue();
    };
    await prompts(page, 0, 1);
    const [second, program] = await pidOf("tab2");
    assert.equal(program, "/bin/sh");
    await page.keyboard.press("Control+PageUp");
    await t1.locator(".term-tab.active", { hasText: "PowerShell" }).waitFor();
    const [first] = await pidOf("tab1");
    assert.notEqual(first, second);
    await page.keyboard.press("Control+PageDown");
    await t1.locator(".term-tab.active", { hasText: "sh" }).waitFor();
    answerNextDialog(page, "BUILD");
    await page.keyboard.press("Control+Shift+F2");
    await t1.locator(".term-tab.active", { hasText: "BUILD" }).waitFor();
    await page.keyboard.type("echo still-$((7*6))");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => terminalLines(0).includes("still-42"));
    await pause(page, 150);
    await page.screenshot({ path: join(docs, "terminal-tabs.png") });
    // A tab whose program ended says so and starts again on Enter.
    await page.keyboard.type("exit");
    await page.keyboard.press("Enter");
    await t1.locator('.term-tab.active[data-state="ended"]').waitFor();
    await page.keyboard.press("Enter");
    await t1.locator('.term-tab.active[data-state="running"]').waitFor();
    // A new tab takes the active one's profile and the keyboard; Ctrl+Shift+W closes the
    // active tab.
    const focusedInShownTab = () =>
      page.waitForFunction(
        () =>
          !!document.activeElement?.closest(
            ".area-t1 .terminal-host:not(.terminal-hidden)",
          ),
      );
    await page.keyboard.press("Control+Shift+T");
    await page.waitForFunction(
      () => document.querySelectorAll(".area-t1 .term-tab").length === 3,
    );
    for (let n = 2; n >= 1; n--) {
      await focusedInShownTab();
      await page.keyboard.press("Control+Shift+W");
      await page.waitForFunction(
        (n) => document.querySelectorAll(".area-t1 .term-tab").length === n,
        n,
      );
    }
    await t1.locator(".term-tab.active", { hasText: "PowerShell" }).waitFor();
    const [again] = await pidOf("back");
    assert.equal(again, first);
  },

  async "search finds a line 5,000 lines back, with case and regular expressions"(
    page,
  ) {
    await show(page, 1);
    const t1 = page.locator(".area-t1");
    await t1.locator(".terminal-host:not(.terminal-hidden)").click();
    await page.keyboard.type(
      "printf 'Needle-%s-back\\n' 5000; seq 1 5000; echo search-$((2*2))-done",
    );
    await page.keyboard.press("Enter");
    await page.waitForFunction(() =>
      terminalLines(0).includes("search-4-done"),
    );
    assert.ok(
      !(await page.evaluate(() => terminalLines(0))).includes(
        "Needle-5000-back",
      ),
    );
    await page.keyboard.press("Control+Shift+F");
    const input = t1.locator(".term-search-input");
    await input.waitFor();
    assert.equal(
      await page.evaluate(() =>
        document.activeElement?.classList.contains("term-search-input"),
      ),
      true,
    );
    await page.keyboard.type("needle-5000");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() =>
      terminalLines(0).includes("Needle-5000-back"),
    );
    const count = t1.locator(".term-search-count");
    const countIs = (text) =>
      page
        .waitForFunction(
          (text) =>
            document.querySelector(".area-t1 .term-search-count")
              ?.textContent === text,
          text,
        )
        .catch(async (e) => {
          throw new Error(`${e.message}: ${await count.textContent()}`);
        });
    await countIs("1/1");
    await pause(page, 150);
    await page.screenshot({ path: join(docs, "terminal-search.png") });
    await page.keyboard.press("Alt+c"); // case: the line has a capital N
    await page.keyboard.press("Enter");
    await countIs("0");
    await page.keyboard.press("Alt+c");
    await page.keyboard.press("Alt+r");
    await input.fill("");
    await page.keyboard.type("needle-\\d+-b");
    await page.keyboard.press("Enter");
    assert.equal(await t1.locator(".term-search-opt.on").textContent(), ".*");
    await countIs("1/1");
    await page.keyboard.press("Escape");
    await input.waitFor({ state: "detached" });
    await page.keyboard.type("echo after-search");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => terminalLines(0).includes("after-search"));
  },

  async "font zoom per panel changes the cell size, the program sees the new size, and it is kept"(
    page,
    ctx,
  ) {
    await show(page, 1);
    const host = page.locator(".area-t1 .terminal-host:not(.terminal-hidden)");
    const size = async () => {
      await host.click();
      const marker = `zoom-${Math.random().toString(36).slice(2, 8)}`;
      await page.keyboard.type(`echo ${marker} $(stty size)`);
      await page.keyboard.press("Enter");
      const h = await page.waitForFunction(
        (m) =>
          terminalLines(0)
            .map((l) => new RegExp(`${m} (\\d+) (\\d+)$`).exec(l))
            .find(Boolean)
            ?.slice(1),
        marker,
      );
      return (await h.jsonValue()).map(Number);
    };
    const [rows, cols] = await size();
    for (let i = 0; i < 3; i++) await page.keyboard.press("Control+Equal");
    await page.locator(".area-t1 .term-zoom", { hasText: "16px" }).waitFor();
    await waitFor(async () => {
      const [r, c] = await size();
      return r < rows && c < cols;
    });
    // The other panel keeps its own size; the wheel with Ctrl zooms out again.
    assert.equal(
      await page.locator(".area-t2 .term-zoom").textContent(),
      "13px",
    );
    await host.hover();
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, 100);
    await page.keyboard.up("Control");
    await page.locator(".area-t1 .term-zoom", { hasText: "15px" }).waitFor();
    await waitFor(
      async () =>
        (await ask(page, "ui_settings_get", { key: "terminal.t1" }))?.zoom ===
        15,
    );
    // A new start of the UI reads it back.
    const other = await newShellPage(ctx);
    await other.goto(ctx.shell.url);
    await other.locator(".area-t1 .term-zoom", { hasText: "15px" }).waitFor();
    await other.close();
    await host.click();
    await page.keyboard.press("Control+0");
    await page.locator(".area-t1 .term-zoom", { hasText: "13px" }).waitFor();
    await waitFor(async () => {
      const [r, c] = await size();
      return r === rows && c === cols;
    });
  },

  async "terminal output comes in binary frames: what a program prints is shown, byte for byte, and acknowledged"(
    page,
    ctx,
  ) {
    const other = await newShellPage(ctx);
    // Every terminal's output goes to every client: bytes and acknowledgements by terminal.
    const seen = { url: "", textOutput: 0, bytes: new Map(), acked: new Map() };
    const add = (map, id, n) => map.set(id, (map.get(id) ?? 0) + n);
    other.on("websocket", (ws) => {
      // The page's own socket; the editor's worker opens others for its answers.
      if (!/frames=binary/.test(ws.url())) return;
      seen.url = ws.url();
      ws.on("framereceived", ({ payload }) => {
        if (typeof payload !== "string")
          add(seen.bytes, payload.readUInt32LE(1), payload.length - 5);
        else if (JSON.parse(payload).event === "pty-data") seen.textOutput++;
      });
      ws.on("framesent", ({ payload }) => {
        const m = JSON.parse(payload);
        if (m.cmd === "pty_ack") add(seen.acked, m.args.id, m.args.bytes);
      });
    });
    try {
      await other.goto(ctx.shell.url);
      await other
        .locator(".boot")
        .waitFor({ state: "detached", timeout: 5000 });
      await prompts(other, 0, 1);
      assert.match(seen.url, /\/ipc\?token=[^&]+&frames=binary$/);
      await other.locator(".area-t1 .terminal-host").click();
      // Characters of two, three and four bytes, and more output than one read takes.
      await other.keyboard.type(
        "seq 1 3000; printf '\\303\\251t\\303\\251 \\342\\202\\254%s \\360\\235\\224\\270\\n' 5; echo bin-$((6*7))",
      );
      await other.keyboard.press("Enter");
      await other.waitForFunction(() => terminalLines(0).includes("bin-42"));
      const lines = await other.evaluate(() => terminalLines(0));
      const end = lines.indexOf("bin-42");
      assert.deepEqual(lines.slice(end - 2, end), ["3000", "été €5 𝔸"]);
      assert.equal(seen.textOutput, 0);
      // Every byte of this page's terminals is acknowledged once the emulator is idle.
      await waitFor(
        () =>
          Math.max(...seen.acked.values()) > 10000 &&
          [...seen.acked].every(([id, n]) => seen.bytes.get(id) === n),
      );
    } finally {
      await other.close();
    }
  },

  async "a Ctrl+click on a link in a terminal opens it through the backend's opener; a plain click does not"(
    page,
    ctx,
  ) {
    const other = await newShellPage(ctx);
    const asked = new Map();
    const opened = [];
    other.on("websocket", (ws) => {
      ws.on("framesent", ({ payload }) => {
        const m = JSON.parse(payload);
        if (m.cmd === "open_url") asked.set(m.id, m.args.url);
      });
      ws.on("framereceived", ({ payload }) => {
        if (typeof payload !== "string") return; // terminal output
        const m = JSON.parse(payload);
        if (asked.has(m.id)) opened.push([asked.get(m.id), "ok" in m]);
      });
    });
    try {
      await other.goto(ctx.shell.url);
      await other
        .locator(".boot")
        .waitFor({ state: "detached", timeout: 5000 });
      await prompts(other, 0, 1);
      await other.locator(".area-t1 .terminal-host").click();
      await other.keyboard.type(
        "printf 'see https://example.org/lumenor-%s ok\\n' 36",
      );
      await other.keyboard.press("Enter");
      await other.waitForFunction(() =>
        terminalLines(0).includes("see https://example.org/lumenor-36 ok"),
      );
      const at = await other.evaluate(() => {
        const rows = document.querySelectorAll(
          ".area-t1 .terminal-host:not(.terminal-hidden) .xterm-rows > div",
        );
        const row = [...rows].find(
          (r) =>
            r.textContent.trimEnd() === "see https://example.org/lumenor-36 ok",
        );
        const r = row.getBoundingClientRect();
        const cell = r.width / row.textContent.length;
        return { x: r.left + cell * 12.5, y: r.top + r.height / 2 };
      });
      await other.mouse.move(at.x, at.y);
      await other.mouse.click(at.x, at.y);
      await pause(other, 300);
      assert.deepEqual(opened, []);
      await other.keyboard.down("Control");
      await other.mouse.move(at.x + 2, at.y);
      await other.mouse.click(at.x + 2, at.y);
      await other.keyboard.up("Control");
      await waitFor(() => opened.length === 1);
      assert.deepEqual(opened, [["https://example.org/lumenor-36", true]]);
    } finally {
      await other.close();
    }
  },

  async "wide emoji: line editing stays aligned with bash, and the cursor report matches its widths"(
    page,
  ) {
    await show(page, 1);
    await page.locator(".area-t1 .terminal-host:not(.terminal-hidden)").click();
    await page.keyboard.type("LC_ALL=C.UTF-8 bash --norc --noprofile");
    await page.keyboard.press("Enter");
    await pause(page, 400);
    await page.keyboard.type("echo 🚀🚀🚀ab");
    for (let i = 0; i < 4; i++) await page.keyboard.press("ArrowLeft");
    await page.keyboard.type("X");
    await page.waitForFunction(() =>
      terminalLines(0).includes("lumenor$ echo 🚀X🚀🚀ab"),
    );
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => terminalLines(0).includes("🚀X🚀🚀ab"));
    // The emulator's cursor after the text, as it reports it, against bash's own count.
    await page.keyboard.type(
      "s=$(printf '\\U0001F680\\U0001F44D\\U0001F3FDab'); printf '%s' \"$s\"; IFS='[;' read -rs -d R -p $'\\e[6n' _ _ col; echo \" col=$col width=$(printf '%s' \"$s\" | wc -L)\"",
    );
    await page.keyboard.press("Enter");
    const h = await page.waitForFunction(() =>
      terminalLines(0)
        .map((l) => /col=(\d+) width=(\d+)$/.exec(l))
        .find(Boolean)
        ?.slice(1),
    );
    const [col, width] = (await h.jsonValue()).map(Number);
    assert.equal(width, 8);
    assert.equal(col - 1, width);
    await page.keyboard.type("exit");
    await page.keyboard.press("Enter");
  },

  async "with 16 workspaces and 8 custom pages the top bar cuts nothing without an arrow, at 1280x720, 1366x768 and 1920x1080"(
    page,
  ) {
    while ((await ask(page, "workspace_list")).length < 16)
      await ask(page, "workspace_create", { name: null });
    const added = [];
    for (let i = 1; i <= 8; i++)
      added.push(
        (
          await ask(page, "add_custom_page", {
            name: `APP-${i}`,
            exe: "C:\\Tools\\absent.exe",
            args: "",
          })
        ).id,
      );
    await page.waitForFunction(
      () => document.querySelectorAll(".page-switcher .pg.custom").length >= 8,
    );
    await page.waitForFunction(
      () =>
        document.querySelectorAll(".workspace-switcher .ws:not(.ws-add)")
          .length >= 16,
    );
    try {
      for (const [width, height] of [
        [1280, 720],
        [1366, 768],
        [1920, 1080],
      ]) {
        await page.setViewportSize({ width, height });
        await pause(page, 300);
        const rows = await page.evaluate(() =>
          [".workspace-switcher", ".page-switcher"].map((sel) => {
            const row = document.querySelector(sel);
            const group = row.parentElement;
            const box = row.getBoundingClientRect();
            // Shown, and on top: nothing else takes its clicks.
            const arrow = (side) => {
              const b = group.querySelector(`.chip-scroll-${side}`);
              if (!b) return null;
              const r = b.getBoundingClientRect();
              const top = document.elementFromPoint(
                r.left + r.width / 2,
                r.top + r.height / 2,
              );
              return { shown: r.width > 8 && top === b, enabled: !b.disabled };
            };
            // Chips cut by the row's edge, on each side.
            const cut = { left: false, right: false };
            for (const chip of row.children) {
              const r = chip.getBoundingClientRect();
              if (r.left < box.left - 0.5) cut.left = true;
              if (r.right > box.right + 0.5) cut.right = true;
            }
            const whole = [...row.children].filter((chip) => {
              const r = chip.getBoundingClientRect();
              return r.left >= box.left - 0.5 && r.right <= box.right + 0.5;
            }).length;
            return {
              sel,
              width: box.width,
              whole,
              cut,
              left: arrow("left"),
              right: arrow("right"),
            };
          }),
        );
        for (const r of rows) {
          const at = `${r.sel} at ${width}x${height}: ${JSON.stringify(r)}`;
          assert.ok(r.whole >= 1, at);
          for (const side of ["left", "right"])
            if (r.cut[side]) {
              assert.ok(r[side]?.shown, at);
              assert.ok(r[side]?.enabled, at);
            }
        }
        // The bar stays one row: its height does not grow.
        assert.equal(
          await page.evaluate(
            () =>
              document.querySelector(".topbar").getBoundingClientRect().height,
          ),
          34,
        );
        await page.screenshot({
          path: join(docs, `topbar-16-workspaces-8-pages-${width}.png`),
          clip: { x: 0, y: 0, width, height: 60 },
        });
      }
      // The arrow brings the chips beyond it into sight.
      await page.setViewportSize({ width: 1280, height: 720 });
      await pause(page, 200);
      const row = page.locator(".workspace-switcher");
      const before = await row.evaluate((el) => el.scrollLeft);
      const right = page.locator(
        ".workspace-switcher-group .chip-scroll-right",
      );
      if (await right.isEnabled()) {
        await right.click();
        await page.waitForFunction(
          (b) => document.querySelector(".workspace-switcher").scrollLeft > b,
          before,
        );
      }
    } finally {
      await page.setViewportSize({ width: 1600, height: 900 });
      for (const id of added) await ask(page, "remove_custom_page", { id });
    }
  },

  async "chips and task view cards show the backend's figures after changes that send no event"(
    page,
  ) {
    await show(page, 1);
    const current = await ask(page, "workspace_current");
    // A window launched through the backend, with no UI asking: no workspaces event.
    await ask(page, "launch_app", {
      target: "C:\\Tools\\viewer.exe",
      args: "",
    });
    const count = (await ask(page, "workspace_list")).find(
      (w) => w.id === current,
    ).window_count;
    await page.waitForFunction(
      (n) =>
        document.querySelector(".ws.active .ws-count")?.textContent ===
        String(n),
      count,
      { timeout: 5000 },
    );
    // The page changes by the backend; the card says the page it is on.
    await ask(page, "set_current_page", { page: 4 });
    await page.locator('.page-active[data-page="4"]').waitFor();
    await ask(page, "task_view_open");
    await page
      .locator(`.tv-card[data-ws="${current}"] .tv-num`, { hasText: "PG4" })
      .waitFor({ timeout: 3000 });
    await page.keyboard.press("Escape");
    await page.locator(".task-view-overlay").waitFor({ state: "detached" });
    await show(page, 1);
  },

  async "a dropped link is said plainly; the UI reconnects and reads the state again"(
    page,
    ctx,
  ) {
    // A second window whose connection the test can cut, with the backend staying up.
    const other = await ctx.browser.newPage({
      viewport: { width: 1600, height: 900 },
    });
    other.setDefaultTimeout(8000);
    let down = false;
    const open = [];
    await other.routeWebSocket(/\/ipc/, (ws) => {
      if (down) return ws.close();
      ws.connectToServer();
      open.push(ws);
    });
    await other.route(
      (url) => url.pathname === "/",
      (route) => (down ? route.abort() : route.continue()),
    );
    await other.goto(ctx.shell.url);
    await other.locator(".boot").waitFor({ state: "detached", timeout: 5000 });
    await other.locator(".ws.active").waitFor();
    // Text typed in the editor and not saved yet.
    await openInViewer(other, "project", "README.md");
    const line = other.locator(".cm-line", { hasText: "# project" });
    await line.click();
    await other.keyboard.press("End");
    await other.keyboard.type(" — notes not saved yet");

    down = true;
    for (const ws of open.splice(0)) await ws.close();
    const notice = other.locator('.link-down[data-link="lost"]');
    await notice.waitFor();
    assert.match(await notice.textContent(), /与后端的连接已断开/);
    // A banner, not a wall: the unsaved text stays in sight and under the pointer, to copy out.
    const box = await line.boundingBox();
    const hit = await other.evaluate(
      ([x, y]) =>
        document.elementFromPoint(x, y)?.closest(".cm-line")?.textContent,
      [box.x + box.width / 2, box.y + box.height / 2],
    );
    assert.equal(hit, "# project — notes not saved yet");
    await line.dblclick({ position: { x: 20, y: box.height / 2 } });
    assert.ok(
      (await other.evaluate(() => getSelection().toString())).length > 0,
    );
    // The retries come and go: the picture is kept once the notice is in it.
    for (let i = 0; i < 10; i++) {
      await notice.waitFor();
      await other.waitForTimeout(200);
      await other.screenshot({ path: join(docs, "connection-lost.png") });
      if (await notice.isVisible()) break;
    }

    // Meanwhile the state changes elsewhere.
    answerNextDialog(page, "Made-Meanwhile");
    await page.click(".ws-add");
    await page.locator(".ws", { hasText: "Made-Meanwhile" }).waitFor();
    await page.locator(".page-switcher .pg", { hasText: "4·" }).click();
    await page.locator('.page-active[data-page="4"]').waitFor();

    down = false;
    await notice.waitFor({ state: "detached", timeout: 10000 });
    await other.locator(".ws", { hasText: "Made-Meanwhile" }).waitFor();
    await other.locator('.page-active[data-page="4"]').waitFor();
    await other.close();
    await page.locator(".page-switcher .pg", { hasText: "1·" }).click();
    await page.locator('.page-active[data-page="1"]').waitFor();
  },

  async "a restarted backend: the refused token is said plainly, the new address works, the terminals start sessions of their own, and the UI shows the backend's page"(
    page,
    ctx,
  ) {
    await chips(page).nth(0).click();
    await page.locator(".page-switcher .pg", { hasText: "3·" }).click();
    await page.locator('.page-active[data-page="3"]').waitFor();
    answerNextDialog(page, "Saved"); // a change that writes the workspaces to disk
    await page.click(".ws-add");
    await page.locator(".ws", { hasText: "Saved" }).waitFor();

    await stopShell(ctx.shell.child);
    const lost = page.locator('.link-down[data-link="lost"]');
    await lost.waitFor();
    await page.locator(".page-switcher .pg", { hasText: "2·" }).click({
      force: true,
      noWaitAfter: true,
      trial: true, // the notice covers the shell: nothing to press
    });

    ctx.shell = await restartShell(ctx.home, ctx.shell.port);
    const refused = page.locator('.link-down[data-link="refused"]');
    await refused.waitFor({ timeout: 10000 });
    assert.match(await refused.textContent(), /LUMENOR_UI=/);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(docs, "token-refused.png") });

    // Another window takes the new backend's first session ids; this page's terminals, still
    // holding the old run's ids, must never write to them.
    const other = await ctx.browser.newPage({
      viewport: { width: 1600, height: 900 },
    });
    const otherLines = () =>
      other.evaluate(() =>
        [...document.querySelectorAll(".terminal-host .xterm-rows > div")].map(
          (row) => row.textContent.trimEnd(),
        ),
      );
    await other.goto(ctx.shell.url);
    await show(other, 1);
    await waitFor(
      async () =>
        (await otherLines()).filter((l) => l.startsWith("lumenor$")).length ===
        2,
    );
    await show(other, 3); // the page the backend came back with, for the checks below
    const asked = new Set();
    const spawned = new Set();
    const touched = [];
    const record = (ws) => {
      ws.on("framesent", ({ payload }) => {
        const m = JSON.parse(payload);
        if (m.cmd === "pty_spawn") asked.add(m.id);
        else if (m.cmd?.startsWith("pty_")) touched.push([m.cmd, m.args.id]);
      });
      ws.on("framereceived", ({ payload }) => {
        if (typeof payload !== "string") return; // terminal output
        const m = JSON.parse(payload);
        if (asked.has(m.id) && "ok" in m) spawned.add(m.ok);
      });
    };
    page.on("websocket", record);

    // The new address (only its token differs) is taken up at once, and the state read again.
    await page.goto(ctx.shell.url);
    await refused.waitFor({ state: "detached", timeout: 3000 });
    const backendPage = await ask(page, "get_current_page");
    const names = (await ask(page, "workspace_list")).map((w) => w.name);
    await page.locator(`.page-active[data-page="${backendPage}"]`).waitFor();
    await page.waitForFunction(
      (n) =>
        document.querySelectorAll(".workspace-switcher .ws:not(.ws-add)")
          .length === n,
      names.length,
    );
    assert.deepEqual(await chipNames(page), names);

    await show(page, 1);
    for (const i of [0, 1])
      await page.waitForFunction(
        (i) =>
          terminalLines(i).some((l) => l.includes("the backend restarted")),
        i,
      );
    await page.locator(".dashboard .terminal-host").first().click();
    await prompts(page, 0, 1);
    await page.keyboard.type("echo typed-$((3*5))-here");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() =>
      terminalLines(0).includes("typed-15-here"),
    );
    await show(other, 1);
    assert.ok(!(await otherLines()).some((l) => l.includes("typed-15-here")));
    page.off("websocket", record);
    assert.equal(spawned.size, 2);
    assert.ok(touched.some(([cmd]) => cmd === "pty_write"));
    for (const [cmd, id] of touched)
      assert.ok(spawned.has(id), `${cmd} to session ${id}, not spawned here`);
    console.log(
      `     after the restart: spawned ${[...spawned]}, ${touched.length} session calls, all to them`,
    );
    await page.screenshot({ path: join(docs, "backend-restarted.png") });
    await other.close();
    await show(page, backendPage);

    // A fresh start shows the backend's page, not page 1.
    await page.reload();
    await page.locator(".boot").waitFor({ state: "detached", timeout: 5000 });
    assert.equal(await shownPage(page), backendPage);
    assert.equal(
      await page.locator(".clock").textContent(),
      `PG ${backendPage}`,
    );
    console.log(`     page after the restart: ${backendPage}`);
  },

  async "the launcher: its key over a terminal, code starts the editor, a typed folder, the ranking"(
    page,
    ctx,
  ) {
    await show(page, 1);
    const launcher = page.locator(".launcher");
    const rows = page.locator(".launcher-row .launcher-name");
    const open = async () => {
      await page.keyboard.press("Control+Shift+Space");
      await launcher.waitFor();
      await rows.first().waitFor();
    };
    const terminal = page.locator(".dashboard .xterm-helper-textarea").first();
    await terminal.focus();
    await open();
    assert.equal(
      await terminal.evaluate((t) => t === document.activeElement),
      false,
    );
    await page.keyboard.type("code", { delay: 80 });
    await waitFor(
      async () => (await rows.first().textContent()) === "Visual Studio Code",
    );
    // A word's start before a match inside a word.
    assert.deepEqual((await rows.allTextContents()).slice(0, 2), [
      "Visual Studio Code",
      "Unicode Table",
    ]);
    await page.screenshot({ path: join(docs, "launcher.png") });
    await page.keyboard.press("Escape");
    await launcher.waitFor({ state: "detached" });
    await waitFor(() => terminal.evaluate((t) => t === document.activeElement));

    await open();
    await page.keyboard.type("vsc", { delay: 80 });
    await waitFor(
      async () => (await rows.first().textContent()) === "Visual Studio Code",
    );
    await page.keyboard.press("Enter");
    await launcher.waitFor({ state: "detached" });
    const editor = async () =>
      (await ask(page, "list_desktop_windows")).find(
        (w) => w.title === "proj - Visual Studio Code",
      );
    await waitFor(editor);
    await ask(page, "close_app", { slot: (await editor()).slot });

    // A typed folder opens in the file viewer.
    const folder = join(ctx.home, "project");
    await open();
    await page.keyboard.type(folder);
    await page.keyboard.press("Enter");
    await launcher.waitFor({ state: "detached" });
    await waitFor(
      async () => (await page.locator(".fv-path").textContent()) === folder,
    );

    // The action opens a tab in the first terminal panel.
    const tabs = page.locator('.term-panel[data-area="t1"] [role="tab"]');
    const before = await tabs.count();
    await open();
    await page.keyboard.type("new terminal", { delay: 40 });
    await waitFor(
      async () => (await rows.first().textContent()) === "New terminal tab",
    );
    await page.keyboard.press("Enter");
    await waitFor(async () => (await tabs.count()) === before + 1);
    await page.keyboard.press("Control+Shift+W");
    await waitFor(async () => (await tabs.count()) === before);

    // Chosen twice, the IM page comes first with nothing typed.
    for (let i = 0; i < 2; i++) {
      await open();
      await page.keyboard.type("im", { delay: 80 });
      await waitFor(async () => (await rows.first().textContent()) === "IM");
      await page.keyboard.press("Enter");
      await page.locator('.page-active[data-page="3"]').waitFor();
    }
    await open();
    assert.equal(await rows.first().textContent(), "IM");
    await page.keyboard.press("Escape");
    await launcher.waitFor({ state: "detached" });
    await show(page, 1);
  },
};

tests[
  "the editor's tabs come back after the backend restarts on the same data folder, each file read again"
] = async (_page, ctx) => {
  // A shell of its own, stopped and started again on its home folder.
  const home = mkdtempSync(join(tmpdir(), "lumenor-e2e-tabs-"));
  mkdirSync(join(home, "kept"));
  const file = (name) => join(home, "kept", name);
  writeFileSync(file("one.txt"), "first file\n");
  writeFileSync(file("two.txt"), "second file\n");
  writeFileSync(file("gone.txt"), "removed while down\n");
  writeFileSync(join(home, "world.json"), JSON.stringify(world));
  let shell = await startShell(home);
  let page = await newShellPage(ctx);
  const tab = (name) => page.locator(`.editor-tab[title="${file(name)}"]`);
  const tabs = () =>
    page.locator(".editor-tab").evaluateAll((els) => els.map((e) => e.title));
  try {
    await page.goto(shell.url);
    await openInViewer(page, "kept", "one.txt");
    for (const name of ["two.txt", "gone.txt"])
      await page
        .locator(".fv-row")
        .filter({ hasText: new RegExp(`^  ${name}$`) })
        .dblclick();
    await tab("gone.txt").waitFor();
    await tab("two.txt").click();
    const stored = join(home, ".lumenor", "editor-tabs.json");
    await waitFor(
      () =>
        existsSync(stored) &&
        JSON.parse(readFileSync(stored, "utf8")).length === 3,
    );
    await page.close();
    await stopShell(shell.child);

    // While the shell is down, one file changes and another goes.
    writeFileSync(file("one.txt"), "first file, changed\n");
    rmSync(file("gone.txt"));
    shell = await startShell(home);
    page = await newShellPage(ctx);
    await page.goto(shell.url);
    await tab("two.txt").waitFor();
    assert.deepEqual(await tabs(), [file("one.txt"), file("two.txt")]);
    await tab("one.txt").click();
    await page
      .locator(".area-edit .panel-title", { hasText: file("one.txt") })
      .waitFor();
    await page
      .locator(".cm-line", { hasText: "first file, changed" })
      .waitFor();
    assert.equal(await page.locator(".dirty-mark").count(), 0);
  } finally {
    await page.close();
    await stopShell(shell.child);
    rmSync(home, { recursive: true, force: true });
  }
};

tests[
  "tray: icons with tips, clicks that arrive, hidden ones, a balloon toast and its list, the IM mark on its chip and its workspace's task-view card"
] = async (_page, ctx) => {
  // A shell of its own, so its icons and toasts stay out of the other tests' pictures.
  const home = mkdtempSync(join(tmpdir(), "lumenor-e2e-tray-"));
  const trayWorld = {
    files: ["C:\\Program Files\\Tencent\\QQNT\\QQ.exe"],
    tray: [
      {
        image: "QQ.exe",
        tip: "QQ",
        color: "#12b7f5",
        shows_clicks: true,
        blink_after_ms: 1500,
        blink_ms: 300,
        blinks: 3,
        balloon: {
          after_ms: 2500,
          title: "QQ",
          text: "Ada: 今晚开会？",
          kind: "info",
        },
      },
      { image: "sync.exe", tip: "Sync: up to date", color: "#22c55e" },
      { image: "vpn.exe", tip: "VPN", color: "#f59e0b", hidden: true },
      {
        image: "updater.exe",
        tip: "Updater",
        color: "#a855f7",
        ends_after_ms: 2000,
      },
    ],
  };
  writeFileSync(join(home, "world.json"), JSON.stringify(trayWorld));
  const shell = await startShell(home);
  const page = await newShellPage(ctx);
  try {
    await page.goto(shell.url);
    const icon = (tip) =>
      page.locator(`.topbar .tray > .tray-icon[title^="${tip}"]`);
    await icon("QQ").locator("img").waitFor();
    assert.equal(await icon("Sync: up to date").count(), 1);
    assert.equal(
      await icon("VPN").count(),
      0,
      "hidden icons wait behind the chevron",
    );
    // Right of the page chips, 16 px.
    const chips = await page.locator(".page-switcher-group").boundingBox();
    const qq = await icon("QQ").locator("img").boundingBox();
    assert.ok(
      qq.x >= chips.x + chips.width,
      `icon at ${qq.x}, chips end ${chips.x + chips.width}`,
    );
    assert.equal(Math.round(qq.width), 16);
    // The program's answers show in its tip: the click and the right click reached it.
    await icon("QQ").click();
    await icon("QQ (left click)").waitFor();
    await icon("QQ").click({ button: "right" });
    await icon("QQ (right click)").waitFor();
    // A program that ended takes its icon along.
    await page
      .locator('.tray-icon[title="Updater"]')
      .waitFor({ state: "detached" });
    await page.locator(".tray-chevron").click();
    await page.locator('.tray-overflow .tray-icon[title="VPN"]').waitFor();
    // The balloon: a toast, a count, the IM chip's mark.
    const toast = page.locator(".tray-toast", { hasText: "Ada: 今晚开会？" });
    await toast.waitFor();
    await page.locator(".tray-bell .tray-count", { hasText: "1" }).waitFor();
    const im = page.locator(".page-switcher .pg", { hasText: "3·" });
    await page
      .locator(".page-switcher .pg.unread", { hasText: "3·" })
      .waitFor();
    await page.screenshot({ path: join(docs, "tray.png") });
    await page.locator(".tray-chevron").click();
    await page.locator(".tray-bell").click();
    await page
      .locator(".tray-notices .tray-notice", { hasText: "Ada: 今晚开会？" })
      .waitFor();
    await page.locator(".tray-bell .tray-count").waitFor({ state: "detached" });
    await page.screenshot({ path: join(docs, "tray-notices.png") });
    await page.locator(".tray-bell").click();
    // The task view marks the card of the IM page's workspace (the current one: no IM page was
    // shown yet), and no other.
    await ask(page, "workspace_create", { name: "OTHER" });
    await page.click(".ws-taskview");
    const cards = page.locator(".task-view-overlay .tv-card[data-ws]");
    await cards.filter({ hasText: "OTHER" }).waitFor();
    const marked = () =>
      cards.evaluateAll((els) =>
        els
          .filter((e) => e.querySelector(".tv-unread"))
          .map((e) => e.querySelector(".tv-card-name").textContent),
      );
    assert.deepEqual(await marked(), ["WORKSPACE-1"]);
    await pause(page, 500); // the overlay fades in
    await page.screenshot({ path: join(docs, "task-view-unread.png") });
    await page.keyboard.press("Escape");
    await page.locator(".task-view-overlay").waitFor({ state: "detached" });
    await im.click();
    await page
      .locator(".page-switcher .pg.unread")
      .waitFor({ state: "detached" });
    await page.click(".ws-taskview");
    await cards.filter({ hasText: "OTHER" }).waitFor();
    assert.deepEqual(await marked(), []);
    await page.keyboard.press("Escape");
    await page.locator(".task-view-overlay").waitFor({ state: "detached" });
  } finally {
    await page.close();
    await stopShell(shell.child);
    rmSync(home, { recursive: true, force: true });
  }
};

let passed = 0;
let failed = 0;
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
try {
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
  // E2E_ONLY=pattern runs the matching tests alone (for work on one of them).
  const only = new RegExp(process.env.E2E_ONLY ?? "");
  for (const [name, run] of Object.entries(tests)) {
    if (!only.test(name)) continue;
    try {
      await run(page, ctx);
      passed++;
      console.log(`ok   ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL ${name}\n     ${error.stack ?? error}`);
    }
  }
} finally {
  await ctx.browser.close();
  await stopShell(ctx.shell.child);
  rmSync(home, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
