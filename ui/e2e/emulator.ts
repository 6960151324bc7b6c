// The terminal emulator alone, stock or paced, for the e2e test that compares what each draws.
import "@xterm/xterm/css/xterm.css";
export { Terminal } from "@xterm/xterm";
export { paceOutput } from "../src/dashboard/outputPacing";
