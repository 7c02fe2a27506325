// The page's PNG writer: 8-bit indexed PNGs as libpng writes them with its
// defaults, so that the page's images are the bytes of the native ones (the
// window's F12 screenshot, mode13-tool sheet's sheet): IHDR, the 256-entry
// PLTE, tRNS up to the transparent index when there is one, the rows
// unfiltered (libpng's choice for palette images) in one zlib stream at the
// default level, cut into IDAT chunks of 8192 bytes, and IEND. Its animated
// PNGs are those of mode13-tool render --video FILE.apng, made of the same
// pieces. The stream is pako's, a port of zlib (pako_deflate.js, loaded
// before it is used).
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

// One chunk: length, type, data and the CRC of type and data.
function mode13PngChunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) {
    out[4 + i] = type.charCodeAt(i);
  }
  out.set(data, 8);
  view.setUint32(8 + data.length, mode13Crc(out.subarray(4, 8 + data.length)));
  return out;
}

// The image data of width x height palette indices as libpng writes it:
// the zlib stream of the unfiltered rows, cut into pieces of 8192 bytes,
// each the data of one IDAT chunk.
function mode13PngData(width, height, pixels) {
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
  const pieces = [];
  for (let at = 0; at < stream.length; at += 8192) {
    pieces.push(stream.subarray(at, at + 8192));
  }
  return pieces;
}

// The signature and IHDR of an 8-bit indexed image.
function mode13PngStart(width, height) {
  const header = new Uint8Array(13);
  new DataView(header.buffer).setUint32(0, width);
  new DataView(header.buffer).setUint32(4, height);
  header.set([8, 3, 0, 0, 0], 8); // 8 bits, indexed, deflate, adaptive filters, no interlace
  return [Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10]), mode13PngChunk('IHDR', header)];
}

function mode13Joined(pieces) {
  const out = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let offset = 0;
  for (const piece of pieces) {
    out.set(piece, offset);
    offset += piece.length;
  }
  return out;
}

// width x height palette indices, rows top first; palette: 768 8-bit
// components; transparent: the index tRNS marks, or null. Gives the file's
// bytes.
function mode13IndexedPng(width, height, pixels, palette, transparent = null) {
  const pieces = [...mode13PngStart(width, height), mode13PngChunk('PLTE', palette)];
  if (transparent !== null) {
    const alpha = new Uint8Array(transparent + 1).fill(255);
    alpha[transparent] = 0;
    pieces.push(mode13PngChunk('tRNS', alpha));
  }
  for (const data of mode13PngData(width, height, pixels)) {
    pieces.push(mode13PngChunk('IDAT', data));
  }
  pieces.push(mode13PngChunk('IEND', new Uint8Array(0)));
  return mode13Joined(pieces);
}

// The smallest rectangle holding every pixel in which two frames of width x
// height indices differ, as { left, top, width, height }; one pixel at the
// corner when they are the same.
function mode13ChangedArea(now, before, width, height) {
  let left = width, right = -1, top = height, bottom = -1;
  for (let y = 0; y < height; ++y) {
    const row = y * width;
    let x0 = 0;
    while (x0 < width && now[row + x0] === before[row + x0]) {
      ++x0;
    }
    if (x0 === width) {
      continue;
    }
    let x1 = width - 1;
    while (now[row + x1] === before[row + x1]) {
      --x1;
    }
    top = Math.min(top, y);
    bottom = y;
    left = Math.min(left, x0);
    right = Math.max(right, x1);
  }
  return bottom < 0 ? { left: 0, top: 0, width: 1, height: 1 }
    : { left, top, width: right - left + 1, height: bottom - top + 1 };
}

// frames pictures of width x height palette indices, one after another in
// pixels, as an animated PNG that plays for ever under one palette (768 8-bit
// components), each frame shown for den / num seconds (rate: { num, den }
// frames a second, each below 65536). The first frame is whole, in IDAT
// chunks; each later one is the rectangle that changed, drawn over the
// frame before, its data the IDAT data libpng writes for the rectangle as an
// image of its own, in fdAT chunks.
function mode13AnimatedPng(width, height, frames, pixels, palette, rate) {
  const size = width * height;
  const u32 = (view, at, value) => view.setUint32(at, value);
  let sequence = 0;
  const body = [];
  for (let i = 0; i < frames; ++i) {
    const now = pixels.subarray(i * size, (i + 1) * size);
    const area = i === 0 ? { left: 0, top: 0, width, height }
      : mode13ChangedArea(now, pixels.subarray((i - 1) * size, i * size), width, height);
    const part = new Uint8Array(area.width * area.height);
    for (let y = 0; y < area.height; ++y) {
      const from = (area.top + y) * width + area.left;
      part.set(now.subarray(from, from + area.width), y * area.width);
    }
    const control = new Uint8Array(26);
    const view = new DataView(control.buffer);
    u32(view, 0, sequence++);
    u32(view, 4, area.width);
    u32(view, 8, area.height);
    u32(view, 12, area.left);
    u32(view, 16, area.top);
    view.setUint16(20, rate.den);  // the delay, den / num seconds
    view.setUint16(22, rate.num);
    // Bytes 24 and 25: dispose none (the next frame draws over this one),
    // blend source (the rectangle replaces what was there).
    body.push(mode13PngChunk('fcTL', control));
    for (const data of mode13PngData(area.width, area.height, part)) {
      if (i === 0) {
        body.push(mode13PngChunk('IDAT', data));
        continue;
      }
      const numbered = new Uint8Array(4 + data.length);
      u32(new DataView(numbered.buffer), 0, sequence++);
      numbered.set(data, 4);
      body.push(mode13PngChunk('fdAT', numbered));
    }
  }
  const animation = new Uint8Array(8);
  u32(new DataView(animation.buffer), 0, frames);  // and 0 plays: for ever
  return mode13Joined([...mode13PngStart(width, height), mode13PngChunk('acTL', animation),
    mode13PngChunk('PLTE', palette), ...body, mode13PngChunk('IEND', new Uint8Array(0))]);
}
