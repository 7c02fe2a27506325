// An 8-bit indexed PNG of palette indices, as the window's F12 writes one:
// IHDR (colour type 3), PLTE of 256 entries, the rows unfiltered in one
// zlib stream (the browser's own deflate), IEND.
'use strict';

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

// pixels: width * height palette indices, rows top first; colours: 256
// numbers 0xRRGGBB. Gives the file's bytes.
async function mode13IndexedPng(pixels, width, height, colours) {
  const chunk = (type, data) => {
    const bytes = new Uint8Array(12 + data.length);
    const view = new DataView(bytes.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) {
      bytes[4 + i] = type.charCodeAt(i);
    }
    bytes.set(data, 8);
    view.setUint32(8 + data.length, mode13Crc(bytes.subarray(4, 8 + data.length)));
    return bytes;
  };
  const header = new Uint8Array(13);
  const headerView = new DataView(header.buffer);
  headerView.setUint32(0, width);
  headerView.setUint32(4, height);
  header.set([8, 3, 0, 0, 0], 8); // 8 bits, indexed, deflate, no filter method beyond 0, no interlace
  const palette = new Uint8Array(3 * colours.length);
  colours.forEach((colour, i) => palette.set([colour >> 16 & 255, colour >> 8 & 255, colour & 255], 3 * i));
  // Each row after its filter byte, 0: none.
  const rows = new Uint8Array(height * (width + 1));
  for (let y = 0; y < height; ++y) {
    rows.set(pixels.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  }
  const zlib = new Uint8Array(await new Response(new Blob([rows]).stream()
    .pipeThrough(new CompressionStream('deflate'))).arrayBuffer());
  const signature = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10]);
  return new Blob([signature, chunk('IHDR', header), chunk('PLTE', palette), chunk('IDAT', zlib),
    chunk('IEND', new Uint8Array(0))], { type: 'image/png' });
}
