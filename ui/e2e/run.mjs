// End to end: the built UI in Debian's Chromium against the real backend on the sim platform,
// through the bridge. Prints "N passed, N failed"; screenshots go to docs/.
import assert from "node:assert/strict";
import { ask, openSharedPage, startFixture, stopFixture } from "./fixture.mjs";
import * as customPages from "./tests/custom-pages.mjs";
import * as desktopPage from "./tests/desktop-page.mjs";
import * as editor from "./tests/editor.mjs";
import * as idePage from "./tests/ide-page.mjs";
import * as imAndTray from "./tests/im-and-tray.mjs";
import * as keys from "./tests/keys.mjs";
import * as launcher from "./tests/launcher.mjs";
import * as linkAndRestart from "./tests/link-and-restart.mjs";
import * as terminals from "./tests/terminals.mjs";
import * as topBar from "./tests/top-bar.mjs";

// The tests share one page and one backend, and each starts where the one before left them:
// this order is part of them.
const groups = [
  terminals.boot,
  editor.filesAndEditing,
  terminals.sessions,
  keys.fromBoot,
  terminals.clipboardAndPanels,
  topBar.barAndChips,
  customPages.chipsAndMissing,
  idePage.tests,
  imAndTray.imPage,
  desktopPage.tests,
  customPages.program,
  topBar.crowdedAndTaskView,
  keys.shortcuts,
  terminals.tabsAndOutput,
  topBar.crowdedWithPages,
  linkAndRestart.tests,
  launcher.tests,
  editor.tabsAfterRestart,
  imAndTray.tray,
];
// A group left out of the order would never run.
for (const file of [
  customPages,
  desktopPage,
  editor,
  idePage,
  imAndTray,
  keys,
  launcher,
  linkAndRestart,
  terminals,
  topBar,
])
  for (const group of Object.values(file))
    assert.ok(groups.includes(group), "a group of tests not in the order");
const tests = {};
for (const group of groups)
  for (const [name, run] of Object.entries(group)) {
    assert.ok(!(name in tests), `two tests named ${name}`);
    tests[name] = run;
  }

// After a failure: the overlays it left open are closed, so that the tests after it start
// from a page that takes their keys.
async function closeOverlays(page) {
  await ask(page, "task_view_close");
  for (let i = 0; i < 3; i++) {
    if ((await page.locator('[aria-modal="true"]').count()) === 0) return;
    await page.keyboard.press("Escape");
  }
}

let passed = 0;
let failed = 0;
const ctx = await startFixture();
try {
  const page = await openSharedPage(ctx);
  // E2E_ONLY=pattern runs the matching tests alone (for work on one of them).
  const only = new RegExp(process.env.E2E_ONLY ?? "");
  for (const [name, run] of Object.entries(tests)) {
    if (!only.test(name)) continue;
    try {
      await run(page, ctx);
      passed++;
      console.log(`ok   ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL ${name}\n     ${error.stack ?? error}`);
      await closeOverlays(page).catch((e) =>
        console.log(`     the overlays could not be closed: ${e.message}`),
      );
    }
  }
} finally {
  await stopFixture(ctx);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
