// The dashboard's terminals: boot, prompts, output, sessions, tabs, search, zoom, frames, links.
import assert from "node:assert/strict";
import { join, resolve } from "node:path";
import { build } from "vite";
import {
  docs,
  ask,
  waitFor,
  show,
  pause,
  answerNextDialog,
  childrenOf,
  prompts,
  newShellPage,
} from "../fixture.mjs";

/** The boot screen, the two terminals' first prompts and output, and the emulator's pacing. */
export const boot = {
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
      root: resolve(import.meta.dirname, "../.."),
      build: {
        write: false,
        minify: false,
        cssCodeSplit: false,
        lib: {
          entry: resolve(import.meta.dirname, "../emulator.ts"),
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
};

/** A shell that exits, and the shells of a reloaded second window. */
export const sessions = {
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
};

/** The clipboard's keys and a maximised panel. */
export const clipboardAndPanels = {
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
};

/** Terminal tabs, search, zoom, binary output frames, links and wide characters. */
export const tabsAndOutput = {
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
};
