// The DESKTOP page: its shortcuts and their icons, starting them, and the taskbar.
import assert from "node:assert/strict";
import { join } from "node:path";
import { docs, ask, show, pause } from "../fixture.mjs";

export const tests = {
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
};
