// A model imported in the page, in the machine's own Chromium: nothing of
// the importer is fetched before a model is given; assimp's test models
// picked on the page make the three files that mode13-tool import makes
// of the same model file (of the JSON form the page read, when the page
// reads models with assimpjs), byte for byte, and the page shows them as
// mode13-tool render draws them; the share buttons and mode13Page.gif()
// give what F11 and F12 give natively; a model that cannot be made gives
// one line and the character shown stays; a large import leaves the page
// drawing and gives its memory back.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { canvasPixels, compareImages, downloadOf, mismatches, openPage, shownGif } from './browser.mjs';
import { demoNames, nativeFrames, runTool, tempDir, widenedPalette } from './support.mjs';

// Debian's assimp-testmodels, or the folder MODE13_ASSIMP_MODELS names.
const modelsDir = process.env.MODE13_ASSIMP_MODELS || '/usr/share/assimp/models';
// Each with whether the page's files are native import's byte for byte.
// The page's assimp is the native build's sources compiled to WebAssembly,
// whose sine and cosine (musl's) round differently from the machine's
// (glibc's, in a form chosen by the processor): readers that turn angles
// into rotations (BVH, FBX) give the script transforms a float's last bit
// apart, a little more down a long chain of bones, and nothing else.
const models = [
  { model: 'X/anim_test.x', exact: true },
  { model: 'FBX/animation_with_skeleton.fbx', exact: false },
  { model: 'BVH/01_01.bvh', exact: false },
];

// Whether two keyframe scripts say the same but for numbers some float
// steps apart (a hundred-thousandth of their size, or of 1 near 0).
function nearScripts(one, other) {
  const [a, b] = [one, other].map((script) => script.toString('latin1').split(/\s+/));
  return a.length === b.length && a.every((word, i) => {
    const [x, y] = [Number(word), Number(b[i])];
    return word === b[i] || (Number.isFinite(x) && Number.isFinite(y) &&
      Math.abs(x - y) <= 1e-5 * Math.max(1, Math.abs(x), Math.abs(y)));
  });
}

// What the importer's part of the page is called; none of it may be
// fetched before a model is given.
const importerFiles = /\/(import_worker\.js|mode13-import\.(js|wasm)|assimpjs\.(js|wasm))$/;

// Whether the page reads models with assimpjs, into assimp's JSON form
// (a page built without assimp's sources), rather than with its own build
// of the native importer's assimp.
const readsJson = () => fs.existsSync(path.join(process.env.MODE13_WEB_SITE, 'assimpjs.wasm'));

// What mode13-tool import is given to make what the page made of a model
// file's bytes: the same bytes, or the JSON form the page's assimpjs
// wrote. That JSON rather than the machine's assimp's: the two are other
// builds of assimp and need not agree (they write the same BVH clip
// differently), which is not the importer's fault.
const nativeInput = async (bytes) => (readsJson()
  ? Buffer.from(await page.evaluate(() => Array.from(mode13Page.importedJson()))) : bytes);

let opened;
let page;

const passes = () => page.evaluate(() => mode13Page.passes());
const showing = () => page.evaluate(() => mode13Page.showing());
const lines = () => page.evaluate(() => mode13Page.importLines());
const character = async () => Object.fromEntries(Object.entries(await page.evaluate(async () =>
  Object.fromEntries(Object.entries(await mode13Page.character()).map(([name, bytes]) => [name, Array.from(bytes)]))))
  .map(([name, bytes]) => [name, Buffer.from(bytes)]));
const waitForState = (state) => page.waitForFunction((s) => mode13Page.state() === s, state, { timeout: 20000 });
const waitForPasses = (n) => page.waitForFunction((k) => mode13Page.passes() >= k, n, { timeout: 20000 });

// Waits for what done() tells, polling; fails after 20 s.
async function until(done, what) {
  for (const end = Date.now() + 20000; !done(); await new Promise((resolve) => setTimeout(resolve, 50))) {
    if (Date.now() > end) {
      throw new Error(`waited 20 s for ${what}`);
    }
  }
}

// Picks files on the page (paths, or { name, buffer }) and waits until the
// import is over: its lines, and whether they are a refusal.
async function pick(files) {
  const ended = await page.evaluate(() => mode13Page.imports());
  await page.setInputFiles('#pick', files.map((file) => (typeof file === 'string' ? file
    : { name: file.name, mimeType: 'application/octet-stream', buffer: file.buffer })));
  await page.waitForFunction((n) => mode13Page.imports() > n, ended, { timeout: 120000 });
  return { lines: await lines(), refused: await page.evaluate(() => document.getElementById('import-lines')
    .classList.contains('fault')) };
}

// mode13-tool import of the JSON form the page read, from a file of the
// model's name, so that its lines name the model as the page's do. Gives
// the folder it wrote, its three files and its lines as the page shows
// them (the last line names the model in place of the folder).
function nativeImport(name, json, flags = []) {
  const dir = tempDir('native-import');
  fs.writeFileSync(path.join(dir, name), json);
  const result = runTool(['import', name, 'out', ...flags], { cwd: dir, encoding: 'utf8' });
  if (result.status !== 0) {
    return { status: result.status, lines: [result.stderr.trimEnd()] };
  }
  const said = [...result.stderr.split('\n'), ...result.stdout.split('\n').map((line) => line.replace(/^out: /, `${name}: `))];
  const out = path.join(dir, 'out');
  return {
    status: 0,
    dir: out,
    files: Object.fromEntries(demoNames.map((file) => [file, fs.readFileSync(path.join(out, file))])),
    lines: said.filter((line) => line !== ''),
  };
}

// The keys of the page's run so far, as a key script in a file.
async function keyScript() {
  const keys = path.join(tempDir('keys'), 'keys.txt');
  fs.writeFileSync(keys, await page.evaluate(() => mode13Page.keyLog()));
  return keys;
}

// A binary PPM image of width x height whose pixels colour(x, y) gives.
function ppm(width, height, colour) {
  const pixels = [];
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      pixels.push(...colour(x, y).map((v) => Math.max(0, Math.min(255, Math.round(v)))));
    }
  }
  return Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), Buffer.from(pixels)]);
}

// A 320 x 200 PCX picture's pixels as red, green and blue: its run-length
// coded indices through the palette at its end.
function pictureColours(pcx) {
  const palette = pcx.subarray(pcx.length - 768);
  const out = [];
  for (let at = 128; out.length < 3 * 64000 && at < pcx.length - 769;) {
    const byte = pcx[at++];
    const [count, entry] = byte >= 0xc0 ? [byte & 0x3f, pcx[at++]] : [1, byte];
    for (let i = 0; i < count; ++i) {
      out.push(...palette.subarray(3 * entry, 3 * entry + 3));
    }
  }
  return out;
}

// How far apart two pictures' colours are, on average, in 0..255.
function pictureDifference(one, other) {
  const [a, b] = [pictureColours(one), pictureColours(other)];
  assert.equal(a.length, 3 * 64000);
  assert.equal(b.length, 3 * 64000);
  return a.reduce((sum, v, i) => sum + Math.abs(v - b[i]), 0) / a.length;
}

// A glTF file of one triangle whose points are in tri.bin.
const triangle = {
  gltf: Buffer.from(JSON.stringify({
    asset: { version: '2.0' }, scene: 0, scenes: [{ nodes: [0] }], nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 } }] }],
    buffers: [{ uri: 'tri.bin', byteLength: 36 }], bufferViews: [{ buffer: 0, byteLength: 36 }],
    accessors: [{ bufferView: 0, componentType: 5126, count: 3, type: 'VEC3', min: [0, 0, 0], max: [1, 1, 0] }],
  })),
  bin: Buffer.from(new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer),
};

// A sheet of 400 x 200 squares, each two triangles: 160,000 faces.
function gridObj() {
  const columns = 400;
  const rows = 200;
  const out = [];
  for (let j = 0; j <= rows; ++j) {
    for (let i = 0; i <= columns; ++i) {
      out.push(`v ${i * 0.01} ${j * 0.01} ${0.001 * ((i * 7 + j * 3) % 11)}`);
    }
  }
  for (let j = 0; j < rows; ++j) {
    for (let i = 0; i < columns; ++i) {
      const a = j * (columns + 1) + i + 1;
      const c = a + columns + 1;
      out.push(`f ${a} ${a + 1} ${c + 1}`, `f ${a} ${c + 1} ${c}`);
    }
  }
  return Buffer.from(out.join('\n') + '\n');
}

describe('a model imported in the page', () => {
  before(async () => {
    opened = await openPage();
    page = opened.page;
    await waitForState('running');
  });

  after(async () => {
    await opened?.close();
  });

  test('nothing of the importer is fetched before a model is given', async () => {
    await waitForPasses(30);
    assert.equal(await showing(), 'demo');
    assert.deepEqual(opened.requests.filter((url) => importerFiles.test(url)), []);
    const wasm = (name) => fs.statSync(path.join(process.env.MODE13_WEB_SITE, name)).size;
    assert.ok(wasm('mode13.wasm') < 500 * 1024, `mode13.wasm is ${wasm('mode13.wasm')} bytes, above 500 KB`);
  });

  for (const { model, exact } of models) {
    const file = path.join(modelsDir, model);
    const name = path.basename(model);
    test(`${model}: the page's files are mode13-tool import's of the same file, shown as mode13-tool render ` +
      'draws them; its GIF and PNG are those of F11 and F12', { skip: !fs.existsSync(file) && `no ${file}` }, async () => {
      // mode13-tool render has no clock and steps the animation at every
      // pass, so the page replays its key script frame for frame only at a
      // rate it never falls below; the character's own rate is the page's
      // default (and the rate tests' business).
      await page.fill('#rate', '1000');
      await page.dispatchEvent('#rate', 'change');
      const { lines: said, refused } = await pick([file]);
      assert.equal(refused, false, said.join('\n'));
      assert.equal(await showing(), name);
      assert.ok(await page.evaluate(() => mode13PageRate.clipRate()) > 0, 'the import wrote no clip rate');
      assert.ok(opened.requests.some((url) => importerFiles.test(url)), 'the importer was never fetched');

      const native = nativeImport(name, await nativeInput(fs.readFileSync(file)));
      const shown = await character();
      for (const file of demoNames) {
        const same = shown[file].equals(native.files[file]) ||
          (!exact && !readsJson() && file === 'zembrolt.vue' && nearScripts(shown[file], native.files[file]));
        assert.ok(same, `${file} differs from mode13-tool import's`);
      }
      assert.deepEqual(said, native.lines);
      // The page's own files, which mode13-tool render draws below.
      const pageDir = tempDir('page-files');
      for (const file of demoNames) {
        fs.writeFileSync(path.join(pageDir, file), shown[file]);
      }

      // The canvas after the passes the page ran is the last frame of
      // mode13-tool render of the same files with the same keys.
      await waitForState('running');
      await waitForPasses(40);
      await page.keyboard.press('Escape');
      await waitForState('stopped');
      const stoppedAt = await passes();
      const frames = nativeFrames(pageDir, stoppedAt + 100, await keyScript());
      assert.equal(frames.length, stoppedAt);
      const palette = widenedPalette(native.files['title2.pcx']);
      const wrong = mismatches(await canvasPixels(page), frames[frames.length - 1], palette);
      assert.equal(wrong.length, 0, `${wrong.length} pixels differ from native frame ${stoppedAt}`);

      // From a turned view: the GIF of the loop (as the hook and the
      // button give it) and the PNG of the frame, against F11 and F12 of
      // the same keys natively.
      await page.click('#again');
      await waitForState('running');
      await page.keyboard.down('ArrowLeft');
      await waitForPasses((await passes()) + 10);
      await page.keyboard.up('ArrowLeft');
      await waitForPasses((await passes()) + 3);
      const gif = Buffer.from(await page.evaluate(async () => Array.from(await mode13Page.gif())));
      const button = await downloadOf(page, '#save-gif');
      assert.match(button.name, /^mode13-\d{4}\.gif$/);
      assert.ok(button.bytes.equals(gif), 'the button\'s GIF is not the one mode13Page.gif() gives');
      const png = await downloadOf(page, '#save-png');
      await page.keyboard.press('Escape');
      await waitForState('stopped');
      const shots = tempDir('shots');
      const replay = runTool(['render', pageDir, '--passes', String((await passes()) + 100), '--keys',
        await keyScript(), '--raw', path.join(shots, 'frames.raw'), '--shots', shots]);
      assert.equal(replay.status, 0, replay.stderr);
      const pageLoop = shownGif(gif);
      const nativeLoop = shownGif(fs.readFileSync(path.join(shots, 'mode13-0001.gif')));
      assert.deepEqual([pageLoop.width, pageLoop.height, pageLoop.frames.length], [640, 480, 29]);
      assert.deepEqual([nativeLoop.width, nativeLoop.height, nativeLoop.frames.length], [640, 480, 29]);
      for (let i = 0; i < 29; ++i) {
        assert.ok(pageLoop.frames[i].equals(nativeLoop.frames[i]), `frame ${i + 1} of the loop differs`);
      }
      assert.ok(pageLoop.delays.every((delay) => delay >= 2), `delays ${pageLoop.delays}`);
      const compared = await compareImages(page, png.bytes, fs.readFileSync(path.join(shots, 'mode13-0001.png')));
      assert.deepEqual(compared.sizes, [[1280, 960], [1280, 960]]);
      assert.equal(compared.differ, 0, 'the PNG differs from F12\'s');

      await page.click('#again');
      await waitForState('running');
      await page.fill('#rate', '');
      await page.dispatchEvent('#rate', 'change');
    });
  }

  test('the form\'s options make what mode13-tool import\'s make; the pictures are the same but for their colours; ' +
    'what the command refuses is refused', { skip: !fs.existsSync(path.join(modelsDir, models[0].model)) && 'no model' }, async () => {
    const file = path.join(modelsDir, models[0].model);
    const name = path.basename(file);
    const { lines: first } = await pick([file]);
    const json = await nativeInput(fs.readFileSync(file));
    const images = tempDir('images');
    const skin = path.join(images, 'skin.ppm');
    const background = path.join(images, 'background.ppm');
    fs.writeFileSync(skin, ppm(48, 30, (x, y) => [x * 5, y * 8, 128]));
    fs.writeFileSync(background, ppm(64, 40, (x, y) => [200, x * 4, (x + y) * 2]));
    // Each case: the form's values, and mode13-tool import's flags or the
    // line the page gives. With images, only the colours that stand for
    // the picture's may differ: image-q chooses them in the page,
    // libimagequant natively. A model simplified is simplified by the npm
    // build of meshoptimizer 0.18 in the page, which hands the simplifier
    // more points than it was given (the positions' length for their
    // count), so that it measures the mesh by another box than Debian's
    // build of the same version: its faces differ, about as many.
    const cases = [
      { form: { height: '500', 'keep-travel': true }, flags: ['--height', '500', '--keep-travel'] },
      { form: { animation: '0', time: '0.2:0.9', turn: '-30.5', up: '+z' },
        flags: ['--animation', '0', '--time', '0.2:0.9', '--turn', '-30.5', '--up', '+z'] },
      { form: { faces: '0', height: '1' }, flags: ['--faces', '0', '--height', '1'] },
      { form: { faces: '200' }, flags: ['--faces', '200'], simplified: true },
      { form: { picture: background }, flags: ['--picture', background], colours: true },
      { form: { skin, background }, flags: ['--skin', skin, '--background', background], colours: true },
      { form: { animation: 'nonesuch' }, flags: ['--animation', 'nonesuch'] },
      { form: { height: '0' }, line: /^--height 0: / },
      { form: { picture: background, skin }, line: /^--picture: is the whole picture: give it, or --skin and --background, not both$/ },
    ];
    let shown = await character();
    for (const { form, flags, line, colours, simplified } of cases) {
      await page.click('#import-options summary');
      for (const input of await page.$$('#options input, #options select')) {
        const flag = await input.getAttribute('name');
        const type = await input.getAttribute('type');
        if (type === 'checkbox') {
          await input.setChecked(form[flag] === true);
        } else if (type === 'file') {
          await input.setInputFiles(form[flag] ? [form[flag]] : []);
        } else if (type === null) {
          await input.selectOption(form[flag] ?? '');
        } else {
          await input.fill(form[flag] ?? '');
        }
      }
      await page.click('#import-options summary');
      const { lines: said, refused } = await pick([file]);
      if (line) {
        assert.equal(said.length, 1);
        assert.match(said[0], line);
        assert.equal(refused, true);
        continue;
      }
      const native = nativeImport(name, json, flags);
      const faces = (lines) => lines.map((l) => Number((/ (\d+) faces/.exec(l) || [0, 0])[1]));
      const counted = (lines) => lines.map((l) => l.replace(/ \d+ faces/, ' N faces'));
      if (simplified) {
        assert.deepEqual(counted(said), counted(native.lines), flags.join(' '));
        faces(said).forEach((n, i) => assert.ok(Math.abs(n - faces(native.lines)[i]) <= 0.1 * n, `${n} faces`));
      } else {
        assert.deepEqual(said, native.lines, flags.join(' '));
      }
      assert.equal(refused, native.status !== 0);
      const now = await character();
      for (const file of demoNames) {
        const expected = native.status === 0 ? native.files[file] : shown[file];
        if (simplified && file !== 'title2.pcx') {
          assert.equal(now[file].length > 0, true);
        } else if (colours && file === 'title2.pcx') {
          const difference = pictureDifference(now[file], expected);
          assert.ok(difference < 8, `${flags}: the picture's colours are ${difference} apart on average`);
        } else {
          assert.ok(now[file].equals(expected), `${file} with ${flags}`);
        }
      }
      shown = now;
    }
    assert.notDeepEqual(first, nativeImport(name, json, cases[0].flags).lines, 'the options changed nothing');
    await page.evaluate(() => document.getElementById('options').reset());
  });

  test('assimp\'s JSON form given to the page is read as mode13-tool import reads it; the importer\'s module is ' +
    'fetched once for all the page\'s imports', { skip: !fs.existsSync(path.join(modelsDir, models[0].model)) && 'no model' },
  async () => {
    // The JSON form as assimp's own command writes it (Debian's assimp-utils).
    const dir = tempDir('assjson');
    const json = path.join(dir, 'anim_test.json');
    const exported = spawnSync('assimp', ['export', path.join(modelsDir, models[0].model), json, '-fassjson'],
      { encoding: 'utf8' });
    assert.equal(exported.status, 0, exported.stderr);
    const { lines: said, refused } = await pick([json]);
    assert.equal(refused, false, said.join('\n'));
    const native = nativeImport('anim_test.json', fs.readFileSync(json));
    const shown = await character();
    for (const file of demoNames) {
      assert.ok(shown[file].equals(native.files[file]), `${file} differs from mode13-tool import's`);
    }
    assert.deepEqual(said, native.lines);
    // Every import so far, and this one, took the module compiled at the first.
    const fetched = opened.requests.filter((url) => url.endsWith('/mode13-import.wasm'));
    assert.equal(fetched.length, 1, fetched.join('\n'));
  });

  test('the three files are taken away as the viewer shows them; a glTF imports with its .bin, an OBJ with its .mtl or without', async () => {
    const { lines: said, refused } = await pick([{ name: 'tri.gltf', buffer: triangle.gltf },
      { name: 'tri.bin', buffer: triangle.bin }]);
    assert.equal(refused, false, said.join('\n'));
    assert.equal(await showing(), 'tri.gltf');
    assert.match(said[said.length - 1], /^tri\.gltf: 1 object, 1 faces /);
    await waitForState('running');
    const shown = await character();
    const downloads = [];
    const take = (download) => downloads.push(download);
    page.on('download', take);
    await page.click('#save-files');
    await until(() => downloads.length >= 3, 'three downloads');
    page.off('download', take);
    for (const download of downloads) {
      const name = download.suggestedFilename();
      assert.ok(fs.readFileSync(await download.path()).equals(shown[name]), `${name} is not the file shown`);
    }
    assert.deepEqual(downloads.map((download) => download.suggestedFilename()).sort(), [...demoNames].sort());

    // An OBJ file is read without the materials it names, and the page
    // says which were not there.
    const obj = Buffer.from('mtllib looks.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl skin\nf 1 2 3\n');
    const { lines: withoutLooks, refused: refusedObj } = await pick([{ name: 'tri.obj', buffer: obj }]);
    assert.equal(refusedObj, false, withoutLooks.join('\n'));
    assert.equal(withoutLooks[0], 'tri.obj: names looks.mtl, which was not given; it was read without it');
    const { lines: withLooks } = await pick([{ name: 'tri.obj', buffer: obj },
      { name: 'LOOKS.MTL', buffer: Buffer.from('newmtl skin\nKd 1 0 0\n') }]);
    assert.ok(!withLooks.some((line) => line.includes('looks.mtl')), withLooks.join('\n'));
  });

  test('a file no reader takes, a model without triangles, a companion missing: one line, and the character stays',
    async () => {
      const dir = tempDir('lines');
      fs.writeFileSync(path.join(dir, 'lines.obj'), 'v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\n');
      fs.writeFileSync(path.join(dir, 'notes.txt'), 'not a model\n');
      const withoutTriangles = runTool(['import', 'lines.obj', 'out'], { cwd: dir, encoding: 'utf8' });
      assert.equal(withoutTriangles.status, 1);
      const noReader = runTool(['import', 'notes.txt', 'out'], { cwd: dir, encoding: 'utf8' });
      assert.equal(noReader.status, 1);
      const cases = [
        { files: [path.join(dir, 'notes.txt')],
          line: readsJson() ? 'notes.txt: assimp cannot read it: no reader takes this file, or it is damaged'
            : noReader.stderr.trimEnd() },
        { files: [path.join(dir, 'lines.obj')], line: withoutTriangles.stderr.trimEnd() },
        { files: [{ name: 'tri.gltf', buffer: triangle.gltf }],
          line: 'tri.gltf: assimp cannot read it without tri.bin, which it names: drop or pick it together with the model' },
        { files: [{ name: 'tri.bin', buffer: triangle.bin }],
          line: 'tri.bin: none of these is a model, only what comes with one (buffers, materials, pictures); give the model too' },
      ];
      const before = await character();
      const shownBefore = await showing();
      for (const { files, line } of cases) {
        const { lines: said, refused } = await pick(files);
        assert.deepEqual(said, [line]);
        assert.equal(refused, true);
        assert.equal(await showing(), shownBefore);
        assert.equal(await page.evaluate(() => mode13Page.state()), 'running');
        await waitForPasses((await passes()) + 5);
        const after = await character();
        for (const file of demoNames) {
          assert.ok(after[file].equals(before[file]), `${file} changed after ${line}`);
        }
      }
    });

  test('a 160,000-face import runs beside the viewer, which goes on drawing, and gives its memory back', async () => {
    const cdp = await opened.context.newCDPSession(page);
    const heap = async () => {
      await cdp.send('HeapProfiler.collectGarbage');
      return (await cdp.send('Runtime.getHeapUsage')).usedSize;
    };
    const heapBefore = await heap();
    // The progress and the passes, at every frame the browser draws.
    await page.evaluate(() => {
      window.progressSeen = [];
      const sample = () => {
        window.progressSeen.push([mode13Page.progress(), mode13Page.passes()]);
        window.sampling = requestAnimationFrame(sample);
      };
      sample();
    });
    const workers = [];
    page.on('worker', (worker) => workers.push(worker));
    const { lines: said, refused } = await pick([{ name: 'grid.obj', buffer: gridObj() }]);
    assert.equal(refused, false, said.join('\n'));
    assert.match(said[said.length - 1], /^grid\.obj: \d+ objects?, \d+ faces \(of 160000 triangles;/);
    assert.equal(await showing(), 'grid.obj');

    // While the model was read and while the character was made (one
    // step, when the importer reads the model itself), passes went on:
    // each step is long enough that a page waiting for it would have
    // drawn nothing.
    const seen = await page.evaluate(() => {
      cancelAnimationFrame(window.sampling);
      return window.progressSeen;
    });
    for (const words of readsJson() ? ['reading grid.obj', 'making the character'] : ['reading grid.obj']) {
      const during = seen.filter(([text]) => text.startsWith(words)).map(([, count]) => count);
      assert.ok(during.length > 0, `no step "${words}" among ${new Set(seen.map(([text]) => text))}`);
      assert.ok(during[during.length - 1] - during[0] >= 3, `passes stood still while "${words}": ${during}`);
    }

    // The worker is gone, and with it what the import took.
    assert.equal(workers.length, 1);
    await until(() => page.workers().length === 0, 'the import\'s worker to end');
    const grown = (await heap()) - heapBefore;
    assert.ok(grown < 16 * 1024 * 1024, `the page's heap grew by ${grown} bytes`);
    await cdp.detach();
  });
});
