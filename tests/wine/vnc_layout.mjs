// Asks a local VNC server (TigerVNC's Xvnc) for a layout of several screens, as a VNC client
// does when its window spans monitors: Xvnc then makes one RandR output per screen.
// Usage: node vnc_layout.mjs PORT WxH+X+Y [WxH+X+Y ...]
import net from "node:net";

const [port, ...layouts] = process.argv.slice(2);
const screens = layouts.map((s) => {
  const m = /^(\d+)x(\d+)\+(\d+)\+(\d+)$/.exec(s);
  if (!m) throw new Error(`bad screen ${s}`);
  const [w, h, x, y] = m.slice(1).map(Number);
  return { w, h, x, y };
});
const width = Math.max(...screens.map((s) => s.x + s.w));
const height = Math.max(...screens.map((s) => s.y + s.h));

const deadline = setTimeout(() => {
  console.error("vnc_layout: no answer from the VNC server within 10 s");
  process.exit(1);
}, 10000);

const socket = net.connect(Number(port), "127.0.0.1");
let buffer = Buffer.alloc(0);
let waiting = null;
// Resolves with the next n bytes the server sends.
const read = (n) =>
  new Promise((resolve) => {
    waiting = { n, resolve };
    drain();
  });
function drain() {
  if (waiting && buffer.length >= waiting.n) {
    const { n, resolve } = waiting;
    waiting = null;
    const out = buffer.subarray(0, n);
    buffer = buffer.subarray(n);
    resolve(out);
  }
}
socket.on("data", (d) => {
  buffer = Buffer.concat([buffer, d]);
  drain();
});
socket.on("error", (e) => {
  console.error(`vnc_layout: ${e.message}`);
  process.exit(1);
});

const version = (await read(12)).toString();
if (!version.startsWith("RFB 003."))
  throw new Error(`not a VNC server: ${version}`);
socket.write("RFB 003.008\n");
const types = await read((await read(1))[0]);
if (!types.includes(1)) throw new Error("the server asks for a password");
socket.write(Buffer.from([1]));
if ((await read(4)).readUInt32BE(0) !== 0) throw new Error("refused");
socket.write(Buffer.from([1])); // shared
const init = await read(24);
await read(init.readUInt32BE(20)); // the desktop's name

// SetEncodings: ExtendedDesktopSize (-308), then one update request so the server says it
// supports it, then the layout (SetDesktopSize).
const encodings = Buffer.alloc(8);
encodings.writeUInt8(2, 0);
encodings.writeUInt16BE(1, 2);
encodings.writeInt32BE(-308, 4);
socket.write(encodings);
const request = Buffer.alloc(10);
request.writeUInt8(3, 0);
request.writeUInt16BE(init.readUInt16BE(0), 6);
request.writeUInt16BE(init.readUInt16BE(2), 8);
socket.write(request);
await new Promise((r) => setTimeout(r, 300));

const layout = Buffer.alloc(8 + 16 * screens.length);
layout.writeUInt8(251, 0);
layout.writeUInt16BE(width, 2);
layout.writeUInt16BE(height, 4);
layout.writeUInt8(screens.length, 6);
screens.forEach((s, i) => {
  const at = 8 + 16 * i;
  layout.writeUInt32BE(i + 1, at);
  layout.writeUInt16BE(s.x, at + 4);
  layout.writeUInt16BE(s.y, at + 6);
  layout.writeUInt16BE(s.w, at + 8);
  layout.writeUInt16BE(s.h, at + 10);
});
socket.write(layout);
await new Promise((r) => setTimeout(r, 500));
clearTimeout(deadline);
socket.end();
