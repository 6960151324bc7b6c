// The Wine scripts' link to a started lumenor.exe: the address it prints, its WebSocket with
// the token, and one command at a time answered by id.
import { createRequire } from "node:module";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";

const root = resolve(import.meta.dirname, "../..");
const WebSocket =
  globalThis.WebSocket ?? createRequire(join(root, "ui/package.json"))("ws");

/** Resolves, once the shell serves the UI, with `ask(cmd, args)`: the command's whole reply. */
export async function linkTo(shell) {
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
  return (cmd, args = {}) =>
    new Promise((ok) => {
      const id = next++;
      waiting.set(id, ok);
      socket.send(JSON.stringify({ id, cmd, args }));
    });
}
