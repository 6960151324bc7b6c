// Starts lumenor with the given arguments, waits for its LUMENOR_UI= line, asks one command over
// the bridge and then quit_app, and checks the answers and a clean exit. Node.js 22 has
// WebSocket built in; before it the UI's `ws` package stands in (npm ci in ui/).
// Usage: node scripts/smoke.mjs EXE [ARGS...]
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { createInterface } from "node:readline";

const WebSocket =
  globalThis.WebSocket ??
  createRequire(new URL("../ui/package.json", import.meta.url))("ws");

const [exe, ...args] = process.argv.slice(2);
// Through a pipe of its own, not inherited: the Explorer that the program starts at exit would
// hold on to it and keep whoever reads this script's output waiting.
const child = spawn(exe, args, { stdio: ["ignore", "pipe", "pipe"] });
child.stderr.pipe(process.stderr);
const fail = (why) => {
  console.error(`smoke: ${why}`);
  child.kill();
  process.exit(1);
};
const timer = setTimeout(() => fail("no answer within 60 s"), 60_000);

const early = (code) => fail(`exited with ${code} before printing LUMENOR_UI=`);
child.on("exit", early);
const url = await new Promise((resolve) => {
  createInterface({ input: child.stdout }).on("line", (line) => {
    if (line.startsWith("LUMENOR_UI="))
      resolve(new URL(line.slice("LUMENOR_UI=".length)));
  });
});
child.off("exit", early);
const token = new URLSearchParams(url.hash.slice(1)).get("token");
const socket = new WebSocket(`ws://${url.host}/ipc?token=${token}`);
const answers = new Map();
socket.onmessage = (m) => {
  const reply = JSON.parse(m.data);
  if (reply.id !== undefined) answers.get(reply.id)?.(reply);
};
await new Promise((resolve, reject) => {
  socket.onopen = resolve;
  socket.onerror = () => reject(new Error("WebSocket failed"));
});
const ask = (id, cmd) =>
  new Promise((resolve) => {
    answers.set(id, resolve);
    socket.send(JSON.stringify({ id, cmd, args: {} }));
  });

const listed = await ask(1, "list_desktop_windows");
if (!("ok" in listed))
  fail(`list_desktop_windows answered ${JSON.stringify(listed)}`);
const exited = new Promise((resolve) => child.on("exit", resolve));
const quit = await ask(2, "quit_app");
if (quit.ok !== null) fail(`quit_app answered ${JSON.stringify(quit)}`);
const code = await exited;
clearTimeout(timer);
if (code !== 0) fail(`exit code ${code}`);
console.log("smoke: LUMENOR_UI line, a command round trip and a clean exit");
process.exit(0);
