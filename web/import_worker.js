// The page's import, in a worker of its own so that the page goes on
// drawing while it works: the importer (mode13-import.wasm, the same code
// as mode13-tool import's) makes the viewer's three files of the user's
// model. Built with assimp, it reads the model itself from the files given
// (the model and those it names), as mode13-tool import reads them from
// the disk; otherwise assimpjs reads the model into assimp's JSON form
// first, which the importer then takes. The page starts one worker for
// each import and ends it once the answer is in, so that what the import
// took is given back.
//
// The core's two hooks are JavaScript here: meshoptimizer's simplifier
// (the npm build of the version the native importer links) and image-q's
// quantiser in place of libimagequant.
//
// In:  { model: name, files: [{ name, bytes }], options: { flag: value },
//        images: { flag: { name, bytes } } (the options' pictures),
//        module: the importer's WebAssembly module, compiled by the page
//        once for every import (or null: fetched and compiled here) }
// Out: { progress: text } while it works, then one of
//      { done: { files: { name: bytes }, lines: [text], json: bytes or null } }
//      (json: the JSON form read, when assimpjs read the model)
//      { refused: line }
'use strict';

function say(text) {
  self.postMessage({ progress: text });
}

// The file of a name that a model names, as assimp asks for it: the name
// alone (a path's folders are not the user's), in any letter case.
function findFile(files, asked) {
  const name = asked.replace(/^.*[\\/]/, '').toLowerCase();
  return files.find((file) => file.name.toLowerCase() === name);
}

// assimp's JSON form of the model, or the line that says why there is none.
async function readWithAssimp(model, files) {
  say('loading assimp’s model reader (assimpjs)…');
  importScripts('assimpjs.js');
  const assimp = await assimpjs();
  say(`reading ${model.name} with assimp…`);
  // Only the model is read as a model; every file it names is looked for
  // among those given with it.
  const missing = [];
  const exists = (asked) => {
    const found = findFile(files, asked);
    if (!found && !missing.includes(asked)) {
      missing.push(asked);
    }
    return Boolean(found);
  };
  const load = (asked) => findFile(files, asked).bytes;
  const result = assimp.ConvertFile(model.name, 'assjson', model.bytes, exists, load);
  if (result.IsSuccess() && result.FileCount() > 0) {
    return { json: result.GetFile(0).GetContent().slice(), missing };
  }
  if (missing.length > 0) {
    return { refused: `${model.name}: assimp cannot read it without ${missing.join(', ')}, which ` +
      `${missing.length === 1 ? 'it names' : 'they name'}: drop or pick ${missing.length === 1 ? 'it' : 'them'} ` +
      'together with the model' };
  }
  return { refused: `${model.name}: assimp cannot read it: no reader takes this file, or it is damaged` };
}

// Simplifies indices.length / 3 triangles toward targetIndexCount indices,
// as the native importer's meshoptimizer does: no bound on the error, the
// borders kept where asked. Gives the indices kept.
function simplify(indices, positions, targetIndexCount, lockBorder) {
  const [kept] = MeshoptSimplifier.simplify(indices, positions, 3, targetIndexCount, 1.0,
    lockBorder ? ['LockBorder'] : []);
  return kept;
}

// 320 x 200 pixels of red, green, blue and alpha reduced to 256 colours
// (Wu's quantiser, then Floyd-Steinberg dithering), the palette taken as
// the display shows it, 6 bits a component: each pixel's entry into
// pixels, the palette into palette. Gives true.
let iq = null;  // image-q, once loaded

function quantise(rgba, pixels, palette) {
  const points = iq.utils.PointContainer.fromUint8Array(rgba, 320, 200);
  const distance = 'euclidean-bt709';
  const found = iq.buildPaletteSync([points], { colors: 256, paletteQuantization: 'wuquant', colorDistanceFormula: distance });
  const shown = new iq.utils.Palette();
  for (const point of found.getPointContainer().getPointArray()) {
    const [r, g, b] = [point.r, point.g, point.b].map((v) => ((v >> 2) << 2) | (v >> 6));
    shown.add(iq.utils.Point.createByRGBA(r, g, b, 255));
  }
  const entry = new Map();
  shown.getPointContainer().getPointArray().forEach((point, i) => {
    palette.set([point.r, point.g, point.b], 3 * i);
    if (!entry.has(point.uint32)) {
      entry.set(point.uint32, i);
    }
  });
  const dithered = iq.applyPaletteSync(points, shown, { imageQuantization: 'floyd-steinberg', colorDistanceFormula: distance });
  dithered.getPointArray().forEach((point, i) => {
    pixels[i] = entry.get(point.uint32);
  });
  return true;
}

// The importer reads the model with its own assimp from the files given.
// Gives { code } (0: made).
function importGiven(importer, inHeap, model, files, options) {
  say(`reading ${model.name} and making its character…`);
  for (const file of files) {
    const at = inHeap(file.bytes);
    importer.ccall('mode13_import_file', null, ['string', 'number', 'number'], [file.name, at, file.bytes.length]);
    importer._free(at);
  }
  const code = importer.ccall('mode13_import_model', 'number', ['string', 'string'],
    [model.name, JSON.stringify(options)]);
  return { code, json: null };
}

// assimpjs reads the model into assimp's JSON form (unless it is that
// already), which the importer takes. Gives { code, json } or { refused }.
async function importJson(importer, inHeap, model, files, options, lines) {
  let json = model.bytes;
  const modelAt = inHeap(model.bytes);
  const isJson = importer._mode13_import_is_json(modelAt, model.bytes.length);
  importer._free(modelAt);
  if (!isJson) {
    const read = await readWithAssimp(model, files);
    if (read.refused) {
      return { refused: read.refused };
    }
    json = read.json;
    // Read all the same (an OBJ file without its materials): said first.
    for (const name of read.missing) {
      lines.push(`${model.name}: names ${name}, which was not given; it was read without it`);
    }
  }
  say(`making the character of ${model.name}…`);
  const jsonAt = inHeap(json);
  const bytesAt = isJson ? jsonAt : inHeap(model.bytes);
  const code = importer.ccall('mode13_import', 'number',
    ['number', 'number', 'number', 'number', 'string', 'string'],
    [jsonAt, json.length, bytesAt, model.bytes.length, model.name, JSON.stringify(options)]);
  importer._free(jsonAt);
  if (bytesAt !== jsonAt) {
    importer._free(bytesAt);
  }
  return { code, json };
}

self.onmessage = async (event) => {
  const { model: modelName, files, options, images, module } = event.data;
  const model = files.find((file) => file.name === modelName);
  try {
    say('loading the importer…');
    importScripts('mode13-import.js', 'meshopt_simplifier.js');
    // The quantiser only for the options' pictures. image-q is a CommonJS
    // module: its exports land in self.module, which goes again before
    // other scripts take it for theirs.
    if (Object.keys(images).length > 0) {
      self.module = { exports: {} };
      self.exports = self.module.exports;
      importScripts('image-q.js');
      iq = self.module.exports;
      delete self.module;
      delete self.exports;
    }
    await MeshoptSimplifier.ready;
    const lines = [];
    const made = {};
    let refusal = null;
    const importer = await createMode13Import({
      onFile: (name, bytes) => { made[name] = bytes; },
      onLine: (line) => lines.push(line),
      onRefused: (line) => { refusal = line; },
      quantise,
      simplify,
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
      // The page's compiled module, made an instance of here.
      ...(module ? {
        instantiateWasm: (imports, receive) => {
          WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module), (error) =>
            self.postMessage({ refused: `${model.name}: the import stopped: ${error.message || error}` }));
          return {};
        },
      } : {}),
    });
    const inHeap = (bytes) => {
      const at = importer._malloc(Math.max(bytes.length, 1));
      importer.HEAPU8.set(bytes, at);
      return at;
    };

    for (const [flag, image] of Object.entries(images)) {
      const at = inHeap(image.bytes);
      importer.ccall('mode13_import_image', null, ['string', 'string', 'number', 'number'],
        [flag, image.name, at, image.bytes.length]);
      importer._free(at);
    }
    const status = importer._mode13_import_model ? importGiven(importer, inHeap, model, files, options)
      : await importJson(importer, inHeap, model, files, options, lines);
    if (status.refused) {
      self.postMessage({ refused: status.refused });
      return;
    }
    if (status.code !== 0) {
      self.postMessage({ refused: refusal });
      return;
    }
    const json = status.json;
    const done = { files: made, lines, json };
    self.postMessage({ done }, [...(json ? [json.buffer] : []), ...Object.values(made).map((bytes) => bytes.buffer)]);
  } catch (error) {
    // What neither reader could say (out of memory, a module that did not load).
    self.postMessage({ refused: `${model.name}: the import stopped: ${error.message || error}` });
  }
};
