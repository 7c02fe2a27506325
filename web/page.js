// The page around the viewer: it loads the module, gives it the canvas and
// the keyboard, writes the demo character (and the files a user drops) into
// the module's file system and starts the viewer there. Files dropped from
// the computer are watched: when one changes, all are read again, as mode13
// --watch does. A model of another program is imported in a worker
// (import_worker.js) into the three files, which are then shown. F12 and
// F11, and the share buttons, become downloads.
'use strict';

(function () {
  const body = document.body;
  const canvas = document.getElementById('screen');
  const message = document.getElementById('message');
  const againButton = document.getElementById('again');
  const demoButton = document.getElementById('demo');
  const picker = document.getElementById('pick');
  const showing = document.getElementById('showing');
  const note = document.getElementById('note');
  const progress = document.getElementById('progress');
  const importLines = document.getElementById('import-lines');
  const optionsForm = document.getElementById('options');
  const shareButtons = Array.from(document.querySelectorAll('#share button, #key-home'));
  const described = document.getElementById('described');
  const linkButton = document.getElementById('share-link');
  const linkField = document.getElementById('link');

  // The folder the viewer runs in: the demo's three files, each replaced
  // by the user's file of the same name once one is dropped.
  const folder = '/character';
  const demoFolder = document.querySelector('meta[name="mode13-character"]')?.content || 'demo/';
  // Whether the importer's modules were published with the page.
  const importerHere = document.querySelector('meta[name="mode13-import"]')?.content !== 'off';

  // Keys the page would otherwise scroll or zoom with while it has the
  // keyboard. What every key sends to the viewer is the module's business.
  const pageKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
    'Minus', 'Equal', 'NumpadAdd', 'NumpadSubtract', 'Space', 'PageUp', 'PageDown', 'Home', 'End',
    'Period', 'Comma', 'F10', 'F11', 'F12']);

  let viewer = null;      // the module, once loaded
  let fileNames = [];     // the three names the viewer reads
  let demoFiles = null;   // name -> bytes of the demo character
  const yours = new Set(); // names of the files the user gave
  // The model the files in the folder were imported from: its name and
  // assimp's JSON form of it, as the import read it; null for the demo.
  let imported = null;
  // name -> bytes of the three files the viewer shows now (the last ones
  // it took), for the share buttons.
  let shownFiles = new Map();
  // Whether the files in the folder came from the page's address (a link).
  let fromLink = false;

  // What the viewer said last beside the screen: the frame while paused, a
  // refusal while watching, a file downloaded.
  function setNote(text, fault) {
    note.textContent = text;
    note.classList.toggle('fault', Boolean(fault));
  }

  function setState(state, text, fault) {
    body.dataset.state = state;
    message.textContent = text;
    message.classList.toggle('fault', Boolean(fault));
    againButton.hidden = state !== 'stopped';
    demoButton.hidden = !demoFiles || (yours.size === 0 && !imported && !fromLink && state !== 'refused');
    for (const button of shareButtons) {
      button.disabled = state !== 'running';
    }
  }

  function describeFiles() {
    if (yours.size === 0) {
      showing.textContent = imported ? `Showing ${imported.name}, imported.`
        : fromLink ? 'Showing the character the link carries.' : 'Showing the demo character.';
      return;
    }
    const others = imported ? ` (${imported.name}'s)` : fromLink ? ' (the link\'s)' : ' (the demo\'s)';
    const parts = fileNames.map((name) => name + (yours.has(name) ? ' (yours)' : others));
    showing.textContent = 'Files: ' + parts.join(', ') + '.';
  }

  // What the viewer took last: read back from its folder.
  function keepShownFiles() {
    shownFiles = new Map(fileNames.map((name) => [name, viewer.FS.readFile(folder + '/' + name)]));
  }

  function writeFolder(files) {
    const FS = viewer.FS;
    if (!FS.analyzePath(folder).exists) {
      FS.mkdir(folder);
    }
    for (const [name, bytes] of files) {
      FS.writeFile(folder + '/' + name, bytes);
    }
  }

  // The view of the next run's first pass ([yaw, pitch, distance], the
  // start view when null), as a link gives it.
  let firstView = null;

  function start() {
    describeFiles();
    setNote('');
    setState('starting', 'starting…');
    const [yaw, pitch, distance] = firstView || [0, 90, 1200];
    viewer._mode13_web_set_start(distance, pitch, yaw, 0, 0);
    firstView = null;
    viewer.ccall('mode13_web_start', null, ['string'], [folder]);
    canvas.focus({ preventScroll: true });
  }

  // What the screen shows, for screen readers: the canvas's name, and the
  // same said in the polite live region when it changes (a pause, a step,
  // a view reached, other files), never at every frame.
  let describeTimer = null;
  function describe() {
    clearTimeout(describeTimer);
    describeTimer = null;
    if (!viewer || body.dataset.state !== 'running') {
      return;
    }
    const [distance, pitch, yaw, frame, paused] = mode13Page.view();
    const shown = { demo: 'the demo character', link: 'the character of the link' }[mode13Page.showing()] ||
      mode13Page.showing();
    const what = `${shown}, ` +
      (paused ? `paused at frame ${frame}` : 'playing') + `, view yaw ${yaw}, pitch ${pitch}, distance ${distance}`;
    canvas.setAttribute('aria-label', 'mode13 viewer: ' + what);
    if (described.textContent !== what) {
      described.textContent = what;
    }
  }
  const describeSoon = () => {
    clearTimeout(describeTimer);
    describeTimer = setTimeout(describe, 250);
  };

  function showDemo() {
    dropLink();
    fromLink = false;
    yours.clear();
    imported = null;
    unwatch();
    viewer._mode13_web_stop();
    writeFolder(demoFiles);
    start();
  }

  // The user's files: the viewer's own three names (in any letter case, as
  // files copied from DOS often are) replace the files of those names;
  // anything else is a model to import, with the files that come with it.
  // Files that come with a handle on the computer's file (dropped in
  // Chromium) are watched from then on.
  async function takeFiles(list, handles = []) {
    if (!viewer || list.length === 0) {
      return;
    }
    const ours = (file) => fileNames.find((n) => n === file.name.toLowerCase());
    if (!list.every(ours)) {
      importModel(list);
      return;
    }
    const files = new Map();
    for (const file of list) {
      files.set(ours(file), new Uint8Array(await file.arrayBuffer()));
    }
    viewer._mode13_web_stop();
    writeFolder(files);
    for (const name of files.keys()) {
      yours.add(name);
    }
    await watch(handles);
    start();
  }

  // --- watching the user's files -------------------------------------------

  // name -> { handle, read: the file's signature when last read, seen: at
  // the last look, since: when seen last changed }
  const watched = new Map();
  let watchTimer = null;
  let looking = false;
  const lookEvery = 100;  // ms
  const settle = 300;     // ms the files must stay as they are, as mode13 --watch waits

  const signature = (file) => file.size + ':' + file.lastModified;

  function unwatch() {
    watched.clear();
    clearInterval(watchTimer);
    watchTimer = null;
  }

  async function watch(handles) {
    for (const handle of handles) {
      const name = handle && handle.kind === 'file' && fileNames.find((n) => n === handle.name.toLowerCase());
      if (name) {
        const file = await handle.getFile();
        watched.set(name, { handle, read: signature(file), seen: signature(file), since: performance.now() });
      }
    }
    if (watched.size > 0 && !watchTimer) {
      watchTimer = setInterval(look, lookEvery);
    }
  }

  // The files as they are now: name -> File.
  async function currentFiles() {
    const files = new Map();
    for (const [name, entry] of watched) {
      files.set(name, await entry.handle.getFile());
    }
    return files;
  }

  async function look() {
    if (looking || !viewer) {
      return;
    }
    looking = true;
    try {
      const now = performance.now();
      let changed = false;
      let quiet = true;
      for (const [name, file] of await currentFiles()) {
        const entry = watched.get(name);
        const seen = signature(file);
        if (seen !== entry.seen) {
          entry.seen = seen;
          entry.since = now;
        }
        changed = changed || seen !== entry.read;
        quiet = quiet && now - entry.since >= settle;
      }
      if (!changed || !quiet) {
        return;
      }
      const files = await currentFiles();
      const bytes = new Map();
      for (const [name, file] of files) {
        bytes.set(name, new Uint8Array(await file.arrayBuffer()));
      }
      // Written again while being read: read once it has settled again.
      for (const [name, file] of await currentFiles()) {
        if (signature(file) !== signature(files.get(name))) {
          return;
        }
      }
      for (const [name, file] of files) {
        watched.get(name).read = signature(file);
      }
      writeFolder(bytes);
      if (viewer._mode13_web_running()) {
        // A refusal is shown with the viewer's title, as the window shows
        // it (onTitle), which also says when it is gone.
        const refused = viewer.ccall('mode13_web_reload', 'string', [], []);
        if (refused) {
          console.error(refused);
        } else {
          keepShownFiles();
          mode13PageRate.running();
        }
      } else if (body.dataset.state === 'refused') {
        start();
      }
    } catch (error) {
      // A file that went away or cannot be read is looked at again later.
      setNote(error.message, true);
    } finally {
      looking = false;
    }
  }

  // --- a model imported --------------------------------------------------------

  // The import's options, each named as mode13-tool import names it, and
  // how the form asks for it: the rows import_options.js gives, made from
  // the importer's own table of them.
  const importOptions = importOptionRows;

  function buildOptionsForm() {
    for (const option of importOptions) {
      const row = document.createElement('label');
      let input;
      if (option.kind === 'choice') {
        input = document.createElement('select');
        for (const choice of option.choices) {
          input.append(new Option(choice, choice));
        }
      } else {
        input = document.createElement('input');
        input.type = { flag: 'checkbox', image: 'file' }[option.kind] || option.kind;
        for (const bound of ['min', 'max', 'step', 'pattern']) {
          if (option[bound] !== undefined) {
            input.setAttribute(bound, option[bound]);
          }
        }
        if (option.kind === 'image') {
          input.accept = 'image/*';
        }
      }
      input.name = option.flag;
      const hint = document.createElement('small');
      hint.textContent = `--${option.flag}: ${option.hint}`;
      row.append(option.label + ' ', input, ' ', hint);
      optionsForm.append(row);
    }
  }

  // The options the form holds, flag -> value, for the import, and the
  // images they name, flag -> { name, bytes }; or the line on one that is
  // not a value it takes.
  async function chosenOptions() {
    const options = {};
    const images = {};
    for (const option of importOptions) {
      const input = optionsForm.elements[option.flag];
      if (!input.checkValidity()) {
        return { fault: `--${option.flag} ${input.value}: ${input.validationMessage}` };
      }
      if (option.kind === 'flag') {
        if (input.checked) {
          options[option.flag] = true;
        }
      } else if (option.kind === 'image') {
        const [file] = input.files;
        if (file) {
          options[option.flag] = file.name;
          images[option.flag] = { name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) };
        }
      } else if (input.value !== '') {
        options[option.flag] = option.kind === 'number' ? Number(input.value) : input.value;
      }
    }
    return { options, images };
  }

  // Files that come with a model rather than being one: a glTF's buffers,
  // an OBJ's materials, an MD5 model's animation, pictures.
  const companionKinds = new Set(['bin', 'mtl', 'md5anim', 'md5camera', 'png', 'jpg', 'jpeg', 'tga', 'bmp',
    'gif', 'dds', 'ktx', 'ktx2', 'webp', 'tif', 'tiff', 'psd', 'hdr', 'exr']);
  const kind = (name) => (name.includes('.') ? name.slice(name.lastIndexOf('.') + 1).toLowerCase() : '');

  let importer = null;  // the worker of the import under way
  // The importer's module, compiled at the first import and handed to the
  // worker of each (or null, for each to fetch its own).
  let importerModule = null;
  let importsEnded = 0; // imports that made their character or gave their line

  function showLines(lines, fault) {
    importLines.textContent = lines.join('\n');
    importLines.classList.toggle('fault', Boolean(fault));
    importLines.hidden = lines.length === 0;
    for (const line of lines) {
      (fault ? console.error : console.log)(line);
    }
  }

  function setProgress(text) {
    progress.textContent = text;
  }

  // A model and the files that come with it, made into the three files in
  // a worker while the viewer goes on with what it shows; taken, they are
  // shown from the start view; refused, the one line says why and the
  // character shown stays.
  async function importModel(list) {
    const refuse = (line) => {
      showLines([line], true);
      importsEnded += 1;
    };
    const model = list.find((file) => !companionKinds.has(kind(file.name)));
    if (model && !importerHere) {
      refuse(`${model.name}: this page was published without the importer; make its three files with ` +
        'mode13-tool import, or publish the page with mode13-tool page --with-import');
      return;
    }
    if (!model) {
      refuse(`${list.map((file) => file.name).join(', ')}: none of these is a model, only what ` +
        'comes with one (buffers, materials, pictures); give the model too');
      return;
    }
    const chosen = await chosenOptions();
    if (chosen.fault) {
      refuse(chosen.fault);
      return;
    }
    const files = [];
    for (const file of list) {
      files.push({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    }
    importerModule ??= WebAssembly.compileStreaming(fetch('mode13-import.wasm')).catch(() => null);
    const module = await importerModule;
    // A new model replaces an import under way.
    importer?.terminate();
    const worker = new Worker('import_worker.js');
    importer = worker;
    const finish = () => {
      worker.terminate();
      if (importer === worker) {
        importer = null;
        setProgress('');
      }
    };
    setProgress(`importing ${model.name}…`);
    showLines([], false);
    worker.onmessage = (event) => {
      if (importer !== worker) {
        return;
      }
      const answer = event.data;
      if (answer.progress) {
        setProgress(answer.progress);
        return;
      }
      finish();
      if (answer.refused) {
        refuse(answer.refused);
        return;
      }
      viewer._mode13_web_stop();
      unwatch();
      yours.clear();
      imported = { name: model.name, json: answer.done.json };
      fromLink = false;
      dropLink();
      writeFolder(new Map(Object.entries(answer.done.files)));
      showLines(answer.done.lines, false);
      start();
      importsEnded += 1;
    };
    worker.onerror = (event) => {
      event.preventDefault();
      if (importer === worker) {
        finish();
        refuse(`${model.name}: the import stopped: ${event.message}`);
      }
    };
    worker.postMessage({ model: model.name, files, options: chosen.options, images: chosen.images, module },
      [...files, ...Object.values(chosen.images)].map((file) => file.bytes.buffer));
  }

  // --- F12 and F11, and the share buttons, as downloads ------------------------

  const taken = { png: 0, gif: 0, mp4: 0, apng: 0, webm: 0 };

  function offer(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }

  function download(blob, extension, what) {
    taken[extension] += 1;
    const name = 'mode13-' + String(taken[extension]).padStart(4, '0') + '.' + extension;
    offer(blob, name);
    setNote(name + ': ' + what);
  }

  // The screenshot as the window writes it: an indexed PNG of the
  // module's palette indices and palette.
  function saveScreenshot(pixels, width, height, colours) {
    const palette = new Uint8Array(3 * colours.length);
    colours.forEach((colour, i) => palette.set([(colour >> 16) & 255, (colour >> 8) & 255, colour & 255], 3 * i));
    const png = mode13IndexedPng(width, height, pixels, palette);
    download(new Blob([png], { type: 'image/png' }), 'png', `screenshot, ${width} x ${height}`);
  }

  // The loop's frames, each whole, over one palette, looping for ever.
  function loopGif(loop) {
    const size = loop.width * loop.height;
    const bytes = new Uint8Array(loop.frames * (2 * size + 1024) + 4096);
    const gif = new GifWriter(bytes, loop.width, loop.height, { loop: 0, palette: loop.palette });
    for (let i = 0; i < loop.frames; ++i) {
      gif.addFrame(0, 0, loop.width, loop.height, loop.pixels.subarray(i * size, (i + 1) * size),
        { delay: loop.delays[i], disposal: 1 });
    }
    return bytes.slice(0, gif.end());
  }

  // Those who asked for the next loop's GIF (mode13Page.gif()) get its
  // bytes; otherwise it is downloaded.
  const loopWanted = [];

  function saveLoop(loop) {
    const bytes = loopGif(loop);
    if (loopWanted.length > 0) {
      for (const resolve of loopWanted.splice(0)) {
        resolve(bytes);
      }
      return;
    }
    const rate = String(loop.rate / 100);
    download(new Blob([bytes], { type: 'image/gif' }), 'gif',
      `loop of ${loop.frames} frames at ${rate} fps, ${loop.width} x ${loop.height}`);
  }

  // F10's loop as an MP4, or the APNG or WebM its buttons ask for
  // (page_video.js); a browser without the encoder says so.
  function saveVideo(loop) {
    const rate = String(loop.rate / 100);
    const kind = mode13Video.take();
    kind.encode(loop).then((bytes) => download(new Blob([bytes], { type: kind.type }), kind.extension,
      `video of the loop, ${loop.frames} frames at ${rate} fps, ${loop.width} x ${loop.height}`),
    (error) => setNote('no video: ' + error.message, true));
  }

  // A key pressed and released, as the buttons press F10, F11 and F12: the
  // viewer sees it at its next pass, as it sees the keyboard's.
  function press(code) {
    viewer.ccall('mode13_browser_key', 'number', ['string', 'number'], [code, 0]);
    viewer.ccall('mode13_browser_key', 'number', ['string', 'number'], [code, 1]);
  }

  function saveCharacter() {
    for (const [name, bytes] of shownFiles) {
      offer(new Blob([bytes], { type: 'application/octet-stream' }), name);
    }
    setNote(`${fileNames.join(', ')}: the character shown`);
  }

  function keyEvent(event, released) {
    if (pageKeys.has(event.code) &&
        !(event.code === 'Space' && event.target instanceof HTMLElement && event.target.closest('button, label, input'))) {
      event.preventDefault();
    }
    if (viewer) {
      viewer.ccall('mode13_browser_key', 'number', ['string', 'number'], [event.code, released ? 1 : 0]);
      if (released) {
        describeSoon();
      }
    }
  }

  window.addEventListener('keydown', (event) => keyEvent(event, false));
  window.addEventListener('keyup', (event) => keyEvent(event, true));
  window.addEventListener('blur', () => viewer && viewer._mode13_browser_focus_lost());

  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) {
      body.classList.remove('dragging');
    }
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    body.classList.remove('dragging');
    // The handles must be asked for before the drop's event is over.
    const items = Array.from(event.dataTransfer.items || []);
    const handles = items.map((item) => (item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null));
    const files = Array.from(event.dataTransfer.files);
    Promise.all(handles.map((h) => (h ? h.catch(() => null) : null)))
      .then((found) => takeFiles(files, found.filter(Boolean)));
  });
  picker.addEventListener('change', () => {
    unwatch();
    takeFiles(Array.from(picker.files)).then(() => {
      if (yours.size > 0 && !window.showOpenFilePicker) {
        setNote('this browser gives the page no way to watch picked files: pick them again after a change');
      }
    });
    picker.value = '';
  });
  // Where the browser lets the page keep a handle on the files picked
  // (File System Access), they are watched as dropped ones are.
  if (window.showOpenFilePicker) {
    picker.closest('label').addEventListener('click', async (event) => {
      event.preventDefault();
      let handles;
      try {
        handles = await window.showOpenFilePicker({ multiple: true });
      } catch {
        return;  // the user closed the picker
      }
      unwatch();
      await takeFiles(await Promise.all(handles.map((handle) => handle.getFile())), handles);
    });
  }
  againButton.addEventListener('click', start);
  demoButton.addEventListener('click', showDemo);
  document.getElementById('save-files').addEventListener('click', saveCharacter);
  document.getElementById('save-gif').addEventListener('click', () => press('F11'));
  document.getElementById('save-mp4').addEventListener('click', () => press('F10'));
  document.getElementById('save-png').addEventListener('click', () => press('F12'));
  mode13Video.attach(press, setNote);
  linkButton.addEventListener('click', shareLink);
  const touch = attachMode13Touch(canvas, {
    press: (code, released) => {
      if (viewer) {
        viewer.ccall('mode13_browser_key', 'number', ['string', 'number'], [code, released ? 1 : 0]);
        describeSoon();
      }
    },
    passes: () => (viewer ? viewer._mode13_web_passes() : 0),
  });
  // Home acts while held at a pass, as the arrows do: held through one.
  document.getElementById('key-home').addEventListener('click', () => {
    touch.hold('Home', 1);
    describeSoon();
  });
  buildOptionsForm();

  // --- a link that carries the character --------------------------------------

  async function shareLink() {
    const [distance, pitch, yaw] = mode13Page.view();
    const rate = viewer._mode13_web_rate ? viewer._mode13_web_rate() : null;
    const packed = await mode13Link.pack(fileNames.map((name) => shownFiles.get(name)), [yaw, pitch, distance], rate);
    if (!packed.fragment) {
      setNote(`the three files make a link of ${packed.length} characters, over the ${mode13Link.bound} a link ` +
        'may hold: here are the files themselves');
      saveCharacter();
      return;
    }
    const link = location.href.replace(/#.*$/, '') + packed.fragment;
    history.replaceState(null, '', packed.fragment);
    linkField.value = link;
    linkField.hidden = false;
    linkField.select();
    try {
      await navigator.clipboard.writeText(link);
      setNote(`link copied: ${link.length} characters, the character inside it`);
    } catch {
      setNote(`the link (${link.length} characters) is in the field: copy it from there`);
    }
  }

  // The page's address stops naming the character of a link once another
  // is shown.
  function dropLink() {
    linkField.hidden = true;
    if (location.hash.startsWith('#mode13=')) {
      history.replaceState(null, '', location.pathname + location.search);
    }
  }

  // The character of the page's own address, if it carries one: written
  // into the folder and started; a link that cannot be read gives its line
  // and the demo.
  async function openLink() {
    let carried;
    try {
      carried = await mode13Link.unpack(location.hash, fileNames.length);
    } catch (error) {
      dropLink();
      return error.message;
    }
    if (!carried) {
      return '';
    }
    writeFolder(new Map(fileNames.map((name, i) => [name, carried.files[i]])));
    fromLink = true;
    firstView = carried.view;
    if (carried.rate && viewer._mode13_web_set_rate) {
      viewer._mode13_web_set_rate(carried.rate);
    }
    start();
    return null;
  }

  async function fetchDemo(names) {
    const files = new Map();
    for (const name of names) {
      const response = await fetch(demoFolder + name);
      if (!response.ok) {
        throw new Error(demoFolder + name + ': ' + response.status + ' ' + response.statusText);
      }
      files.set(name, new Uint8Array(await response.arrayBuffer()));
    }
    return files;
  }

  // What the page's other parts (page_sheet.js) take from it.
  window.mode13PageParts = {
      viewer: () => viewer,
      offer,
      setNote
  };

  // For the tests and the curious: the state of the run on the page.
  window.mode13Page = {
    state: () => body.dataset.state,
    message: () => message.textContent,
    passes: () => (viewer ? viewer._mode13_web_passes() : 0),
    view: () => (viewer ? [0, 1, 2, 3, 4].map((field) => viewer._mode13_web_view(field)) : null),
    keyLog: () => (viewer ? viewer.UTF8ToString(viewer._mode13_browser_key_log()) : ''),
    note: () => note.textContent,
    // 'demo', the name of the model imported, or the names of the files
    // given in place of its own.
    showing: () => (yours.size > 0 ? fileNames.filter((name) => yours.has(name)).join(', ')
      : imported ? imported.name : fromLink ? 'link' : 'demo'),
    // The three files of what is shown now: name -> bytes.
    character: async () => Object.fromEntries(Array.from(shownFiles, ([name, bytes]) => [name, bytes.slice()])),
    // The GIF of the loop from the view shown now, as its button gives it.
    gif: () => new Promise((resolve, reject) => {
      if (!viewer || !viewer._mode13_web_running()) {
        reject(new Error('the viewer is not running'));
        return;
      }
      loopWanted.push(resolve);
      press('F11');
    }),
    // What the import under way is doing ('' when none), how many imports
    // have ended, and the lines of the last one, as mode13-tool import
    // prints them.
    progress: () => progress.textContent,
    imports: () => importsEnded,
    importLines: () => (importLines.textContent ? importLines.textContent.split('\n') : []),
    // assimp's JSON form of the model shown, as the import read it (null
    // for no model): what mode13-tool import takes to make the same files.
    importedJson: () => (imported?.json ? imported.json.slice() : null),
    // Files given with handles on the computer's files, as a drop gives
    // them: read and watched.
    takeHandles: async (handles) => takeFiles(await Promise.all(handles.map((h) => h.getFile())), handles),
  };

  createMode13({
    canvas: canvas,
    onRunning: () => {
      keepShownFiles();
      setState('running', '');
      describeSoon();
      mode13PageRate.running();
    },
    onStopped: () => setState('stopped', 'Esc: the viewer has stopped.'),
    onRefused: (line) => setState('refused', line, true),
    // The window's title without the program's name: the frame while
    // paused, a refusal while watching.
    onTitle: (title) => {
      setNote(title.replace(/^mode13( \u2014 )?/, ''), title.includes(': '));
      describeSoon();
    },
    onScreenshot: saveScreenshot,
    onLoop: saveLoop,
    onVideo: saveVideo,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  }).then(async (module) => {
    viewer = module;
    mode13PageRate.attach(module);
    fileNames = [0, 1, 2].map((which) => viewer.UTF8ToString(viewer._mode13_web_file_name(which)));
    try {
      demoFiles = await fetchDemo(fileNames);
    } catch (error) {
      setState('refused', 'the demo character could not be fetched (' + error.message +
        '); serve the page from a web server: make serve', true);
      return;
    }
    const linkFault = await openLink();
    if (linkFault !== null) {
      writeFolder(demoFiles);
      start();
      if (linkFault) {
        setNote(linkFault, true);
      }
    }
  }, (error) => {
    setState('refused', 'the viewer could not be loaded: ' + error, true);
  });
})();
