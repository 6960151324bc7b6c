// The launcher.
import assert from "node:assert/strict";
import { join } from "node:path";
import { docs, ask, waitFor, show } from "../fixture.mjs";

export const tests = {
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
