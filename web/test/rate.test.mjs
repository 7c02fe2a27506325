// The page keeps the character's own time: it plays a character at the
// rate its mesh file's clip record gives, shows that rate, takes another
// from its rate field, writes its GIF at the rate played, and pauses,
// steps and scrubs the 29 frames from the controls beside the canvas.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { openPage, shownGif } from './browser.mjs';
import { demoDir, demoNames } from './support.mjs';

// The demo's mesh file with a clip record at the end of its main chunk
// (which spans the file): chunk 0x6D13, then rate, start and end as
// 64-bit floats and the clip's name with its zero byte.
function meshWithClip(rate, seconds) {
  const mesh = fs.readFileSync(path.join(demoDir, 'zembrolt.3ds'));
  const name = Buffer.from('walk\0', 'latin1');
  const chunk = Buffer.alloc(6 + 24 + name.length);
  chunk.writeUInt16LE(0x6d13, 0);
  chunk.writeUInt32LE(chunk.length, 2);
  chunk.writeDoubleLE(rate, 6);
  chunk.writeDoubleLE(0, 14);
  chunk.writeDoubleLE(seconds, 22);
  name.copy(chunk, 30);
  const out = Buffer.concat([mesh, chunk]);
  out.writeUInt32LE(out.length, 2);
  return out;
}

let opened;
let page;
const rate = () => page.evaluate(() => mode13PageRate.rate());
const view = () => page.evaluate(() => mode13Page.view());
const passes = () => page.evaluate(() => mode13Page.passes());
const waitForState = (state) => page.waitForFunction((s) => mode13Page.state() === s, state, { timeout: 20000 });
const waitForPasses = (n) => page.waitForFunction((k) => mode13Page.passes() >= k, n, { timeout: 20000 });
const waitForView = (field, value) =>
  page.waitForFunction(([f, v]) => mode13Page.view()[f] === v, [field, value], { timeout: 20000 });

// Gives the page the demo's files with a mesh file of the given rate.
async function showWithRate(clipRate, seconds) {
  const files = demoNames.map((name) => ({
    name,
    mimeType: 'application/octet-stream',
    buffer: name === 'zembrolt.3ds' ? meshWithClip(clipRate, seconds) : fs.readFileSync(path.join(demoDir, name)),
  }));
  const before = await passes();
  await page.setInputFiles('#pick', files);
  await page.waitForFunction((r) => mode13PageRate.clipRate() === r && mode13Page.state() === 'running', clipRate,
    { timeout: 20000 });
  await waitForPasses(Math.min(before, 1));
}

async function setRateField(text) {
  await page.fill('#rate', text);
  await page.dispatchEvent('#rate', 'change');
}

describe('the page\'s time', () => {
  before(async () => {
    opened = await openPage();
    page = opened.page;
    await waitForState('running');
  });

  after(async () => {
    await opened?.close();
  });

  test('a file without a clip record plays a frame each time the page draws', async () => {
    await waitForPasses(5);
    assert.equal(await rate(), 0);
    assert.match(await page.evaluate(() => mode13PageRate.rateShown()), /the page.s own rate \(the file gives none\)/);
  });

  test('the file\'s rate paces the frames, and the rate field overrides it', async () => {
    await showWithRate(0.5, 58);
    assert.equal(await rate(), 0.5);
    assert.equal(await page.evaluate(() => mode13PageRate.rateShown()), '0.5 frames a second (the file\'s)');
    // Passes go on at the page's rate while the frame holds.
    const from = await passes();
    await waitForPasses(from + 30);
    assert.ok((await view())[3] <= 2, `frame ${(await view())[3]} after 30 passes at 0.5 a second`);

    await setRateField('1000');
    assert.equal(await rate(), 1000);
    assert.match(await page.evaluate(() => mode13PageRate.rateShown()), /the rate field's; the file's is 0\.5/);
    const frame = (await view())[3];
    await page.waitForFunction((f) => mode13Page.view()[3] !== f, frame, { timeout: 20000 });

    // Out of range: the field says so and the rate stays.
    await setRateField('0.001');
    assert.equal(await rate(), 1000);
    assert.equal(await page.evaluate(() => document.getElementById('rate').validity.valid), false);
    // Empty: the file's rate again.
    await setRateField('');
    assert.equal(await rate(), 0.5);
  });

  test('the GIF plays at the rate: a 2 s clip lasts 200 hundredths, 0.5 a second gives delays of 200', async () => {
    await showWithRate(14.5, 2);
    const loop = shownGif(Buffer.from(await page.evaluate(async () => Array.from(await mode13Page.gif()))));
    assert.equal(loop.delays.length, 29);
    assert.equal(loop.delays.reduce((a, b) => a + b, 0), 200, `delays ${loop.delays}`);

    await setRateField('0.5');
    const slow = shownGif(Buffer.from(await page.evaluate(async () => Array.from(await mode13Page.gif()))));
    assert.deepEqual(slow.delays, new Array(29).fill(200));
    await setRateField('');
  });

  test('pause, step and the scrub move through the 29 frames', async () => {
    await page.click('#pause');
    await waitForView(4, 1);
    await page.waitForFunction(() => document.getElementById('pause').textContent === 'play', null,
      { timeout: 20000 });
    const frame = (await view())[3];
    await page.click('#step');
    await waitForView(3, frame === 29 ? 1 : frame + 1);
    await page.click('#step-back');
    await waitForView(3, frame);

    await page.evaluate(() => {
      const scrub = document.getElementById('scrub');
      scrub.value = '17';
      scrub.dispatchEvent(new Event('input'));
    });
    await waitForView(3, 17);
    assert.deepEqual((await view()).slice(3), [17, 1]);
    await page.waitForFunction(() => document.getElementById('frame-shown').textContent === 'frame 17', null,
      { timeout: 20000 });

    await page.click('#pause');
    await waitForView(4, 0);
  });
});
