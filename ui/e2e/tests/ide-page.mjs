// The IDE page: a new IDE on a folder, and the editor missing.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  docs,
  startShell,
  stopShell,
  ask,
  waitFor,
  show,
  pause,
} from "../fixture.mjs";

export const tests = {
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
};
