// <mode13-viewer>: the viewer as an element of any page, one script and no
// framework. Each element runs a viewer module of its own on a canvas of
// its own, from the three files of a folder:
//
//   <script src="mode13-viewer.js"></script>
//   <mode13-viewer src="character/" view="30,80,1500" autoplay></mode13-viewer>
//
// Attributes:
//   src       the folder of zembrolt.3ds, zembrolt.vue and title2.pcx (a URL,
//             relative to the page; ends in "/")
//   view      the view of the first pass: YAW[,PITCH[,DISTANCE]] in whole
//             degrees and scene units (default 0,90,1200, the start view)
//   frame     the frame shown first, 1 to 29
//   paused    the animation stands still (set or removed, it pauses or
//             resumes, as Space does)
//   autoplay  plays from the start; without it the viewer shows its first
//             frame paused until played (Space, a tap, or removing paused)
//   rate      the animation's frames a second, where the module paces them
// Events: "running" once the viewer shows the files; "refused" with
// detail.line, the one line mode13 would print, when a file is refused or
// cannot be fetched; "stopped" after Esc.
// The element takes keys only while it has the focus (click or tab to it).
// mode13.js and touch.js are loaded from beside this script when the page
// has not loaded them.
'use strict';

(function () {
  const here = document.currentScript ? new URL('.', document.currentScript.src) : new URL('.', location.href);
  const loaded = new Map(); // script name -> promise of its loading

  function loadScript(name, ready) {
    if (ready()) {
      return Promise.resolve();
    }
    if (!loaded.has(name)) {
      loaded.set(name, new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = new URL(name, here).href;
        script.onload = resolve;
        script.onerror = () => reject(new Error(`${script.src} could not be loaded`));
        document.head.append(script);
      }));
    }
    return loaded.get(name);
  }

  // Keys the page would scroll or zoom with while the element has them.
  const pageKeys = new Set(['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Minus', 'Equal',
    'NumpadAdd', 'NumpadSubtract', 'Space', 'PageUp', 'PageDown', 'Home', 'End', 'Period', 'Comma',
    'F10', 'F11', 'F12']);

  // "YAW[,PITCH[,DISTANCE]]" as whole numbers, the rest from the start view;
  // null for anything else.
  function parseView(text) {
    const start = [0, 90, 1200];
    if (text === null || text.trim() === '') {
      return start;
    }
    const parts = text.split(',').map((part) => part.trim());
    if (parts.length > 3 || !parts.every((part) => /^[+-]?\d{1,9}$/.test(part))) {
      return null;
    }
    return start.map((value, i) => (i < parts.length ? Number(parts[i]) : value));
  }

  const styles = `
    :host { display: inline-block; width: 640px; max-width: 100%; }
    canvas { display: block; width: 100%; aspect-ratio: 4 / 3; image-rendering: pixelated;
             background: #000; }
    canvas:focus-visible { outline: 3px solid #4da3ff; outline-offset: 2px; }
    p { margin: 0.3em 0 0; font: 0.85em system-ui, sans-serif; min-height: 1.2em; }
    p.fault { color: #b00020; }`;

  class Mode13Viewer extends HTMLElement {
    static get observedAttributes() {
      return ['src', 'paused', 'frame', 'rate', 'view'];
    }

    constructor() {
      super();
      const root = this.attachShadow({ mode: 'open' });
      root.innerHTML = `<style>${styles}</style><canvas width="320" height="200" tabindex="0"
        role="img" aria-label="mode13 viewer: loading"></canvas><p role="status" aria-live="polite"></p>`;
      this.canvas = root.querySelector('canvas');
      this.line = root.querySelector('p');
      this.module = null;
      this.running = false;
      this.loading = null;
      const key = (event, released) => {
        if (pageKeys.has(event.code)) {
          event.preventDefault();
        }
        this.press(event.code, released);
        if (released) {
          // The view keys act at the next pass; the label follows it.
          setTimeout(() => this.describe(), 100);
        }
      };
      this.canvas.addEventListener('keydown', (event) => key(event, false));
      this.canvas.addEventListener('keyup', (event) => key(event, true));
      this.canvas.addEventListener('blur', () => this.module && this.module._mode13_browser_focus_lost());
    }

    connectedCallback() {
      this.load();
    }

    disconnectedCallback() {
      if (this.module) {
        this.module._mode13_web_stop();
      }
      this.running = false;
    }

    attributeChangedCallback(name, before, after) {
      if (!this.isConnected || before === after) {
        return;
      }
      if (name === 'src') {
        this.load();
      } else if (name === 'paused' && this.running) {
        // As Space toggles it, so that the key log holds it.
        if ((after !== null) !== this.view().paused) {
          this.tap('Space');
        }
      } else if (name === 'frame' && this.running && this.view().paused) {
        this.stepTo(Number(after));
      } else if (name === 'rate') {
        this.applyRate();
      }
    }

    // The view the next pass draws: distance, pitch, yaw, frame, paused.
    view() {
      const field = (n) => this.module._mode13_web_view(n);
      return { distance: field(0), pitch: field(1), yaw: field(2), frame: field(3), paused: field(4) === 1 };
    }

    press(code, released) {
      if (this.module) {
        this.module.ccall('mode13_browser_key', 'number', ['string', 'number'], [code, released ? 1 : 0]);
      }
    }

    tap(code) {
      this.press(code, false);
      this.press(code, true);
    }

    // While paused, "." or "," as often as it takes to stand at frame.
    stepTo(frame) {
      if (!(frame >= 1 && frame <= 29)) {
        return;
      }
      const now = this.view().frame;
      const forward = (frame - now + 29) % 29;
      const back = 29 - forward;
      for (let n = 0; n < Math.min(forward, back); ++n) {
        this.tap(forward <= back ? 'Period' : 'Comma');
      }
    }

    applyRate() {
      const rate = Number(this.getAttribute('rate'));
      if (this.module && this.module._mode13_web_set_rate && this.hasAttribute('rate') && rate > 0) {
        this.module._mode13_web_set_rate(rate);
      }
    }

    say(text, fault) {
      this.line.textContent = text;
      this.line.classList.toggle('fault', Boolean(fault));
    }

    refuse(line) {
      this.running = false;
      this.say(line, true);
      this.canvas.setAttribute('aria-label', 'mode13 viewer: ' + line);
      this.dispatchEvent(new CustomEvent('refused', { detail: { line } }));
    }

    // The module (once), then the folder's files, then a run on them.
    async load() {
      const src = this.getAttribute('src') || './';
      const loading = Symbol(src);
      this.loading = loading;
      try {
        await loadScript('mode13.js', () => typeof createMode13 === 'function');
        await loadScript('touch.js', () => typeof attachMode13Touch === 'function');
        if (!this.module) {
          this.module = await this.createModule();
        }
      } catch (error) {
        this.refuse(`mode13: the viewer could not be loaded: ${error.message || error}`);
        return;
      }
      const names = [0, 1, 2].map((n) => this.module.UTF8ToString(this.module._mode13_web_file_name(n)));
      const folder = new URL(src, document.baseURI);
      // A file that cannot be fetched is not put in the folder: the viewer
      // then names what is missing as mode13 names it.
      const files = await Promise.all(names.map(async (name) => {
        try {
          const response = await fetch(new URL(name, folder));
          return response.ok ? [name, new Uint8Array(await response.arrayBuffer())] : null;
        } catch {
          return null;
        }
      }));
      if (this.loading !== loading || !this.isConnected) {
        return;
      }
      const FS = this.module.FS;
      this.module._mode13_web_stop();
      if (FS.analyzePath('/character').exists) {
        for (const name of names) {
          if (FS.analyzePath('/character/' + name).exists) {
            FS.unlink('/character/' + name);
          }
        }
      } else {
        FS.mkdir('/character');
      }
      for (const file of files.filter(Boolean)) {
        FS.writeFile('/character/' + file[0], file[1]);
      }
      const view = parseView(this.getAttribute('view'));
      if (!view) {
        this.refuse(`mode13-viewer: view="${this.getAttribute('view')}" is not YAW[,PITCH[,DISTANCE]] in whole numbers`);
        return;
      }
      const [yaw, pitch, distance] = view;
      const paused = this.hasAttribute('paused') || !this.hasAttribute('autoplay');
      this.module._mode13_web_set_start(distance, pitch, yaw, Number(this.getAttribute('frame')) || 0, paused ? 1 : 0);
      this.applyRate();
      this.say('');
      this.module.ccall('mode13_web_start', null, ['string'], ['/character']);
    }

    createModule() {
      return createMode13({
        canvas: this.canvas,
        locateFile: (name) => new URL(name, here).href,
        onRunning: () => {
          this.running = true;
          this.describe();
          this.dispatchEvent(new CustomEvent('running'));
        },
        onStopped: () => {
          this.running = false;
          this.say('Esc: the viewer has stopped.');
          this.dispatchEvent(new CustomEvent('stopped'));
        },
        onRefused: (line) => this.refuse(line),
        onTitle: () => this.describe(),
        print: (text) => console.log(text),
        printErr: (text) => console.error(text),
      }).then((module) => {
        attachMode13Touch(this.canvas, { press: (code, released) => this.press(code, released),
          passes: () => module._mode13_web_passes() });
        return module;
      });
    }

    // What the canvas shows, for a screen reader: said when it changes
    // (paused, stepped), not at every frame.
    describe() {
      if (!this.running) {
        return;
      }
      const view = this.view();
      const what = `mode13 viewer: ${this.getAttribute('src') || 'character'}, ` +
        (view.paused ? `paused at frame ${view.frame}` : 'playing') +
        `, view yaw ${view.yaw}, pitch ${view.pitch}, distance ${view.distance}`;
      if (this.canvas.getAttribute('aria-label') !== what) {
        this.canvas.setAttribute('aria-label', what);
      }
    }
  }

  if (!customElements.get('mode13-viewer')) {
    customElements.define('mode13-viewer', Mode13Viewer);
  }
})();
