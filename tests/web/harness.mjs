// What the browser tests and the browser benchmark share: the built site served on a free
// loopback port by Python's http.server, the system's Chromium driven headless by Playwright,
// a read-back of the demo's canvas, and the demos' exact frames from zirkulon-capture.
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { createHash } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const { chromium } = await import("playwright-core").catch(() => {
  throw new Error("no playwright-core: run npm ci in tests/web");
});

const AxeScript = createRequire(import.meta.url).resolve("axe-core/axe.min.js");

export const Demos = {
  zirkulon: { title: "Zirkulon" },
  "zirkulon-trail": { title: "Zirkulon Trail" },
};
export const ScreenWidth = 640;
export const ScreenHeight = 480;
// One whole cycle of either demo, from the first frame of its repeating part: the trail fills
// up in its first six frames, then repeats every 256 like the plain demo.
const CatalogueFrames = "0-261";
const RgbFrameBytes = ScreenWidth * ScreenHeight * 3;
// Chromium reaches nothing on its own: no updates, no sync, no background requests.
const ChromiumFlags = [
  "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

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

// Starts the system's Chromium headless with a new empty profile; resolves to
// { context, stop }. The sandbox stays on except as root, where Chromium cannot have it.
export async function startChromium() {
  const executablePath = process.env.ZIRKULON_CHROMIUM || findOnPath("chromium");
  if (!executablePath) throw new Error("no chromium on PATH (Debian's package chromium)");
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "zirkulon-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, args: ChromiumFlags,
    chromiumSandbox: process.getuid?.() !== 0,
    viewport: { width: 1024, height: 640 },
  });
  const stop = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, stop };
}

// Opens a page that records what it logs: { page, problems }, problems being every console
// error or warning and every uncaught error, as text.
export async function openPage(context) {
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error" || message.type() === "warning") {
      problems.push(`${message.type()}: ${message.text()}`);
    }
  });
  page.on("pageerror", (error) => problems.push(`uncaught: ${error}`));
  return { page, problems };
}

// The demo's canvas as it stands: { sha256 of its RGB bytes, green and other pixel counts }.
// NOTE: read through a copy of our own, so that the demo's canvas is only ever drawn on.
export function readBack(page) {
  return page.evaluate(async ([width, height]) => {
    const screen = document.querySelector("canvas.zirkulon-screen");
    if (!screen) return null;
    const copy = new OffscreenCanvas(width, height);
    const context = copy.getContext("2d", { willReadFrequently: true });
    context.drawImage(screen, 0, 0);
    const rgba = context.getImageData(0, 0, width, height).data;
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
    return { sha256, green, other };
  }, [ScreenWidth, ScreenHeight]);
}

// Frame numbers by the sha256 of the screen's RGB bytes after that frame, from
// `zirkulon-capture --raw`; where a screen recurs, its first frame.
export async function frameCatalogue(capture, demo) {
  if (!fs.existsSync(capture)) {
    throw new Error(`no ${capture}: build the default preset first (cmake --build --preset default)`);
  }
  const child = spawn(capture, ["--raw", "--frames", CatalogueFrames, demo],
                      { stdio: ["ignore", "pipe", "inherit"] });
  const frames = new Map();
  let pending = [], pendingBytes = 0, frame = 0;
  for await (const chunk of child.stdout) {
    pending.push(chunk);
    pendingBytes += chunk.length;
    while (pendingBytes >= RgbFrameBytes) {
      const all = Buffer.concat(pending);
      const sha256 = createHash("sha256").update(all.subarray(0, RgbFrameBytes)).digest("hex");
      if (!frames.has(sha256)) frames.set(sha256, frame);
      ++frame;
      pending = [all.subarray(RgbFrameBytes)];
      pendingBytes = pending[0].length;
    }
  }
  const status = await new Promise((resolve) => child.on("close", resolve));
  if (status !== 0 || pendingBytes !== 0) throw new Error(`${capture} failed (status ${status})`);
  return frames;
}

// What Chromium does for the page over `ms` milliseconds, from its own trace: animation frames
// run, Paint events on the page's main thread, and milliseconds spent rasterising (any thread).
// NOTE: a page that only changes its canvas is never painted or rasterised itself: its canvas
// goes to the compositor as it is.
export async function traceFrames(page, ms) {
  const cdp = await page.context().newCDPSession(page);
  const events = [];
  cdp.on("Tracing.dataCollected", ({ value }) => events.push(...value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    transferMode: "ReportEvents",
    traceConfig: { includedCategories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "cc"] },
  });
  await page.waitForTimeout(ms);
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
export async function accessibilityViolations(page) {
  if (!(await page.evaluate(() => typeof axe == "object"))) await page.addScriptTag({ path: AxeScript });
  const violations = await page.evaluate(async () => (await axe.run(document)).violations);
  return violations.map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(" ")).join(", ")}`);
}
