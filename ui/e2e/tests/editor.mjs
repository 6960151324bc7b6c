// The file viewer and the editor: opening, saving, line endings, tabs, encodings, outside changes.
import assert from "node:assert/strict";
import {
  appendFileSync,
  existsSync,
  mkdtempSync,
  rmSync,
  writeFileSync,
  mkdirSync,
  readFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  world,
  docs,
  startShell,
  stopShell,
  waitFor,
  pause,
  answerNextDialog,
  openInViewer,
  newShellPage,
} from "../fixture.mjs";

/** The file viewer and the editor on the shared shell's home folder. */
export const filesAndEditing = {
  async "the file viewer goes into a folder and back; a file opens in the editor and SAVE writes it"(
    page,
    ctx,
  ) {
    const row = (text) =>
      page.locator(".fv-row").filter({ hasText: new RegExp(`^${text}$`) });
    const rows = () => page.locator(".fv-row").allTextContents();
    const project = join(ctx.home, "project");
    await row("▸ project").waitFor();
    assert.ok(!(await rows()).includes("▸ ../"));
    assert.equal(await page.locator(".fv-path").textContent(), "(home)");
    await row("▸ project").dblclick();
    await page.locator(".fv-path", { hasText: project }).waitFor();
    assert.deepEqual(await rows(), ["▸ ../", "▸ src", "  README.md"]);
    await row("▸ src").dblclick();
    await row("  main.rs").waitFor();
    assert.deepEqual(await rows(), ["▸ ../", "  main.rs"]);
    await row("▸ ../").click();
    await page.locator(".fv-path", { hasText: /project$/ }).waitFor();
    await row("▸ src").dblclick();
    await row("  main.rs").dblclick();
    const file = join(project, "src", "main.rs");
    await page
      .locator(".area-edit .panel-title", { hasText: `EDITOR · ${file}` })
      .waitFor();
    assert.equal(
      await page.locator(".code-editor").getAttribute("data-language"),
      "rust",
    );
    await page.locator(".cm-content", { hasText: "println!" }).waitFor();
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("// saved from the dashboard\n");
    await page.locator(".save-btn").click();
    await waitFor(() =>
      readFileSync(file, "utf8").startsWith(
        "// saved from the dashboard\nfn main() {",
      ),
    );
    await page.screenshot({ path: join(docs, "dashboard.png") });
  },

  async "a CRLF file and a CR file keep their line endings after an edit and Ctrl+S"(
    page,
    ctx,
  ) {
    for (const [name, eol] of [
      ["crlf.txt", "\r\n"],
      ["cr.txt", "\r"],
    ]) {
      const file = join(ctx.home, "eol", name);
      await openInViewer(page, "eol", name);
      await page
        .locator(".area-edit .panel-title", { hasText: file })
        .waitFor();
      await page.locator(".cm-content", { hasText: "second" }).waitFor();
      await page.locator(".cm-content").click();
      await page.keyboard.press("Control+End");
      await page.keyboard.type("third");
      await page.keyboard.press("Enter");
      await page.locator(".dirty-mark").waitFor();
      await page.keyboard.press("Control+s");
      await page.locator(".dirty-mark").waitFor({ state: "detached" });
      assert.equal(
        readFileSync(file, "utf8"),
        ["first", "second", "third", ""].join(eol),
      );
    }
  },

  async "unsaved text: marked; another file opens in its own tab, and closing the edited one asks"(
    page,
    ctx,
  ) {
    const notes = join(ctx.home, "eol", "crlf.txt");
    await openInViewer(page, "eol", "crlf.txt");
    await page.locator(".area-edit .panel-title", { hasText: notes }).waitFor();
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("precious ");
    await page.locator(".dirty-mark").waitFor();
    await page.screenshot({ path: join(docs, "editor-unsaved.png") });

    // A reload asks too; staying keeps the page and its text.
    let leaving = null;
    page.once("dialog", (d) => ((leaving = d.type()), d.dismiss()));
    const reload = page.reload({ timeout: 2000 }).catch((e) => e);
    await waitFor(() => leaving !== null);
    assert.equal(leaving, "beforeunload");
    assert.ok((await reload) instanceof Error, "the reload went ahead");
    assert.match(await page.locator(".cm-content").textContent(), /^precious /);

    // Another file opens in a tab of its own: nothing is asked, nothing lost.
    let asked = null;
    page.once("dialog", (d) => ((asked = d.message()), d.dismiss()));
    await page
      .locator(".fv-row")
      .filter({ hasText: /^  cr\.txt$/ })
      .dblclick();
    const cr = join(ctx.home, "eol", "cr.txt");
    await page.locator(".area-edit .panel-title", { hasText: cr }).waitFor();
    const crlfTab = page.locator(`.editor-tab[title="${notes}"]`);
    await crlfTab.click();
    await page.locator(".area-edit .panel-title", { hasText: notes }).waitFor();
    assert.match(await page.locator(".cm-content").textContent(), /^precious /);
    assert.equal(asked, null);

    // Closing the edited tab asks; no keeps it, yes drops the edits.
    await crlfTab.locator(".editor-tab-close").click();
    await waitFor(() => asked !== null);
    assert.match(asked, /unsaved changes/);
    await pause(page);
    assert.match(await page.locator(".cm-content").textContent(), /^precious /);
    answerNextDialog(page, true);
    await crlfTab.locator(".editor-tab-close").click();
    await page.locator(".area-edit .panel-title", { hasText: cr }).waitFor();
    assert.equal(await page.locator(".dirty-mark").count(), 0);
    assert.ok(readFileSync(notes, "utf8").startsWith("first\r\n"));
  },

  async "a file that cannot be opened says why, and the editor keeps what it shows"(
    page,
    ctx,
  ) {
    await openInViewer(page, "eol", "cr.txt");
    const shown = join(ctx.home, "eol", "cr.txt");
    await page.locator(".area-edit .panel-title", { hasText: shown }).waitFor();
    for (const [name, said] of [
      ["latin1.txt", "打开失败: stream did not contain valid UTF-8"],
      ["big.txt", "打开失败: file too large to open: 17 MiB (limit 16 MiB)"],
    ]) {
      let alerted = null;
      page.once("dialog", (d) => ((alerted = d.message()), d.accept()));
      await openInViewer(page, "refused", name);
      await waitFor(() => alerted !== null);
      assert.equal(alerted, said);
      assert.ok(
        (await page.locator(".area-edit .panel-title").textContent()).endsWith(
          shown,
        ),
      );
    }
  },

  async "a file changed outside: reloaded while clean, asked about while edited; a save over a change asks; a deleted file is said and Ctrl+S writes it again"(
    page,
    ctx,
  ) {
    const file = join(ctx.home, "outside", "a.txt");
    writeFileSync(file, "one\n");
    await openInViewer(page, "outside", "a.txt");
    await page.locator(".area-edit .panel-title", { hasText: file }).waitFor();
    await page.locator(".cm-content", { hasText: "one" }).waitFor();
    appendFileSync(file, "two\n"); // as git pull or a formatter would
    await page.locator(".cm-line", { hasText: "two" }).waitFor();
    assert.equal(await page.locator(".dirty-mark").count(), 0);

    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("mine ");
    appendFileSync(file, "three\n");
    await page.locator(".editor-conflict").waitFor();
    assert.match(await page.locator(".cm-content").textContent(), /^mine one/);
    await page
      .locator(".editor-conflict button", { hasText: "COMPARE" })
      .click();
    await page.locator(".diff-disk", { hasText: "three" }).waitFor();
    await page.screenshot({ path: join(docs, "editor-changed-outside.png") });
    await page
      .locator(".editor-conflict button", { hasText: "KEEP MINE" })
      .click();
    await page.locator(".editor-conflict").waitFor({ state: "detached" });
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+s");
    await page.locator(".dirty-mark").waitFor({ state: "detached" });
    assert.equal(readFileSync(file, "utf8"), "mine one\ntwo\n");

    await page.keyboard.type("x");
    writeFileSync(file, "theirs\n");
    let asked = null;
    page.once("dialog", (d) => ((asked = d.message()), d.dismiss()));
    await page.keyboard.press("Control+s");
    await waitFor(() => asked !== null);
    assert.match(asked, /changed outside since it was opened/);
    await pause(page);
    assert.equal(readFileSync(file, "utf8"), "theirs\n");

    // Not saved: the edits stay, and the bar offers the file's text.
    await page
      .locator(".editor-conflict button", { hasText: "RELOAD" })
      .click();
    await page.locator(".cm-line", { hasText: "theirs" }).waitFor();
    rmSync(file);
    await page.locator(".gone-mark", { hasText: "DELETED" }).waitFor();
    await page.locator(".cm-content").click();
    await page.keyboard.press("Control+s");
    await page.locator(".gone-mark").waitFor({ state: "detached" });
    assert.equal(readFileSync(file, "utf8"), "theirs\n");
  },

  async "two files open in tabs, each with its own undo; closing an edited tab asks"(
    page,
    ctx,
  ) {
    const a = join(ctx.home, "tabs", "a.txt");
    const b = join(ctx.home, "tabs", "b.txt");
    writeFileSync(a, "alpha\n");
    writeFileSync(b, "beta\n");
    // Earlier tests left tabs of files of the same names: known by the path.
    const tab = (name) =>
      page.locator(`.editor-tab[title="${join(ctx.home, "tabs", name)}"]`);
    const content = page.locator(".cm-content");
    await openInViewer(page, "tabs", "a.txt");
    await page.locator(".area-edit .panel-title", { hasText: a }).waitFor();
    await content.click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("A1 ");
    await page
      .locator(".fv-row")
      .filter({ hasText: /^  b\.txt$/ })
      .dblclick();
    await page.locator(".area-edit .panel-title", { hasText: b }).waitFor();
    await content.click();
    await page.keyboard.press("Control+Home");
    await page.keyboard.type("B1 ");
    await tab("a.txt").click();
    await page.locator(".cm-line", { hasText: "A1 alpha" }).waitFor();
    await content.click();
    await page.keyboard.press("Control+z");
    await page.locator(".cm-line", { hasText: /^alpha$/ }).waitFor();
    assert.equal(await page.locator(".dirty-mark").count(), 0);
    await tab("b.txt").click();
    await page.locator(".cm-line", { hasText: "B1 beta" }).waitFor();
    await page.screenshot({ path: join(docs, "editor-tabs.png") });
    let asked = null;
    page.once("dialog", (d) => ((asked = d.message()), d.dismiss()));
    await tab("b.txt").locator(".editor-tab-close").click();
    await waitFor(() => asked !== null);
    assert.match(asked, /"b\.txt" has unsaved changes/);
    await content.click();
    await page.keyboard.press("Control+z");
    await page.locator(".cm-line", { hasText: /^beta$/ }).waitFor();
    await tab("b.txt").locator(".editor-tab-close").click();
    await tab("b.txt").waitFor({ state: "detached" });
    assert.equal(readFileSync(b, "utf8"), "beta\n");
  },

  async "UTF-16LE and GBK files open, show their encoding and are saved in it byte for byte"(
    page,
    ctx,
  ) {
    const utf16 = join(ctx.home, "encodings", "ps-out.txt");
    const gbk = join(ctx.home, "encodings", "gbk.txt");
    const le = (text) =>
      Buffer.concat([Buffer.from([0xff, 0xfe]), Buffer.from(text, "utf16le")]);
    writeFileSync(utf16, le("out\r\n你好\r\n"));
    writeFileSync(gbk, Buffer.from([0xc4, 0xe3, 0xba, 0xc3, 0x0d, 0x0a]));
    for (const [file, name, encoding, label, shown, saved] of [
      [
        utf16,
        "ps-out.txt",
        "utf-16le",
        "UTF-16 LE",
        "你好",
        le("xout\r\n你好\r\n"),
      ],
      [
        gbk,
        "gbk.txt",
        "gb18030",
        "GB18030",
        "你好",
        Buffer.from([0x78, 0xc4, 0xe3, 0xba, 0xc3, 0x0d, 0x0a]),
      ],
    ]) {
      await openInViewer(page, "encodings", name);
      await page
        .locator(".area-edit .panel-title", { hasText: file })
        .waitFor();
      await page.locator(".cm-content", { hasText: shown }).waitFor();
      const pick = page.locator(".encoding-pick");
      assert.equal(await pick.inputValue(), encoding);
      assert.equal(
        await pick.evaluate((s) => s.selectedOptions[0].textContent),
        label,
      );
      await page.locator(".cm-content").click();
      await page.keyboard.press("Control+Home");
      await page.keyboard.type("x");
      await page.keyboard.press("Control+s");
      await page.locator(".dirty-mark").waitFor({ state: "detached" });
      assert.deepEqual(readFileSync(file), saved);
    }
  },

  async "the file viewer shows a file made outside; one is renamed with F2 and one deleted to the trash"(
    page,
    ctx,
  ) {
    const ops = join(ctx.home, "ops");
    const row = (name) =>
      page.locator(".fv-row").filter({ hasText: new RegExp(`^  ${name}$`) });
    await openInViewer(page, "ops");
    await row("keep.txt").waitFor();
    writeFileSync(join(ops, "made-outside.txt"), "x");
    await row("made-outside.txt").waitFor();
    await row("made-outside.txt").focus();
    await page.keyboard.press("F2");
    await page.locator(".fv-ask-name").fill("renamed.txt");
    await page.keyboard.press("Enter");
    await row("renamed.txt").waitFor();
    // The keyboard follows the renamed row.
    await page.waitForFunction(
      () => document.activeElement?.textContent === "  renamed.txt",
    );
    assert.ok(existsSync(join(ops, "renamed.txt")));
    assert.ok(!existsSync(join(ops, "made-outside.txt")));

    await row("keep.txt").focus();
    let asked = null;
    page.once("dialog", (d) => ((asked = d.message()), d.accept()));
    await page.keyboard.press("Delete");
    await row("keep.txt").waitFor({ state: "detached" });
    assert.match(asked, /recycle bin/);
    assert.ok(!existsSync(join(ops, "keep.txt")));
    const trash = join(ctx.home, "xdg-data", "Trash");
    assert.equal(
      readFileSync(join(trash, "files", "keep.txt"), "utf8"),
      "kept",
    );
    assert.match(
      readFileSync(join(trash, "info", "keep.txt.trashinfo"), "utf8"),
      new RegExp(`^\\[Trash Info\\]\\nPath=${ops}/keep.txt\\n`),
    );
    await page.screenshot({ path: join(docs, "file-viewer-tools.png") });
  },
};

/** The editor's tabs over a restart, on a shell of its own. */
export const tabsAfterRestart = {
  "the editor's tabs come back after the backend restarts on the same data folder, each file read again":
    async (_page, ctx) => {
      // A shell of its own, stopped and started again on its home folder.
      const home = mkdtempSync(join(tmpdir(), "lumenor-e2e-tabs-"));
      mkdirSync(join(home, "kept"));
      const file = (name) => join(home, "kept", name);
      writeFileSync(file("one.txt"), "first file\n");
      writeFileSync(file("two.txt"), "second file\n");
      writeFileSync(file("gone.txt"), "removed while down\n");
      writeFileSync(join(home, "world.json"), JSON.stringify(world));
      let shell = await startShell(home);
      let page = await newShellPage(ctx);
      const tab = (name) => page.locator(`.editor-tab[title="${file(name)}"]`);
      const tabs = () =>
        page
          .locator(".editor-tab")
          .evaluateAll((els) => els.map((e) => e.title));
      try {
        await page.goto(shell.url);
        await openInViewer(page, "kept", "one.txt");
        for (const name of ["two.txt", "gone.txt"])
          await page
            .locator(".fv-row")
            .filter({ hasText: new RegExp(`^  ${name}$`) })
            .dblclick();
        await tab("gone.txt").waitFor();
        await tab("two.txt").click();
        const stored = join(home, ".lumenor", "editor-tabs.json");
        await waitFor(
          () =>
            existsSync(stored) &&
            JSON.parse(readFileSync(stored, "utf8")).length === 3,
        );
        await page.close();
        await stopShell(shell.child);

        // While the shell is down, one file changes and another goes.
        writeFileSync(file("one.txt"), "first file, changed\n");
        rmSync(file("gone.txt"));
        shell = await startShell(home);
        page = await newShellPage(ctx);
        await page.goto(shell.url);
        await tab("two.txt").waitFor();
        assert.deepEqual(await tabs(), [file("one.txt"), file("two.txt")]);
        await tab("one.txt").click();
        await page
          .locator(".area-edit .panel-title", { hasText: file("one.txt") })
          .waitFor();
        await page
          .locator(".cm-line", { hasText: "first file, changed" })
          .waitFor();
        assert.equal(await page.locator(".dirty-mark").count(), 0);
      } finally {
        await page.close();
        await stopShell(shell.child);
        rmSync(home, { recursive: true, force: true });
      }
    },
};
