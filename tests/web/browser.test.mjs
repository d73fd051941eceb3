// Browser tests of the web build: one demo's page (or the index page) in the system's Chromium,
// headless, served from the built site as any static host would serve it, and opened from disk.
// Usage: node browser.test.mjs --site DIR --capture ZIRKULON_CAPTURE --demo NAME | --index
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import {
  accessibilityViolations, argument, Demos, frameCatalogue, openPage, readBack, ScreenHeight,
  ScreenWidth, serveSite, startChromium, traceFrames,
} from "./harness.mjs";

const site = argument("site");
const demo = process.argv.includes("--index") ? null : argument("demo");
// Read-backs start once the page has run a second, and go on for several seconds more.
const SettleMs = 1000, ReadBacks = 24, ReadBackGapMs = 150;
// A trace this long sees about 60 animation frames; fewer than 30 means the demo is not running.
const TraceMs = 1000, TracedFramesAtLeast = 30;
// Waits for what must happen soon; only a hung browser comes near them.
const EndWaitMs = 10000;

let server, browser;
before(async () => {
  server = await serveSite(site);
  browser = await startChromium();
});
after(async () => {
  await browser?.stop();
  server?.stop();
});

// Opens `file` of the site, from the server or (fromDisk) as a file:// address; `prepare` runs
// in the page before any of its own scripts, `route` may answer the page's requests.
async function open(file, { prepare, route, fromDisk } = {}) {
  const opened = await openPage(browser.context);
  if (prepare) await opened.page.addInitScript(prepare);
  if (route) await opened.page.route(`**/${route.path}`, route.answer);
  const address = fromDisk ? pathToFileURL(path.resolve(site, file)).href : `${server.origin}/${file}`;
  await opened.page.goto(address);
  return opened;
}

function waitForEnd(page) {
  return page.waitForSelector("body[data-exit-status]", { timeout: EndWaitMs });
}

// Every read-back over a few seconds is a frame of `demo` in black and green only, and the
// frames change; the canvas keeps its 640 x 480 pixels however large it shows.
async function expectExactFrames(page, catalogue) {
  await page.waitForTimeout(SettleMs);
  const seen = [];
  for (let i = 0; i < ReadBacks; ++i) {
    const shot = await readBack(page);
    assert.equal(shot.other, 0, `read-back ${i}: pixels other than black and green`);
    assert.ok(catalogue.has(shot.sha256), `read-back ${i} (${shot.green} green) is no frame of ${demo}`);
    seen.push(catalogue.get(shot.sha256));
    await page.waitForTimeout(ReadBackGapMs);
  }
  assert.ok(new Set(seen).size > 1, `the screen never changed: frames ${seen}`);
}

// What the page shows after the demo's end: status, error lines, notes, buttons, what has focus.
function endState(page) {
  return page.evaluate(() => ({
    status: document.body.dataset.exitStatus,
    errors: Array.from(document.querySelectorAll(".zirkulon-error"), (line) => line.textContent)
      .filter((line) => line !== "" && !line.includes("needs JavaScript")),
    notes: Array.from(document.querySelectorAll(".zirkulon-ended"), (note) => note.textContent),
    buttons: Array.from(document.querySelectorAll("button"), (button) => button.textContent),
    focused: document.activeElement.textContent,
    windows: document.querySelectorAll(".zirkulon-window, canvas").length,
  }));
}

// The window's place and size and the close box's, in CSS pixels of the viewport.
function windowLayout(page) {
  return page.evaluate(() => {
    const rect = (element) => {
      const { left, top, right, bottom, width, height } = element.getBoundingClientRect();
      return { left, top, right, bottom, width, height };
    };
    const canvas = document.querySelector("canvas.zirkulon-screen");
    return {
      frame: rect(document.querySelector(".zirkulon-window")),
      bar: rect(document.querySelector(".zirkulon-title-bar")),
      canvas: rect(canvas),
      close: rect(document.querySelector(".zirkulon-close")),
      pixels: [canvas.width, canvas.height],
      rendering: getComputedStyle(canvas).imageRendering,
      pageWidth: document.documentElement.scrollWidth,
    };
  });
}

if (demo) {
  const { title } = Demos[demo];
  assert.ok(title, `no demo ${demo}`);
  let catalogue;
  before(async () => { catalogue = await frameCatalogue(argument("capture"), demo); });

  describe(`${demo} in Chromium`, () => {
    test("shows its window at the page's corner, animates exact frames without repainting the " +
         "page, and closes with status 0", async () => {
      const { page, problems } = await open(`${demo}.html`);
      await page.waitForSelector("canvas.zirkulon-screen");

      const window = await page.evaluate(() => {
        const frame = document.querySelector(".zirkulon-window");
        const canvas = document.querySelector("canvas.zirkulon-screen");
        const box = canvas.getBoundingClientRect();
        return {
          left: frame.getBoundingClientRect().left, top: frame.getBoundingClientRect().top,
          inMain: frame.parentElement.tagName, titleBar: document.querySelector(".zirkulon-title").textContent,
          canvas: [canvas.width, canvas.height, box.width, box.height], canvasBelowBar: box.top > frame.getBoundingClientRect().top,
          image: [canvas.getAttribute("role"), canvas.getAttribute("aria-label")],
          liveRegions: Array.from(document.querySelectorAll("[role=status], [role=alert]"), (region) => region.textContent),
          pageTitle: document.title,
        };
      });
      assert.deepEqual(window, {
        left: 0, top: 0, inMain: "MAIN", titleBar: title,
        canvas: [ScreenWidth, ScreenHeight, ScreenWidth, ScreenHeight], canvasBelowBar: true,
        image: ["img", title], liveRegions: ["", ""], pageTitle: title,
      });
      assert.deepEqual(await accessibilityViolations(page), []);

      await expectExactFrames(page, catalogue);
      // Only the canvas changes: Chromium neither paints nor rasterises anything of the page.
      const trace = await traceFrames(page, TraceMs);
      assert.ok(trace.frames >= TracedFramesAtLeast, `only ${trace.frames} animation frames traced`);
      assert.deepEqual({ paints: trace.paints, rasterMs: trace.rasterMs }, { paints: 0, rasterMs: 0 },
                       `over ${trace.frames} frames`);

      await page.getByRole("button", { name: "Close" }).click();
      await waitForEnd(page);
      assert.deepEqual(await endState(page), {
        status: "0", errors: [], notes: [`${title} has ended with status 0. Start again`],
        buttons: ["Start again"], focused: "Start again", windows: 0,
      });
      assert.deepEqual(await accessibilityViolations(page), []);
      assert.deepEqual(problems, []);
      assert.deepEqual(server.failures, []);

      // Starting again is a reload: the window and the animation come back.
      await page.getByRole("button", { name: "Start again" }).click();
      await page.waitForSelector("canvas.zirkulon-screen");
      await page.close();
    });

    test("opened from disk (file://), runs the same exact frames and closes with status 0", async () => {
      const { page, problems } = await open(`${demo}.html`, { fromDisk: true });
      await page.waitForSelector("canvas.zirkulon-screen");
      await expectExactFrames(page, catalogue);
      await page.getByRole("button", { name: "Close" }).click();
      await waitForEnd(page);
      assert.equal((await endState(page)).status, "0");
      assert.deepEqual(problems, []);
      await page.close();
    });

    // On a page narrower than the window, the window shrinks to the page's width with the
    // screen's shape, still pixelated and exact, and its close box stays on screen and answers
    // a tap; from 640 CSS pixels up it is 1:1.
    const viewports = [
      { name: "a phone, 375 x 667 at 2x, touch", width: 375, height: 667, scale: 2, mobile: true },
      { name: "a desktop window, 1280 x 800", width: 1280, height: 800, scale: 1, mobile: false },
    ];
    for (const viewport of viewports) {
      test(`fits ${viewport.name}`, async () => {
        const { page, problems } = await openPage(browser.context);
        const cdp = await page.context().newCDPSession(page);
        await cdp.send("Emulation.setDeviceMetricsOverride", {
          width: viewport.width, height: viewport.height, deviceScaleFactor: viewport.scale,
          mobile: viewport.mobile,
        });
        await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: viewport.mobile, maxTouchPoints: 5 });
        await page.goto(`${server.origin}/${demo}.html`);
        await page.waitForSelector("canvas.zirkulon-screen");
        const layout = await windowLayout(page);
        const width = Math.min(viewport.width, ScreenWidth);
        assert.deepEqual([layout.frame.left, layout.frame.top, layout.frame.width], [0, 0, width]);
        assert.equal(layout.canvas.width, width);
        assert.ok(Math.abs(layout.canvas.height - width * ScreenHeight / ScreenWidth) < 0.01,
                  `canvas ${layout.canvas.width} x ${layout.canvas.height}: not the screen's shape`);
        assert.deepEqual(layout.pixels, [ScreenWidth, ScreenHeight]);
        assert.equal(layout.rendering, "pixelated");
        assert.ok(layout.pageWidth <= viewport.width, `the page is ${layout.pageWidth} px wide`);
        const { close, bar } = layout;
        assert.ok(close.left >= 0 && close.right <= width && close.top >= bar.top && close.bottom <= bar.bottom,
                  `close box at ${JSON.stringify(close)}, outside the title bar or the page`);
        // NOTE: 24 CSS pixels is the least a pointer target may have; a finger gets 44 x 28.
        const least = viewport.mobile ? [44, 28] : [24, 24];
        assert.ok(close.width >= least[0] && close.height >= least[1], `close box ${close.width} x ${close.height}`);
        await expectExactFrames(page, catalogue);
        if (viewport.mobile) {
          const point = { x: (close.left + close.right) / 2, y: (close.top + close.bottom) / 2 };
          await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [point] });
          await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
        } else {
          await page.getByRole("button", { name: "Close" }).click();
        }
        await waitForEnd(page);
        assert.equal((await endState(page)).status, "0");
        assert.deepEqual(problems, []);
        await page.close();
      });
    }

    // Each case breaks one part of the page, at start-up or later. Whatever the route, the page
    // shows one line, logs it once, says status 1 once and offers one way to start again.
    const putImageDataThrowingAt = (call) => `(() => {
      const put = CanvasRenderingContext2D.prototype.putImageData;
      let calls = 0;
      CanvasRenderingContext2D.prototype.putImageData = function (...args) {
        if (++calls === ${call}) throw new Error("injected");
        return put.apply(this, args);
      };
    })()`;
    const screenCanvasGetContext = (answer) => `(() => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function (...args) {
        if (!this.classList.contains("zirkulon-screen")) return getContext.apply(this, args);
        ${answer}
      };
    })()`;
    // What Chromium itself logs for a request that failed, beside the page's own line.
    const Unloaded = "error: Failed to load resource: ";
    const failures = [
      {
        name: "no 2D canvas context at all",
        prepare: () => { HTMLCanvasElement.prototype.getContext = () => null; },
        line: `${demo}: cannot open the display: this browser gives no 2D canvas context`,
      },
      {
        name: "no requestAnimationFrame",
        prepare: () => { window.requestAnimationFrame = undefined; },
        line: `${demo}: cannot open the display: this browser gives no animation frames`,
      },
      {
        name: "a screen canvas without a 2D context, after the window opened",
        prepare: screenCanvasGetContext("return null;"),
        line: `${demo}: cannot open the screen: the canvas gives no 2D context`,
      },
      {
        name: "getContext throwing for the screen canvas only",
        prepare: screenCanvasGetContext('throw new Error("injected");'),
        line: `${demo}: cannot open the screen: the canvas gives no 2D context`,
      },
      {
        name: "ImageData throwing",
        prepare: () => { window.ImageData = function () { throw new Error("injected"); }; },
        line: `${demo}: cannot open the screen: the canvas gives no image of the screen's size`,
      },
      {
        name: "putImageData throwing at once",
        prepare: putImageDataThrowingAt(1),
        line: `${demo}: cannot open the screen: the canvas does not take the screen's image`,
      },
      {
        name: "putImageData throwing at its 30th call, half a second in",
        prepare: putImageDataThrowingAt(30),
        line: `${demo}: stopped: the canvas does not take the screen's image`,
      },
      {
        name: "no WebAssembly",
        prepare: () => { delete globalThis.WebAssembly; },
        line: `${demo}: cannot start: this browser has no WebAssembly`,
      },
      {
        name: "the module failing to instantiate",
        prepare: () => { WebAssembly.instantiate = () => Promise.reject(new Error("injected")); },
        line: `${demo}: cannot start: Error: injected`,
      },
      {
        name: `${demo}.js missing (404)`,
        route: { path: `${demo}.js`, answer: (route) => route.fulfill({ status: 404, body: "" }) },
        line: `${demo}: cannot start: ${demo}.js did not load`,
        browserLogs: [`${Unloaded}the server responded with a status of 404 (Not Found)`],
      },
      {
        name: `${demo}.js failing to download`,
        route: { path: `${demo}.js`, answer: (route) => route.abort("failed") },
        line: `${demo}: cannot start: ${demo}.js did not load`,
        browserLogs: [`${Unloaded}net::ERR_FAILED`],
      },
    ];
    for (const failure of failures) {
      test(`failure, ${failure.name}: one line, logged once, status 1 and Start again`, async () => {
        const { page, problems } = await open(`${demo}.html`, failure);
        await waitForEnd(page);
        // Anything that would come twice comes within this time.
        await page.waitForTimeout(ReadBackGapMs);
        assert.deepEqual(await endState(page), {
          status: "1", errors: [failure.line], notes: [`${title} has ended with status 1. Start again`],
          buttons: ["Start again"], focused: "Start again", windows: 0,
        });
        assert.deepEqual(problems, [...(failure.browserLogs ?? []), `error: ${failure.line}`]);
        assert.deepEqual(await accessibilityViolations(page), []);
        await page.close();
      });
    }
  });
} else {
  test("the index page shows both demos, each with its picture and a link to its page", async () => {
    const { page, problems } = await open("index.html");
    const demos = await page.evaluate(() => Array.from(document.querySelectorAll(".demos a"), (link) => {
      const picture = link.querySelector("img");
      return [link.getAttribute("href"), link.textContent.trim(), picture.complete && picture.naturalWidth > 0];
    }));
    assert.deepEqual(demos, Object.entries(Demos).map(([name, { title }]) => [`${name}.html`, title, true]));
    assert.deepEqual(await accessibilityViolations(page), []);
    await page.getByRole("link", { name: "Zirkulon Trail" }).click();
    await page.waitForSelector("canvas.zirkulon-screen");
    assert.equal(await page.title(), "Zirkulon Trail");
    assert.deepEqual(problems, []);
    assert.deepEqual(server.failures, []);
    await page.close();
  });
}
