// The IM page and the tray.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  docs,
  startShell,
  stopShell,
  ask,
  show,
  pause,
  newShellPage,
} from "../fixture.mjs";

/** The IM page's slots or missing cards. */
export const imPage = {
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
};

/** The tray's icons, balloons and marks, on a shell of its own. */
export const tray = {
  "tray: icons with tips, clicks that arrive, hidden ones, a balloon toast and its list, the IM mark on its chip and its workspace's task-view card":
    async (_page, ctx) => {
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
        const toast = page.locator(".tray-toast", {
          hasText: "Ada: 今晚开会？",
        });
        await toast.waitFor();
        await page
          .locator(".tray-bell .tray-count", { hasText: "1" })
          .waitFor();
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
        await page
          .locator(".tray-bell .tray-count")
          .waitFor({ state: "detached" });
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
    },
};
