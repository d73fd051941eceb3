// Browser tests of the web build: one demo's page (or the index page) in the system's Chromium,
// headless, served from the built site as any static host would serve it.
// Usage: node browser.test.mjs --site DIR --capture ZIRKULON_CAPTURE --demo NAME | --index
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import {
  argument, Demos, frameCatalogue, openPage, readBack, ScreenHeight, ScreenWidth, serveSite,
  startChromium,
} from "./harness.mjs";

const site = argument("site");
const demo = process.argv.includes("--index") ? null : argument("demo");
// Read-backs start once the page has run a second, and go on for several seconds more.
const SettleMs = 1000, ReadBacks = 24, ReadBackGapMs = 150;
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

// Opens `file` of the site; `prepare` runs in the page before any of its own scripts.
async function open(file, prepare) {
  const opened = await openPage(browser.context);
  if (prepare) await opened.page.addInitScript(prepare);
  await opened.page.goto(`${server.origin}/${file}`);
  return opened;
}

function waitForEnd(page) {
  return page.waitForSelector("body[data-exit-status]", { timeout: EndWaitMs });
}

if (demo) {
  const { title } = Demos[demo];
  assert.ok(title, `no demo ${demo}`);

  describe(`${demo} in Chromium`, () => {
    test("shows its window at the page's corner, animates exact frames, and closes with status 0",
         async () => {
      const catalogue = await frameCatalogue(argument("capture"), demo);
      const { page, problems } = await open(`${demo}.html`);
      await page.waitForSelector("canvas.zirkulon-screen");

      const window = await page.evaluate(() => {
        const frame = document.querySelector(".zirkulon-window").getBoundingClientRect();
        const canvas = document.querySelector("canvas.zirkulon-screen");
        const box = canvas.getBoundingClientRect();
        return {
          left: frame.left, top: frame.top, titleBar: document.querySelector(".zirkulon-title").textContent,
          canvas: [canvas.width, canvas.height, box.width, box.height], canvasBelowBar: box.top > frame.top,
          pageTitle: document.title,
        };
      });
      assert.deepEqual(window, {
        left: 0, top: 0, titleBar: title, canvas: [ScreenWidth, ScreenHeight, ScreenWidth, ScreenHeight],
        canvasBelowBar: true, pageTitle: title,
      });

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

      await page.getByRole("button", { name: "Close" }).click();
      await waitForEnd(page);
      const ended = await page.evaluate(() => ({
        status: document.body.dataset.exitStatus,
        windows: document.querySelectorAll(".zirkulon-window, canvas").length,
        note: document.querySelector(".zirkulon-ended").textContent,
      }));
      assert.equal(ended.status, "0");
      assert.equal(ended.windows, 0, "the window or its canvas is still there");
      assert.match(ended.note, /status 0\b/);
      assert.deepEqual(problems, []);
      assert.deepEqual(server.failures, []);

      // Starting again is a reload: the window and the animation come back.
      await page.getByRole("button", { name: "Start again" }).click();
      await page.waitForSelector("canvas.zirkulon-screen");
      await page.close();
    });

    // Each case breaks one part of start-up before the page's own scripts run.
    const failures = [
      {
        name: "no 2D canvas context at all",
        prepare: () => { HTMLCanvasElement.prototype.getContext = () => null; },
        line: `${demo}: cannot open the display: this browser gives no 2D canvas context`,
      },
      {
        name: "a screen canvas without a 2D context, after the window opened",
        prepare: () => {
          const getContext = HTMLCanvasElement.prototype.getContext;
          HTMLCanvasElement.prototype.getContext = function (...args) {
            return this.classList.contains("zirkulon-screen") ? null : getContext.apply(this, args);
          };
        },
        line: `${demo}: cannot open the screen: the canvas gives no 2D context`,
      },
      {
        name: "no WebAssembly",
        prepare: () => { delete globalThis.WebAssembly; },
        line: `${demo}: cannot start: this browser has no WebAssembly`,
      },
    ];
    for (const failure of failures) {
      test(`start-up failure, ${failure.name}: one line in place of the window, status 1`, async () => {
        const { page, problems } = await open(`${demo}.html`, failure.prepare);
        await waitForEnd(page);
        const shown = await page.evaluate(() => ({
          status: document.body.dataset.exitStatus,
          errors: Array.from(document.querySelectorAll(".zirkulon-error"), (line) => line.textContent),
          windows: document.querySelectorAll(".zirkulon-window, canvas.zirkulon-screen").length,
          note: document.querySelector(".zirkulon-ended").textContent,
        }));
        assert.deepEqual(shown.errors.filter((line) => !line.includes("needs JavaScript")), [failure.line]);
        assert.equal(shown.status, "1");
        assert.equal(shown.windows, 0, "something of the window is left");
        assert.match(shown.note, /status 1\b/);
        assert.deepEqual(problems, [`error: ${failure.line}`]);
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
    await page.getByRole("link", { name: "Zirkulon Trail" }).click();
    await page.waitForSelector("canvas.zirkulon-screen");
    assert.equal(await page.title(), "Zirkulon Trail");
    assert.deepEqual(problems, []);
    assert.deepEqual(server.failures, []);
    await page.close();
  });
}
