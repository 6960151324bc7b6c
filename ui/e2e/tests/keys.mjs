// The keyboard: what the shell's keys do, and which keys it leaves to the programs.
import assert from "node:assert/strict";
import { join } from "node:path";
import { docs, show, pause, prompts, newShellPage } from "../fixture.mjs";

/** Keyboard only, from boot. */
export const fromBoot = {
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
};

/** The dashboard's keys, the browser's keys that do nothing, and the keyboard paths of the pages. */
export const shortcuts = {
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
};
