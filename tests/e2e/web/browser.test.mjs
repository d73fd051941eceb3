// Browser tests of the web build: one demo's page (or the index page) in the system's Chromium
// or Firefox, headless, served from the built site as any static host would serve it, and
// opened from disk. Every wait is for a state of the page, with a deadline for a loaded machine.
// Usage: node browser.test.mjs --browser chromium|firefox --site DIR
//        (--capture ZIRKULON_CAPTURE --demo NAME | --index)
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";
import {
  accessibilityViolations, argument, boxAround, BrowserNames, browserFrames, decodePng, Demos, describePage,
  frameCatalogue, openTab, readBack, ScreenHeight, ScreenWidth, serveSite, startBrowser, traceFrames, waitForFrames,
  waitForSelector, waitForState,
} from "./harness.mjs";

const site = argument("site");
const browserName = argument("browser");
const demo = process.argv.includes("--index") ? null : argument("demo");
const { title, erasesFrom } = Demos[demo] ?? {};
// Read-backs start once the demo has run this many animation frames, and come this many
// frames apart, several seconds in all.
const SettleFrames = 60, ReadBacks = 24, ReadBackGapFrames = 9;
// A trace over this many frames; fewer traced means the trace missed the demo's frames.
const TraceFrames = 60, TracedFramesAtLeast = 30;
// Anything that would come twice after an end comes within this many animation frames.
const EndQuietFrames = 10;

let server, browser;
before(async () => {
  server = await serveSite(site);
  browser = await startBrowser(browserName);
});
after(async () => {
  await browser?.stop();
  server?.stop();
});

// Opens `file` of the site in a new tab with the frame probe, from the server or (fromDisk) as
// a file:// address; `prepare` runs in the page before any of its own scripts, `route` answers
// one file's requests (a status or "abort"), `viewport` is set before the page loads.
async function open(file, { prepare, route, fromDisk, viewport } = {}) {
  const tab = await openTab(browser, { probe: true });
  if (prepare) await tab.addInitScript(prepare);
  if (route) await tab.route(route.path, route.answer);
  if (viewport) await viewport(tab);
  const address = fromDisk ? pathToFileURL(path.resolve(site, file)).href : `${server.origin}/${file}`;
  await tab.goto(address);
  return tab;
}

function waitForEnd(tab) {
  return waitForState(tab, "the demo's end (body[data-exit-status])", () => document.body?.dataset.exitStatus,
                      undefined, describePage);
}

// The put of frame `frame` covers every pixel that changed from the frame before and nothing
// outside the figures the frame draws or erases: the box that changed, never the whole image.
// NOTE: a frame's figures are green on the screens from the one it erases up to itself; in the
// first frames, which erase figures never drawn (black on black), there is no such bound.
function checkPut(catalogue, put, frame) {
  const [, dx, dy, x, y, width, height] = put;
  const screen = (n) => (n < 0 ? new Int32Array(0) : catalogue.greens[catalogue.canonical(n)]);
  const before = screen(frame - 1), after = screen(frame);
  const was = new Set(before), is = new Set(after);
  const changed = boxAround([...before.filter((pixel) => !is.has(pixel)), ...after.filter((pixel) => !was.has(pixel))]);
  const touched = [];
  for (let n = Math.max(0, frame - erasesFrom); n <= frame; ++n) touched.push(...screen(n));
  const figures = boxAround(touched);
  const [right, bottom] = [x + width, y + height];
  const seen = width * height === 0 ? `frame ${frame} put nothing`
    : `frame ${frame} put ${width} x ${height} = ${width * height} pixels at (${x}, ${y})+(${dx}, ${dy})`;
  assert.deepEqual([dx, dy], [0, 0], `${seen}: not at the screen's corner`);
  if (changed) {
    assert.ok(x <= changed[0] && y <= changed[1] && right >= changed[2] && bottom >= changed[3],
              `${seen}, which misses the changed box [${changed}]`);
  }
  const [left, top, fRight, fBottom] = figures ?? [0, 0, 0, 0];
  const area = (fRight - left) * (fBottom - top);
  const bounded = frame >= erasesFrom && width * height > 0;
  assert.ok(!bounded || (x >= left && y >= top && right <= fRight && bottom <= fBottom),
            `${seen}, beyond the box [${figures}] of the figures it draws or erases (${area} pixels)`);
}

// Every read-back over a few seconds is a frame of `demo` in black and green only, the very
// frame one step per animation frame gives, and each animation frame put only the box that
// changed on the canvas, once. The canvas keeps its 640 x 480 pixels however large it shows.
async function expectExactFrames(tab, catalogue) {
  await waitForFrames(tab, SettleFrames);
  const seen = [];
  let lastPut = -1;
  for (let i = 0; i < ReadBacks; ++i) {
    const shot = await readBack(tab);
    assert.ok(shot, `read-back ${i}: no screen canvas`);
    assert.equal(shot.other, 0, `read-back ${i}: pixels other than black and green`);
    assert.ok(catalogue.has(shot.sha256), `read-back ${i} (${shot.green} green) is no frame of ${demo}`);
    const frame = catalogue.frameOf(shot.sha256), expected = catalogue.canonical(shot.frames - 1);
    assert.equal(frame, expected, `read-back ${i} after ${shot.frames} animation frames shows frame ` +
                 `${frame}, not ${expected}: not one step per animation frame`);
    seen.push(frame);
    // The first put (at no animation frame yet) is the cleared screen.
    for (const put of shot.puts) {
      const [at] = put;
      if (at === 0) continue;
      assert.ok(at > lastPut, `two puts at animation frame ${at}`);
      // An animation frame without a put is right only where nothing changed.
      for (let skipped = Math.max(1, lastPut + 1); skipped < at; ++skipped) {
        checkPut(catalogue, [skipped, 0, 0, 0, 0, 0, 0], skipped - 1);
      }
      checkPut(catalogue, put, at - 1);
      lastPut = at;
    }
    await waitForFrames(tab, shot.frames + ReadBackGapFrames);
  }
  assert.ok(lastPut > 0, "no put on the screen seen");
  assert.ok(new Set(seen).size > 1, `the screen never changed: frames ${seen}`);
}

// What the page shows after the demo's end: status, error lines, notes, buttons, what has focus.
function endState(tab) {
  return tab.evaluate(() => ({
    status: document.body.dataset.exitStatus,
    errors: Array.from(document.querySelectorAll(".zirkulon-error"), (line) => line.textContent)
      .filter((line) => line !== "" && !line.includes("needs JavaScript")),
    notes: Array.from(document.querySelectorAll(".zirkulon-ended"), (note) => note.textContent),
    buttons: Array.from(document.querySelectorAll("button"), (button) => button.textContent),
    focused: document.activeElement.textContent,
    windows: document.querySelectorAll(".zirkulon-window, canvas").length,
    links: Array.from(document.querySelectorAll("a[href]"), (link) => [link.textContent, link.getAttribute("href")]),
  }));
}

// The window's place and size and the close box's, in CSS pixels of the viewport.
function windowLayout(tab) {
  return tab.evaluate(() => {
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
      coarse: matchMedia("(pointer: coarse)").matches,
    };
  });
}

// The viewports each browser can give: Chromium emulates a phone's touch screen; WebDriver
// BiDi has no touch, so Firefox shows the narrow page to a mouse.
function viewportsOf(name) {
  const desktop = { name: "a desktop window, 1280 x 800", width: 1280, height: 800, scale: 1, touch: false };
  const phone = name === "chromium"
    ? { name: "a phone, 375 x 667 at 2x, touch", width: 375, height: 667, scale: 2, touch: true }
    : { name: "a phone's page, 375 x 667 at 2x, with a mouse", width: 375, height: 667, scale: 2, touch: false };
  return [phone, desktop].map((viewport) => ({ ...viewport, apply: (tab) => tab.setViewport(viewport) }));
}

// A finger's tap at the point, in Chromium's emulated touch screen.
async function tap(tab, point) {
  const cdp = await tab.cdp();
  await cdp.send("Input.dispatchTouchEvent", { type: "touchStart", touchPoints: [point] });
  await cdp.send("Input.dispatchTouchEvent", { type: "touchEnd", touchPoints: [] });
}

// The pages and device pixel ratios at which the window is looked at device pixel by device
// pixel: a phone's (where the window shrinks, below one device pixel per screen pixel at the
// lower ratios) and a wide one (where it is 1:1 in CSS pixels).
const LookPages = [{ name: "a phone's page", width: 375, height: 667 }, { name: "a wide page", width: 1280, height: 800 }];
const LookRatios = [1, 1.5, 2, 3];
const isWhole = (value) => Math.abs(value - Math.round(value)) < 1e-6;

// What a screenshot in device pixels shows of the screen whose green pixels are `greens`, the
// canvas being at `box` (CSS pixels) at device pixel ratio `ratio`:
// lost: the dots (green pixels) with no device pixel near their place brighter in green than
//   in red and blue, as [x, y];
// foreign: the device pixels the canvas covers at least half of that show anything but black,
//   green or a blend of the two (the frame's grey edge, the page), as [x, y] in device pixels;
// blurred: from one device pixel per screen pixel up, the device pixels wholly on the canvas
//   that are neither black nor green (smoothing);
// inexact: at a whole number of device pixels per screen pixel, on whole device pixels, the
//   device pixels that are not their screen pixel's exact colour.
// Each says "none", or how many and the first few.
function lookAt({ width, height, rgba }, greens, box, ratio) {
  const [x0, y0, x1, y1] = [box.left, box.top, box.right, box.bottom].map((edge) => edge * ratio);
  const across = (x1 - x0) / ScreenWidth, down = (y1 - y0) / ScreenHeight;
  const colour = (x, y) => (x < 0 || y < 0 || x >= width || y >= height ? null
    : rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 3));
  const found = { lost: [], foreign: [], blurred: [], inexact: [] };
  const note = (list, ...what) => found[list].push(`(${what.join(", ")})`);
  for (const pixel of greens) {
    const x = pixel % ScreenWidth, y = Math.floor(pixel / ScreenWidth);
    const cx = Math.floor(x0 + (x + 0.5) * across), cy = Math.floor(y0 + (y + 0.5) * down);
    let seen = false;
    for (let dy = -1; dy <= 1; ++dy) {
      for (let dx = -1; dx <= 1; ++dx) {
        const [r, g, b] = colour(cx + dx, cy + dy) ?? [0, 0, 0];
        seen ||= g > Math.max(r, b);
      }
    }
    if (!seen) note("lost", x, y);
  }
  const green = new Set(greens), sharp = across >= 1 - 1e-6 && down >= 1 - 1e-6;
  const exact = isWhole(across) && isWhole(down) && isWhole(x0) && isWhole(y0);
  for (let y = Math.round(y0); y < Math.round(y1); ++y) {
    for (let x = Math.round(x0); x < Math.round(x1); ++x) {
      const seen = colour(x, y);
      if (!seen) continue;
      const [r, g, b] = seen;
      if (r !== 0 || b !== 0) note("foreign", x, y, `#${[r, g, b].map((c) => c.toString(16).padStart(2, "0")).join("")}`);
      const inside = x >= Math.ceil(x0) && x < Math.floor(x1) && y >= Math.ceil(y0) && y < Math.floor(y1);
      if (sharp && inside && g !== 0 && g !== 255) note("blurred", x, y, g);
      if (exact) {
        const pixel = Math.floor((y - y0) / down) * ScreenWidth + Math.floor((x - x0) / across);
        if (g !== (green.has(pixel) ? 255 : 0)) note("inexact", x, y, g);
      }
    }
  }
  const total = { lost: ` of ${greens.length} dots` };
  return Object.fromEntries(Object.entries(found).map(([list, seen]) => [list, seen.length === 0 ? "none"
    : `${seen.length}${total[list] ?? ""}, as ${seen.slice(0, 5).join(" ")}${seen.length > 5 ? " ..." : ""}`]));
}

// What the browser itself logs for a request that failed, beside the page's own line.
const UnloadedLogs = {
  chromium: {
    404: ["error: Failed to load resource: the server responded with a status of 404 (Not Found)"],
    abort: ["error: Failed to load resource: net::ERR_FAILED"],
  },
  firefox: { 404: [], abort: [] },
};

if (demo) {
  assert.ok(Demos[demo], `no demo ${demo}`);
  let catalogue;
  before(async () => { catalogue = await frameCatalogue(argument("capture"), demo); });

  describe(`${demo} in ${BrowserNames[browserName]}`, () => {
    test("shows its window centred under the way back to all demos, animates exact frames one step " +
         "per animation frame, puts only what changed, and closes with status 0", async () => {
      const tab = await open(`${demo}.html`);
      await waitForSelector(tab, "canvas.zirkulon-screen");

      const window = await tab.evaluate(() => {
        const frame = document.querySelector(".zirkulon-window");
        const canvas = document.querySelector("canvas.zirkulon-screen");
        const box = canvas.getBoundingClientRect();
        const { left, width } = frame.getBoundingClientRect();
        return {
          centred: Math.abs(left + width / 2 - document.documentElement.clientWidth / 2) <= 2,
          links: Array.from(document.querySelectorAll("a[href]"), (link) => [link.textContent, link.getAttribute("href")]),
          inMain: frame.parentElement.tagName, titleBar: document.querySelector(".zirkulon-title").textContent,
          canvas: [canvas.width, canvas.height, box.width, box.height], canvasBelowBar: box.top > frame.getBoundingClientRect().top,
          image: [canvas.getAttribute("role"), canvas.getAttribute("aria-label")],
          liveRegions: Array.from(document.querySelectorAll("[role=status], [role=alert]"), (region) => region.textContent),
          pageTitle: document.title,
        };
      });
      assert.deepEqual(window, {
        centred: true, links: [["All demos", "index.html"]], inMain: "MAIN", titleBar: title,
        canvas: [ScreenWidth, ScreenHeight, ScreenWidth, ScreenHeight], canvasBelowBar: true,
        image: ["img", title], liveRegions: ["", ""], pageTitle: title,
      });
      assert.deepEqual(await accessibilityViolations(tab), []);

      await expectExactFrames(tab, catalogue);
      // Only the canvas changes: Chromium neither paints nor rasterises anything of the page.
      // NOTE: Firefox gives no such trace over WebDriver BiDi.
      if (browserName === "chromium") {
        const from = await waitForFrames(tab, 0);
        const trace = await traceFrames(tab.raw, () => waitForFrames(tab, from + TraceFrames));
        assert.ok(trace.frames >= TracedFramesAtLeast, `only ${trace.frames} animation frames traced`);
        assert.deepEqual({ paints: trace.paints, rasterMs: trace.rasterMs }, { paints: 0, rasterMs: 0 },
                         `over ${trace.frames} frames`);
      }

      await tab.click("button", "Close");
      await waitForEnd(tab);
      assert.deepEqual(await endState(tab), {
        status: "0", errors: [], notes: [`${title} has ended. Start again`],
        buttons: ["Start again"], focused: "Start again", windows: 0, links: [["All demos", "index.html"]],
      });
      assert.deepEqual(await accessibilityViolations(tab), []);
      assert.deepEqual(tab.problems, []);
      assert.deepEqual(server.failures, []);

      // Starting again is a reload: the window and the animation come back.
      await tab.click("button", "Start again");
      await waitForState(tab, "the demo running again", () => window.zirkulonProbe?.frames > 1, undefined, describePage);
      await tab.close();
    });

    test("opened from disk (file://), runs the same exact frames, closes with status 0, and its link " +
         "leads back to all demos", async () => {
      const tab = await open(`${demo}.html`, { fromDisk: true });
      await waitForSelector(tab, "canvas.zirkulon-screen");
      await expectExactFrames(tab, catalogue);
      await tab.click("button", "Close");
      await waitForEnd(tab);
      assert.equal((await endState(tab)).status, "0");
      assert.deepEqual(tab.problems, []);
      await tab.click("link", "All demos");
      await waitForSelector(tab, ".demos a");
      assert.equal(await tab.title(), "Zirkulon");
      await tab.close();
    });

    // On a page narrower than the window, the window shrinks to the page's width with the
    // screen's shape, its height rounded down to whole device pixels, exact, and its close box
    // stays on screen and answers a tap or a click; on a wide page it is 1:1 and centred, on
    // whole device pixels.
    for (const viewport of viewportsOf(browserName)) {
      test(`fits ${viewport.name}`, async () => {
        const tab = await open(`${demo}.html`, { viewport: viewport.apply });
        await waitForSelector(tab, "canvas.zirkulon-screen");
        const layout = await windowLayout(tab);
        const width = Math.min(viewport.width, ScreenWidth), ratio = viewport.scale;
        assert.ok(Math.abs(layout.frame.left + layout.frame.width / 2 - viewport.width / 2) <= 2,
                  `window at ${JSON.stringify(layout.frame)}: not centred on a page ${viewport.width} px wide`);
        assert.deepEqual([layout.frame.width, layout.canvas.width], [width, width]);
        assert.ok([layout.canvas.left, layout.canvas.top].every((edge) => isWhole(edge * ratio)),
                  `canvas at ${JSON.stringify(layout.canvas)}: not on a device pixel`);
        assert.equal(layout.canvas.height * ratio, Math.floor(width * ratio * ScreenHeight / ScreenWidth),
                     `canvas ${layout.canvas.width} x ${layout.canvas.height}: not the screen's shape in whole device pixels`);
        assert.deepEqual(layout.pixels, [ScreenWidth, ScreenHeight]);
        assert.equal(layout.rendering, width * ratio >= ScreenWidth ? "pixelated" : "auto");
        assert.ok(layout.pageWidth <= viewport.width, `the page is ${layout.pageWidth} px wide`);
        assert.equal(await tab.evaluate(() => window.devicePixelRatio), viewport.scale);
        const { close, bar } = layout;
        assert.ok(close.left >= 0 && close.right <= viewport.width && close.top >= bar.top && close.bottom <= bar.bottom,
                  `close box at ${JSON.stringify(close)}, outside the title bar or the page`);
        // NOTE: 24 CSS pixels is the least a pointer target may have; a finger gets 44 x 28.
        assert.equal(layout.coarse, viewport.touch);
        const least = viewport.touch ? [44, 28] : [24, 24];
        assert.ok(close.width >= least[0] && close.height >= least[1], `close box ${close.width} x ${close.height}`);
        await expectExactFrames(tab, catalogue);
        if (viewport.touch) {
          await tap(tab, { x: (close.left + close.right) / 2, y: (close.top + close.bottom) / 2 });
        } else {
          await tab.click("button", "Close");
        }
        await waitForEnd(tab);
        assert.equal((await endState(tab)).status, "0");
        assert.deepEqual(tab.problems, []);
        await tab.close();
      });
    }

    // What the visitor sees, device pixel by device pixel, with the demo held still: every dot
    // of the frame on the canvas shows, nothing but the canvas covers it, from one device
    // pixel per screen pixel up each screen pixel is sharp, and at whole numbers an exact block.
    for (const page of LookPages) {
      for (const ratio of LookRatios) {
        const scale = Math.min(page.width, ScreenWidth) * ratio / ScreenWidth;
        test(`on ${page.name} (${page.width} px) at device pixel ratio ${ratio}, ${scale.toFixed(2)} device ` +
             "pixels per pixel: every dot shows" + (isWhole(scale) ? ", each pixel an exact block" : ""), async () => {
          const tab = await open(`${demo}.html`, { viewport: (tab) => tab.setViewport({ ...page, scale: ratio }) });
          await waitForSelector(tab, "canvas.zirkulon-screen");
          await waitForFrames(tab, ReadBackGapFrames);
          await tab.evaluate(() => { window.zirkulonProbe.hold = true; });
          await browserFrames(tab, 3);
          const { canvas } = await windowLayout(tab);
          const shown = await readBack(tab);
          const frame = catalogue.frameOf(shown.sha256);
          assert.notEqual(frame, undefined, `the canvas (${shown.green} green) shows no frame of ${demo}`);
          const image = decodePng(await tab.screenshot());
          const found = lookAt(image, catalogue.greens[frame], canvas, ratio);
          assert.deepEqual(found, { lost: "none", foreign: "none", blurred: "none", inexact: "none" }, `frame ${frame} (${catalogue.greens[frame].length} dots) in a screenshot ` +
                           `${image.width} x ${image.height}, the canvas at ${JSON.stringify(canvas)}`);
          await tab.evaluate(() => { window.zirkulonProbe.hold = false; });
          assert.deepEqual(tab.problems, []);
          await tab.close();
        });
      }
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
        line: `${demo}: lost the display: the canvas does not take the screen's image`,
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
        // NOTE: Firefox's WebDriver BiDi reports the runtime's rejected promise that page.js
        // handles (and cancels) as uncaught; its own console and Chromium's do not.
        laterLogs: { firefox: ["uncaught: Error: RuntimeError: Aborted(Error: injected)."] },
      },
      {
        name: `${demo}.js missing (404)`,
        route: { path: `${demo}.js`, answer: 404 },
        line: `${demo}: cannot start: ${demo}.js did not load`,
      },
      {
        name: `${demo}.js failing to download`,
        route: { path: `${demo}.js`, answer: "abort" },
        line: `${demo}: cannot start: ${demo}.js did not load`,
      },
    ];
    for (const failure of failures) {
      test(`failure, ${failure.name}: one line, logged once, status 1 and Start again`, async () => {
        const tab = await open(`${demo}.html`, failure);
        await waitForEnd(tab);
        await browserFrames(tab, EndQuietFrames);
        assert.deepEqual(await endState(tab), {
          status: "1", errors: [failure.line], notes: [`${title} has stopped on an error. Start again`],
          buttons: ["Start again"], focused: "Start again", windows: 0, links: [["All demos", "index.html"]],
        });
        const unloaded = failure.route ? UnloadedLogs[browserName][failure.route.answer] : [];
        // Emscripten's abort adds a hint whose words change between its versions (3.1.6:
        // "-s ASSERTIONS=1", 3.1.69: "-sASSERTIONS"), which says nothing of the page.
        const withoutBuildHint = (line) =>
          line.replace(/ Build with -s ?ASSERTIONS(=1)? for more info\.$/, "");
        assert.deepEqual(tab.problems.map(withoutBuildHint),
          [...unloaded, `error: ${failure.line}`, ...(failure.laterLogs?.[browserName] ?? [])]);
        assert.deepEqual(await accessibilityViolations(tab), []);
        await tab.close();
      });
    }
  });
} else {
  test(`the index page in ${BrowserNames[browserName]} shows both demos, each with its picture ` +
       "and a link to its page", async () => {
    const tab = await open("index.html");
    const demos = await tab.evaluate(() => Array.from(document.querySelectorAll(".demos a"), (link) => {
      const picture = link.querySelector("img");
      return [link.getAttribute("href"), link.textContent.trim(), picture.complete && picture.naturalWidth > 0];
    }));
    assert.deepEqual(demos, Object.entries(Demos).map(([name, { title }]) => [`${name}.html`, title, true]));
    assert.deepEqual(await accessibilityViolations(tab), []);
    await tab.click("link", "Zirkulon Trail");
    await waitForSelector(tab, "canvas.zirkulon-screen");
    assert.equal(await tab.title(), "Zirkulon Trail");
    assert.deepEqual(tab.problems, []);
    assert.deepEqual(server.failures, []);
    await tab.close();
  });
}
