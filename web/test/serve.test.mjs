// The page's server as a user starts it (make serve, node web/serve.mjs):
// --port chooses the port, and a port that is taken, or words it does not
// take, give one line and a status that is not 0.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { webSite as webBuild } from './support.mjs';

const script = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'serve.mjs');

// A port nothing listens on, and a server that holds one.
function holdPort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

async function freePort() {
  const server = await holdPort();
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

function lines(text) {
  return text.split('\n').filter((line) => line !== '');
}

test('--port N serves the page on that port until the server is stopped', async () => {
  const port = await freePort();
  for (const words of [[webBuild, '--port', String(port)], [`--port=${port}`, webBuild]]) {
    const server = spawn(process.execPath, [script, ...words], { stdio: ['ignore', 'pipe', 'pipe'] });
    try {
      const said = await new Promise((resolve, reject) => {
        server.stdout.once('data', (data) => resolve(String(data)));
        server.once('exit', (status) => reject(new Error(`the server ended with status ${status}`)));
      });
      assert.equal(said, `serving ${webBuild} at http://127.0.0.1:${port}/ (Ctrl+C ends)\n`);
      const response = await fetch(`http://127.0.0.1:${port}/`);
      assert.equal(response.status, 200);
      assert.match(await response.text(), /<canvas/);
    } finally {
      const ended = new Promise((resolve) => server.once('exit', resolve));
      server.kill();
      await ended;
    }
  }
});

test('a port in use or words it does not take give one line and a status that is not 0', async () => {
  const holder = await holdPort();
  const taken = holder.address().port;
  try {
    const cases = [
      { words: [webBuild, '--port', String(taken)], status: 1,
        line: `serve.mjs: port ${taken} on 127.0.0.1 is in use by another program; choose another with --port N` },
      { words: [webBuild, '--port', 'http'], status: 2, line: "serve.mjs: --port takes a port number from 0 to 65535, not 'http'" },
      { words: [webBuild, '--port'], status: 2, line: "serve.mjs: --port takes a port number from 0 to 65535, not ''" },
      { words: [webBuild, '--port', '70000'], status: 2, line: "serve.mjs: --port takes a port number from 0 to 65535, not '70000'" },
      { words: [webBuild, '--bogus'], status: 2, line: "serve.mjs: unknown option '--bogus'" },
      { words: [webBuild, 'other'], status: 2, line: "serve.mjs: unexpected argument 'other'" },
      { words: [path.join(webBuild, 'demo')], status: 2, line: `serve.mjs: ${path.join(webBuild, 'demo')} holds no index.html` },
    ];
    for (const c of cases) {
      const run = spawnSync(process.execPath, [script, ...c.words], { encoding: 'utf8', timeout: 20000 });
      assert.equal(run.status, c.status, c.words.join(' '));
      assert.equal(run.stdout, '', c.words.join(' '));
      const said = lines(run.stderr);
      assert.equal(said.length, 1, run.stderr);
      assert.ok(said[0].startsWith(c.line), `${said[0]}\nshould start with\n${c.line}`);
    }
  } finally {
    await new Promise((resolve) => holder.close(resolve));
  }
});
