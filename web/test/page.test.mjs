// The page in the machine's own Chromium, headless, driven by playwright-core:
// it opens on the demo, shows it on the canvas as the native build draws it,
// turns the view while an arrow is held, stops at Esc and says so, starts
// again, loads the user's files and shows a refused file's one line.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  canvasPixels as pixelsOf, compareImages as compareIn, downloadOf as downloadFrom, mismatches, openPage, shownGif,
} from './browser.mjs';
import {
  decodedVideo, demoCopy, demoDir, meanDifference, nativeFrames, runTool, screen, tempDir, webSite, widenedPalette,
} from './support.mjs';

// The demo's script with every frame holding frame 0's transforms: the
// figure stands still in its rest pose, which the walk never shows.
function restPoseScript(script) {
  const first = script.indexOf('frame 0\n');
  const second = script.indexOf('frame 1\n');
  const rest = script.slice(first + 8, second);
  let out = script.slice(0, first);
  for (let frame = 0; frame <= 29; ++frame) {
    out += `frame ${frame}\n` + rest;
  }
  return out;
}

// The data of a PNG file's first chunk of a type.
function pngChunk(bytes, type) {
  for (let at = 8; at + 8 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === type) {
      return bytes.subarray(at + 8, at + 8 + length);
    }
    at += 12 + length;
  }
  return null;
}

const palette = widenedPalette(fs.readFileSync(path.join(demoDir, 'title2.pcx')));
const corners = [0, screen.width - 1, screen.size - screen.width, screen.size - 1];

let opened;
let page;
const canvasPixels = () => pixelsOf(page);
const downloadOf = (key) => downloadFrom(page, key);
const compareImages = (one, other) => compareIn(page, one, other);

// The page's own account of the run (window.mode13Page).
const pageState = () => page.evaluate(() => mode13Page.state());
const passes = () => page.evaluate(() => mode13Page.passes());
const view = () => page.evaluate(() => mode13Page.view());
const waitForState = (state) => page.waitForFunction((s) => mode13Page.state() === s, state, { timeout: 20000 });
const waitForPasses = (n) => page.waitForFunction((k) => mode13Page.passes() >= k, n, { timeout: 20000 });
const waitForView = (field, value) =>
  page.waitForFunction(([f, v]) => mode13Page.view()[f] === v, [field, value], { timeout: 20000 });

describe('the page', () => {
  before(async () => {
    opened = await openPage();
    page = opened.page;
    // Everything the page asks for comes from the build folder.
    page.foreign = opened.requests;
  });

  after(async () => {
    await opened?.close();
  });

  test('opens on the demo, drawn on a 4:3 canvas with sharp pixels', async () => {
    await waitForState('running');
    await waitForPasses(30);
    assert.deepEqual(page.foreign.filter((url) => !url.startsWith(opened.url)), [], 'requests outside the build folder');
    const moduleSize = fs.statSync(path.join(webSite, 'mode13.wasm')).size;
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
    assert.match(keysLine, /arrows.*-.*=.*Home.*start view.*Space.*\..*,.*F12.*F11.*Esc/);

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

  test('Space pauses, "." and "," step; F12, F11 and F10 download what mode13-tool writes for the same keys', async () => {
    await waitForPasses(10);
    await page.keyboard.press('Space');
    await waitForView(4, 1);
    const frame = (await view())[3];
    assert.equal(await page.evaluate(() => mode13Page.note()), `paused at frame ${frame}`);
    const paused = Buffer.from(await canvasPixels());
    await waitForPasses((await passes()) + 10);
    assert.ok(Buffer.from(await canvasPixels()).equals(paused), 'the frame moved on while paused');

    const next = (f) => (f === 29 ? 1 : f + 1);
    const previous = (f) => (f === 1 ? 29 : f - 1);
    await page.keyboard.press('Period');
    await waitForView(3, next(frame));
    await page.keyboard.press('Comma');
    await page.keyboard.press('Comma');
    await waitForView(3, previous(frame));
    await waitForPasses((await passes()) + 3);

    const png = await downloadOf('F12');
    assert.equal(png.name, 'mode13-0001.png');
    const gif = await downloadOf('F11');
    assert.equal(gif.name, 'mode13-0001.gif');
    assert.match(await page.evaluate(() => mode13Page.note()), /^mode13-0001\.gif: loop of 29 frames at [\d.]+ fps, 640 x 480$/);
    const mp4 = await downloadOf('F10');
    assert.equal(mp4.name, 'mode13-0001.mp4');
    const videoNote = await page.evaluate(() => mode13Page.note());
    assert.match(videoNote, /^mode13-0001\.mp4: video of the loop, 29 frames at [\d.]+ fps, 1280 x 960$/);
    const pageRate = videoNote.match(/at ([\d.]+) fps/)[1];
    await page.keyboard.press('Space');
    await waitForView(4, 0);
    await page.keyboard.press('Escape');
    await waitForState('stopped');

    // The same keys natively: the same screenshot and loop.
    const stoppedAt = await passes();
    const shots = tempDir('shots');
    const keys = path.join(shots, 'keys.txt');
    fs.writeFileSync(keys, await page.evaluate(() => mode13Page.keyLog()));
    const native = runTool(['render', demoDir, '--passes', String(stoppedAt + 100), '--keys', keys,
      '--raw', path.join(shots, 'frames.raw'), '--shots', shots]);
    assert.equal(native.status, 0, native.stderr);
    const compared = await compareImages(png.bytes, fs.readFileSync(path.join(shots, 'mode13-0001.png')));
    assert.deepEqual(compared.sizes, [[1280, 960], [1280, 960]]);
    assert.equal(compared.differ, 0, 'pixels of the page\'s screenshot differ from mode13-tool\'s');
    // Indexed, as the window writes it, with the window's palette.
    const nativePng = fs.readFileSync(path.join(shots, 'mode13-0001.png'));
    assert.equal(png.bytes[25], 3, 'the page\'s screenshot is not an indexed PNG');
    assert.deepEqual(pngChunk(png.bytes, 'IHDR'), pngChunk(nativePng, 'IHDR'));
    assert.ok(png.bytes.equals(nativePng), 'the page\'s screenshot is not the bytes of the window\'s');

    const pageLoop = shownGif(gif.bytes);
    const nativeLoop = shownGif(fs.readFileSync(path.join(shots, 'mode13-0001.gif')));
    assert.deepEqual([pageLoop.width, pageLoop.height, pageLoop.frames.length], [640, 480, 29]);
    for (let i = 0; i < 29; ++i) {
      assert.ok(pageLoop.frames[i].equals(nativeLoop.frames[i]), `frame ${i + 1} of the loop differs`);
    }
    // At the page's rate, at most 50 frames a second.
    assert.ok(pageLoop.delays.every((d) => d >= 2), `delays ${pageLoop.delays}`);

    // The page's MP4 and the native one, decoded by FFmpeg: the same size
    // and count of frames, the page's at its own rate, and colours both
    // H.264 encoders keep close to the frames'.
    const pageVideo = path.join(shots, 'page.mp4');
    fs.writeFileSync(pageVideo, mp4.bytes);
    const nativeVideo = path.join(shots, 'mode13-0001.mp4');
    const [pageMp4, nativeMp4] = [decodedVideo(pageVideo), decodedVideo(nativeVideo)];
    assert.deepEqual([pageMp4.width, pageMp4.height, pageMp4.frames.length], [1280, 960, 29]);
    assert.deepEqual([nativeMp4.width, nativeMp4.height, nativeMp4.frames.length], [1280, 960, 29]);
    assert.ok(Math.abs(pageMp4.rate - Number(pageRate)) < 0.01, `the page's MP4 plays at ${pageMp4.rate} fps`);
    for (let i = 0; i < 29; ++i) {
      const difference = meanDifference(pageMp4.frames[i], nativeMp4.frames[i]);
      assert.ok(difference <= 4, `frame ${i + 1} of the videos differs by ${difference} on average`);
    }
  });

  test('files given with handles are read again when they change, keeping the view; a refused one keeps the character', async () => {
    // Real handles on files, in the page's own private file system, as a
    // drop gives them.
    const write = (name, bytes) => page.evaluate(async ([n, array]) => {
      const root = await navigator.storage.getDirectory();
      const handle = await root.getFileHandle(n, { create: true });
      const writable = await handle.createWritable();
      await writable.write(new Uint8Array(array));
      await writable.close();
      return handle;
    }, [name, Array.from(bytes)]);
    const demo = Object.fromEntries(['zembrolt.3ds', 'zembrolt.vue', 'title2.pcx'].map(
      (name) => [name, fs.readFileSync(path.join(demoDir, name))]));
    for (const [name, bytes] of Object.entries(demo)) {
      await write(name, bytes);
    }
    await page.evaluate(async () => {
      const root = await navigator.storage.getDirectory();
      const handles = [];
      for (const name of ['zembrolt.3ds', 'zembrolt.vue', 'title2.pcx']) {
        handles.push(await root.getFileHandle(name));
      }
      await mode13Page.takeHandles(handles);
    });
    await waitForState('running');
    await waitForPasses(5);
    await page.keyboard.press('Space');
    await waitForView(4, 1);
    const frame = (await view())[3];
    const walking = await canvasPixels();
    const pausedAt = await passes();

    // Some frame of the first 300 passes of these files, natively, is the canvas.
    const shows = async (dir) => {
      const rgba = await canvasPixels();
      return nativeFrames(dir, 300).some((f) => mismatches(rgba, f, palette).length === 0);
    };
    const changed = (from) => page.waitForFunction((before) => {
      const canvas = document.getElementById('screen');
      const now = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      return now.some((v, i) => v !== before[i]);
    }, Array.from(from), { timeout: 20000, polling: 100 });

    const rest = demoCopy('rest');
    const restScript = restPoseScript(demo['zembrolt.vue'].toString('latin1'));
    fs.writeFileSync(path.join(rest, 'zembrolt.vue'), restScript, 'latin1');
    await write('zembrolt.vue', Buffer.from(restScript, 'latin1'));
    await changed(walking);
    assert.ok(await shows(rest), 'the canvas shows no frame of the new script');
    assert.deepEqual((await view()).slice(3), [frame, 1], 'the frame or the pause was lost');
    assert.ok((await passes()) >= pausedAt, 'the run started again');
    const still = Buffer.from(await canvasPixels());

    const bad = Buffer.from([0x4d, 0x4d, 12, 0, 0, 0, 2, 0, 0, 0, 0, 0]);
    await write('zembrolt.3ds', bad);
    const line = './zembrolt.3ds: byte 6: chunk length 0 is below the 6 bytes of its header';
    // Shown as mode13 shows it in the title, after the paused frame.
    await page.waitForFunction((l) => mode13Page.note().endsWith(' \u2014 ' + l), line, { timeout: 20000 });
    assert.equal(await pageState(), 'running');
    await waitForPasses((await passes()) + 5);
    assert.ok(Buffer.from(await canvasPixels()).equals(still), 'the last good character is gone');

    // The mesh fixed first, read by itself: the line goes and the rest pose
    // is shown again; then the script, in a read of its own, whose title
    // is the one shown already.
    const pausedNote = () => page.waitForFunction(() => mode13Page.note() === 'paused at frame ' + mode13Page.view()[3],
      null, { timeout: 20000 });
    await write('zembrolt.3ds', demo['zembrolt.3ds']);
    await pausedNote();
    assert.ok(await shows(rest), 'the canvas shows no frame of the fixed mesh with the rest pose');
    const fixedMesh = await canvasPixels();
    await write('zembrolt.vue', demo['zembrolt.vue']);
    await changed(fixedMesh);
    await pausedNote();
    assert.ok(await shows(demoDir), 'the canvas shows no frame of the fixed files');
    await page.keyboard.press('Space');
    await waitForView(4, 0);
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
