// What the tests of the page in a browser share: the machine's own
// Chromium, headless, driven by playwright-core, on the built page served
// from this machine; and the page's pixels and GIFs as bytes to compare.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { serve } from '../serve.mjs';
import { screen, tempDir, webBuild } from './support.mjs';

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch (error) {
  throw new Error(`playwright-core is missing (npm ci in web/test; make web-test does it): ${error.message}`);
}

// Chromium as the machine has it (Debian's chromium), never a download.
function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH; scripts/install-deps installs it');
}

// The built page in a browser of its own: { page, context, server, url,
// requests } where requests lists every address the page asked for, in
// order. close() ends it all. address names another page of the build to
// open instead (as bench/ for make web-bench); root, another folder to
// serve instead of the build.
export async function openPage(address = '', root = webBuild) {
  const { server, url } = await serve(root);
  const context = await chromium.launchPersistentContext(tempDir('chromium'), {
    executablePath: findChromium(),
    headless: true,
    // Chromium's sandbox cannot start as root; anyone else keeps it.
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 960, height: 840 },
    acceptDownloads: true,
  });
  const page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (error) => console.error('page error:', error));
  const requests = [];
  // The page's and its workers' requests alike.
  context.on('request', (request) => requests.push(request.url()));
  await page.goto(url + address);
  const close = async () => {
    await context.close();
    server.close();
  };
  return { page, context, server, url, requests, close };
}

// The page's own GIF writer's package reads GIFs too.
const { GifReader } = createRequire(import.meta.url)('../node_modules/omggif/omggif.js');

// A GIF's frames as it shows them, each drawn over the last, RGBA; and
// the delays.
export function shownGif(bytes) {
  const reader = new GifReader(new Uint8Array(bytes));
  const canvas = new Uint8Array(reader.width * reader.height * 4);
  const frames = [];
  const delays = [];
  for (let i = 0; i < reader.numFrames(); ++i) {
    reader.decodeAndBlitFrameRGBA(i, canvas);
    frames.push(Buffer.from(canvas));
    delays.push(reader.frameInfo(i).delay);
  }
  return { width: reader.width, height: reader.height, frames, delays };
}

// The canvas's pixels, red, green, blue and alpha each.
export async function canvasPixels(page) {
  const data = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  });
  return Uint8Array.from(data);
}

// Which pixels of the canvas differ from an indexed frame put through a
// widened palette.
export function mismatches(rgba, frame, colours) {
  const wrong = [];
  for (let i = 0; i < screen.size; ++i) {
    const entry = frame[i];
    for (let k = 0; k < 3; ++k) {
      if (rgba[4 * i + k] !== colours[3 * entry + k]) {
        wrong.push(i);
        break;
      }
    }
    if (rgba[4 * i + 3] !== 255) {
      wrong.push(i);
    }
  }
  return wrong;
}

// Presses a key, or clicks a button (a selector), and gives the download
// it starts: its name and bytes.
export async function downloadOf(page, keyOrButton) {
  const act = keyOrButton.startsWith('#') ? page.click(keyOrButton) : page.keyboard.press(keyOrButton);
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 20000 }), act]);
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
}

// Two image files as the browser decodes them: their sizes, and how many
// of their pixels differ.
export async function compareImages(page, one, other) {
  return page.evaluate(async ([a, b]) => {
    const pixels = async (array) => {
      const image = await createImageBitmap(new Blob([new Uint8Array(array)]));
      const canvas = new OffscreenCanvas(image.width, image.height);
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      return { size: [image.width, image.height], data: context.getImageData(0, 0, image.width, image.height).data };
    };
    const [x, y] = [await pixels(a), await pixels(b)];
    let differ = 0;
    for (let i = 0; i < Math.min(x.data.length, y.data.length); i += 4) {
      differ += x.data[i] !== y.data[i] || x.data[i + 1] !== y.data[i + 1] || x.data[i + 2] !== y.data[i + 2] ||
        x.data[i + 3] !== y.data[i + 3];
    }
    return { sizes: [x.size, y.size], differ };
  }, [Array.from(one), Array.from(other)]);
}
