// A static file server on this machine only, for a look at the built page
// (make serve) and for the browser test: the page needs an http:// origin,
// since browsers fetch neither the module nor the demo from file:// pages.
//
//   node web/serve.mjs [FOLDER] [--port N]
//
// FOLDER is build-web/site/ beside web/ unless given; the port is 8013 unless
// given. A port that is taken or not allowed gives one line and status 1.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves root on 127.0.0.1 (port 0: any free one); resolves to the server
// and its address once it listens.
export function serve(root, port = 0) {
  const top = path.resolve(root);
  const server = http.createServer((request, response) => {
    let file;
    try {
      file = path.join(top, decodeURIComponent(new URL(request.url, 'http://localhost').pathname));
    } catch {
      response.writeHead(400).end();
      return;
    }
    if (file !== top && !file.startsWith(top + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    if (fs.existsSync(file) && fs.statSync(file).isDirectory()) {
      file = path.join(file, 'index.html');
    }
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405).end();
      return;
    }
    fs.readFile(file, (error, bytes) => {
      if (error) {
        response.writeHead(404, { 'content-type': 'text/plain' }).end('not found\n');
        return;
      }
      response.writeHead(200, {
        'content-type': types[path.extname(file)] || 'application/octet-stream',
        'content-length': bytes.length,
        'cache-control': 'no-store',
      });
      response.end(request.method === 'HEAD' ? undefined : bytes);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
    });
  });
}

const usage = 'usage: node web/serve.mjs [FOLDER] [--port N]  (FOLDER holds index.html; make web builds it)';

// The folder and the port from the words after the script; a message
// instead when they cannot be taken.
export function parseServeArguments(words, defaultRoot) {
  let root;
  let port = 8013;
  for (let i = 0; i < words.length; ++i) {
    const word = words[i];
    let value;
    if (word === '--port') {
      value = words[++i];
    } else if (word.startsWith('--port=')) {
      value = word.slice('--port='.length);
    } else if (word.startsWith('-')) {
      return { message: `unknown option '${word}'` };
    } else if (root === undefined) {
      root = word;
      continue;
    } else {
      return { message: `unexpected argument '${word}'` };
    }
    if (value === undefined || !/^[0-9]+$/.test(value) || Number(value) > 65535) {
      return { message: `--port takes a port number from 0 to 65535, not '${value ?? ''}'` };
    }
    port = Number(value);
  }
  return { root: root ?? defaultRoot, port };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const { root, port, message } = parseServeArguments(process.argv.slice(2), path.join(here, '..', 'build-web', 'site'));
  if (message) {
    console.error(`serve.mjs: ${message}; ${usage}`);
    process.exit(2);
  }
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`serve.mjs: ${root} holds no index.html; ${usage}`);
    process.exit(2);
  }
  try {
    const { url } = await serve(root, port);
    console.log(`serving ${root} at ${url} (Ctrl+C ends)`);
  } catch (error) {
    const why = error.code === 'EADDRINUSE' ? 'is in use by another program; choose another with --port N'
      : error.code === 'EACCES' ? 'is not open to this user (ports below 1024 need root); choose another with --port N'
      : `cannot be listened on: ${error.message}`;
    console.error(`serve.mjs: port ${port} on 127.0.0.1 ${why}`);
    process.exit(1);
  }
}
