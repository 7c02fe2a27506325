// The page's "Sprite sheet" button: the character shown as a sprite sheet in
// the directions and at the scale given beside it, downloaded as a PNG and
// its atlas, byte for byte what `mode13-tool sheet DIR mode13-sheet.png
// --directions N --scale K` writes from the same files. The module lays out
// the sheet and writes the atlas; the PNG is put together by png.js as
// libpng puts it together natively.
(function () {
  'use strict';

  const parts = window.mode13PageParts;
  const imageName = 'mode13-sheet.png';
  const atlasName = 'mode13-sheet.json';

  // The character's own rate, in frames a second, that the cells' durations
  // are taken from: the rate played (the clip's, or the rate field's), else
  // 30, as mode13-tool sheet takes the clip's rate unless --fps is given.
  function characterRate() {
    const viewer = parts.viewer();
    const rate = viewer ? viewer._mode13_web_rate() : 0;
    return rate > 0 ? rate : 30;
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
    const png = mode13IndexedPng(width, height, pixels, Uint8Array.from(dac, (v) => (v << 2) | (v >> 4)),
      viewer._mode13_web_sheet_field(2));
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
