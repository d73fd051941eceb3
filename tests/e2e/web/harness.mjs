// What the browser tests and the browser benchmark share: the built site served on a free
// loopback port by Python's http.server, the system's Chromium (through Playwright) or Firefox
// (through Puppeteer over WebDriver BiDi) headless, each with a private profile, driven through
// one small tab interface; a read-back of the demo's canvas, and the demos' exact frames.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { createHash, randomBytes } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { inflateSync } from "node:zlib";

const { chromium } = await import("playwright-core").catch(() => {
  throw new Error("no playwright-core: run npm ci in tests/web");
});
const { default: puppeteer } = await import("puppeteer-core").catch(() => {
  throw new Error("no puppeteer-core: run npm ci in tests/web");
});

const AxeScript = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

// The guard of this process (tests/support/session_guard.sh), started before anything else: once
// this process has gone, however it went (an uncaught error, CTest's timeout killing it), it ends
// whatever was started from here (the browsers and all their processes, the site's server),
// which carry ZIRKULON_SESSION, and removes its scratch folder, TMPDIR from now on, where the
// browsers' homes and profiles go.
let guardInput;
async function startGuard() {
  const script = path.join(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "support",
                           "session_guard.sh");
  const token = `${process.pid}-${randomBytes(8).toString("hex")}`;
  const env = { ...process.env };
  delete env.ZIRKULON_SESSION;
  // NOTE: through setsid -f, outside this process's tree (which CTest kills on a timeout); its
  // stdin stays open as long as this process lives, and it writes its scratch folder to fd 4.
  const guard = spawn("setsid", ["-f", "sh", script, "guard", token, `parent-${process.ppid}`], {
    stdio: ["pipe", "inherit", "inherit", "ignore", "pipe"], env,
  });
  // NOTE: Node destroys a child's stdin once the child ends, which setsid does at once; taken
  // from it, the pipe stays open until this process ends.
  guardInput = guard.stdin;
  guard.stdin = null;
  const failed = new Promise((_, reject) => guard.on("error", reject));
  let scratch = "";
  const read = (async () => {
    for await (const chunk of guard.stdio[4]) scratch += chunk;
  })();
  await Promise.race([read, failed]);
  scratch = scratch.trim();
  if (!scratch) throw new Error("the session guard made no scratch folder");
  guardInput.unref();
  process.env.ZIRKULON_SESSION = token;
  process.env.TMPDIR = scratch;
}
await startGuard();

// Each demo's title, and how many frames back the figure a frame erases was drawn.
export const Demos = {
  zirkulon: { title: "Zirkulon", erasesFrom: 1 },
  "zirkulon-trail": { title: "Zirkulon Trail", erasesFrom: 7 },
};
export const Browsers = ["chromium", "firefox"];
export const BrowserNames = { chromium: "Chromium", firefox: "Firefox" };
export const ScreenWidth = 640;
export const ScreenHeight = 480;
// One whole cycle of either demo, from the first frame of its repeating part: the trail fills
// up in its first six frames, then repeats every 256 like the plain demo.
const CatalogueFrames = "0-261";
export const CycleFrames = 256;
const RgbFrameBytes = ScreenWidth * ScreenHeight * 3;
const Green = 0x00ff00;
// Chromium reaches nothing on its own: no updates, no sync, no background requests.
const ChromiumFlags = [
  "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];
// NOTE: Puppeteer's own preferences already keep Firefox from updating, reporting and fetching
// anything; these keep it from warming up processes that would blur what a page costs.
const FirefoxPreferences = {
  "dom.ipc.processPrelaunch.enabled": false,
  "browser.tabs.remote.warmup.enabled": false,
};
const DefaultViewport = { width: 1024, height: 640 };
// How long a state the tests wait for may take on a heavily loaded machine, and how often it
// is looked at meanwhile.
export const StateWaitMs = 60000;
const StatePollMs = 25;

// A named value from the command line (--name value), or the fallback.
export function argument(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  if (at >= 0 && at + 1 < process.argv.length) return process.argv[at + 1];
  if (fallback === undefined) throw new Error(`missing --${name}`);
  return fallback;
}

// The full path of `program` on PATH, or null.
export function findOnPath(program) {
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const candidate = path.join(dir, program);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return null;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Python's http.server on a port the system picks, as `python3 -m http.server` serves the site
// to users; it ends when its standard input does, so it never outlives a killed test.
const StaticServer = `
import functools, http.server, sys, threading
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1])
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
print("port", server.server_address[1])
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
`;

// Serves `site` on 127.0.0.1 at a port the system picks; resolves to { origin, stop, failures },
// failures being the requests the server answered with an error (a missing icon among them).
export async function serveSite(site) {
  if (!fs.existsSync(path.join(site, "index.html"))) {
    throw new Error(`no built site in ${site}: run cmake --build --preset web first`);
  }
  const server = spawn("python3", ["-u", "-c", StaticServer, site], { stdio: ["pipe", "pipe", "pipe"] });
  const failures = [];
  server.stderr.on("data", (chunk) => {
    for (const line of String(chunk).split("\n")) {
      if (/" [45]\d\d /.test(line)) failures.push(line.trim());
    }
  });
  const port = await new Promise((resolve, reject) => {
    let seen = "";
    server.stdout.on("data", (chunk) => {
      seen += chunk;
      const match = /port (\d+)/.exec(seen);
      if (match) resolve(Number(match[1]));
    });
    server.on("exit", (code) => reject(new Error(`http.server ended with ${code}: ${seen}`)));
  });
  return { origin: `http://127.0.0.1:${port}`, failures, stop: () => server.kill() };
}

// A new empty home for one browser, with its profile folder inside: { home, profile, env, remove }.
// NOTE: HOME and the XDG folders point into it, so that the browser writes nothing (caches, a
// downloads folder, GTK's settings) in the user's; and it gets no display of the user's.
function privateHome(name) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), `zirkulon-${name}-`));
  const profile = path.join(home, "profile");
  fs.mkdirSync(profile);
  const env = {
    ...process.env, HOME: home, XDG_CACHE_HOME: path.join(home, "cache"),
    XDG_CONFIG_HOME: path.join(home, "config"), XDG_DATA_HOME: path.join(home, "data"),
  };
  delete env.DISPLAY, delete env.WAYLAND_DISPLAY, delete env.XAUTHORITY;
  return { home, profile, env, remove: () => fs.rmSync(home, { recursive: true, force: true }) };
}

// Starts the system's Chromium headless with a new empty profile in a home of its own; resolves
// to { name, context, newTab, stop }. The sandbox stays on except as root, where Chromium cannot
// have it.
async function startChromium() {
  const executablePath = process.env.ZIRKULON_CHROMIUM || findOnPath("chromium");
  if (!executablePath) throw new Error("no chromium on PATH (Debian's package chromium)");
  const home = privateHome("chromium");
  let context;
  try {
    context = await chromium.launchPersistentContext(home.profile, {
      executablePath, headless: true, args: ChromiumFlags, env: home.env,
      chromiumSandbox: process.getuid?.() !== 0,
      viewport: DefaultViewport,
    });
  } catch (error) {
    home.remove();
    throw error;
  }
  const stop = async () => {
    await context.close();
    home.remove();
  };
  return { name: "chromium", context, newTab: async () => chromiumTab(await context.newPage()), stop };
}

// Starts the system's Firefox headless on a new empty profile in a home of its own; resolves to
// { name, browser, newTab, stop }. NOTE: as root too: Firefox refuses root only inside another
// user's X session (an XAUTHORITY of theirs), and a headless one here is given no display.
async function startFirefox() {
  const executablePath = process.env.ZIRKULON_FIREFOX || findOnPath("firefox-esr") || findOnPath("firefox");
  if (!executablePath) throw new Error("no firefox-esr on PATH (Debian's package firefox-esr)");
  const home = privateHome("firefox");
  const env = { ...home.env, MOZ_HEADLESS: "1", MOZ_CRASHREPORTER_DISABLE: "1" };
  let browser;
  try {
    browser = await puppeteer.launch({
      browser: "firefox", protocol: "webDriverBiDi", executablePath, headless: true,
      userDataDir: home.profile, env, extraPrefsFirefox: FirefoxPreferences, defaultViewport: DefaultViewport,
    });
  } catch (error) {
    home.remove();
    throw error;
  }
  const stop = async () => {
    await browser.close();
    home.remove();
  };
  // NOTE: a page in a window of its own keeps its animation frames beside another; a tab
  // behind another gets none.
  const newTab = async ({ window = false } = {}) =>
    firefoxTab(await browser.newPage(window ? { type: "window" } : undefined));
  return { name: "firefox", browser, newTab, stop };
}

// Starts the named browser (one of Browsers).
export function startBrowser(name) {
  if (name === "chromium") return startChromium();
  if (name === "firefox") return startFirefox();
  throw new Error(`no browser ${name} (${Browsers.join(" or ")})`);
}

// NOTE: a tab is what the tests do with a page in either browser: problems collects every
// console error or warning and every uncaught error, as text; raw is the driver's own page.
function chromiumTab(page) {
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") {
      problems.push(`${message.type()}: ${message.text()}`);
    }
  });
  page.on("pageerror", (error) => problems.push(`uncaught: ${error}`));
  let session;
  const cdp = async () => (session ??= await page.context().newCDPSession(page));
  return {
    browser: "chromium", raw: page, problems, cdp,
    // NOTE: Chromium emulates a phone's screen and touch through its own protocol, and
    // screenshots through it come in the emulated device pixels.
    async setViewport({ width, height, scale, touch = false }) {
      await (await cdp()).send("Emulation.setDeviceMetricsOverride", {
        width, height, deviceScaleFactor: scale, mobile: touch,
      });
      await (await cdp()).send("Emulation.setTouchEmulationEnabled", { enabled: touch, maxTouchPoints: 5 });
    },
    screenshot: async () =>
      Buffer.from((await (await cdp()).send("Page.captureScreenshot", { format: "png" })).data, "base64"),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    addInitScript: (script) => page.addInitScript(script),
    route: (file, answer) => page.route(`**/${file}`, (route) =>
      answer === "abort" ? route.abort("failed") : route.fulfill({ status: answer, body: "" })),
    goto: (address) => page.goto(address),
    click: (role, name) => page.getByRole(role, { name }).click(),
    addScript: (file) => page.addScriptTag({ path: file }),
    title: () => page.title(),
    close: () => page.close(),
  };
}

function firefoxTab(page) {
  const problems = [];
  page.on("console", (message) => {
    const type = message.type() === "warn" ? "warning" : message.type();
    if (type === "error" || type === "warning") problems.push(`${type}: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`uncaught: ${error}`));
  return {
    browser: "firefox", raw: page, problems,
    // NOTE: WebDriver BiDi has no touch; its screenshots come in device pixels.
    setViewport: ({ width, height, scale, touch = false }) => {
      if (touch) throw new Error("Firefox over WebDriver BiDi emulates no touch screen");
      return page.setViewport({ width, height, deviceScaleFactor: scale });
    },
    screenshot: () => page.screenshot(),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    addInitScript: (script) => page.evaluateOnNewDocument(script),
    async route(file, answer) {
      await page.setRequestInterception(true);
      page.on("request", (request) => {
        if (!new URL(request.url()).pathname.endsWith(`/${file}`)) return request.continue();
        return answer === "abort" ? request.abort("failed") : request.respond({ status: answer, body: "" });
      });
    },
    goto: (address) => page.goto(address),
    // NOTE: a click of the mouse where the element shows, as a user's would be, not a call of
    // its click(); the element is found by its accessible name as Playwright's getByRole does.
    async click(role, name) {
      const centre = await page.evaluate(([role, name]) => {
        const tags = { button: "button", link: "a[href]" };
        const element = Array.from(document.querySelectorAll(tags[role])).find((candidate) =>
          (candidate.getAttribute("aria-label") ?? candidate.textContent.trim()) === name);
        if (!element) return null;
        const { left, top, width, height } = element.getBoundingClientRect();
        return { x: left + width / 2, y: top + height / 2 };
      }, [role, name]);
      if (!centre) throw new Error(`no ${role} named ${name} on the page`);
      await page.mouse.click(centre.x, centre.y);
    },
    addScript: (file) => page.addScriptTag({ path: file }),
    title: () => page.title(),
    close: () => page.close(),
  };
}

// A new tab of `browser` (in a window of its own with window); with probe, each document in it
// counts its animation frames and records each putImageData on the demo's screen (FrameProbe).
export async function openTab(browser, { probe = false, window = false } = {}) {
  const tab = await browser.newTab({ window });
  if (probe) await tab.addInitScript(FrameProbe);
  return tab;
}

// Runs in the page before its own scripts: counts the animation frame callbacks the page asked
// for, and records every put on the demo's screen as [the count at the time, dx, dy, x, y,
// width, height] (the dirty box, the whole image when none is given). While hold is set, the
// page's callbacks wait (the demo stands still). Our own waits use the browser's
// requestAnimationFrame as it was, uncounted.
const FrameProbe = `(() => {
  const frame = window.requestAnimationFrame.bind(window);
  const probe = { frames: 0, puts: [], frame, hold: false };
  Object.defineProperty(window, "zirkulonProbe", { value: probe });
  window.requestAnimationFrame = function requestAnimationFrame(callback) {
    const run = (time) => {
      if (probe.hold) return frame(run);
      ++probe.frames;
      callback(time);
    };
    return frame(run);
  };
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function putImageData(image, dx, dy, ...dirty) {
    if (this.canvas.classList.contains("zirkulon-screen")) {
      const [x, y, width, height] = dirty.length === 4 ? dirty : [0, 0, image.width, image.height];
      probe.puts.push([probe.frames, dx, dy, x, y, width, height]);
    }
    return put.apply(this, arguments);
  };
})()`;

// Waits until fn (run in the page with arg) gives something truthy, and resolves to it; across
// navigations too. Fails after StateWaitMs saying `what` was awaited and what fn last gave, or
// what `describe` (run in the page) then gives.
export async function waitForState(tab, what, fn, arg, describe) {
  const deadline = Date.now() + StateWaitMs;
  let seen;
  for (;;) {
    try {
      seen = await tab.evaluate(fn, arg);
      if (seen) return seen;
    } catch (error) {
      // NOTE: a page that is navigating has no document to ask for a moment.
      seen = `(no answer: ${String(error.message ?? error).split("\n")[0]})`;
    }
    if (Date.now() > deadline) {
      if (describe) seen = await tab.evaluate(describe).catch((error) => `(no answer: ${error.message})`);
      throw new Error(`waited ${StateWaitMs / 1000} s for ${what}; saw ${JSON.stringify(seen)}`);
    }
    await sleep(StatePollMs);
  }
}

// What the page shows, for a wait that failed: its window and canvas, its lines, its buttons,
// and how many animation frames the demo has run.
export const describePage = () => ({
  window: document.querySelector(".zirkulon-window") !== null,
  canvas: document.querySelector("canvas.zirkulon-screen") !== null,
  lines: Array.from(document.querySelectorAll(".zirkulon-error, .zirkulon-ended"), (line) => line.textContent),
  buttons: Array.from(document.querySelectorAll("button"), (button) => button.getAttribute("aria-label") ?? button.textContent),
  frames: window.zirkulonProbe?.frames ?? null,
});

// Waits for an element matching `selector`.
export function waitForSelector(tab, selector) {
  return waitForState(tab, `an element ${selector}`, (selector) => document.querySelector(selector) !== null,
                      selector, describePage);
}

// The number of animation frames the demo has run (FrameProbe), once it has run at least
// `frames`.
export function waitForFrames(tab, frames) {
  return waitForState(tab, `${frames} animation frames of the demo`,
                      (frames) => window.zirkulonProbe.frames >= frames && window.zirkulonProbe.frames, frames,
                      describePage);
}

// Resolves once the browser has run `count` more animation frames of its own; for what would
// come at once after an event, if at all.
export function browserFrames(tab, count) {
  return tab.evaluate((count) => new Promise((resolve) => {
    const frame = window.zirkulonProbe?.frame ?? window.requestAnimationFrame.bind(window);
    const next = () => (count-- > 0 ? frame(next) : setTimeout(resolve, 0));
    next();
  }), count);
}

// The demo's canvas as it stands: { sha256 of its RGB bytes, green and other pixel counts,
// frames: the animation frames the demo had run, puts: the puts since the last read-back }
// (the last two from FrameProbe, where the tab has it).
// NOTE: read through a copy of our own, so that the demo's canvas is only ever drawn on; the
// copy, the count and the puts are taken in one go, between two animation frames.
export function readBack(tab) {
  return tab.evaluate(async ([width, height]) => {
    const screen = document.querySelector("canvas.zirkulon-screen");
    if (!screen) return null;
    const copy = new OffscreenCanvas(width, height);
    const context = copy.getContext("2d", { willReadFrequently: true });
    context.drawImage(screen, 0, 0);
    const rgba = context.getImageData(0, 0, width, height).data;
    const frames = window.zirkulonProbe?.frames ?? null, puts = window.zirkulonProbe?.puts.splice(0) ?? [];
    const rgb = new Uint8Array(width * height * 3);
    let green = 0, other = 0;
    for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
      const r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
      if (a === 255 && r === 0 && b === 0 && g === 255) ++green;
      else if (a !== 255 || r !== 0 || g !== 0 || b !== 0) ++other;
      rgb[j] = r, rgb[j + 1] = g, rgb[j + 2] = b;
    }
    const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", rgb));
    const sha256 = Array.from(digest, (byte) => byte.toString(16).padStart(2, "0")).join("");
    return { sha256, green, other, frames, puts };
  }, [ScreenWidth, ScreenHeight]);
}

// The demo's frames from `zirkulon-capture --raw`: frameOf(sha256 of a screen's RGB bytes) is
// the frame after which the screen shows so (where a screen recurs, its first frame), or
// undefined; canonical(n) is that same first frame for any frame number n; greens[frame] the
// screen's green pixels as indices y * ScreenWidth + x; cycleStart the first frame of the cycle
// that then repeats every CycleFrames.
export async function frameCatalogue(capture, demo) {
  if (!fs.existsSync(capture)) {
    throw new Error(`no ${capture}: build the default preset first (cmake --build --preset default)`);
  }
  const child = spawn(capture, ["--raw", "--frames", CatalogueFrames, demo],
                      { stdio: ["ignore", "pipe", "inherit"] });
  const frames = new Map(), greens = [];
  let pending = [], pendingBytes = 0, frame = 0;
  for await (const chunk of child.stdout) {
    pending.push(chunk);
    pendingBytes += chunk.length;
    while (pendingBytes >= RgbFrameBytes) {
      const all = Buffer.concat(pending);
      const rgb = all.subarray(0, RgbFrameBytes);
      const sha256 = createHash("sha256").update(rgb).digest("hex");
      if (!frames.has(sha256)) {
        frames.set(sha256, frame);
        greens[frame] = greenPixels(rgb);
      }
      ++frame;
      pending = [all.subarray(RgbFrameBytes)];
      pendingBytes = pending[0].length;
    }
  }
  const status = await new Promise((resolve) => child.on("close", resolve));
  if (status !== 0 || pendingBytes !== 0) throw new Error(`${capture} failed (status ${status})`);
  // Every frame before the repeating cycle is seen once, and the cycle once whole.
  const distinct = frames.size, cycleStart = distinct - CycleFrames;
  const canonical = (n) => (n < distinct ? n : cycleStart + ((n - cycleStart) % CycleFrames));
  return { has: (sha256) => frames.has(sha256), frameOf: (sha256) => frames.get(sha256), canonical, cycleStart, greens };
}

function greenPixels(rgb) {
  const found = [];
  for (let i = 0, pixel = 0; i < rgb.length; i += 3, ++pixel) {
    if (((rgb[i] << 16) | (rgb[i + 1] << 8) | rgb[i + 2]) === Green) found.push(pixel);
  }
  return Int32Array.from(found);
}

// The smallest box [left, top, right, bottom) around the pixels (indices), or null for none.
export function boxAround(pixels) {
  let box = null;
  for (const pixel of pixels) {
    const x = pixel % ScreenWidth, y = Math.floor(pixel / ScreenWidth);
    if (!box) box = [x, y, x + 1, y + 1];
    else box = [Math.min(box[0], x), Math.min(box[1], y), Math.max(box[2], x + 1), Math.max(box[3], y + 1)];
  }
  return box;
}

// What Chromium does for the page while `during` runs, from its own trace: animation frames
// run, Paint events on the page's main thread, and milliseconds spent rasterising (any thread).
// NOTE: a page that only changes its canvas is never painted or rasterised itself: its canvas
// goes to the compositor as it is.
export async function traceFrames(page, during) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    transferMode: "ReportEvents",
    traceConfig: { includedCategories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "cc"] },
  });
  await during();
  await cdp.send("Tracing.end");
  await complete;
  await cdp.detach();
  const threads = new Map();
  for (const event of events) {
    if (event.ph === "M" && event.name === "thread_name") threads.set(`${event.pid}:${event.tid}`, event.args.name);
  }
  const onMain = (event) => threads.get(`${event.pid}:${event.tid}`) === "CrRendererMain";
  let frames = 0, paints = 0, rasterUs = 0;
  for (const event of events) {
    if (event.name === "FireAnimationFrame" && onMain(event)) ++frames;
    else if (event.name === "Paint" && onMain(event)) ++paints;
    else if (event.name === "RasterTask" && event.ph === "X") rasterUs += event.dur || 0;
  }
  return { frames, paints, rasterMs: rasterUs / 1000 };
}

// What axe-core finds wrong with the page as it stands, every rule it runs by default (WCAG A
// and AA, and its best practices): one line per rule broken, naming the elements.
export async function accessibilityViolations(tab) {
  if (!(await tab.evaluate(() => typeof axe == "object"))) await tab.addScript(AxeScript);
  const violations = await tab.evaluate(async () => (await axe.run(document)).violations);
  return violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(" ")).join(", ")}`);
}

// A PNG's pixels, as the browsers' screenshots give them (8 bits, RGB or RGBA, not interlaced):
// { width, height, rgba }.
export function decodePng(png) {
  const chunks = [];
  let width = 0, height = 0, channels = 0;
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at), type = png.toString("latin1", at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = data.readUInt32BE(0), height = data.readUInt32BE(4);
      const [depth, colour, , , interlace] = data.subarray(8);
      channels = { 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || interlace !== 0) throw new Error(`a PNG of depth ${depth}, colour ${colour}`);
    } else if (type === "IDAT") {
      chunks.push(data);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(chunks)), stride = width * channels;
  const rows = new Uint8Array(height * stride), rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = rows.subarray(y * stride, (y + 1) * stride), above = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : null;
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? row[i - channels] : 0, b = above ? above[i] : 0;
      const c = above && i >= channels ? above[i - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[i] = (line[i] + predicted) & 0xff;
    }
  }
  for (let pixel = 0; pixel < width * height; ++pixel) {
    for (let k = 0; k < 3; ++k) rgba[pixel * 4 + k] = rows[pixel * channels + k];
    rgba[pixel * 4 + 3] = channels === 4 ? rows[pixel * channels + 3] : 255;
  }
  return { width, height, rgba };
}
