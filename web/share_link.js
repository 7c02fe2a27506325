// A link that carries a character: the three files packed into the address's
// fragment (the part after "#", which a browser never sends to a server),
// with the view and the rate:
//   #mode13=PAYLOAD&view=YAW,PITCH,DISTANCE&rate=R
// PAYLOAD is base64url (no padding) of the raw deflate of
//   "M13" 1, then for each of the three files: its length (4 bytes,
//   little-endian) and its bytes, in the viewer's order of the names; then
//   the CRC-32 of all that came before (4 bytes, little-endian),
// so that a link cut short or altered is told apart from a character.
'use strict';

const mode13Link = (() => {
  // Addresses longer than this are not made: the whole address must pass
  // through mail, chat and the address bars of the common browsers.
  const bound = 262144;
  // A payload never unpacks to more than this (a deflate bomb stops here).
  const unpackedBound = 64 << 20;
  const magic = [0x4d, 0x31, 0x33, 1];

  // The CRC-32 of PNG's chunks (png.js), loaded before this script.
  const crc = mode13Crc;

  async function through(bytes, transform, limit) {
    const reader = new Blob([bytes]).stream().pipeThrough(transform).getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) {
        break;
      }
      size += value.length;
      if (size > limit) {
        await reader.cancel();
        throw new Error(`it unpacks to more than ${limit} bytes`);
      }
      parts.push(value);
    }
    const joined = new Uint8Array(size);
    let at = 0;
    for (const part of parts) {
      joined.set(part, at);
      at += part.length;
    }
    return joined;
  }

  function toBase64url(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(text).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  }

  function fromBase64url(text) {
    if (!/^[A-Za-z0-9_-]*$/.test(text) || text.length % 4 === 1) {
      throw new Error('it is not base64url');
    }
    const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(binary, (c) => c.charCodeAt(0));
  }

  // files: the three files' bytes in the viewer's order of names; view:
  // [yaw, pitch, distance]; rate: frames a second, or null. Gives
  // { fragment } when it fits under the bound, else { length } of the
  // fragment it would have been.
  async function pack(files, view, rate) {
    const size = magic.length + files.reduce((sum, bytes) => sum + 4 + bytes.length, 0);
    const container = new Uint8Array(size + 4);
    const data = new DataView(container.buffer);
    container.set(magic, 0);
    let at = magic.length;
    for (const bytes of files) {
      data.setUint32(at, bytes.length, true);
      container.set(bytes, at + 4);
      at += 4 + bytes.length;
    }
    data.setUint32(at, crc(container.subarray(0, at)), true);
    const payload = toBase64url(await through(container, new CompressionStream('deflate-raw'), Infinity));
    let fragment = `#mode13=${payload}&view=${view.join(',')}`;
    if (rate) {
      fragment += `&rate=${rate}`;
    }
    return fragment.length <= bound ? { fragment } : { length: fragment.length };
  }

  // The fragment of an address; null when it carries no character, else
  // { files, view, rate } or a thrown Error saying what is wrong with it.
  async function unpack(fragment, count) {
    if (!fragment.startsWith('#mode13=')) {
      return null;
    }
    if (fragment.length > bound) {
      throw new Error(`the link is ${fragment.length} characters long, over the ${bound} a link may hold`);
    }
    const fields = new Map(fragment.slice(1).split('&').map((field) => {
      const equals = field.indexOf('=');
      return equals < 0 ? [field, ''] : [field.slice(0, equals), field.slice(equals + 1)];
    }));
    let container;
    try {
      container = await through(fromBase64url(fields.get('mode13')), new DecompressionStream('deflate-raw'),
        unpackedBound);
    } catch (error) {
      throw new Error(`the link's character cannot be unpacked (${error.message}): it was cut or altered`);
    }
    const data = new DataView(container.buffer, container.byteOffset, container.length);
    const fault = (what) => new Error(`the link's character ${what}: it was cut or altered`);
    if (container.length < magic.length + 4 || magic.some((byte, i) => container[i] !== byte)) {
      throw fault('is not one this page packs');
    }
    const end = container.length - 4;
    if (crc(container.subarray(0, end)) !== data.getUint32(end, true)) {
      throw fault('does not match its checksum');
    }
    const files = [];
    let at = magic.length;
    for (let n = 0; n < count; ++n) {
      const length = at + 4 <= end ? data.getUint32(at, true) : -1;
      if (length < 0 || at + 4 + length > end) {
        throw fault('holds fewer files than it should');
      }
      files.push(container.slice(at + 4, at + 4 + length));
      at += 4 + length;
    }
    if (at !== end) {
      throw fault('holds more than its files');
    }
    const view = (fields.get('view') || '').split(',').map(Number);
    const rate = Number(fields.get('rate'));
    return {
      files,
      view: view.length === 3 && view.every(Number.isInteger) ? view : null,
      rate: Number.isFinite(rate) && rate > 0 ? rate : null,
    };
  }

  return { bound, pack, unpack };
})();
