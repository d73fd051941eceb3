// Pacing of both demos in headless Chromium: steps per second from the frame numbers of canvas
// read-backs over about ten seconds, then the page's main-thread time per frame from Chromium's
// own counters (Performance.getMetrics) over ten seconds with no read-back inside, as a ratio to
// web_reference.html doing the same frames in JavaScript beside it in the same seconds, then what
// a trace of two seconds shows: Paint events and raster time per frame.
// Usage: node bench/web_pacing.mjs --site DIR --capture ZIRKULON_CAPTURE [--seconds N]
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import {
  argument, Demos, frameCatalogue, openPage, readBack, serveSite, startChromium, traceFrames,
} from "../tests/web/harness.mjs";

const CycleFrames = 256;
const StepsGoal = 60.0, StepsTolerance = 0.5, RatioGoal = 1.15, RasterGoalMs = 0.05;
const TraceMs = 2000;
const ReferenceUrl = pathToFileURL(path.join(path.dirname(fileURLToPath(import.meta.url)),
                                             "web_reference.html"));
const seconds = Number(argument("seconds", "10"));
// Read-backs a second apart see at most about 60 frames pass, well inside one cycle.
const SampleGapMs = 1000, SettleMs = 1000;

// The frame number of the canvas now (within one cycle), with the page's clock in ms.
async function sample(page, catalogue) {
  const time = await page.evaluate(() => performance.now());
  const shot = await readBack(page);
  const frame = catalogue.get(shot.sha256);
  if (frame === undefined) throw new Error("a read-back that is no frame of the demo");
  return { frame: frame % CycleFrames, time };
}

const framesBetween = (a, b) => (b.frame - a.frame + CycleFrames) % CycleFrames;

async function stepsPerSecond(page, catalogue) {
  const first = await sample(page, catalogue);
  let last = first, steps = 0;
  while (last.time - first.time < seconds * 1000) {
    await page.waitForTimeout(SampleGapMs);
    const next = await sample(page, catalogue);
    steps += framesBetween(last, next);
    last = next;
  }
  return { rate: steps / ((last.time - first.time) / 1000), steps };
}

// Chromium's own counters of `page` (Performance.getMetrics), in seconds, whenever asked.
async function metricsOf(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  return async () => Object.fromEntries(
    (await cdp.send("Performance.getMetrics")).metrics.map(({ name, value }) => [name, value]));
}

// Main-thread milliseconds per frame over `seconds`, of the demo's page and, over the very same
// seconds, of `reference` (web_reference.html, counting its frames in window.frames_shown).
// NOTE: measured side by side, both pages see the same load from the rest of the machine.
// The demo's frame count is the one that fits both the read-backs at either end and the rate.
async function mainThreadPerFrame(page, catalogue, rate, reference) {
  const metrics = await metricsOf(page), referenceMetrics = await metricsOf(reference);
  const shown = () => reference.evaluate(() => window.frames_shown);
  const start = await sample(page, catalogue);
  const [before, referenceBefore, shownBefore] = [await metrics(), await referenceMetrics(), await shown()];
  await page.waitForTimeout(seconds * 1000);
  const [now, referenceNow, shownNow] = [await metrics(), await referenceMetrics(), await shown()];
  const end = await sample(page, catalogue);
  const partial = framesBetween(start, end);
  const expected = rate * (end.time - start.time) / 1000;
  const frames = partial + CycleFrames * Math.round((expected - partial) / CycleFrames);
  return {
    task: (now.TaskDuration - before.TaskDuration) * 1000 / frames,
    script: (now.ScriptDuration - before.ScriptDuration) * 1000 / frames,
    frames,
    reference: (referenceNow.TaskDuration - referenceBefore.TaskDuration) * 1000 / (shownNow - shownBefore),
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

async function referencePerFrame(context) {
  const page = await context.newPage();
  await page.setContent(ReferencePage);
  await page.waitForTimeout(SettleMs);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  const task = async () => (await cdp.send("Performance.getMetrics")).metrics
    .find(({ name }) => name === "TaskDuration").value;
  const [before, first] = [await task(), await page.evaluate(() => window.frames_shown)];
  await page.waitForTimeout(seconds * 1000);
  const [now, last] = [await task(), await page.evaluate(() => window.frames_shown)];
  await page.close();
  return (now - before) * 1000 / (last - first);
}

const server = await serveSite(argument("site"));
const browser = await startChromium();
let missed = false;
try {
  for (const demo of Object.keys(Demos)) {
    const catalogue = await frameCatalogue(argument("capture"), demo);
    const { page, problems } = await openPage(browser.context);
    await page.goto(`${server.origin}/${demo}.html`);
    await page.waitForSelector("canvas.zirkulon-screen");
    await page.waitForTimeout(SettleMs);
    const pacing = await stepsPerSecond(page, catalogue);
    const referencePage = await browser.context.newPage();
    await referencePage.goto(`${ReferenceUrl}?demo=${demo}`);
    await referencePage.waitForTimeout(SettleMs);
    const cost = await mainThreadPerFrame(page, catalogue, pacing.rate, referencePage);
    await referencePage.close();
    const reference = cost.reference;
    // NOTE: a page that comes to the front again is rasterised once; that is no frame's cost.
    await page.bringToFront();
    await page.waitForTimeout(SettleMs);
    const trace = await traceFrames(page, TraceMs);
    const ratio = cost.task / reference;
    const raster = trace.rasterMs / trace.frames, paints = trace.paints / trace.frames;
    const paced = Math.abs(pacing.rate - StepsGoal) <= StepsTolerance;
    const cheap = ratio <= RatioGoal, unpainted = paints === 0 && raster <= RasterGoalMs;
    missed ||= !paced || !cheap || !unpainted || problems.length > 0;
    console.log(`${demo}: ${pacing.rate.toFixed(2)} steps/s (${pacing.steps} steps; goal ` +
                `${StepsGoal} +- ${StepsTolerance}) ${paced ? "ok" : "MISSED"}`);
    console.log(`${demo}: main thread ${cost.task.toFixed(3)} ms per frame, of which script ` +
                `${cost.script.toFixed(3)} ms (${cost.frames} frames), against ${reference.toFixed(3)} ms ` +
                `for the same frames in JavaScript at the same time: ${ratio.toFixed(2)}x (goal <= ${RatioGoal}x) ` +
                `${cheap ? "ok" : "MISSED"}`);
    console.log(`${demo}: per frame ${paints.toFixed(2)} Paint events and ${raster.toFixed(3)} ms of ` +
                `raster (${trace.frames} frames traced; goal 0 and <= ${RasterGoalMs} ms) ` +
                `${unpainted ? "ok" : "MISSED"}`);
    for (const problem of problems) console.log(`${demo}: console ${problem}`);
    await page.close();
  }
  const reference = await referencePerFrame(browser.context);
  console.log(`for scale: main thread ${reference.toFixed(3)} ms per frame on a page that puts one ` +
              `pixel on a canvas per animation frame`);
} finally {
  await browser.stop();
  server.stop();
}
process.exit(missed ? 1 : 0);
