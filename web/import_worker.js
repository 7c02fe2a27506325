// The page's import, in a worker of its own so that the page goes on
// drawing while it works: assimpjs reads the user's model (with the
// companion files given beside it) into assimp's JSON form, then the
// importer's core (mode13-import.wasm, the same code as mode13-tool
// import's) makes the viewer's three files of it. The page starts one
// worker for each import and ends it once the answer is in, so that what
// the import took is given back.
//
// In:  { model: name, files: [{ name, bytes }], options: { flag: value } }
// Out: { progress: text } while it works, then one of
//      { done: { files: { name: bytes }, lines: [text], json: bytes } }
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

self.onmessage = async (event) => {
  const { model: modelName, files, options } = event.data;
  const model = files.find((file) => file.name === modelName);
  try {
    say('loading the importer…');
    importScripts('mode13-import.js');
    const lines = [];
    const made = {};
    let refusal = null;
    const importer = await createMode13Import({
      onFile: (name, bytes) => { made[name] = bytes; },
      onLine: (line) => lines.push(line),
      onRefused: (line) => { refusal = line; },
      print: (text) => console.log(text),
      printErr: (text) => console.error(text),
    });
    const inHeap = (bytes) => {
      const at = importer._malloc(Math.max(bytes.length, 1));
      importer.HEAPU8.set(bytes, at);
      return at;
    };

    // A file that is assimp's JSON form already is the importer's to read.
    let json = model.bytes;
    const modelAt = inHeap(model.bytes);
    const isJson = importer._mode13_import_is_json(modelAt, model.bytes.length);
    importer._free(modelAt);
    if (!isJson) {
      const read = await readWithAssimp(model, files);
      if (read.refused) {
        self.postMessage({ refused: read.refused });
        return;
      }
      json = read.json;
      // Read all the same (an OBJ file without its materials): said first.
      for (const name of read.missing) {
        lines.push(`${model.name}: names ${name}, which was not given; it was read without it`);
      }
    }

    say(`making the character of ${model.name}…`);
    const jsonAt = inHeap(json);
    const status = importer.ccall('mode13_import', 'number', ['number', 'number', 'string', 'string'],
      [jsonAt, json.length, model.name, JSON.stringify(options)]);
    importer._free(jsonAt);
    if (status !== 0) {
      self.postMessage({ refused: refusal });
      return;
    }
    const done = { files: made, lines, json };
    self.postMessage({ done }, [json.buffer, ...Object.values(made).map((bytes) => bytes.buffer)]);
  } catch (error) {
    // What neither reader could say (out of memory, a module that did not load).
    self.postMessage({ refused: `${model.name}: the import stopped: ${error.message || error}` });
  }
};
