// The page around the viewer: it loads the module, gives it the canvas and
// the keyboard, writes the demo character (and the files a user drops) into
// the module's file system and starts the viewer there.
'use strict';

(function () {
  const body = document.body;
  const canvas = document.getElementById('screen');
  const message = document.getElementById('message');
  const againButton = document.getElementById('again');
  const demoButton = document.getElementById('demo');
  const picker = document.getElementById('pick');
  const showing = document.getElementById('showing');

  // The folder the viewer runs in: the demo's three files, each replaced
  // by the user's file of the same name once one is dropped.
  const folder = '/character';
  const demoFolder = 'demo/';

  // Keys the page would otherwise scroll or zoom with while it has the
  // keyboard. What every key sends to the viewer is the module's business.
  const pageKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
    'Minus', 'Equal', 'NumpadAdd', 'NumpadSubtract', 'Space', 'PageUp', 'PageDown', 'Home', 'End']);

  let viewer = null;      // the module, once loaded
  let fileNames = [];     // the three names the viewer reads
  let demoFiles = null;   // name -> bytes of the demo character
  const yours = new Set(); // names of the files the user gave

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
    setState('starting', 'starting…');
    viewer.ccall('mode13_web_start', null, ['string'], [folder]);
    canvas.focus({ preventScroll: true });
  }

  function showDemo() {
    yours.clear();
    viewer._mode13_web_stop();
    writeFolder(demoFiles);
    start();
  }

  // The user's files: only the three names count (in any letter case, as
  // files copied from DOS often are); anything else is said and nothing
  // is loaded.
  async function takeFiles(list) {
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
    start();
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
    takeFiles(Array.from(event.dataTransfer.files));
  });
  picker.addEventListener('change', () => {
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
    view: () => (viewer ? [0, 1, 2, 3].map((field) => viewer._mode13_web_view(field)) : null),
    keyLog: () => (viewer ? viewer.UTF8ToString(viewer._mode13_browser_key_log()) : ''),
  };

  createMode13({
    canvas: canvas,
    onRunning: () => setState('running', ''),
    onStopped: () => setState('stopped', 'Esc: the viewer has stopped.'),
    onRefused: (line) => setState('refused', line, true),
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
