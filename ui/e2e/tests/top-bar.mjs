// The top bar and the task view: status values, workspaces, page chips, crowded bars.
import assert from "node:assert/strict";
import { join } from "node:path";
import {
  docs,
  ask,
  waitFor,
  show,
  pause,
  humanDoubleClick,
  chips,
  chipNames,
  answerNextDialog,
} from "../fixture.mjs";

/** The status bar, workspaces, page chips and the task view's Esc. */
export const barAndChips = {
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
};

/** 16 workspaces on the bar, and the task view by keyboard. */
export const crowdedAndTaskView = {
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
};

/** 16 workspaces and 8 custom pages, and figures the backend sends no event for. */
export const crowdedWithPages = {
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
};
