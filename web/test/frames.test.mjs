// The WebAssembly build draws what the native build draws: the headless
// machine compiled to WebAssembly runs the demo under Node.js through the
// viewer's own start-up, loop and shutdown, and every frame it presents is
// held against mode13-tool render's, byte for byte: with WebAssembly's
// vector form (the build's own) and with the one-at-a-time form, on the
// demo and on real files from other programs (MODE13_REAL_FIXTURES, when
// set), from far off and from so near that faces outgrow the screen.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { describe, test } from 'node:test';

import { demoCopy, demoDir, nativeFrames, runTool, screen, tempDir, webBuild } from './support.mjs';

const require = createRequire(import.meta.url);
const modulePath = path.join(webBuild, 'node', 'mode13_headless.js');
const realFixtures = process.env.MODE13_REAL_FIXTURES;
const forms = ['simd128', 'scalar'];
// Each module instance listens for the process's uncaught errors; this
// file makes more of them than Node's default warns at.
process.setMaxListeners(100);

// A fresh module per run, so no state carries from one run to the next
// beyond what a fresh process would have, drawing with the vector form
// named (the build's own unless given). Gives the frames it presented, its
// status, the line it refused the files or the script with, and the form
// it drew with.
async function wasmRun(dir, passes, keysPath = '', form = '') {
  const frames = [];
  const refusals = [];
  const module = await require(modulePath)({
    // Node's fetch takes no file paths; hand the module its code directly.
    wasmBinary: fs.readFileSync(modulePath.replace(/\.js$/, '.wasm')),
    onFrame: (frame) => frames.push(Buffer.from(frame)),
    onRefused: (line) => refusals.push(line),
  });
  if (form) {
    assert.equal(module.ccall('mode13_headless_use_form', 'number', ['string'], [form]), 1, `the ${form} form`);
  }
  const status = module.ccall('mode13_headless_render', 'number', ['string', 'number', 'string'],
    [dir, passes, keysPath]);
  const drawnWith = module.ccall('mode13_headless_form', 'string', [], []);
  return { frames, status, refusal: refusals.join('\n'), form: drawnWith };
}

// The frames of the native build and of the WebAssembly build in form for
// the same run, held together; gives the native frames.
async function sameFrames(dir, passes, keysPath, form) {
  const native = nativeFrames(dir, passes, keysPath);
  const wasm = await wasmRun(dir, passes, keysPath, form);
  assert.equal(wasm.status, 0, wasm.refusal);
  assert.equal(wasm.form, form);
  assert.equal(native.length, passes);
  assert.equal(wasm.frames.length, passes);
  const differing = [];
  for (let i = 0; i < passes; ++i) {
    assert.equal(wasm.frames[i].length, screen.size);
    if (!wasm.frames[i].equals(native[i])) {
      let pixels = 0;
      for (let p = 0; p < screen.size; ++p) {
        pixels += wasm.frames[i][p] !== native[i][p] ? 1 : 0;
      }
      differing.push(`frame ${i + 1}: ${pixels} pixels`);
    }
  }
  assert.deepEqual(differing, [], `${form} frames that differ from the native build's:\n${differing.join('\n')}`);
  return native;
}

const distinctFrames = (frames) => new Set(frames.map((frame) => frame.toString('base64'))).size;

// The objects of a 3D Studio mesh, each with its own axes and origin in
// the scene (identity unless it gives local axes), and the box around all
// their vertices in the scene, from its chunks: main (4D4D), mesh data
// (3D3D), named objects (4000: the name, then chunks), triangle meshes
// (4100), vertex lists (4110: a count, then x y z floats) and local axes
// (4160: twelve floats).
function meshOutline(bytes) {
  const objects = new Map();
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  let name = '';
  const walk = (start, end) => {
    for (let at = start; at + 6 <= end;) {
      const id = bytes.readUInt16LE(at);
      const next = Math.min(at + Math.max(bytes.readUInt32LE(at + 2), 6), end);
      if (id === 0x4d4d || id === 0x3d3d || id === 0x4100) {
        walk(at + 6, next);
      } else if (id === 0x4000) {
        const nameEnd = bytes.indexOf(0, at + 6);
        name = bytes.toString('latin1', at + 6, nameEnd);
        objects.set(name, [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]);
        walk(nameEnd + 1, next);
      } else if (id === 0x4110) {
        const count = bytes.readUInt16LE(at + 6);
        for (let i = 0; i < count && at + 8 + 12 * i + 12 <= next; ++i) {
          for (let k = 0; k < 3; ++k) {
            const value = bytes.readFloatLE(at + 8 + 12 * i + 4 * k);
            lo[k] = Math.min(lo[k], value);
            hi[k] = Math.max(hi[k], value);
          }
        }
      } else if (id === 0x4160 && at + 6 + 48 <= next) {
        objects.set(name, Array.from({ length: 12 }, (_, k) => bytes.readFloatLE(at + 6 + 4 * k)));
      }
      at = next;
    }
  };
  walk(0, bytes.length);
  return { objects, lo, hi };
}

// A keyframe script that holds every object still where the file puts it,
// the whole mesh then centred and its largest extent scaled to 600 units,
// in every frame the loop draws.
function centringScript({ objects, lo, hi }) {
  const scale = 600 / Math.max(hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-3);
  const lines = [...objects].map(([name, axes]) => {
    const place = [...axes.slice(0, 9).map((v) => v * scale),
      ...lo.map((l, k) => (axes[9 + k] - (l + hi[k]) / 2) * scale)];
    return `transform "${name}" ${place.map((v) => v.toFixed(6)).join(' ')}\n`;
  }).join('');
  let text = 'VERSION 201\n';
  for (let frame = 0; frame < 30; ++frame) {
    text += `\nframe ${frame}\n${lines}`;
  }
  return text;
}

// Six hundred passes that turn the view both ways about both axes (the
// separate arrows with their 0xE0 and the keypad's without), hold opposite
// keys together, send the keyboard's auto-repeat, move the camera far out
// and then close in, and press a key the viewer does not read. No Esc.
const keyScript = `
# left arrow held
1: e0 4b
41: e0 cb
# keypad 8 (up) and the right arrow together, released apart
50: 48 e0 4d
90: c8
120: e0 cd
# camera away, then closer than the start
130: 0c
200: 8c
210: 0d
310: 8d
# opposite keys cancel
350: e0 4b e0 4d
400: e0 cb e0 cd
# down arrow, with auto-repeat makes on the way, past pitch 0
420: e0 50
430: e0 50 e0 50
560: e0 d0
# A, which the viewer does not read
470: 1e
480: 9e
`;

// 150 passes that turn the view, then close in on the middle of the scene
// until its faces are many times the screen's size (spans cut at both
// edges, most rows of a face off the screen), turning on the way and at
// the end from above.
const nearScript = `
1: e0 4b
30: e0 cb
31: 48
45: c8
46: 0d
80: 8d
81: e0 4d
100: e0 cd
101: 0d
105: 8d
106: e0 48
130: e0 c8
`;

function keysFile(text) {
  const keys = path.join(tempDir('keys'), 'keys.txt');
  fs.writeFileSync(keys, text);
  return keys;
}

describe('WebAssembly frames', () => {
  test('the WebAssembly build draws with its vector form unless told otherwise', async () => {
    const wasm = await wasmRun(demoDir, 1);
    assert.equal(wasm.status, 0, wasm.refusal);
    assert.equal(wasm.form, 'simd128');
  });

  for (const form of forms) {
    test(`600 passes of the demo with a key script equal the native frames (${form})`, async () => {
      const native = await sameFrames(demoDir, 600, keysFile(keyScript), form);
      // The script moved the view: far more different pictures than the 29
      // of the animation alone.
      const distinct = distinctFrames(native);
      assert.ok(distinct > 300, `only ${distinct} different frames`);
    });

    test(`the demo from near and far equals the native frames (${form})`, async () => {
      await sameFrames(demoDir, 150, keysFile(nearScript), form);
    });
  }

  test('real meshes from other programs, from near and far, equal the native frames',
    { skip: !realFixtures && 'MODE13_REAL_FIXTURES is not set' }, async () => {
      const meshDir = path.join(realFixtures, '3ds');
      const meshes = fs.readdirSync(meshDir).filter((name) => name.endsWith('.3ds')).sort();
      assert.ok(meshes.length > 0, `no .3ds file in ${meshDir}`);
      const keys = keysFile(nearScript);
      for (const mesh of meshes) {
        const dir = demoCopy('real');
        const bytes = fs.readFileSync(path.join(meshDir, mesh));
        fs.writeFileSync(path.join(dir, 'zembrolt.3ds'), bytes);
        fs.writeFileSync(path.join(dir, 'zembrolt.vue'), centringScript(meshOutline(bytes)));
        for (const form of forms) {
          // The mesh is drawn: the view's turns change the picture.
          const distinct = distinctFrames(await sameFrames(dir, 150, keys, form));
          assert.ok(distinct > 50, `${mesh}: only ${distinct} different frames`);
        }
      }
    });

  test('real pictures from other programs give the native frames or the native refusal',
    { skip: !realFixtures && 'MODE13_REAL_FIXTURES is not set' }, async () => {
      const pictureDir = path.join(realFixtures, 'pcx');
      const pictures = fs.readdirSync(pictureDir).filter((name) => name.endsWith('.pcx')).sort();
      assert.ok(pictures.length > 0, `no .pcx file in ${pictureDir}`);
      let shown = 0;
      for (const picture of pictures) {
        const dir = demoCopy('picture');
        fs.copyFileSync(path.join(pictureDir, picture), path.join(dir, 'title2.pcx'));
        const native = runTool(['render', dir, '--passes', '3', '--raw', path.join(dir, 'out.raw')]);
        if (native.status !== 0) {
          const wasm = await wasmRun(dir, 3);
          assert.equal(wasm.status, 1, picture);
          assert.equal(wasm.refusal, native.stderr.trimEnd(), picture);
          continue;
        }
        ++shown;
        await sameFrames(dir, 3, '', 'simd128');
      }
      assert.ok(shown > 0, 'no real picture was shown');
    });

  test('refused files and key scripts give the native build\'s one line', async () => {
    const cases = [
      // The main chunk, then a chunk whose length of 0 would never move on.
      ['a mesh chunk of length 0', 'zembrolt.3ds', Buffer.from([0x4d, 0x4d, 12, 0, 0, 0, 2, 0, 0, 0, 0, 0])],
      ['a script cut short', 'zembrolt.vue', (b) => b.subarray(0, b.length >> 1)],
      ['a picture without its palette', 'title2.pcx', (b) => b.subarray(0, b.length - 100)],
      ['no picture', 'title2.pcx', null],
    ];
    for (const [what, name, spoil] of cases) {
      const dir = demoCopy('refused');
      const file = path.join(dir, name);
      if (spoil === null) {
        fs.rmSync(file);
      } else {
        fs.writeFileSync(file, typeof spoil === 'function' ? spoil(fs.readFileSync(file)) : spoil);
      }
      const native = runTool(['render', dir, '--passes', '3', '--raw', path.join(dir, 'out.raw')]);
      const wasm = await wasmRun(dir, 3);
      assert.equal(native.status, 1, what);
      assert.equal(wasm.status, 1, what);
      assert.equal(wasm.frames.length, 0, what);
      assert.equal(wasm.refusal, native.stderr.trimEnd(), what);
      // A missing file is named in a line about the folder.
      const start = spoil === null ? `${dir}: no ${name} in the folder; ` : `${dir}/${name}: `;
      assert.ok(wasm.refusal.startsWith(start), `${what}: ${wasm.refusal}`);
    }

    const keys = path.join(tempDir('keys'), 'keys.txt');
    fs.writeFileSync(keys, '1: e0 4b\n\n7: 4b zz\n');
    const native = runTool(['render', demoDir, '--passes', '3', '--keys', keys, '--raw', path.join(path.dirname(keys), 'out.raw')]);
    const wasm = await wasmRun(demoDir, 3, keys);
    assert.equal(wasm.status, 1);
    assert.equal(wasm.refusal, native.stderr.trimEnd());
    assert.equal(wasm.refusal, `${keys}: line 3: 'zz' is not a hex byte`);
  });
});
