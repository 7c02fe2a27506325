// The page's PNG writer: 8-bit indexed PNGs as libpng writes them with its
// defaults, so that the page's images are the bytes of the native ones (the
// window's F12 screenshot, mode13-tool sheet's sheet): IHDR, the 256-entry
// PLTE, tRNS up to the transparent index when there is one, the rows
// unfiltered (libpng's choice for palette images) in one zlib stream at the
// default level, cut into IDAT chunks of 8192 bytes, and IEND. The stream is
// pako's, a port of zlib (pako_deflate.js, loaded before it is used).
'use strict';

// The CRC-32 of PNG's chunks, which the share link uses too.
const mode13Crc = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) {
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    table[n] = c >>> 0;
  }
  return (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) {
      c = table[(c ^ byte) & 0xff] ^ (c >>> 8);
    }
    return (c ^ 0xffffffff) >>> 0;
  };
})();

// width x height palette indices, rows top first; palette: 768 8-bit
// components; transparent: the index tRNS marks, or null. Gives the file's
// bytes.
function mode13IndexedPng(width, height, pixels, palette, transparent = null) {
  // One chunk: length, type, data and the CRC of type and data.
  const chunk = (type, data) => {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) {
      out[4 + i] = type.charCodeAt(i);
    }
    out.set(data, 8);
    view.setUint32(8 + data.length, mode13Crc(out.subarray(4, 8 + data.length)));
    return out;
  };
  const rows = new Uint8Array(height * (width + 1));
  for (let y = 0; y < height; ++y) {
    rows.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  }
  // For an image of 16384 bytes or fewer libpng asks for the smallest
  // window that holds it.
  let windowBits = 15;
  if (rows.length <= 16384) {
    let half = 1 << (windowBits - 1);
    while (rows.length + 262 <= half) {
      half >>= 1;
      windowBits -= 1;
    }
  }
  const stream = pako.deflate(rows, { level: 6, windowBits, memLevel: 8, strategy: 0 });

  const header = new Uint8Array(13);
  new DataView(header.buffer).setUint32(0, width);
  new DataView(header.buffer).setUint32(4, height);
  header.set([8, 3, 0, 0, 0], 8); // 8 bits, indexed, deflate, adaptive filters, no interlace
  const pieces = [Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header), chunk('PLTE', palette)];
  if (transparent !== null) {
    const alpha = new Uint8Array(transparent + 1).fill(255);
    alpha[transparent] = 0;
    pieces.push(chunk('tRNS', alpha));
  }
  for (let at = 0; at < stream.length; at += 8192) {
    pieces.push(chunk('IDAT', stream.subarray(at, at + 8192)));
  }
  pieces.push(chunk('IEND', new Uint8Array(0)));
  const out = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let offset = 0;
  for (const piece of pieces) {
    out.set(piece, offset);
    offset += piece.length;
  }
  return out;
}
