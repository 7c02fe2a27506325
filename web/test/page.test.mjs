// The page in the machine's own Chromium, headless, driven by playwright-core:
// it opens on the demo, shows it on the canvas as the native build draws it,
// turns the view while an arrow is held, stops at Esc and says so, starts
// again, loads the user's files and shows a refused file's one line.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { serve } from '../serve.mjs';
import { demoCopy, demoDir, nativeFrames, runTool, screen, tempDir, webBuild, widenedPalette } from './support.mjs';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (error) {
  throw new Error(`playwright-core is missing (npm ci in web/test; make web-test does it): ${error.message}`);
}

// Chromium as the machine has it (Debian's chromium), never a download.
function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH; scripts/install-deps installs it');
}

const palette = widenedPalette(fs.readFileSync(path.join(demoDir, 'title2.pcx')));
const corners = [0, screen.width - 1, screen.size - screen.width, screen.size - 1];

let server;
let context;
let page;

// The page's own account of the run (window.mode13Page).
const pageState = () => page.evaluate(() => mode13Page.state());
const passes = () => page.evaluate(() => mode13Page.passes());
const view = () => page.evaluate(() => mode13Page.view());
const waitForState = (state) => page.waitForFunction((s) => mode13Page.state() === s, state, { timeout: 20000 });
const waitForPasses = (n) => page.waitForFunction((k) => mode13Page.passes() >= k, n, { timeout: 20000 });

// The canvas's pixels, red, green, blue and alpha each.
async function canvasPixels() {
  const data = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  });
  return Uint8Array.from(data);
}

// Which pixels of the canvas differ from an indexed frame put through a
// widened palette.
function mismatches(rgba, frame, colours) {
  const wrong = [];
  for (let i = 0; i < screen.size; ++i) {
    const entry = frame[i];
    for (let k = 0; k < 3; ++k) {
      if (rgba[4 * i + k] !== colours[3 * entry + k]) {
        wrong.push(i);
        break;
      }
    }
    if (rgba[4 * i + 3] !== 255) {
      wrong.push(i);
    }
  }
  return wrong;
}

describe('the page', () => {
  before(async () => {
    const served = await serve(webBuild);
    server = served.server;
    context = await chromium.launchPersistentContext(tempDir('chromium'), {
      executablePath: findChromium(),
      headless: true,
      // Chromium's sandbox cannot start as root; anyone else keeps it.
      chromiumSandbox: process.getuid?.() !== 0,
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
      viewport: { width: 960, height: 840 },
    });
    page = context.pages()[0] || (await context.newPage());
    page.on('pageerror', (error) => console.error('page error:', error));
    // Everything the page asks for comes from the build folder.
    const foreign = [];
    page.on('request', (request) => {
      if (!request.url().startsWith(served.url)) {
        foreign.push(request.url());
      }
    });
    await page.goto(served.url);
    page.foreign = foreign;
  });

  after(async () => {
    await context?.close();
    server?.close();
  });

  test('opens on the demo, drawn on a 4:3 canvas with sharp pixels', async () => {
    await waitForState('running');
    await waitForPasses(30);
    assert.deepEqual(page.foreign, [], 'requests outside the build folder');
    const moduleSize = fs.statSync(path.join(webBuild, 'mode13.wasm')).size;
    assert.ok(moduleSize < 500 * 1024, `mode13.wasm is ${moduleSize} bytes, above 500 KB`);

    const rgba = await canvasPixels();
    const colours = new Set();
    for (let i = 0; i < screen.size; ++i) {
      colours.add((rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2]);
    }
    assert.ok(colours.size >= 24, `only ${colours.size} colours on the canvas`);
    // The figure stands in the middle; the corners show the picture.
    const [first] = nativeFrames(demoDir, 1);
    for (const i of corners) {
      const entry = first[i];
      assert.deepEqual(Array.from(rgba.subarray(4 * i, 4 * i + 4)),
        [...palette.slice(3 * entry, 3 * entry + 3), 255], `pixel ${i}`);
    }

    const shape = await page.evaluate(() => {
      const canvas = document.getElementById('screen');
      const box = canvas.getBoundingClientRect();
      return { width: canvas.width, height: canvas.height, shown: [box.width, box.height],
        rendering: getComputedStyle(canvas).imageRendering, inside: box.bottom <= innerHeight };
    });
    assert.equal(shape.width, 320);
    assert.equal(shape.height, 200);
    assert.ok(Math.abs(shape.shown[0] * 3 - shape.shown[1] * 4) <= 4, `shown at ${shape.shown}`);
    assert.ok(shape.shown[0] >= 640, `shown only ${shape.shown[0]} wide`);
    assert.ok(shape.inside, 'the canvas runs off the page');
    assert.equal(shape.rendering, 'pixelated');
    const keysLine = await page.textContent('#keys');
    assert.match(keysLine, /arrows.*-.*=.*Home.*start view.*Esc/);

    const shots = process.env.MODE13_SCREENSHOTS;
    if (shots) {
      fs.mkdirSync(shots, { recursive: true });
      await page.screenshot({ path: path.join(shots, 'web.png') });
    }
  });

  test('arrow, "-", "=" and Home keys change the view and leave the page where it is', async () => {
    // Whether the page's own handling of each key was held back.
    await page.evaluate(() => {
      window.keptFromPage = {};
      window.addEventListener('keydown', (event) => {
        window.keptFromPage[event.code] = event.defaultPrevented;
      });
    });
    const start = await view();
    assert.deepEqual(start.slice(0, 3), [1200, 90, 0]);

    const hold = async (key, count) => {
      await page.keyboard.down(key);
      await waitForPasses((await passes()) + count);
      await page.keyboard.up(key);
      const released = await passes();
      await waitForPasses(released + 3);
    };
    await hold('ArrowLeft', 20);
    const turned = await view();
    assert.ok(turned[2] >= 2 * 20, `yaw ${turned[2]} after holding the left arrow`);
    assert.equal(turned[2] % 2, 0);
    assert.equal(turned[1], 90, 'the pitch moved too');
    const settled = await view();
    await waitForPasses((await passes()) + 5);
    assert.deepEqual((await view()).slice(0, 3), settled.slice(0, 3), 'the view moves on after the release');

    await hold('ArrowUp', 10);
    assert.ok((await view())[1] >= 90 + 2 * 10);
    await hold('Minus', 10);
    const away = (await view())[0];
    assert.ok(away >= 1200 + 30 * 10, `distance ${away} after "-"`);
    await hold('Equal', 5);
    assert.ok((await view())[0] <= away - 30 * 5);
    // Home, which the page's key line names, puts the camera back.
    await hold('Home', 2);
    assert.deepEqual((await view()).slice(0, 3), [1200, 90, 0]);

    // The page losing the keyboard releases a held key.
    await page.keyboard.down('ArrowRight');
    await waitForPasses((await passes()) + 5);
    await page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await waitForPasses((await passes()) + 2);
    const blurred = (await view())[2];
    await waitForPasses((await passes()) + 5);
    assert.equal((await view())[2], blurred, 'the right arrow stays held after the page lost the keyboard');
    await page.keyboard.up('ArrowRight');

    const kept = await page.evaluate(() => window.keptFromPage);
    for (const code of ['ArrowLeft', 'ArrowUp', 'Minus', 'Equal', 'Home', 'ArrowRight']) {
      assert.equal(kept[code], true, `${code} reached the page`);
    }
    assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), [0, 0]);
  });

  test('Esc stops the loop and the page says so; the last frame is the native one', async () => {
    await page.keyboard.press('Escape');
    await waitForState('stopped');
    const stoppedAt = await passes();
    assert.match(await page.textContent('#message'), /Esc/);
    assert.equal(await page.isVisible('#again'), true);
    await page.waitForTimeout(300);
    assert.equal(await passes(), stoppedAt, 'passes ran on after Esc');
    assert.equal(await page.getAttribute('#screen', 'data-display'), 'off');

    // Replayed natively with the keys as the viewer got them, the run ends
    // on the frame the canvas shows.
    const log = await page.evaluate(() => mode13Page.keyLog());
    assert.match(log, /: e0 4b\n/);
    // Esc (with its release, when both came before one pass) ends the log.
    assert.match(log, / 01( 81)?\n$/, `Esc is not the last key the viewer got:\n${log}`);
    const keys = path.join(tempDir('replay'), 'keys.txt');
    fs.writeFileSync(keys, log);
    const frames = nativeFrames(demoDir, stoppedAt + 100, keys);
    assert.equal(frames.length, stoppedAt, 'the native run stopped at another pass');
    const wrong = mismatches(await canvasPixels(), frames[frames.length - 1], palette);
    assert.equal(wrong.length, 0, `${wrong.length} pixels differ from native frame ${stoppedAt}, first ${wrong[0]}`);
  });

  test('start again runs the demo afresh', async () => {
    await page.click('#again');
    await waitForState('running');
    assert.equal(await page.isVisible('#again'), false);
    const fresh = await view();
    assert.deepEqual(fresh.slice(0, 3), [1200, 90, 0]);
    await waitForPasses(5);
    assert.equal(await page.getAttribute('#screen', 'data-display'), 'on');
  });

  test('a picked picture is shown; a dropped malformed mesh file shows its one line', async () => {
    // The demo's picture with every palette component turned over.
    const pcx = fs.readFileSync(path.join(demoDir, 'title2.pcx'));
    for (let i = pcx.length - 768; i < pcx.length; ++i) {
      pcx[i] = 255 - pcx[i];
    }
    await page.setInputFiles('#pick', { name: 'TITLE2.PCX', mimeType: 'image/x-pcx', buffer: pcx });
    await waitForState('running');
    await waitForPasses(3);
    const turned = widenedPalette(pcx);
    const rgba = await canvasPixels();
    const [first] = nativeFrames(demoDir, 1);
    for (const i of corners) {
      assert.deepEqual(Array.from(rgba.subarray(4 * i, 4 * i + 3)), turned.slice(3 * first[i], 3 * first[i] + 3));
    }
    assert.match(await page.textContent('#showing'), /title2\.pcx \(yours\)/);

    // The main chunk, then a chunk whose length of 0 would never move on.
    const bad = Buffer.from([0x4d, 0x4d, 12, 0, 0, 0, 2, 0, 0, 0, 0, 0]);
    const dir = demoCopy('refused');
    fs.writeFileSync(path.join(dir, 'zembrolt.3ds'), bad);
    // mode13 in that folder would print this line.
    const expected = runTool(['render', '.', '--passes', '1', '--raw', 'out.raw'], { cwd: dir }).stderr.trimEnd();
    assert.equal(expected, './zembrolt.3ds: byte 6: chunk length 0 is below the 6 bytes of its header');

    await page.evaluate((bytes) => {
      const files = new DataTransfer();
      files.items.add(new File([new Uint8Array(bytes)], 'zembrolt.3ds'));
      document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: files, bubbles: true, cancelable: true }));
    }, Array.from(bad));
    await waitForState('refused');
    assert.equal(await page.textContent('#message'), expected);
    const refusedAt = await passes();
    await page.waitForTimeout(200);
    assert.equal(await passes(), refusedAt);

    // Back to the demo: all three files are the demo's again.
    await page.click('#demo');
    await waitForState('running');
    await waitForPasses(3);
    const back = await canvasPixels();
    for (const i of corners) {
      assert.deepEqual(Array.from(back.subarray(4 * i, 4 * i + 3)), palette.slice(3 * first[i], 3 * first[i] + 3));
    }
    assert.match(await page.textContent('#showing'), /demo character/);
  });
});
