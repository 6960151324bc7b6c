// system_status while its queries hang: lumenor.exe under Wine, copied beside the helper as
// powershell.exe and netsh.exe (found first, in the program's own folder), which start a child
// and never end. 60 polls a second apart must never wait for a query (one that did would take
// the capture's 5 s time-out; a loaded machine's scheduler alone can push one past 100 ms, so
// the 100 ms goal is printed, not asserted), workspace_current must keep answering in between, and no more than one query of each kind (with its child)
// may run at once. Prints the latencies' median and maximum. Run inside with-wine.sh.
// Usage: node tests/wine/status_latency.mjs LUMENOR_EXE HELPER_EXE
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { createInterface } from "node:readline";

const root = resolve(import.meta.dirname, "../..");
const WebSocket =
  globalThis.WebSocket ?? createRequire(join(root, "ui/package.json"))("ws");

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
setTimeout(() => finish(1, "not done within 150 s"), 150_000).unref();
const early = (code) => finish(1, `lumenor exited with ${code}`);
shell.on("exit", early);

const url = await new Promise((found) =>
  createInterface({ input: shell.stdout }).on("line", (line) => {
    if (line.startsWith("LUMENOR_UI="))
      found(new URL(line.slice("LUMENOR_UI=".length)));
  }),
);
const token = new URLSearchParams(url.hash.slice(1)).get("token");
const socket = new WebSocket(`ws://${url.host}/ipc?token=${token}`);
const waiting = new Map();
socket.onmessage = (m) => {
  const reply = JSON.parse(m.data);
  waiting.get(reply.id)?.(reply);
  waiting.delete(reply.id);
};
await new Promise((ok, fail) => {
  socket.onopen = ok;
  socket.onerror = () => fail(new Error("WebSocket failed"));
});
let next = 1;
const ask = (cmd) =>
  new Promise((ok) => {
    const id = next++;
    const sent = performance.now();
    waiting.set(id, (reply) => ok({ reply, ms: performance.now() - sent }));
    socket.send(JSON.stringify({ id, cmd, args: {} }));
  });

// The hung queries, as processes on this machine: Wine shows each one's Windows command line.
const queries = () =>
  execFileSync("ps", ["-eo", "args"], { encoding: "utf8" })
    .split("\n")
    .filter(
      (l) => /\\(netsh|powershell)\.exe/i.test(l) && l.includes(basename(dir)),
    ).length;

const statusMs = [];
const otherMs = [];
let mostQueries = 0;
const others = setInterval(async () => {
  const { reply, ms } = await ask("workspace_current");
  if (!("ok" in reply))
    finish(1, `workspace_current answered ${JSON.stringify(reply)}`);
  otherMs.push(ms);
}, 250);
for (let i = 0; i < 60; i++) {
  const started = performance.now();
  const { reply, ms } = await ask("system_status");
  if (!("ok" in reply))
    finish(1, `system_status answered ${JSON.stringify(reply)}`);
  statusMs.push(ms);
  mostQueries = Math.max(mostQueries, queries());
  await new Promise((r) => setTimeout(r, 1000 - (performance.now() - started)));
}
clearInterval(others);

const sorted = (list) => [...list].sort((a, b) => a - b);
const median = (list) => sorted(list)[Math.floor(list.length / 2)];
const max = (list) => sorted(list).at(-1);
console.log(
  `status_latency: system_status median ${median(statusMs).toFixed(1)} ms, max ${max(statusMs).toFixed(1)} ms ` +
    `(${statusMs.length} polls); workspace_current median ${median(otherMs).toFixed(1)} ms, ` +
    `max ${max(otherMs).toFixed(1)} ms (${otherMs.length}); at most ${mostQueries} query processes at once`,
);
const over = (bound) => statusMs.filter((ms) => ms >= bound);
console.log(
  `status_latency: ${over(100).length} of ${statusMs.length} polls took 100 ms or more`,
);
const waited = over(1000);
if (waited.length)
  finish(
    1,
    `${waited.length} polls waited for a query: ${waited.map((ms) => ms.toFixed(0))} ms`,
  );
if (otherMs.length < 200)
  finish(1, `only ${otherMs.length} workspace_current answers in 60 s`);
// One query of each kind and the child it started.
if (mostQueries < 1 || mostQueries > 4)
  finish(1, `${mostQueries} query processes at once`);

shell.off("exit", early);
const exited = new Promise((r) => shell.on("exit", r));
await ask("quit_app");
const code = await exited;
finish(code === 0 ? 0 : 1, code === 0 ? "" : `exit code ${code}`);
