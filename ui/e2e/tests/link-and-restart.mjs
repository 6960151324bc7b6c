// The link to the backend: dropped and reconnected, and a restarted backend with a new token.
import assert from "node:assert/strict";
import { join } from "node:path";
import {
  docs,
  restartShell,
  stopShell,
  ask,
  waitFor,
  show,
  shownPage,
  chips,
  chipNames,
  answerNextDialog,
  openInViewer,
  prompts,
} from "../fixture.mjs";

export const tests = {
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
};
