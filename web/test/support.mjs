// What the web tests share: the build to test, the native tool to hold it
// against, and throwaway folders. Anything missing fails the test at once:
// on a machine that runs the tests, a web test that quietly did nothing
// would hide a broken build.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function required(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set; run the web tests through ctest in the web build (make web-test)`);
  }
  return value;
}

// The web build's folder, and in it the site: the page's files alone.
export const webBuild = required('MODE13_WEB_BUILD');
export const webSite = required('MODE13_WEB_SITE');
export const tool = required('MODE13_TOOL');
export const demoDir = path.join(webSite, 'demo');
export const demoNames = ['zembrolt.3ds', 'zembrolt.vue', 'title2.pcx'];

for (const file of [tool, path.join(webSite, 'index.html'), ...demoNames.map((n) => path.join(demoDir, n))]) {
  if (!fs.existsSync(file)) {
    throw new Error(`${file} is missing; build the page first (make web)`);
  }
}

export const screen = { width: 320, height: 200, size: 64000 };

// A fresh folder, removed when the process ends.
export function tempDir(label) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `mode13-${label}-`));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// A folder holding the demo's three files, for a test to spoil one of.
export function demoCopy(label) {
  const dir = tempDir(label);
  for (const name of demoNames) {
    fs.copyFileSync(path.join(demoDir, name), path.join(dir, name));
  }
  return dir;
}

// Runs the native mode13-tool; gives its status and its output.
export function runTool(args, options = {}) {
  const result = spawnSync(tool, args, { encoding: 'latin1', maxBuffer: 1 << 30, ...options });
  if (result.error) {
    throw result.error;
  }
  return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

// The native frames of `mode13-tool render DIR --passes N [--keys K] --raw`,
// one Buffer each.
export function nativeFrames(dir, passes, keysPath) {
  const raw = path.join(tempDir('native'), 'frames.raw');
  const args = ['render', dir, '--passes', String(passes), '--raw', raw];
  if (keysPath) {
    args.push('--keys', keysPath);
  }
  const result = runTool(args);
  if (result.status !== 0) {
    throw new Error(`mode13-tool render failed: ${result.stderr}`);
  }
  const bytes = fs.readFileSync(raw);
  if (bytes.length % screen.size !== 0) {
    throw new Error(`${raw}: ${bytes.length} bytes is no whole number of frames`);
  }
  const frames = [];
  for (let offset = 0; offset < bytes.length; offset += screen.size) {
    frames.push(bytes.subarray(offset, offset + screen.size));
  }
  return frames;
}

// The picture's palette as the display widens it: 8-bit file components
// cut to the DAC's 6 bits, then v << 2 | v >> 4. Read from the PCX file's
// last 768 bytes without the viewer's reader, to check the page by.
export function widenedPalette(pcxBytes) {
  const palette = pcxBytes.subarray(pcxBytes.length - 768);
  return Array.from(palette, (v) => ((v >> 2) << 2) | ((v >> 2) >> 4));
}

// A video as FFmpeg decodes it: its size, frames a second and frames of
// RGB bytes.
export function decodedVideo(file) {
  const probe = spawnSync('ffprobe', ['-v', 'error', '-select_streams', 'v:0', '-show_entries',
    'stream=width,height,avg_frame_rate', '-of', 'csv=p=0', file], { encoding: 'latin1' });
  if (probe.status !== 0) {
    throw new Error(`ffprobe ${file}: ${probe.stderr}`);
  }
  const [width, height, rate] = probe.stdout.trim().split(',');
  const [num, den] = rate.split('/').map(Number);
  const decoded = spawnSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
    { maxBuffer: 1 << 30 });
  if (decoded.status !== 0) {
    throw new Error(`ffmpeg ${file}: ${decoded.stderr}`);
  }
  const size = 3 * Number(width) * Number(height);
  const frames = [];
  for (let at = 0; at + size <= decoded.stdout.length; at += size) {
    frames.push(decoded.stdout.subarray(at, at + size));
  }
  return { width: Number(width), height: Number(height), rate: num / den, frames };
}

// How far two frames of the same size lie apart: the mean of their bytes'
// differences.
export function meanDifference(one, other) {
  let total = 0;
  for (let k = 0; k < one.length; ++k) {
    total += Math.abs(one[k] - other[k]);
  }
  return total / one.length;
}
