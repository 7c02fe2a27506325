// The page's "Sprite sheet" button: the character shown as a sprite sheet in
// the directions and at the scale given beside it, downloaded as a PNG and
// its atlas, byte for byte what `mode13-tool sheet DIR mode13-sheet.png
// --directions N --scale K` writes from the same files. The module lays out
// the sheet and writes the atlas; the PNG is put together here as libpng
// puts it together natively, compressed by pako, a port of zlib.
(function () {
  'use strict';

  const parts = window.mode13PageParts;
  const imageName = 'mode13-sheet.png';
  const atlasName = 'mode13-sheet.json';

  // The character's own rate, in frames a second, that the cells' durations
  // are taken from.
  function characterRate() {
    return 30;
  }

  const crcTable = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) {
      c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    }
    crcTable[n] = c >>> 0;
  }

  // One PNG chunk: length, type, data and the CRC of type and data.
  function chunk(type, data) {
    const out = new Uint8Array(12 + data.length);
    const view = new DataView(out.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) {
      out[4 + i] = type.charCodeAt(i);
    }
    out.set(data, 8);
    let crc = 0xffffffff;
    for (let i = 4; i < 8 + data.length; ++i) {
      crc = crcTable[(crc ^ out[i]) & 0xff] ^ (crc >>> 8);
    }
    view.setUint32(8 + data.length, (crc ^ 0xffffffff) >>> 0);
    return out;
  }

  // An 8-bit indexed PNG as libpng writes it with its defaults: IHDR, the
  // 256-entry PLTE, tRNS up to the transparent index, the rows unfiltered
  // (libpng's choice for palette images) in one zlib stream at the default
  // level, cut into IDAT chunks of 8192 bytes, and IEND. For an image of
  // 16384 bytes or fewer libpng asks for the smallest window that holds it.
  function indexedPng(width, height, pixels, dac, transparent) {
    const rows = new Uint8Array(height * (width + 1));
    for (let y = 0; y < height; ++y) {
      rows.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
    }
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
    header.set([8, 3, 0, 0, 0], 8);
    const palette = Uint8Array.from(dac, (v) => (v << 2) | (v >> 4));
    const alpha = new Uint8Array(transparent + 1).fill(255);
    alpha[transparent] = 0;
    const pieces = [Uint8Array.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
      chunk('PLTE', palette), chunk('tRNS', alpha)];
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

  // The sheet's PNG and atlas as bytes; a refusal throws its one line.
  function makeSheet(directions, scale) {
    const viewer = parts.viewer();
    if (!viewer) {
      throw new Error('no character is shown');
    }
    const said = viewer.ccall('mode13_web_sheet', 'string', ['number', 'number', 'number', 'string'],
      [directions, scale, characterRate(), imageName]);
    if (said) {
      throw new Error(said);
    }
    const width = viewer._mode13_web_sheet_field(0);
    const height = viewer._mode13_web_sheet_field(1);
    const pixels = viewer.HEAPU8.subarray(viewer._mode13_web_sheet_pixels(),
      viewer._mode13_web_sheet_pixels() + width * height);
    const dac = viewer.HEAPU8.subarray(viewer._mode13_web_sheet_palette(), viewer._mode13_web_sheet_palette() + 768);
    const png = indexedPng(width, height, pixels, dac, viewer._mode13_web_sheet_field(2));
    const json = new TextEncoder().encode(viewer.UTF8ToString(viewer._mode13_web_sheet_json()));
    return { png, json, width, height };
  }

  // A whole number from the field, or NaN, which the module refuses.
  function fieldNumber(id) {
    const text = document.getElementById(id).value.trim();
    return /^[0-9]+$/.test(text) ? Number(text) : NaN;
  }

  document.getElementById('save-sheet').addEventListener('click', () => {
    const directions = fieldNumber('sheet-directions');
    const scale = fieldNumber('sheet-scale');
    let sheet;
    try {
      sheet = makeSheet(directions, scale);
    } catch (error) {
      parts.setNote(error.message, true);
      return;
    }
    parts.offer(new Blob([sheet.png], { type: 'image/png' }), imageName);
    parts.offer(new Blob([sheet.json], { type: 'application/json' }), atlasName);
    parts.setNote(`${imageName} and ${atlasName}: ${directions} directions, ${sheet.width} x ${sheet.height}`);
  });

  // For the tests: the bytes of a sheet of the character shown.
  window.mode13Sheet = { make: makeSheet };
})();
