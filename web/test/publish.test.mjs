// The page as people publish and use it: the folder mode13-tool page writes,
// served as it is; two <mode13-viewer> elements on one page; a link that
// carries the character; touch; and what a screen reader meets.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { canvasPixels, mismatches, openPage } from './browser.mjs';
import { demoCopy, demoDir, demoNames, nativeFrames, runTool, tempDir, widenedPalette } from './support.mjs';

const palette = widenedPalette(fs.readFileSync(path.join(demoDir, 'title2.pcx')));

// The demo's figure held in its rest pose: a character the page's own demo
// never shows, to tell the published one from it.
function restPoseFolder() {
  const dir = demoCopy('rest');
  const script = fs.readFileSync(path.join(dir, 'zembrolt.vue'), 'latin1');
  const rest = script.slice(script.indexOf('frame 0\n') + 8, script.indexOf('frame 1\n'));
  let out = script.slice(0, script.indexOf('frame 0\n'));
  for (let frame = 0; frame <= 29; ++frame) {
    out += `frame ${frame}\n` + rest;
  }
  fs.writeFileSync(path.join(dir, 'zembrolt.vue'), out, 'latin1');
  return dir;
}

// Pauses the page's viewer, then holds its canvas against the native run of
// the same keys over dir's files: the frame it stands at must be the one
// mode13-tool render draws at that pass.
async function holdsToNative(page, dir) {
  await page.keyboard.press('Space');
  await page.waitForFunction(() => mode13Page.view()[4] === 1, null, { timeout: 20000 });
  const at = await page.evaluate(() => mode13Page.passes());
  await page.waitForFunction((n) => mode13Page.passes() >= n + 2, at, { timeout: 20000 });
  const keys = path.join(tempDir('keys'), 'keys.txt');
  fs.writeFileSync(keys, await page.evaluate(() => mode13Page.keyLog()));
  const passes = await page.evaluate(() => mode13Page.passes());
  const frames = nativeFrames(dir, passes, keys);
  const wrong = mismatches(await canvasPixels(page), frames[frames.length - 1], palette);
  assert.equal(wrong.length, 0, `${wrong.length} pixels differ from native pass ${passes}`);
  await page.keyboard.press('Space');
}

describe('mode13-tool page', () => {
  let site;
  let opened;
  const character = restPoseFolder();

  before(async () => {
    site = path.join(tempDir('site'), 'published');
    const made = runTool(['page', character, site]);
    assert.equal(made.status, 0, made.stderr);
    opened = await openPage('', site);
  });

  after(async () => {
    await opened?.close();
  });

  test('writes a folder that opens on DIR\'s character, drawn as mode13-tool render draws it', async () => {
    const files = fs.readdirSync(site).sort();
    for (const name of ['index.html', 'mode13.js', 'mode13.wasm', 'mode13-viewer.js', 'page.js', 'character']) {
      assert.ok(files.includes(name), `${name} is not in the published folder: ${files}`);
    }
    assert.ok(!files.includes('mode13-import.wasm') && !files.includes('assimpjs.wasm'),
      'the importer was published without --with-import');
    for (const name of demoNames) {
      assert.ok(fs.readFileSync(path.join(site, 'character', name)).equals(fs.readFileSync(path.join(character, name))));
    }
    const { page } = opened;
    await page.waitForFunction(() => mode13Page.state() === 'running', null, { timeout: 20000 });
    await page.waitForFunction(() => mode13Page.passes() >= 20, null, { timeout: 20000 });
    await holdsToNative(page, character);
    // Everything came from the published folder itself.
    assert.deepEqual(opened.requests.filter((url) => !url.startsWith(opened.url)), []);
  });

  test('a model dropped on a page without the importer gets a line saying how to import it', async () => {
    const { page } = opened;
    await page.setInputFiles('#pick', { name: 'figure.glb', mimeType: 'model/gltf-binary', buffer: Buffer.from('glTF') });
    await page.waitForFunction(() => mode13Page.importLines().length > 0, null, { timeout: 20000 });
    assert.match((await page.evaluate(() => mode13Page.importLines()))[0],
      /^figure\.glb: this page was published without the importer; .*mode13-tool import/);
  });

  test('refuses a folder that is there and not empty, and files the viewer refuses, writing nothing', () => {
    const cases = [
      { dir: character, out: site, line: `${site}: is there and not an empty folder` },
      { dir: path.join(character, 'none'), out: path.join(tempDir('none'), 'out'), line: 'no such folder' },
    ];
    for (const { dir, out, line } of cases) {
      const before = fs.existsSync(out) ? fs.readdirSync(out).sort() : null;
      const result = runTool(['page', dir, out]);
      assert.equal(result.status, 1, result.stderr);
      assert.ok(result.stderr.includes(line), result.stderr);
      assert.equal(result.stderr.trimEnd().split('\n').length, 1, result.stderr);
      assert.deepEqual(fs.existsSync(out) ? fs.readdirSync(out).sort() : null, before);
      assert.deepEqual(fs.readdirSync(path.dirname(out)).filter((name) => name.includes('.part-')), []);
    }
  });
});

describe('<mode13-viewer>', () => {
  let opened;
  let page;

  before(async () => {
    const site = path.join(tempDir('embed'), 'site');
    assert.equal(runTool(['page', demoDir, site]).status, 0);
    fs.writeFileSync(path.join(site, 'embed.html'), `<!doctype html><html lang="en"><head><meta charset="utf-8">
<title>two viewers</title><script src="mode13-viewer.js"></script></head><body>
<h1>Two characters</h1>
<mode13-viewer id="one" src="character/" autoplay></mode13-viewer>
<mode13-viewer id="two" src="character/" view="90,80,1500" autoplay></mode13-viewer>
<mode13-viewer id="gone" src="nowhere/" autoplay></mode13-viewer>
<p id="after">the rest of the page</p>
</body></html>`);
    opened = await openPage('embed.html', site);
    page = opened.page;
    await page.evaluate(() => {
      window.refusals = [];
      document.getElementById('gone').addEventListener('refused', (event) => window.refusals.push(event.detail.line));
    });
  });

  after(async () => {
    await opened?.close();
  });

  const viewOf = (id) => page.evaluate((which) => document.getElementById(which).view(), id);
  const passesOf = (id) => page.evaluate((which) => document.getElementById(which).module._mode13_web_passes(), id);
  const waitPasses = (id, n) => page.waitForFunction(([which, k]) =>
    document.getElementById(which).module?._mode13_web_passes() >= k, [id, n], { timeout: 20000 });

  test('two viewers run side by side, each from its own view, and take keys only when focused', async () => {
    await waitPasses('one', 10);
    await waitPasses('two', 10);
    assert.deepEqual(await viewOf('one'), { distance: 1200, pitch: 90, yaw: 0, frame: (await viewOf('one')).frame,
      paused: false });
    const two = await viewOf('two');
    assert.deepEqual([two.yaw, two.pitch, two.distance], [90, 80, 1500]);

    await page.focus('#one >>> canvas');
    await page.keyboard.down('ArrowLeft');
    await waitPasses('one', (await passesOf('one')) + 10);
    await page.keyboard.up('ArrowLeft');
    await waitPasses('one', (await passesOf('one')) + 3);
    assert.ok((await viewOf('one')).yaw >= 20, 'the focused viewer did not turn');
    assert.equal((await viewOf('two')).yaw, 90, 'the viewer without the focus turned');

    // Its attributes act as its keys do.
    await page.evaluate(() => document.getElementById('two').setAttribute('paused', ''));
    await page.waitForFunction(() => document.getElementById('two').view().paused, null, { timeout: 20000 });
    await page.evaluate(() => document.getElementById('two').setAttribute('frame', '7'));
    await page.waitForFunction(() => document.getElementById('two').view().frame === 7, null, { timeout: 20000 });
  });

  test('a folder that cannot be fetched shows mode13\'s line in its element alone', async () => {
    await page.waitForFunction(() => window.refusals.length > 0, null, { timeout: 20000 });
    const dir = tempDir('empty');
    const expected = runTool(['render', '.', '--passes', '1', '--raw', 'out.raw'], { cwd: dir }).stderr.trimEnd();
    const [line] = await page.evaluate(() => window.refusals);
    assert.equal(line, expected.split('\n')[0]);
    assert.equal(await page.evaluate(() => document.getElementById('gone').shadowRoot.querySelector('p').textContent),
      line);
    assert.equal(await page.textContent('#after'), 'the rest of the page');
    const before = await passesOf('one');
    await waitPasses('one', before + 5);
  });
});

describe('the share link', () => {
  let opened;
  let page;

  before(async () => {
    opened = await openPage();
    page = opened.page;
  });

  after(async () => {
    await opened?.close();
  });

  // Shares what the page shows; gives the link.
  async function share() {
    await page.click('#share-link');
    await page.waitForFunction(() => document.getElementById('link').value !== '', null, { timeout: 20000 });
    return page.inputValue('#link');
  }

  async function open(link) {
    await page.goto('about:blank');
    await page.goto(link);
    await page.waitForFunction(() => mode13Page.state() === 'running', null, { timeout: 20000 });
  }

  test('carries the demo and an imported character byte for byte, with the view', async () => {
    await page.waitForFunction(() => mode13Page.state() === 'running', null, { timeout: 20000 });
    await page.keyboard.down('ArrowLeft');
    await page.waitForFunction(() => mode13Page.view()[2] >= 10, null, { timeout: 20000 });
    await page.keyboard.up('ArrowLeft');
    await page.waitForTimeout(200);
    const [distance, pitch, yaw] = await page.evaluate(() => mode13Page.view());
    const link = await share();
    assert.ok(link.length < 262144, `${link.length} characters`);
    await open(link);
    assert.equal(await page.evaluate(() => mode13Page.showing()), 'link');
    const carried = await page.evaluate(async () => Object.fromEntries(
      Object.entries(await mode13Page.character()).map(([name, bytes]) => [name, Array.from(bytes)])));
    for (const name of demoNames) {
      assert.ok(Buffer.from(carried[name]).equals(fs.readFileSync(path.join(demoDir, name))), name);
    }
    const shown = await page.evaluate(() => mode13Page.view());
    assert.deepEqual(shown.slice(0, 3), [distance, pitch, yaw]);
    // Nothing of the character went to the server.
    const payload = link.slice(link.indexOf('#'));
    assert.ok(opened.requests.every((url) => !url.includes(payload.slice(8, 40))));

    // An imported character (mode13-tool import of a test model), given as
    // the user's files.
    const rest = path.join(tempDir('imported'), 'character');
    const imported = runTool(['import', path.join(process.env.MODE13_ASSIMP_MODELS || '/usr/share/assimp/models', 'FBX', 'animation_with_skeleton.fbx'), rest]);
    assert.equal(imported.status, 0, imported.stderr);
    await page.setInputFiles('#pick', demoNames.map((name) => ({ name, mimeType: 'application/octet-stream',
      buffer: fs.readFileSync(path.join(rest, name)) })));
    await page.waitForFunction(() => mode13Page.showing() !== 'link', null, { timeout: 20000 });
    await page.waitForFunction(() => mode13Page.state() === 'running', null, { timeout: 20000 });
    await open(await share());
    const restCarried = await page.evaluate(async () => Object.fromEntries(
      Object.entries(await mode13Page.character()).map(([name, bytes]) => [name, Array.from(bytes)])));
    for (const name of demoNames) {
      assert.ok(Buffer.from(restCarried[name]).equals(fs.readFileSync(path.join(rest, name))), name);
    }
  });

  test('a link cut short, altered or too long shows its line and the demo', async () => {
    await page.goto('about:blank');
    await page.goto(opened.url);
    await page.waitForFunction(() => mode13Page.state() === 'running', null, { timeout: 20000 });
    const link = await share();
    const hash = link.indexOf('#mode13=') + 8;
    const cases = [
      { link: link.slice(0, hash + 400), line: /cut or altered/ },
      { link: link.slice(0, hash + 100) + (link[hash + 100] === 'A' ? 'B' : 'A') + link.slice(hash + 101), line: /cut or altered/ },
      { link: link.slice(0, hash) + 'A'.repeat(300000), line: /over the 262144 a link may hold/ },
    ];
    for (const { link: bad, line } of cases) {
      await open(bad);
      assert.equal(await page.evaluate(() => mode13Page.showing()), 'demo');
      assert.match(await page.evaluate(() => mode13Page.note()), line);
    }
  });
});

describe('touch and screen readers', () => {
  let opened;
  let page;

  before(async () => {
    opened = await openPage('', undefined, { touch: true });
    page = opened.page;
    await page.waitForFunction(() => mode13Page.state() === 'running', null, { timeout: 20000 });
  });

  after(async () => {
    await opened?.close();
  });

  // A finger (pointer 1, or others for a pinch) moved over the canvas in steps.
  async function drag(moves) {
    await page.evaluate(async (steps) => {
      const canvas = document.getElementById('screen');
      const box = canvas.getBoundingClientRect();
      const at = (x, y) => ({ clientX: box.left + x, clientY: box.top + y });
      const send = (type, id, x, y) => canvas.dispatchEvent(new PointerEvent(type, {
        pointerId: id, pointerType: 'touch', isPrimary: id === 1, bubbles: true, cancelable: true, ...at(x, y) }));
      for (const [type, id, x, y] of steps) {
        send(type, id, x, y);
        await new Promise((resolve) => requestAnimationFrame(resolve));
      }
    }, moves);
  }

  test('a drag turns the view and moves the camera, a pinch moves it, taps pause and go home: as the keys would', async () => {
    const before = await page.evaluate(() => mode13Page.view());
    // 80 pixels to the right: ten passes of the right arrow.
    await drag([['pointerdown', 1, 200, 200], ...Array.from({ length: 8 }, (_, i) => ['pointermove', 1, 210 + 10 * i, 200]),
      ['pointerup', 1, 280, 200]]);
    await page.waitForFunction((yaw) => mode13Page.view()[2] === yaw - 20, before[2], { timeout: 20000 });
    // 40 pixels up: five passes of "=", the camera closer.
    await drag([['pointerdown', 1, 200, 200], ...Array.from({ length: 4 }, (_, i) => ['pointermove', 1, 200, 190 - 10 * i]),
      ['pointerup', 1, 200, 160]]);
    await page.waitForFunction((d) => mode13Page.view()[0] === d - 150, before[0], { timeout: 20000 });
    // Two fingers 32 pixels further apart: four passes of "=".
    await drag([['pointerdown', 1, 100, 200], ['pointerdown', 2, 300, 200],
      ...Array.from({ length: 4 }, (_, i) => ['pointermove', 2, 308 + 8 * i, 200]), ['pointerup', 2, 332, 200],
      ['pointerup', 1, 100, 200]]);
    await page.waitForFunction((d) => mode13Page.view()[0] === d - 270, before[0], { timeout: 20000 });

    // A tap pauses.
    const box = await page.locator('#screen').boundingBox();
    await page.touchscreen.tap(box.x + 100, box.y + 100);
    await page.waitForFunction(() => mode13Page.view()[4] === 1, null, { timeout: 20000 });
    // A double tap: the start view, and no pause of its own.
    await page.touchscreen.tap(box.x + 100, box.y + 100);
    await page.touchscreen.tap(box.x + 100, box.y + 100);
    await page.waitForFunction(() => mode13Page.view()[2] === 0 && mode13Page.view()[0] === 1200, null,
      { timeout: 20000 });
    await page.waitForTimeout(500);
    assert.equal((await page.evaluate(() => mode13Page.view()))[4], 1, 'the double tap paused or resumed');

    // The key log of all that replays natively to the frame shown.
    await page.keyboard.press('Space');
    await page.waitForFunction(() => mode13Page.view()[4] === 0, null, { timeout: 20000 });
    await holdsToNative(page, demoDir);
  });

  test('the canvas says what it shows; axe-core finds nothing serious', async () => {
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.getElementById('described').textContent.includes('paused at frame'),
      null, { timeout: 20000 });
    const label = await page.getAttribute('#screen', 'aria-label');
    assert.match(label, /^mode13 viewer: the demo character, paused at frame \d+, view yaw -?\d+, pitch \d+, distance \d+$/);
    assert.equal(await page.getAttribute('#described', 'aria-live'), 'polite');
    await page.keyboard.press('Space');

    const axe = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
    await page.addScriptTag({ path: axe });
    const violations = await page.evaluate(async () => (await axe.run(document)).violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`));
    assert.deepEqual(violations, []);
    // Focus is visible on the screen and on a button.
    for (const selector of ['#screen', '#pause']) {
      await page.focus(selector);
      await page.keyboard.press('Shift+Tab');
      await page.keyboard.press('Tab');
      const outline = await page.evaluate((s) => getComputedStyle(document.querySelector(s)).outlineStyle, selector);
      assert.notEqual(outline, 'none', `${selector} shows no focus`);
    }
  });
});
