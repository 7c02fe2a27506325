// The page around the viewer: it loads the module, gives it the canvas and
// the keyboard, writes the demo character (and the files a user drops) into
// the module's file system and starts the viewer there. Files dropped from
// the computer are watched: when one changes, all are read again, as mode13
// --watch does. F12 and F11 become downloads.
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

  // The folder the viewer runs in: the demo's three files, each replaced
  // by the user's file of the same name once one is dropped.
  const folder = '/character';
  const demoFolder = 'demo/';

  // Keys the page would otherwise scroll or zoom with while it has the
  // keyboard. What every key sends to the viewer is the module's business.
  const pageKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
    'Minus', 'Equal', 'NumpadAdd', 'NumpadSubtract', 'Space', 'PageUp', 'PageDown', 'Home', 'End',
    'Period', 'Comma', 'F11', 'F12']);

  let viewer = null;      // the module, once loaded
  let fileNames = [];     // the three names the viewer reads
  let demoFiles = null;   // name -> bytes of the demo character
  const yours = new Set(); // names of the files the user gave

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
    demoButton.hidden = !demoFiles || (yours.size === 0 && state !== 'refused');
  }

  function describeFiles() {
    if (yours.size === 0) {
      showing.textContent = 'Showing the demo character.';
      return;
    }
    const parts = fileNames.map((name) => name + (yours.has(name) ? ' (yours)' : ' (the demo\'s)'));
    showing.textContent = 'Files: ' + parts.join(', ') + '.';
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

  function start() {
    describeFiles();
    setNote('');
    setState('starting', 'starting…');
    viewer.ccall('mode13_web_start', null, ['string'], [folder]);
    canvas.focus({ preventScroll: true });
  }

  function showDemo() {
    yours.clear();
    unwatch();
    viewer._mode13_web_stop();
    writeFolder(demoFiles);
    start();
  }

  // The user's files: only the three names count (in any letter case, as
  // files copied from DOS often are); anything else is said and nothing
  // is loaded. Files that come with a handle on the computer's file
  // (dropped in Chromium) are watched from then on.
  async function takeFiles(list, handles = []) {
    if (!viewer || list.length === 0) {
      return;
    }
    const files = new Map();
    const strangers = [];
    for (const file of list) {
      const name = fileNames.find((n) => n === file.name.toLowerCase());
      if (name) {
        files.set(name, new Uint8Array(await file.arrayBuffer()));
      } else {
        strangers.push(file.name);
      }
    }
    if (strangers.length > 0) {
      message.textContent = strangers.join(', ') + ': the viewer reads only ' +
        fileNames.join(', ') + '; nothing was loaded';
      message.classList.add('fault');
      return;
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
        const refused = viewer.ccall('mode13_web_reload', 'string', [], []);
        setNote(refused, Boolean(refused));
        if (refused) {
          console.error(refused);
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

  // --- F12 and F11 as downloads ----------------------------------------------

  const taken = { png: 0, gif: 0 };

  function download(blob, extension, what) {
    taken[extension] += 1;
    const name = 'mode13-' + String(taken[extension]).padStart(4, '0') + '.' + extension;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    setNote(name + ': ' + what);
  }

  // The screenshot's pixels as the module made them; the browser's own
  // PNG writer keeps every one.
  function saveScreenshot(rgba, width, height) {
    const picture = document.createElement('canvas');
    picture.width = width;
    picture.height = height;
    picture.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    picture.toBlob((blob) => download(blob, 'png', `screenshot, ${width} x ${height}`), 'image/png');
  }

  // The loop's frames, each whole, over one palette, looping for ever.
  function saveLoop(loop) {
    const size = loop.width * loop.height;
    const bytes = new Uint8Array(loop.frames * (2 * size + 1024) + 4096);
    const gif = new GifWriter(bytes, loop.width, loop.height, { loop: 0, palette: loop.palette });
    for (let i = 0; i < loop.frames; ++i) {
      gif.addFrame(0, 0, loop.width, loop.height, loop.pixels.subarray(i * size, (i + 1) * size),
        { delay: loop.delays[i], disposal: 1 });
    }
    const length = gif.end();
    const rate = String(loop.rate / 100);
    download(new Blob([bytes.subarray(0, length)], { type: 'image/gif' }), 'gif',
      `loop of ${loop.frames} frames at ${rate} fps, ${loop.width} x ${loop.height}`);
  }

  function keyEvent(event, released) {
    if (pageKeys.has(event.code) &&
        !(event.code === 'Space' && event.target instanceof HTMLElement && event.target.closest('button, label, input'))) {
      event.preventDefault();
    }
    if (viewer) {
      viewer.ccall('mode13_browser_key', 'number', ['string', 'number'], [event.code, released ? 1 : 0]);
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
    takeFiles(Array.from(picker.files));
    picker.value = '';
  });
  againButton.addEventListener('click', start);
  demoButton.addEventListener('click', showDemo);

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

  // For the tests and the curious: the state of the run on the page.
  window.mode13Page = {
    state: () => body.dataset.state,
    message: () => message.textContent,
    passes: () => (viewer ? viewer._mode13_web_passes() : 0),
    view: () => (viewer ? [0, 1, 2, 3, 4].map((field) => viewer._mode13_web_view(field)) : null),
    keyLog: () => (viewer ? viewer.UTF8ToString(viewer._mode13_browser_key_log()) : ''),
    note: () => note.textContent,
    // Files given with handles on the computer's files, as a drop gives
    // them: read and watched.
    takeHandles: async (handles) => takeFiles(await Promise.all(handles.map((h) => h.getFile())), handles),
  };

  createMode13({
    canvas: canvas,
    onRunning: () => setState('running', ''),
    onStopped: () => setState('stopped', 'Esc: the viewer has stopped.'),
    onRefused: (line) => setState('refused', line, true),
    // The window's title without the program's name: the frame while
    // paused, a refusal while watching.
    onTitle: (title) => setNote(title.replace(/^mode13( \u2014 )?/, ''), title.includes(': ')),
    onScreenshot: saveScreenshot,
    onLoop: saveLoop,
    print: (text) => console.log(text),
    printErr: (text) => console.error(text),
  }).then(async (module) => {
    viewer = module;
    fileNames = [0, 1, 2].map((which) => viewer.UTF8ToString(viewer._mode13_web_file_name(which)));
    try {
      demoFiles = await fetchDemo(fileNames);
    } catch (error) {
      setState('refused', 'the demo character could not be fetched (' + error.message +
        '); serve the page from a web server: make serve', true);
      return;
    }
    writeFolder(demoFiles);
    start();
  }, (error) => {
    setState('refused', 'the viewer could not be loaded: ' + error, true);
  });
})();
