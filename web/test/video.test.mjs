// The page's F10 loop as an APNG and as a WebM, beside its MP4: the APNG is
// the bytes mode13-tool render --video FILE.apng writes for the same frames
// and rate, the WebM is VP9 from the browser's encoder, close to the native
// frames; a browser without a video encoder still makes the APNG, and its
// WebM button says why it makes none.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { downloadOf, openPage } from './browser.mjs';
import { decodedVideo as decoded, demoDir, meanDifference, runTool, tempDir } from './support.mjs';

// The delay of each frame of an APNG as [numerator, denominator] seconds.
function apngDelays(bytes) {
  const delays = [];
  for (let at = 8; at + 12 <= bytes.length;) {
    const length = bytes.readUInt32BE(at);
    if (bytes.toString('latin1', at + 4, at + 8) === 'fcTL') {
      delays.push([bytes.readUInt16BE(at + 8 + 20), bytes.readUInt16BE(at + 8 + 22)]);
    }
    at += 12 + length;
  }
  return delays;
}

// The demo's loop from the start view made natively: mode13-tool render
// steps the demo's animation at every pass, so 29 passes are frames 1 to 29,
// enlarged as the page's F10 enlarges them.
function nativeLoop(fps, name) {
  const file = path.join(tempDir('native-video'), name);
  const run = runTool(['render', demoDir, '--passes', '29', '--fps', fps, '--aspect', '--video', file]);
  assert.equal(run.status, 0, run.stderr);
  return file;
}

let opened;
let page;
const waitForState = (state) => page.waitForFunction((s) => mode13Page.state() === s, state, { timeout: 20000 });
const waitForPasses = (n) => page.waitForFunction((k) => mode13Page.passes() >= k, n, { timeout: 20000 });

describe('the page\'s loop as APNG and WebM', () => {
  before(async () => {
    opened = await openPage();
    page = opened.page;
    await waitForState('running');
    await waitForPasses(5);
    // Keeps each loop handed to the encoders, to make it again at other rates.
    await page.evaluate(() => {
      const take = mode13Video.take;
      mode13Video.take = () => {
        const kind = take();
        return { ...kind, encode: (loop) => { window.lastLoop = loop; return kind.encode(loop); } };
      };
    });
  });

  after(async () => {
    await opened?.close();
  });

  let pageRate;
  let nativeApng;

  test('"APNG of the loop" downloads the bytes mode13-tool writes for the loop, at any rate', async () => {
    const apng = await downloadOf(page, '#save-apng');
    assert.equal(apng.name, 'mode13-0001.apng');
    const note = await page.evaluate(() => mode13Page.note());
    assert.match(note, /^mode13-0001\.apng: video of the loop, 29 frames at [\d.]+ fps, 1280 x 960$/);
    pageRate = note.match(/at ([\d.]+) fps/)[1];
    nativeApng = nativeLoop(pageRate, 'loop.apng');
    assert.ok(apng.bytes.equals(fs.readFileSync(nativeApng)), 'the page\'s APNG is not the bytes of mode13-tool\'s');
    const shown = decoded(nativeApng);
    assert.deepEqual([shown.width, shown.height, shown.frames.length], [1280, 960, 29]);

    // The same frames at rates that are no whole number, in hundredths as
    // the page keeps them: each delay the exact fraction mode13-tool writes.
    const rates = [
      { fps: '14.5', hundredths: 1450, delay: [2, 29] },
      { fps: '29.97', hundredths: 2997, delay: [100, 2997] },
      { fps: '23.98', hundredths: 2398, delay: [50, 1199] },
      { fps: '0.01', hundredths: 1, delay: [100, 1] },
    ];
    for (const { fps, hundredths, delay } of rates) {
      const bytes = Buffer.from(await page.evaluate(
        async (rate) => Array.from(await mode13Video.loopApng({ ...window.lastLoop, rate })), hundredths));
      const native = fs.readFileSync(nativeLoop(fps, `loop-${hundredths}.apng`));
      assert.ok(bytes.equals(native), `at ${fps} fps the page's APNG is not the bytes of mode13-tool's`);
      assert.deepEqual(apngDelays(bytes), Array(29).fill(delay), `the delays at ${fps} fps`);
    }
  });

  test('"WebM of the loop" downloads VP9 of the loop at the page\'s rate, close to the native frames', async () => {
    const native = decoded(nativeApng);
    // At the encoder's finest quantizer, then as an encoder that takes no
    // quantizer makes it, at a bitrate.
    const cases = [{ name: 'mode13-0001.webm', quantizer: true }, { name: 'mode13-0002.webm', quantizer: false }];
    for (const { name, quantizer } of cases) {
      if (!quantizer) {
        await page.evaluate(() => {
          const supported = VideoEncoder.isConfigSupported.bind(VideoEncoder);
          VideoEncoder.isConfigSupported = (config) =>
            (config.bitrateMode === 'quantizer' ? Promise.resolve({ supported: false, config }) : supported(config));
        });
      }
      const webm = await downloadOf(page, '#save-webm');
      assert.equal(webm.name, name);
      // The page's rate as it measures it now, which may not be the APNG's.
      const note = await page.evaluate(() => mode13Page.note());
      assert.equal(note.replace(/ at [\d.]+ fps/, ''), `${name}: video of the loop, 29 frames, 1280 x 960`);
      const webmRate = Number(note.match(/at ([\d.]+) fps/)[1]);
      const file = path.join(tempDir('page-video'), name);
      fs.writeFileSync(file, webm.bytes);
      const codec = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries', 'stream=codec_name',
        '-of', 'csv=p=0', file], { encoding: 'latin1' });
      assert.equal(codec.stdout.trim(), 'vp9');
      const pageWebm = decoded(file);
      assert.deepEqual([pageWebm.width, pageWebm.height, pageWebm.frames.length], [1280, 960, 29]);
      assert.ok(Math.abs(pageWebm.rate - webmRate) < 0.01, `${name} plays at ${pageWebm.rate} fps`);
      // The browser's VP9 is lossy and its colours pass through 4:2:0 YUV:
      // each frame's components within 3 of 255 of the native frame's on
      // average, and nearer to it than to the frames before and after,
      // which differ from it by as little.
      for (let i = 0; i < 29; ++i) {
        const difference = meanDifference(pageWebm.frames[i], native.frames[i]);
        assert.ok(difference <= 3, `frame ${i + 1} of ${name} differs by ${difference} on average`);
        for (const other of [i - 1, i + 1].filter((j) => j >= 0 && j < 29)) {
          const apart = meanDifference(pageWebm.frames[i], native.frames[other]);
          assert.ok(apart > difference, `frame ${i + 1} of ${name} is nearer native frame ${other + 1} (${apart})`);
        }
      }
    }
  });

  test('without a video encoder the APNG is still made and the WebM button says why there is none', async () => {
    await opened.context.addInitScript(() => {
      delete window.VideoEncoder;
    });
    await page.reload();
    await waitForState('running');
    await waitForPasses(5);
    await page.waitForFunction(() => document.getElementById('save-webm').textContent.includes('not in this browser'),
      null, { timeout: 20000 });
    assert.equal(await page.getAttribute('#save-webm', 'title'), 'this browser has no video encoder (WebCodecs)');
    let downloads = 0;
    page.on('download', () => { downloads += 1; });
    await page.click('#save-webm');
    assert.equal(await page.evaluate(() => mode13Page.note()), 'no WebM: this browser has no video encoder (WebCodecs)');
    const apng = await downloadOf(page, '#save-apng');
    assert.equal(apng.name, 'mode13-0001.apng');
    assert.equal(downloads, 1, 'the WebM button started a download');
  });
});
