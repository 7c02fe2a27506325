// How fast the page imports a model against native mode13-tool import of
// the same file: a glTF binary of 159,200 faces (a sheet of 400 x 199
// squares, each two triangles) and a small COLLADA file (assimp's test
// sphere, when Debian's assimp-testmodels is there). The page's time runs
// from the file picked (the input's change event) to the import's end,
// when the character's files are in the page's folder and the viewer is
// started on them, in headless Chromium, the browser the page's tests use;
// the native time is the whole mode13-tool import process. The two are
// timed in turn, pairs of runs, and the medians and their ratio printed
// with the machine and its load. The page's first import, which fetches
// and compiles the importer, is printed apart.
//
//   MODE13_WEB_BUILD=build-web MODE13_WEB_SITE=build-web/site MODE13_TOOL=build/mode13-tool \
//     node web/test/import_speed.mjs
//
// (make web-bench-import). MODE13_SPEED_PAIRS sets the pairs (7 unless given).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { openPage } from './browser.mjs';
import { tempDir, tool } from './support.mjs';

const pairs = Number(process.env.MODE13_SPEED_PAIRS || 7);
const modelsDir = process.env.MODE13_ASSIMP_MODELS || '/usr/share/assimp/models';
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

// A glTF binary file of a sheet of columns x rows squares, each two
// triangles, its points a little off the plane so that no two faces are
// alike.
function sheetGlb(columns, rows) {
  const points = [];
  for (let j = 0; j <= rows; ++j) {
    for (let i = 0; i <= columns; ++i) {
      points.push(i * 0.01, j * 0.01, 0.001 * ((i * 7 + j * 3) % 11));
    }
  }
  const indices = [];
  for (let j = 0; j < rows; ++j) {
    for (let i = 0; i < columns; ++i) {
      const a = j * (columns + 1) + i;
      const c = a + columns + 1;
      indices.push(a, a + 1, c + 1, a, c + 1, c);
    }
  }
  const positions = Buffer.from(new Float32Array(points).buffer);
  const faces = Buffer.from(new Uint32Array(indices).buffer);
  const count = points.length / 3;
  const json = Buffer.from(JSON.stringify({
    asset: { version: '2.0' }, scene: 0, scenes: [{ nodes: [0] }], nodes: [{ mesh: 0 }],
    meshes: [{ primitives: [{ attributes: { POSITION: 0 }, indices: 1 }] }],
    buffers: [{ byteLength: positions.length + faces.length }],
    bufferViews: [{ buffer: 0, byteLength: positions.length, target: 34962 },
      { buffer: 0, byteOffset: positions.length, byteLength: faces.length, target: 34963 }],
    accessors: [
      { bufferView: 0, componentType: 5126, count, type: 'VEC3', min: [0, 0, 0], max: [columns * 0.01, rows * 0.01, 0.01] },
      { bufferView: 1, componentType: 5125, count: indices.length, type: 'SCALAR' }],
  }));
  const pad = (bytes, fill) => Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4, fill)]);
  const chunk = (bytes, type) => {
    const header = Buffer.alloc(8);
    header.writeUInt32LE(bytes.length, 0);
    header.writeUInt32LE(type, 4);
    return Buffer.concat([header, bytes]);
  };
  const body = Buffer.concat([chunk(pad(json, 0x20), 0x4e4f534a), chunk(pad(Buffer.concat([positions, faces]), 0), 0x004e4942)]);
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x46546c67, 0);
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + body.length, 8);
  return Buffer.concat([header, body]);
}

const dir = tempDir('import-speed');
const cases = [{ name: 'sheet.glb', what: 'glTF binary, 159,200 faces', bytes: sheetGlb(400, 199) }];
const sphere = path.join(modelsDir, 'Collada', 'sphere.dae');
if (fs.existsSync(sphere)) {
  cases.push({ name: 'sphere.dae', what: 'COLLADA, assimp\'s test sphere', bytes: fs.readFileSync(sphere) });
} else {
  console.log(`no ${sphere}: the COLLADA case is left out`);
}
for (const model of cases) {
  model.file = path.join(dir, model.name);
  fs.writeFileSync(model.file, model.bytes);
}

// One native import, whole process, in seconds.
function nativeImport(model) {
  const out = path.join(dir, `out-${model.name}`);
  fs.rmSync(out, { recursive: true, force: true });
  const start = process.hrtime.bigint();
  const result = spawnSync(tool, ['import', model.file, out], { encoding: 'utf8' });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (result.status !== 0) {
    throw new Error(`mode13-tool import ${model.name} failed: ${result.stderr}`);
  }
  model.faces = /(\d+) faces/.exec(result.stdout)?.[1];
  return seconds;
}

const opened = await openPage();
const { page } = opened;
await page.waitForFunction(() => mode13Page.state() === 'running');

// One import in the page, from the file picked to the import's end, in
// seconds.
async function pageImport(model) {
  await page.evaluate(() => {
    const ended = mode13Page.imports();
    window.importTimes = {};
    document.getElementById('pick').addEventListener('change', () => {
      window.importTimes.start = performance.now();
      const check = setInterval(() => {
        if (mode13Page.imports() > ended) {
          window.importTimes.end = performance.now();
          clearInterval(check);
        }
      }, 1);
    }, { capture: true, once: true });
  });
  await page.setInputFiles('#pick', [model.file]);
  await page.waitForFunction(() => window.importTimes.end !== undefined, null, { timeout: 120000 });
  const refused = await page.evaluate(() => document.getElementById('import-lines').classList.contains('fault'));
  if (refused) {
    throw new Error(`the page refused ${model.name}: ${(await page.evaluate(() => mode13Page.importLines())).join(' ')}`);
  }
  return page.evaluate(() => (window.importTimes.end - window.importTimes.start) / 1000);
}

const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const loadBefore = load();
const results = [];
try {
  for (const model of cases) {
    const first = await pageImport(model);
    const native = [];
    const inPage = [];
    for (let i = 0; i < pairs; ++i) {
      native.push(nativeImport(model));
      inPage.push(await pageImport(model));
    }
    results.push({ model, first, native: median(native), page: median(inPage) });
  }
} finally {
  await opened.close();
}

const agent = await (async () => {
  const result = spawnSync('chromium', ['--version'], { encoding: 'utf8' });
  return result.status === 0 ? result.stdout.trim() : 'Chromium';
})();
const cpu = os.cpus()[0]?.model ?? 'unknown processor';
console.log(`machine: ${cpu}, ${os.cpus().length} threads, ${os.platform()} ${os.release()}; ${agent}, headless`);
console.log(`load average: ${loadBefore} before, ${load()} after; ${pairs} pairs in turn, medians`);
console.log('model                                  native s  page s  ratio  page\'s first import s');
for (const { model, first, native, page: inPage } of results) {
  console.log(`${`${model.name} (${model.what})`.padEnd(38)} ${native.toFixed(3).padStart(8)}  ` +
    `${inPage.toFixed(3).padStart(6)}  ${(inPage / native).toFixed(2).padStart(5)}  ${first.toFixed(3).padStart(22)}`);
}
