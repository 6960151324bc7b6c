// Custom pages: their chips and the programs they start.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { docs, ask, waitFor, pause, answerNextDialog } from "../fixture.mjs";

/** Custom page chips after a lower page was removed, and a missing program. */
export const chipsAndMissing = {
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
};

/** A custom page's program and its instance tabs. */
export const program = {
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
};
