// Chromium driven over the DevTools protocol on a pipe, with no domain enabled that the
// measurements do not need. Test drivers enable the network domain in the page and its workers,
// and then every WebSocket message they receive is reported, its whole text, to the driver: for
// a terminal flood that doubled the page's own work and kept the driver busy on one of the
// machine's cores, work a user's browser never does.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const sleep = (ms) => new Promise((ok) => setTimeout(ok, ms));
/** A call the browser has not answered by then has failed (the page's own waits are shorter). */
const CALL_LIMIT_MS = 330_000;

export async function launch(executable, extraArgs = []) {
  const profile = mkdtempSync(join(tmpdir(), "lumenor-bench-profile-"));
  const child = spawn(
    executable,
    [
      "--headless",
      "--hide-scrollbars",
      "--mute-audio",
      "--blink-settings=primaryHoverType=2,availableHoverTypes=2,primaryPointerType=4,availablePointerTypes=4",
      "--no-sandbox",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-background-timer-throttling",
      "--disable-backgrounding-occluded-windows",
      "--disable-renderer-backgrounding",
      "--disable-ipc-flooding-protection",
      "--disable-hang-monitor",
      "--disable-dev-shm-usage",
      "--disable-extensions",
      "--disable-component-update",
      "--force-color-profile=srgb",
      "--password-store=basic",
      `--user-data-dir=${profile}`,
      "--remote-debugging-pipe",
      ...extraArgs,
      "about:blank",
    ],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const [, , , toBrowser, fromBrowser] = child.stdio;
  toBrowser.on("error", () => {}); // a browser gone: its exit says so
  let nextId = 1;
  const waiting = new Map();
  let gone = null; // why no call can be answered any more
  const deadPages = new Map(); // session → why its calls cannot be answered
  const listeners = new Set(); // { sessionId, method, handler }
  const failWhere = (why, test) => {
    for (const [id, w] of waiting)
      if (test(w)) {
        waiting.delete(id);
        clearTimeout(w.timer);
        w.fail(new Error(`${w.method}: ${why}`));
      }
  };
  let received = "";
  fromBrowser.setEncoding("utf8");
  fromBrowser.on("data", (chunk) => {
    received += chunk;
    for (let end; (end = received.indexOf("\0")) >= 0;) {
      const message = JSON.parse(received.slice(0, end));
      received = received.slice(end + 1);
      // A dead page answers nothing more: its calls fail, now and later.
      const dead =
        message.method === "Inspector.targetCrashed"
          ? [message.sessionId, "the page crashed"]
          : message.method === "Target.detachedFromTarget"
            ? [message.params.sessionId, "the page went away"]
            : null;
      if (dead) {
        deadPages.set(...dead);
        failWhere(dead[1], (w) => w.sessionId === dead[0]);
      }
      for (const l of listeners)
        if (l.method === message.method && l.sessionId === message.sessionId)
          l.handler(message.params);
      const w = waiting.get(message.id);
      if (!w) continue;
      waiting.delete(message.id);
      clearTimeout(w.timer);
      if (message.error)
        w.fail(new Error(`${w.method}: ${message.error.message}`));
      else w.ok(message.result);
    }
  });
  const exited = new Promise((ok) => {
    child.once("exit", ok);
    child.once("error", ok); // not started at all
  });
  void exited.then((why) => {
    gone = why instanceof Error ? why.message : "the browser exited";
    failWhere(gone, () => true);
  });
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((ok, fail) => {
      const why = gone ?? deadPages.get(sessionId);
      if (why) return fail(new Error(`${method}: ${why}`));
      const id = nextId++;
      const timer = setTimeout(
        () => failWhere(`no answer in ${CALL_LIMIT_MS} ms`, (w) => w === entry),
        CALL_LIMIT_MS,
      );
      const entry = { ok, fail, method, sessionId, timer };
      waiting.set(id, entry);
      toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
    });

  async function newPage(width, height, initScripts = []) {
    const { targetId } = await send("Target.createTarget", {
      url: "about:blank",
    });
    const { sessionId } = await send("Target.attachToTarget", {
      targetId,
      flatten: true,
    });
    const call = (method, params) => send(method, params, sessionId);
    /** Calls `handler(params)` for each `method` event of this page; the result stops it. */
    const on = (method, handler) => {
      const l = { sessionId, method, handler };
      listeners.add(l);
      return () => listeners.delete(l);
    };
    await call("Inspector.enable"); // tells of a crash
    await call("Page.enable");
    await call("Emulation.setDeviceMetricsOverride", {
      width,
      height,
      screenWidth: width,
      screenHeight: height,
      deviceScaleFactor: 1,
      mobile: false,
    });
    for (const f of initScripts)
      await call("Page.addScriptToEvaluateOnNewDocument", {
        source: `(${f})();`,
      });
    return pageOf(call, on, () => send("Target.closeTarget", { targetId }));
  }

  return {
    pid: child.pid,
    newPage,
    async close() {
      // An orderly close: a killed browser's helpers may still write into the profile.
      const closed = send("Browser.close").catch(() => {});
      const late = setTimeout(() => child.kill("SIGKILL"), 5000);
      await Promise.all([closed, exited]);
      clearTimeout(late);
      rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
    },
  };
}

// Key names the benchmark types: one printable character, Enter, Escape, Control+letter or
// Control+Shift+Space.
function keyEvents(name) {
  if (name === "Escape")
    return { key: "Escape", code: "Escape", windowsVirtualKeyCode: 27 };
  if (name === "Control+Shift+Space")
    return {
      key: " ",
      code: "Space",
      windowsVirtualKeyCode: 32,
      modifiers: 2 | 8,
    };
  if (name === "Enter")
    return {
      key: "Enter",
      code: "Enter",
      windowsVirtualKeyCode: 13,
      text: "\r",
    };
  const ctrl = /^Control\+([a-z])$/.exec(name);
  if (ctrl) {
    const letter = ctrl[1];
    return {
      key: letter,
      code: `Key${letter.toUpperCase()}`,
      windowsVirtualKeyCode: letter.toUpperCase().charCodeAt(0),
      modifiers: 2,
    };
  }
  if ([...name].length !== 1) throw new Error(`no key named ${name}`);
  // Key codes only where they are the character's own (letters, digits, space): others, as
  // "-" (45, Insert), would press another key.
  const upper = name.toUpperCase();
  const plain = /^[A-Z0-9 ]$/.test(upper);
  return {
    key: name,
    code: /^[A-Z]$/.test(upper) ? `Key${upper}` : undefined,
    windowsVirtualKeyCode: plain ? upper.charCodeAt(0) : 0,
    text: name,
    unmodifiedText: name,
  };
}

function pageOf(call, on, close) {
  /** Runs `f(...args)` in the page and answers its (awaited) value. */
  async function evaluate(f, ...args) {
    const { result, exceptionDetails } = await call("Runtime.evaluate", {
      expression: `(${f})(...${JSON.stringify(args)})`,
      awaitPromise: true,
      returnByValue: true,
    });
    if (exceptionDetails)
      throw new Error(
        exceptionDetails.exception?.description ?? exceptionDetails.text,
      );
    return result.value;
  }
  /** Waits in the page until `f(arg)` is true, checking every `every` ms. */
  const waitFor = (f, arg, { every = 50, timeout = 20000 } = {}) =>
    evaluate(
      async (source, arg, every, timeout) => {
        const test = (0, eval)(`(${source})`);
        const end = performance.now() + timeout;
        while (!test(arg)) {
          if (performance.now() > end)
            throw new Error(`not true after ${timeout} ms: ${source}`);
          await new Promise((ok) => setTimeout(ok, every));
        }
      },
      String(f),
      arg,
      every,
      timeout,
    );
  const mouse = (type, x, y, clickCount = 0) =>
    call("Input.dispatchMouseEvent", {
      type,
      x,
      y,
      button: type === "mouseMoved" ? "none" : "left",
      buttons: type === "mousePressed" ? 1 : 0,
      clickCount,
    });
  /** Clicks (`count` times) the middle of the first `selector` whose text matches `text`. */
  async function click(selector, { text, count = 1 } = {}) {
    const point = await evaluate(
      (selector, text) => {
        const match = text === null ? null : new RegExp(text);
        const e = [...document.querySelectorAll(selector)].find(
          (e) => !match || match.test(e.textContent),
        );
        if (!e) return null;
        e.scrollIntoView({ block: "nearest" });
        const r = e.getBoundingClientRect();
        const [x, y] = [r.x + r.width / 2, r.y + r.height / 2];
        // Not through whatever covers it.
        return e.contains(document.elementFromPoint(x, y)) ? [x, y] : null;
      },
      selector,
      text?.source ?? null,
    );
    if (!point)
      throw new Error(
        `nothing to click, or covered: ${selector} ${text ?? ""}`,
      );
    await mouse("mouseMoved", ...point);
    for (let n = 1; n <= count; n++) {
      await mouse("mousePressed", ...point, n);
      await mouse("mouseReleased", ...point, n);
    }
  }
  async function press(name) {
    const e = keyEvents(name);
    await call("Input.dispatchKeyEvent", {
      type: e.text ? "keyDown" : "rawKeyDown",
      ...e,
    });
    await call("Input.dispatchKeyEvent", { type: "keyUp", ...e, text: "" });
  }
  return {
    evaluate,
    waitFor,
    click,
    press,
    async type(text) {
      for (const c of text) await press(c);
    },
    move: (x, y) => mouse("mouseMoved", x, y),
    async goto(url) {
      await call("Page.navigate", { url });
      // Until the new document is there; a question may reach the old one as it goes away.
      for (const end = Date.now() + 20000; Date.now() < end; await sleep(50)) {
        const here = await evaluate(
          (url) =>
            location.href === new URL(url).href &&
            document.readyState === "complete",
          url,
        ).catch(() => false);
        if (here) return;
      }
      throw new Error(`${url} not loaded after 20 s`);
    },
    /** A PNG of the page with the elements of `maskSelector` painted over in black. */
    async screenshot(path, maskSelector) {
      await evaluate((selector) => {
        for (const e of document.querySelectorAll(selector)) {
          const r = e.getBoundingClientRect();
          const box = document.createElement("div");
          box.className = "bench-mask";
          box.style.cssText = `position:fixed;left:${r.x}px;top:${r.y}px;width:${r.width}px;height:${r.height}px;background:#000;z-index:2147483647;pointer-events:none`;
          document.body.append(box);
        }
      }, maskSelector);
      const { data } = await call("Page.captureScreenshot", { format: "png" });
      await evaluate(() =>
        document.querySelectorAll(".bench-mask").forEach((e) => e.remove()),
      );
      writeFileSync(path, Buffer.from(data, "base64"));
    },
    /** The page's performance metrics by name (counts and seconds since it was made). */
    async metrics() {
      await call("Performance.enable");
      const { metrics } = await call("Performance.getMetrics");
      return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
    },
    /** The trace events of `categories` recorded while `during()` runs. */
    async trace(categories, during) {
      const events = [];
      const stopData = on("Tracing.dataCollected", ({ value }) =>
        events.push(...value),
      );
      let stopComplete;
      const complete = new Promise((ok) => {
        stopComplete = on("Tracing.tracingComplete", ok);
      });
      await call("Tracing.start", {
        transferMode: "ReportEvents",
        traceConfig: { includedCategories: categories },
      });
      try {
        await during();
      } finally {
        await call("Tracing.end");
        await complete;
        stopData();
        stopComplete();
      }
      return events;
    },
    /** Turns the network domain on for this page only (the load figures need its cache off). */
    async uncached() {
      await call("Network.enable");
      await call("Network.setCacheDisabled", { cacheDisabled: true });
    },
    close,
  };
}
