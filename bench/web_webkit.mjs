// WebKitGTK for the browser benchmark: Debian's MiniBrowser driven by WebKitWebDriver (package
// webkit2gtk-driver) under an Xvfb of its own, with the same small tab interface as harness.mjs.
// NOTE: WebKitGTK has no headless mode of its own; the X server is started here with
// -displayfd (it picks a free display) and ended with the browser, the home is a new empty one.
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";

import { findOnPath } from "../tests/e2e/web/harness.mjs";

const MiniBrowser = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
// How long the X server, the driver and a new session may take to come up.
const StartMs = 30000;

// A child process whose exit is awaited once: { child, exited }.
function start(program, args, options) {
  const child = spawn(program, args, options);
  const exited = new Promise((resolve) => child.on("exit", resolve));
  return { child, exited };
}

async function stop(started) {
  if (started.child.exitCode === null && started.child.signalCode === null) started.child.kill();
  await started.exited;
}

// The display number Xvfb writes on fd 3 once it listens.
async function startXvfb(env) {
  const xvfb = start("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1920x1080x24"],
                     { stdio: ["ignore", "ignore", "pipe", "pipe"], env });
  let seen = "", errors = "";
  xvfb.child.stderr.on("data", (chunk) => { errors += chunk; });
  const display = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`Xvfb gave no display in ${StartMs} ms`)), StartMs);
    xvfb.child.stdio[3].on("data", (chunk) => {
      seen += chunk;
      if (seen.includes("\n")) clearTimeout(timer), resolve(seen.trim());
    });
    xvfb.exited.then((code) => reject(new Error(`Xvfb ended with ${code}: ${errors.trim()}`)));
  });
  return { ...xvfb, display: `:${display}` };
}

// A port nothing listens on now, for the driver.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// One WebDriver command: resolves to its value, or throws the driver's error.
async function command(base, method, route, body) {
  const response = await fetch(`${base}${route}`, {
    method, headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const answer = await response.json();
  if (!response.ok) throw new Error(`WebDriver ${method} ${route}: ${answer.value?.error}: ${answer.value?.message}`);
  return answer.value;
}

async function waitForDriver(base, driver) {
  const deadline = Date.now() + StartMs;
  for (;;) {
    if (driver.child.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${driver.child.exitCode}`);
    try {
      if ((await command(base, "GET", "/status")).ready) return;
    } catch {}
    if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not answer in ${StartMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Starts MiniBrowser under its own X server; resolves to { name, pid, newTab, stop }, pid being
// the driver's, under which every process of the browser runs.
export async function startWebKit() {
  const driverPath = findOnPath("WebKitWebDriver");
  if (!driverPath) throw new Error("no WebKitWebDriver on PATH (Debian's package webkit2gtk-driver)");
  if (!fs.existsSync(MiniBrowser)) throw new Error(`no ${MiniBrowser} (Debian's package libwebkit2gtk-4.1-0)`);
  if (!findOnPath("Xvfb")) throw new Error("no Xvfb on PATH (Debian's package xvfb)");
  const home = fs.mkdtempSync(path.join(os.tmpdir(), "zirkulon-webkit-"));
  const env = {
    ...process.env, HOME: home, XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"), XDG_DATA_HOME: path.join(home, "data"),
    XDG_RUNTIME_DIR: home,
  };
  delete env.DISPLAY, delete env.WAYLAND_DISPLAY, delete env.XAUTHORITY;
  const started = [];
  const stopAll = async () => {
    for (const process of started.reverse()) await stop(process);
    fs.rmSync(home, { recursive: true, force: true });
  };
  try {
    const xvfb = await startXvfb(env);
    started.push(xvfb);
    env.DISPLAY = xvfb.display;
    env.GDK_BACKEND = "x11";
    const port = await freePort();
    const driver = start(driverPath, [`--port=${port}`], { stdio: "ignore", env });
    started.push(driver);
    const base = `http://127.0.0.1:${port}`;
    await waitForDriver(base, driver);
    const session = await command(base, "POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: MiniBrowser, args: ["--automation"] } } },
    });
    const route = `/session/${session.sessionId}`;
    // NOTE: WebDriver speaks to one window at a time; each call switches to its tab's first,
    // and calls wait for each other so that no two switch at once.
    let queue = Promise.resolve();
    const serial = (work) => (queue = queue.then(work, work));
    // NOTE: the session's first window stays, blank, so that closing the last tab does not end
    // it; new windows are opened from it, as a closed window opens none.
    const [blank] = await command(base, "GET", `${route}/window/handles`);
    const newTab = () => serial(async () => {
      await command(base, "POST", `${route}/window`, { handle: blank });
      const { handle } = await command(base, "POST", `${route}/window/new`, { type: "window" });
      const on = (work) => serial(async () => {
        await command(base, "POST", `${route}/window`, { handle });
        return work();
      });
      return {
        browser: "webkitgtk", problems: [],
        evaluate: (fn, arg) => on(async () => {
          const answer = await command(base, "POST", `${route}/execute/async`, {
            script: `const done = arguments[1];
              Promise.resolve().then(() => (${fn})(arguments[0])).then((value) => done({ value }),
                (error) => done({ error: String(error) }));`,
            args: [arg ?? null],
          });
          if (answer.error) throw new Error(answer.error);
          return answer.value;
        }),
        goto: (address) => on(() => command(base, "POST", `${route}/url`, { url: address })),
        close: () => on(() => command(base, "DELETE", `${route}/window`)),
      };
    });
    return {
      name: "webkitgtk", pid: driver.child.pid, newTab,
      stop: async () => {
        await command(base, "DELETE", route).catch(() => {});
        await stopAll();
      },
    };
  } catch (error) {
    await stopAll();
    throw error;
  }
}
