// The WebAssembly build draws what the native build draws: the headless
// machine compiled to WebAssembly runs the demo under Node.js through the
// viewer's own start-up, loop and shutdown, and every frame it presents is
// held against mode13-tool render's, byte for byte.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { describe, test } from 'node:test';

import { demoCopy, demoDir, nativeFrames, runTool, screen, tempDir, webBuild } from './support.mjs';

const require = createRequire(import.meta.url);
const modulePath = path.join(webBuild, 'node', 'mode13_headless.js');

// A fresh module per run, so no state carries from one run to the next
// beyond what a fresh process would have. Gives the frames it presented,
// its status and the line it refused the files or the script with.
async function wasmRun(dir, passes, keysPath = '') {
  const frames = [];
  const refusals = [];
  const module = await require(modulePath)({
    // Node's fetch takes no file paths; hand the module its code directly.
    wasmBinary: fs.readFileSync(modulePath.replace(/\.js$/, '.wasm')),
    onFrame: (frame) => frames.push(Buffer.from(frame)),
    onRefused: (line) => refusals.push(line),
  });
  const status = module.ccall('mode13_headless_render', 'number', ['string', 'number', 'string'],
    [dir, passes, keysPath]);
  return { frames, status, refusal: refusals.join('\n') };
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

describe('WebAssembly frames', () => {
  test('600 passes of the demo with a key script equal the native frames', async () => {
    const keys = path.join(tempDir('keys'), 'keys.txt');
    fs.writeFileSync(keys, keyScript);
    const passes = 600;
    const native = nativeFrames(demoDir, passes, keys);
    const wasm = await wasmRun(demoDir, passes, keys);

    assert.equal(wasm.status, 0, wasm.refusal);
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
    assert.deepEqual(differing, [], `frames that differ from the native build's:\n${differing.join('\n')}`);

    // The script moved the view: far more different pictures than the 29
    // of the animation alone.
    const distinct = new Set(native.map((frame) => frame.toString('base64')));
    assert.ok(distinct.size > 300, `only ${distinct.size} different frames`);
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
