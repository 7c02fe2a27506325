// How fast the page draws against the native build: the same passes of the
// viewer's loop over the demo character, at the same views, timed inside
// the WebAssembly headless machine (start-up left out) under Node.js and in
// headless Chromium, the browser the page's tests use, and by the native
// benchmark binary on one thread. Prints each view's time a pass, the
// ratios, and the machine and its load, which the figures depend on: on a
// busy machine both sides slow down unevenly.
//
//   MODE13_WEB_BUILD=build-web MODE13_TOOL=build/mode13-tool MODE13_BENCH=build/bench/mode13_bench \
//     node web/test/speed.mjs
//
// (make web-bench). MODE13_SPEED_PASSES sets the passes of each timed run;
// MODE13_SPEED_BROWSER=0 leaves the browser out.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';

function required(name) {
  const value = process.env[name];
  if (!value || !fs.existsSync(value)) {
    console.error(`${name} must name ${name === 'MODE13_BENCH' ? 'the native mode13_bench' : 'the web build'}` +
      ' (make web-bench sets both)');
    process.exit(1);
  }
  return value;
}

const webBuild = path.resolve(required('MODE13_WEB_BUILD'));
const bench = path.resolve(required('MODE13_BENCH'));
const passes = Number(process.env.MODE13_SPEED_PASSES || 2000);
const runs = 7;
const demoDir = path.join(webBuild, 'site', 'demo');
const modulePath = path.join(webBuild, 'node', 'mode13_headless.js');

// The native benchmark's two views: the start view, and the figure seen
// from behind its shoulder and from above.
const views = [
  { name: 'view 0', distance: 1200, pitch: 90, yaw: 0 },
  { name: 'view 1', distance: 1200, pitch: 60, yaw: 135 },
];

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];

const require = createRequire(import.meta.url);
const module = await require(modulePath)({
  wasmBinary: fs.readFileSync(modulePath.replace(/\.js$/, '.wasm')),
  onFrame: () => {},
  onRefused: (line) => {
    console.error(line);
    process.exit(1);
  },
});

function wasmTimes(form) {
  if (module.ccall('mode13_headless_use_form', 'number', ['string'], [form]) !== 1) {
    throw new Error(`the WebAssembly build cannot run the ${form} form`);
  }
  return views.map((view) => {
    const time = (n) => module.ccall('mode13_headless_time_passes', 'number',
      ['string', 'number', 'number', 'number', 'number'], [demoDir, n, view.distance, view.pitch, view.yaw]);
    time(passes >> 2);  // the engine's optimising tier compiles the hot code first
    return median(Array.from({ length: runs }, () => time(passes)));
  });
}

// The same passes in headless Chromium: the headless machine built for the
// browser (bench/ of the web build) on a bare page, the demo's files
// written into its in-memory file system, each form and view timed as
// above.
async function browserTimes() {
  const { openPage } = await import('./browser.mjs');
  const opened = await openPage('bench/');
  try {
    const { page } = opened;
    await page.addScriptTag({ url: 'mode13_headless.js' });
    return await page.evaluate(async ({ views, passes, runs }) => {
      const module = await createMode13Headless({  // eslint-disable-line no-undef
        onFrame: () => {},
        onRefused: (line) => { throw new Error(line); },
      });
      module.FS.mkdir('/demo');
      for (const name of ['zembrolt.3ds', 'zembrolt.vue', 'title2.pcx']) {
        const bytes = new Uint8Array(await (await fetch(`../demo/${name}`)).arrayBuffer());
        module.FS.writeFile(`/demo/${name}`, bytes);
      }
      const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
      const times = {};
      for (const form of ['simd128', 'scalar']) {
        if (module.ccall('mode13_headless_use_form', 'number', ['string'], [form]) !== 1) {
          throw new Error(`the browser's WebAssembly build cannot run the ${form} form`);
        }
        times[form] = views.map((view) => {
          const time = (n) => module.ccall('mode13_headless_time_passes', 'number',
            ['string', 'number', 'number', 'number', 'number'], ['/demo', n, view.distance, view.pitch, view.yaw]);
          time(passes >> 2);
          return median(Array.from({ length: runs }, () => time(passes)));
        });
      }
      return { times, agent: navigator.userAgent };
    }, { views, passes, runs });
  } finally {
    await opened.close();
  }
}

function nativeTimes() {
  const result = spawnSync(bench, ['--benchmark_filter=^BM_demo_pass/view:[01]/threads:1/',
    `--benchmark_repetitions=${runs}`, '--benchmark_report_aggregates_only=true', '--benchmark_format=json'],
  { encoding: 'utf8', maxBuffer: 1 << 26 });
  if (result.status !== 0) {
    throw new Error(`${bench} failed: ${result.stderr}`);
  }
  const report = JSON.parse(result.stdout);
  return views.map((_, i) => {
    const run = report.benchmarks.find((b) => b.run_name === `BM_demo_pass/view:${i}/threads:1/real_time` &&
      b.aggregate_name === 'median');
    if (!run) {
      throw new Error(`${bench} reported no median for view ${i}`);
    }
    const scale = { ns: 1e-3, us: 1, ms: 1e3 }[run.time_unit];
    return run.real_time * scale;
  });
}

const load = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');
const loadBefore = load();
const simd = wasmTimes('simd128');
const scalar = wasmTimes('scalar');
const browser = process.env.MODE13_SPEED_BROWSER === '0' ? null : await browserTimes();
const native = nativeTimes();

const cpu = os.cpus()[0]?.model ?? 'unknown processor';
console.log(`machine: ${cpu}, ${os.cpus().length} threads, ${os.platform()} ${os.release()}; Node.js ${process.version}`);
console.log(`load average: ${loadBefore} before, ${load()} after; ${runs} runs of ${passes} passes, medians`);
const sum = (values) => values.reduce((a, b) => a + b, 0);
const table = (where, simdTimes, scalarTimes) => {
  console.log(`${where}:`);
  console.log('view     native µs  wasm simd128 µs  ratio  wasm scalar µs  ratio');
  views.forEach((view, i) => {
    console.log(`${view.name.padEnd(8)} ${native[i].toFixed(1).padStart(9)}  ` +
      `${simdTimes[i].toFixed(1).padStart(15)}  ${(simdTimes[i] / native[i]).toFixed(2).padStart(5)}  ` +
      `${scalarTimes[i].toFixed(1).padStart(14)}  ${(scalarTimes[i] / native[i]).toFixed(2).padStart(5)}`);
  });
  console.log(`both views: wasm simd128 ${(sum(simdTimes) / sum(native)).toFixed(2)} x native ` +
    `(wasm scalar ${(sum(scalarTimes) / sum(native)).toFixed(2)} x)`);
};
table(`Node.js ${process.version}`, simd, scalar);
if (browser) {
  const version = /(?:Headless)?Chrom(?:e|ium)\/[\d.]+/.exec(browser.agent)?.[0] ?? browser.agent;
  table(version, browser.times.simd128, browser.times.scalar);
}
