// system_status while its queries hang: lumenor.exe under Wine, copied beside the helper as
// powershell.exe and netsh.exe (found first, in the program's own folder), which start a child
// and never end until the capture's time-out (5 s) ends them. The first poll starts the queries;
// the polls after it must be answered while those query processes still run (a poll that waited
// for a query would only answer once the time-out had ended it), workspace_current must answer
// after each, and no more than one query of each kind (with its child) may run at once. The
// latencies are this machine's and only printed. Run inside with-wine.sh.
// Usage: node tests/wine/status_latency.mjs LUMENOR_EXE HELPER_EXE
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { linkTo } from "./shell_link.mjs";

const [exe, helper] = process.argv.slice(2);
const dir = mkdtempSync(join(tmpdir(), "lumenor-status-"));
copyFileSync(exe, join(dir, "lumenor.exe"));
copyFileSync(helper, join(dir, "powershell.exe"));
copyFileSync(helper, join(dir, "netsh.exe"));

// Through pipes of its own: the Explorer that the program starts at exit would hold on to
// inherited ones and keep whoever reads this script's output waiting.
const shell = spawn(
  "wine",
  [join(dir, "lumenor.exe"), "--platform", "win32", "--no-browser"],
  { stdio: ["ignore", "pipe", "pipe"] },
);
shell.stderr.pipe(process.stderr);
const finish = (code, why) => {
  if (why) console.error(`status_latency: ${why}`);
  shell.kill();
  rmSync(dir, { recursive: true, force: true });
  process.exit(code);
};
setTimeout(() => finish(1, "not done within 120 s"), 120_000).unref();
const early = (code) => finish(1, `lumenor exited with ${code}`);
shell.on("exit", early);

const link = await linkTo(shell);
const ask = async (cmd) => {
  const sent = performance.now();
  const reply = await link(cmd);
  return { reply, ms: performance.now() - sent };
};

// The hung queries, as processes on this machine (Wine shows each one's Windows command line):
// their pids.
const queries = () =>
  execFileSync("ps", ["-eo", "pid=,args="], { encoding: "utf8" })
    .split("\n")
    .filter(
      (l) => /\\(netsh|powershell)\.exe/i.test(l) && l.includes(basename(dir)),
    )
    .map((l) => Number(l.trim().split(/\s+/)[0]));

/** Polls condition (a deadline of its own) and fails saying what it waited for. */
const waitUntil = async (condition, what, ms = 30_000) => {
  for (const end = performance.now() + ms; !condition();) {
    if (performance.now() > end) finish(1, `waited ${ms} ms for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
};

const statusMs = [];
const otherMs = [];
let mostQueries = 0;
const poll = async () => {
  const { reply, ms } = await ask("system_status");
  if (!("ok" in reply))
    finish(1, `system_status answered ${JSON.stringify(reply)}`);
  statusMs.push(ms);
  const other = await ask("workspace_current");
  if (!("ok" in other.reply))
    finish(1, `workspace_current answered ${JSON.stringify(other.reply)}`);
  otherMs.push(other.ms);
  const running = queries();
  mostQueries = Math.max(mostQueries, running.length);
  return running;
};

await poll();
let hung = [];
await waitUntil(
  () => (hung = queries()).length > 0,
  "the first poll's queries to start",
);
for (let i = 0; i < 10; i++) {
  const running = await poll();
  const ended = hung.filter((pid) => !running.includes(pid));
  if (ended.length)
    finish(
      1,
      `poll ${i + 2} was answered only after queries ${ended} had ended: it waited for them`,
    );
}

const sorted = (list) => [...list].sort((a, b) => a - b);
const median = (list) => sorted(list)[Math.floor(list.length / 2)];
const max = (list) => sorted(list).at(-1);
console.log(
  `status_latency: system_status median ${median(statusMs).toFixed(1)} ms, max ${max(statusMs).toFixed(1)} ms ` +
    `(${statusMs.length} polls); workspace_current median ${median(otherMs).toFixed(1)} ms, ` +
    `max ${max(otherMs).toFixed(1)} ms (${otherMs.length}); at most ${mostQueries} query processes at once`,
);
// One query of each kind and the child it started.
if (mostQueries > 4) finish(1, `${mostQueries} query processes at once`);

shell.off("exit", early);
const exited = new Promise((r) => shell.on("exit", r));
await ask("quit_app");
const code = await exited;
finish(code === 0 ? 0 : 1, code === 0 ? "" : `exit code ${code}`);
