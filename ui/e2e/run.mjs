// End to end: the built UI in Debian's Chromium against the real backend on the sim platform,
// through the bridge. Prints "N passed, N failed"; screenshots go to docs/.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync, mkdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";

const root = resolve(import.meta.dirname, "../..");
const binary =
  process.env.LUMENOR_BIN ?? join(root, "build/linux/backend/lumenor");
const docs = join(root, "docs");

async function startShell(home) {
  const child = spawn(
    binary,
    ["--no-browser", "--sim-dialog-answer", join(home, "dialog-answer")],
    {
      env: { ...process.env, USERPROFILE: home, SPDLOG_LEVEL: "off" },
      stdio: ["ignore", "pipe", "inherit"],
    },
  );
  const line = await new Promise((ok, fail) => {
    createInterface({ input: child.stdout }).once("line", ok);
    child.once("exit", (code) =>
      fail(new Error(`lumenor exited with ${code}`)),
    );
  });
  const url = /^LUMENOR_UI=(.*)$/.exec(line)?.[1];
  if (!url) throw new Error(`unexpected first line: ${line}`);
  return { child, url };
}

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

const tests = {
  async "boot screen runs and clears"(page) {
    await page.locator(".boot").waitFor({ state: "visible" });
    await page.locator(".boot-lines > div").nth(9).waitFor({ timeout: 5000 });
    await page.locator(".boot").waitFor({ state: "detached", timeout: 5000 });
    await page.screenshot({ path: join(docs, "dashboard-frame.png") });
  },

  async "workspaces: create, rename, switch and close through backend events"(
    page,
    ctx,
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

    await chips(page).nth(1).click();
    await page.waitForFunction(
      () =>
        document.querySelector(".ws.active")?.firstChild?.textContent ===
        "WORKSPACE-2",
    );

    await page.click(".ws-taskview");
    await page.locator(".task-view-overlay").waitFor();
    await page.waitForTimeout(400); // let the overlay's fade-in finish
    await page.screenshot({ path: join(docs, "task-view.png") });
    // The double click's own clicks select the card, so the overlay closes as the name changes.
    answerNextDialog(page, "Work");
    await page.locator(".tv-card-name", { hasText: "WORKSPACE-2" }).dblclick();
    await page.locator(".task-view-overlay").waitFor({ state: "detached" });
    await page.waitForFunction(
      () =>
        document.querySelector(".ws.active")?.firstChild?.textContent ===
        "Work",
    );

    await page.click(".ws-taskview");
    answerNextDialog(page, true);
    const work = page
      .locator(".tv-card")
      .filter({ has: page.getByText("Work", { exact: true }) });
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
    await page.keyboard.press("Escape");
    await page.locator(".task-view-overlay").waitFor({ state: "detached" });
    assert.ok(ctx.home);
  },

  async "page chips switch pages"(page) {
    for (const n of [3, 4, 1]) {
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

  async "a custom page added through the dialog appears and can be removed"(
    page,
    ctx,
  ) {
    writeFileSync(join(ctx.home, "dialog-answer"), "C:\\Tools\\my.exe");
    page.once("dialog", (d) => {
      assert.equal(d.defaultValue(), "my.exe");
      return d.accept("My Tool");
    });
    await page.click(".pg-add");
    const chip = page.locator(".pg.custom", { hasText: "5·My Tool" });
    await chip.waitFor();
    await chip.click();
    await page.locator('.page-active[data-page="5"]').waitFor();
    answerNextDialog(page, true);
    await chip.locator(".pg-rm").click();
    await chip.waitFor({ state: "detached" });
    await page.locator('.page-active[data-page="1"]').waitFor();
  },
};

let passed = 0;
let failed = 0;
const home = mkdtempSync(join(tmpdir(), "lumenor-e2e-"));
mkdirSync(docs, { recursive: true });
const { child, url } = await startShell(home);
const browser = await chromium.launch({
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
  const page = await browser.newPage({
    viewport: { width: 1600, height: 900 },
  });
  page.setDefaultTimeout(8000);
  page.on("pageerror", (e) => console.error("page error:", e));
  await page.goto(url);
  for (const [name, run] of Object.entries(tests)) {
    try {
      await run(page, { home });
      passed++;
      console.log(`ok   ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL ${name}\n     ${error.stack ?? error}`);
    }
  }
} finally {
  await browser.close();
  child.kill();
  rmSync(home, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
