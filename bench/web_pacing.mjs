// Pacing of both demos in headless Chromium and Firefox and in WebKitGTK (MiniBrowser under an
// X server of its own): steps per second from the frame numbers of canvas read-backs over about
// ten seconds, then the page's main-thread time per animation frame over ten seconds with no
// read-back inside, as a ratio to web_reference.html doing the same frames in JavaScript beside
// it in the same seconds, then (Chromium only, from its own trace) Paint events and raster time per frame
// over two seconds. With --rounds N, each browser measures the demos in turn N times, and the
// ratios are given as min / median / max; the goals are judged on the medians.
// Main-thread time: the run time the kernel counts for the main thread of the page's process
// (/proc schedstat); in Chromium also its own count of script time (Performance.getMetrics).
// Usage: node bench/web_pacing.mjs --site DIR --capture ZIRKULON_CAPTURE [--seconds N]
//        [--rounds N] [--browsers chromium,firefox,webkitgtk]
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import {
  argument, BrowserNames, CycleFrames, Demos, frameCatalogue, openTab, readBack, serveSite, sleep,
  startBrowser, traceFrames, waitForSelector,
} from "../tests/e2e/web/harness.mjs";
import { startWebKit } from "./web_webkit.mjs";

const StepsGoal = 60.0, StepsTolerance = 0.5, RatioGoal = 1.05, RasterGoalMs = 0.05;
const TraceMs = 2000;
const ReferenceUrl = pathToFileURL(path.join(path.dirname(fileURLToPath(import.meta.url)),
                                             "web_reference.html"));
const seconds = Number(argument("seconds", "10"));
const rounds = Number(argument("rounds", "1"));
const browsers = argument("browsers", "chromium,firefox,webkitgtk").split(",");
const Names = { ...BrowserNames, webkitgtk: "WebKitGTK" };
// Read-backs a second apart see at most about 60 frames pass, well inside one cycle.
const SampleGapMs = 1000, SettleMs = 1000;
// How long a page is kept busy to find which of Firefox's processes runs it.
const MarkMs = 300;

// The frame number of the canvas now (within one cycle), with the page's clock in ms.
async function sample(tab, catalogue) {
  const time = await tab.evaluate(() => performance.now());
  const shot = await readBack(tab);
  const frame = catalogue.frameOf(shot.sha256);
  if (frame === undefined) throw new Error("a read-back that is no frame of the demo");
  return { frame: frame % CycleFrames, time };
}

const framesBetween = (a, b) => (b.frame - a.frame + CycleFrames) % CycleFrames;

async function stepsPerSecond(tab, catalogue) {
  const first = await sample(tab, catalogue);
  let last = first, steps = 0;
  while (last.time - first.time < seconds * 1000) {
    await sleep(SampleGapMs);
    const next = await sample(tab, catalogue);
    steps += framesBetween(last, next);
    last = next;
  }
  return { rate: steps / ((last.time - first.time) / 1000), steps };
}

// Chromium's own count of the tab's script time, in seconds, whenever asked.
async function chromiumScript(tab) {
  const cdp = await tab.raw.context().newCDPSession(tab.raw);
  await cdp.send("Performance.enable");
  return async () => (await cdp.send("Performance.getMetrics")).metrics.find(({ name }) => name === "ScriptDuration").value;
}

// Every process under `root`, found by their parents in /proc.
function processesUnder(root) {
  const parents = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {}
  }
  const found = [];
  for (let queue = [root]; queue.length > 0;) {
    const parent = queue.shift();
    for (const [pid, ppid] of parents) if (ppid === parent) found.push(pid), queue.push(pid);
  }
  return found;
}

// Seconds the kernel has run the main thread of `pid`; 0 once it is gone.
function mainThreadSeconds(pid) {
  try {
    return Number(fs.readFileSync(`/proc/${pid}/task/${pid}/schedstat`, "utf8").split(" ")[0]) / 1e9;
  } catch {
    return 0;
  }
}

// The main thread of the browser's process that runs the tab's page, in seconds, whenever asked.
// NOTE: no browser says which process runs a page; the one whose main thread runs while the
// page alone is kept busy is it. Chromium's processes are found from this one, as Playwright
// does not say which is the browser's.
async function processMeter(tab, browser) {
  const pids = processesUnder(browser.pid ?? browser.browser?.process().pid ?? process.pid);
  const before = pids.map(mainThreadSeconds);
  await tab.evaluate((ms) => { for (const end = performance.now() + ms; performance.now() < end;); }, MarkMs);
  const grown = pids.map((pid, i) => mainThreadSeconds(pid) - before[i]);
  const pid = pids[grown.indexOf(Math.max(...grown))];
  return Object.assign(async () => ({ task: mainThreadSeconds(pid), script: null }), { pid });
}

// The page's main-thread time and, in Chromium, its script time: { task, script } in seconds.
// NOTE: the kernel's run time rather than Chromium's own task durations, which are wall time and
// grow with every other process that takes the core away on a loaded machine.
async function meterOf(tab, browser) {
  const cpu = await processMeter(tab, browser);
  const script = browser.name === "chromium" ? await chromiumScript(tab) : async () => null;
  return Object.assign(async () => ({ task: (await cpu()).task, script: await script() }), { pid: cpu.pid });
}

// Starts counting the page's animation frames, if it has not yet; resolves to the count so far.
// NOTE: one more callback per frame; both pages measured get the same one, until it is stopped
// (stopCounting), which leaves the demo's page as it was for the trace.
function animationFrames(tab) {
  return tab.evaluate(() => {
    if (!window.benchFrames) {
      const counter = { frames: 0, stopped: false };
      const frame = () => { ++counter.frames; if (!counter.stopped) requestAnimationFrame(frame); };
      requestAnimationFrame(frame);
      window.benchFrames = counter;
    }
    return window.benchFrames.frames;
  });
}

const stopCounting = (tab) => tab.evaluate(() => { window.benchFrames.stopped = true; });

// Main-thread milliseconds per frame over `seconds`, of the demo's page and, over the very same
// seconds, of `reference` (web_reference.html); each page's frames are its animation frames,
// at each of which the demo takes one step (as the browser tests check).
// NOTE: measured side by side, both pages see the same load from the rest of the machine.
async function mainThreadPerFrame(browser, tab, reference) {
  const metrics = await meterOf(tab, browser), referenceMetrics = await meterOf(reference, browser);
  if (metrics.pid !== undefined && metrics.pid === referenceMetrics.pid) {
    throw new Error(`the demo and the reference page run in one process (${metrics.pid}): no ratio`);
  }
  await animationFrames(tab), await animationFrames(reference);
  await sleep(SettleMs);
  const [before, referenceBefore] = [await metrics(), await referenceMetrics()];
  const [framesBefore, referenceFramesBefore] = [await animationFrames(tab), await animationFrames(reference)];
  await sleep(seconds * 1000);
  const [now, referenceNow] = [await metrics(), await referenceMetrics()];
  const [framesNow, referenceFramesNow] = [await animationFrames(tab), await animationFrames(reference)];
  const frames = framesNow - framesBefore, referenceFrames = referenceFramesNow - referenceFramesBefore;
  await stopCounting(tab), await stopCounting(reference);
  return {
    task: (now.task - before.task) * 1000 / frames,
    script: before.script === null ? null : (now.script - before.script) * 1000 / frames,
    frames,
    reference: (referenceNow.task - referenceBefore.task) * 1000 / referenceFrames,
    referenceRate: referenceFrames / seconds,
  };
}

// For scale: what the browser itself spends per frame on a page that only puts one pixel on a
// canvas of the same size at every animation frame.
const ReferencePage = `<!doctype html><canvas width="640" height="480"></canvas><script>
  const context = document.querySelector("canvas").getContext("2d", { alpha: false });
  const pixel = new ImageData(1, 1);
  window.frames_shown = 0;
  (function frame() {
    context.putImageData(pixel, 0, 0);
    ++window.frames_shown;
    requestAnimationFrame(frame);
  })();
</script>`;

async function referencePerFrame(browser) {
  const tab = await openTab(browser, { window: true });
  await tab.goto(`data:text/html,${encodeURIComponent(ReferencePage)}`);
  await sleep(SettleMs);
  const metrics = await meterOf(tab, browser);
  const [before, first] = [await metrics(), await tab.evaluate(() => window.frames_shown)];
  await sleep(seconds * 1000);
  const [now, last] = [await metrics(), await tab.evaluate(() => window.frames_shown)];
  await tab.close();
  return (now.task - before.task) * 1000 / (last - first);
}

// Measures one demo once; prints a line per figure and returns { missed, ratio }.
async function measureDemo(browser, server, catalogue, demo) {
  const label = Names[browser.name];
  let missed = false;
  const tab = await openTab(browser, { window: true });
  await tab.goto(`${server.origin}/${demo}.html`);
  await waitForSelector(tab, "canvas.zirkulon-screen");
  await sleep(SettleMs);
  const pacing = await stepsPerSecond(tab, catalogue);
  const referenceTab = await openTab(browser, { window: true });
  await referenceTab.goto(`${ReferenceUrl}?demo=${demo}`);
  await sleep(SettleMs);
  const cost = await mainThreadPerFrame(browser, tab, referenceTab);
  await referenceTab.close();
  const ratio = cost.task / cost.reference;
  // NOTE: WebKitGTK under Xvfb gives its animation frames at a rate of its own, below 60 under
  // load (the reference page's as well), so there the rate is shown beside the reference's.
  const paced = browser.name === "webkitgtk" || Math.abs(pacing.rate - StepsGoal) <= StepsTolerance;
  missed ||= !paced;
  const goal = browser.name === "webkitgtk"
    ? `no goal; the reference page's animation frames came at ${cost.referenceRate.toFixed(2)}/s)`
    : `goal ${StepsGoal} +- ${StepsTolerance}) ${paced ? "ok" : "MISSED"}`;
  console.log(`${label} ${demo}: ${pacing.rate.toFixed(2)} steps/s (${pacing.steps} steps; ${goal}`);

  const script = cost.script === null ? "" : `, of which script ${cost.script.toFixed(3)} ms`;
  console.log(`${label} ${demo}: main thread ${cost.task.toFixed(3)} ms per frame${script} ` +
              `(${cost.frames} frames), against ${cost.reference.toFixed(3)} ms for the same frames ` +
              `in JavaScript at the same time: ${ratio.toFixed(2)}x`);
  if (browser.name === "chromium") {
    // NOTE: a page that comes to the front again is rasterised once; that is no frame's cost.
    await tab.raw.bringToFront();
    await sleep(SettleMs);
    const trace = await traceFrames(tab.raw, () => sleep(TraceMs));
    const raster = trace.rasterMs / trace.frames, paints = trace.paints / trace.frames;
    const unpainted = paints === 0 && raster <= RasterGoalMs;
    missed ||= !unpainted;
    console.log(`${label} ${demo}: per frame ${paints.toFixed(2)} Paint events and ${raster.toFixed(3)} ms of ` +
                `raster (${trace.frames} frames traced; goal 0 and <= ${RasterGoalMs} ms) ` +
                `${unpainted ? "ok" : "MISSED"}`);
  }
  for (const problem of tab.problems) console.log(`${label} ${demo}: console ${problem}`);
  missed ||= tab.problems.length > 0;
  await tab.close();
  return { missed, ratio };
}

// [min, median, max] of `values`.
function spread(values) {
  const sorted = [...values].sort((a, b) => a - b), middle = sorted.length >> 1;
  const median = sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  return [sorted[0], median, sorted[sorted.length - 1]];
}

// Measures both demos in one browser, in turn, `rounds` times; returns { missed, ratios }, the
// ratios [min, median, max] per demo.
async function measure(browser, server, catalogues) {
  const label = Names[browser.name];
  let missed = false;
  const seen = Object.fromEntries(Object.keys(Demos).map((demo) => [demo, []]));
  for (let round = 1; round <= rounds; ++round) {
    for (const demo of Object.keys(Demos)) {
      if (rounds > 1) console.log(`${label} ${demo}: round ${round} of ${rounds}`);
      const result = await measureDemo(browser, server, catalogues[demo], demo);
      missed ||= result.missed;
      seen[demo].push(result.ratio);
    }
  }
  const ratios = {};
  for (const [demo, values] of Object.entries(seen)) {
    ratios[demo] = spread(values);
    const cheap = ratios[demo][1] <= RatioGoal;
    missed ||= !cheap;
    console.log(`${label} ${demo}: main thread against the reference, min / median / max over ${rounds} ` +
                `round(s): ${ratios[demo].map((ratio) => ratio.toFixed(2)).join(" / ")}x (goal: median <= ` +
                `${RatioGoal}x) ${cheap ? "ok" : "MISSED"}`);
  }
  const reference = await referencePerFrame(browser);
  console.log(`${label}, for scale: main thread ${reference.toFixed(3)} ms per frame on a page that ` +
              `puts one pixel on a canvas per animation frame`);
  return { missed, ratios };
}

const start = (name) => (name === "webkitgtk" ? startWebKit() : startBrowser(name));

const server = await serveSite(argument("site"));
const catalogues = {};
for (const demo of Object.keys(Demos)) catalogues[demo] = await frameCatalogue(argument("capture"), demo);
let missed = false;
const summary = [];
try {
  for (const name of browsers) {
    const browser = await start(name);
    try {
      const result = await measure(browser, server, catalogues);
      missed ||= result.missed;
      summary.push(`${Names[name]} ` + Object.entries(result.ratios)
        .map(([demo, [, median]]) => `${demo} ${median.toFixed(2)}x`).join(", "));
    } finally {
      await browser.stop();
    }
  }
} finally {
  server.stop();
}
console.log(`main thread against the reference page, medians: ${summary.join("; ")} (goal <= ${RatioGoal}x)`);
process.exit(missed ? 1 : 0);
