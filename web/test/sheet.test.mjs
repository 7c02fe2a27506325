// The sprite sheet of mode13-tool sheet in a real consumer: Phaser's
// Aseprite loader, in the machine's own Chromium, makes one animation per
// direction with the sheet's cells and their durations.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { openPage } from './browser.mjs';
import { demoDir, runTool, tempDir } from './support.mjs';

// Phaser's browser build, from this folder's packages.
const phaser = fileURLToPath(new URL('node_modules/phaser/dist/phaser.min.js', import.meta.url));

// A bare page that loads the sheet with Phaser and reports what it made:
// each animation's key, repeat and frames (texture frame and duration), and
// where each texture frame lies in the image.
const page = `<!doctype html>
<meta charset="utf-8">
<script src="phaser.min.js"></script>
<script>
window.loaded = new Promise((resolve, reject) => {
  window.addEventListener('error', (event) => reject(String(event.message)));
  new Phaser.Game({
    type: Phaser.HEADLESS, width: 64, height: 64, banner: false, audio: { noAudio: true },
    scene: {
      preload() {
        this.load.on('loaderror', (file) => reject('cannot load ' + file.src));
        this.load.aseprite('walker', 'walk.png', 'walk.json');
      },
      create() {
        const made = this.anims.createFromAseprite('walker');
        const texture = this.textures.get('walker');
        resolve({
          animations: made.map((a) => ({
            key: a.key,
            yoyo: a.yoyo,
            frames: a.frames.map((f) => ({ frame: String(f.textureFrame), duration: f.duration })),
          })),
          texture: texture.getFrameNames().map((name) => {
            const f = texture.get(name);
            return { name, x: f.cutX, y: f.cutY, w: f.cutWidth, h: f.cutHeight };
          }),
          image: { w: texture.source[0].width, h: texture.source[0].height },
        });
      },
    },
  });
});
</script>`;

describe('a sprite sheet in Phaser', () => {
  let opened;
  let atlas;
  before(async () => {
    const dir = tempDir('phaser');
    // 14.5 frames a second: a 2 s clip of 29 frames, 69 ms a frame; every
    // third frame shows three frames long.
    const result = runTool(['sheet', demoDir, path.join(dir, 'walk.png'), '--directions', '4', '--frames', '1-29',
      '--step', '3', '--fps', '14.5', '--pad', '2']);
    assert.equal(result.status, 0, result.stderr);
    atlas = JSON.parse(fs.readFileSync(path.join(dir, 'walk.json'), 'latin1'));
    fs.copyFileSync(phaser, path.join(dir, 'phaser.min.js'));
    fs.writeFileSync(path.join(dir, 'index.html'), page);
    opened = await openPage('', dir);
  });
  after(async () => {
    await opened?.close();
  });

  test('makes one animation per direction from the cells and durations of the sheet', async () => {
    const made = await opened.page.evaluate(() => window.loaded);
    const columns = 10;  // frames 1, 4, ..., 28
    assert.deepEqual(made.animations.map((a) => a.key), ['0', '90', '180', '270']);
    made.animations.forEach((animation, row) => {
      assert.equal(animation.yoyo, false);
      assert.deepEqual(animation.frames, Array.from({ length: columns }, (_, column) => ({
        frame: String(row * columns + column), duration: 207,
      })));
    });
    // The texture's frames are the atlas's cells, laid over the image.
    assert.deepEqual(made.image, atlas.meta.size);
    const cells = atlas.frames.map((f) => ({ name: f.filename, ...f.frame }));
    assert.equal(cells.length, 4 * columns);
    assert.deepEqual(made.texture.filter((f) => f.name !== '__BASE'), cells);
  });
});

describe('the page\'s sprite sheet', () => {
  let opened;
  before(async () => {
    opened = await openPage();
    await opened.page.waitForFunction(() => mode13Page.state() === 'running', null, { timeout: 20000 });
  });
  after(async () => {
    await opened?.close();
  });

  test('downloads the PNG and atlas that mode13-tool sheet writes from the same files', async () => {
    const { page } = opened;
    const cases = [
      { directions: '8', scale: '1' },
      { directions: '3', scale: '2' },
      { directions: '360', scale: '1', refused: /more than 16384 on a side/ },
    ];
    for (const c of cases) {
      await page.fill('#sheet-directions', c.directions);
      await page.fill('#sheet-scale', c.scale);
      if (c.refused) {
        await page.click('#save-sheet');
        assert.match(await page.evaluate(() => mode13Page.note()), c.refused);
        continue;
      }
      const downloads = [];
      const both = new Promise((resolve) => {
        const take = async (download) => {
          downloads.push({ name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) });
          if (downloads.length === 2) {
            page.off('download', take);
            resolve();
          }
        };
        page.on('download', take);
      });
      await page.click('#save-sheet');
      await both;
      downloads.sort((a, b) => a.name.localeCompare(b.name));
      assert.deepEqual(downloads.map((d) => d.name), ['mode13-sheet.json', 'mode13-sheet.png']);

      const dir = tempDir('native-sheet');
      const result = runTool(['sheet', demoDir, path.join(dir, 'mode13-sheet.png'), '--directions', c.directions,
        '--scale', c.scale]);
      assert.equal(result.status, 0, result.stderr);
      assert.ok(fs.readFileSync(path.join(dir, 'mode13-sheet.json')).equals(downloads[0].bytes), 'the atlas');
      assert.ok(fs.readFileSync(path.join(dir, 'mode13-sheet.png')).equals(downloads[1].bytes), 'the PNG');
    }
  });
});
