// F10 in the page: the loop as an MP4, H.264 from the browser's own encoder
// (WebCodecs) in mp4-muxer's container, as mode13's F10 writes it. Each
// frame's palette indices become RGB here; the browser makes them YUV.
// Beside it the same loop as an animated PNG, the bytes mode13-tool render
// --video FILE.apng writes (png.js), and as a WebM, VP9 from the browser's
// encoder in webm-muxer's container, where the browser has one.
'use strict';

(() => {
  // Frames in the order they were given, without waiting for more than a
  // few to be encoded at once.
  const queueLimit = 4;

  // The loop's frames, RGB, through a VideoEncoder of the configuration
  // given, its chunks to output; options go with each frame.
  async function encodeFrames(loop, config, output, options = {}) {
    const { width, height, frames } = loop;
    let failure = null;
    const encoder = new VideoEncoder({
      output,
      error: (error) => { failure = error; },
    });
    encoder.configure(config);
    // Palette entries as RGBX words in memory order.
    const table = new Uint32Array(256);
    const bytes = new Uint8Array(table.buffer);
    loop.palette.forEach((colour, i) => {
      bytes.set([colour >> 16, (colour >> 8) & 255, colour & 255, 255], 4 * i);
    });
    const size = width * height;
    const rgbx = new Uint32Array(size);
    for (let i = 0; i < frames && !failure; ++i) {
      const indices = loop.pixels.subarray(i * size, (i + 1) * size);
      for (let p = 0; p < size; ++p) {
        rgbx[p] = table[indices[p]];
      }
      const start = Math.round(i * 1e8 / loop.rate);  // microseconds
      const frame = new VideoFrame(new Uint8Array(rgbx.buffer), {
        format: 'RGBX', codedWidth: width, codedHeight: height,
        timestamp: start, duration: Math.round((i + 1) * 1e8 / loop.rate) - start,
      });
      encoder.encode(frame, { ...options, keyFrame: i === 0 });
      frame.close();
      while (encoder.encodeQueueSize > queueLimit && !failure) {
        await new Promise((resolve) => encoder.addEventListener('dequeue', resolve, { once: true }));
      }
    }
    if (!failure) {
      await encoder.flush();
    }
    encoder.close();
    if (failure) {
      throw failure;
    }
  }

  async function loopMp4(loop) {
    if (typeof VideoEncoder === 'undefined') {
      throw new Error('this browser has no video encoder (WebCodecs)');
    }
    const { width, height } = loop;
    const config = { codec: 'avc1.640028', width, height, framerate: loop.rate / 100, bitrate: 12_000_000,
      avc: { format: 'avc' } };
    const support = await VideoEncoder.isConfigSupported(config);
    if (!support.supported) {
      throw new Error('this browser cannot encode H.264 at ' + width + ' x ' + height);
    }
    // A whole rate is the file's time scale, so each frame lasts exactly
    // its share; another rate is kept to 1/57600 s.
    const muxer = new Mp4Muxer.Muxer({
      target: new Mp4Muxer.ArrayBufferTarget(),
      fastStart: 'in-memory',
      video: { codec: 'avc', width, height, ...(loop.rate % 100 === 0 ? { frameRate: loop.rate / 100 } : {}) },
    });
    await encodeFrames(loop, config, (chunk, meta) => muxer.addVideoChunk(chunk, meta));
    muxer.finalize();
    return new Uint8Array(muxer.target.buffer);
  }

  // The rate in hundredths of a frame a second as the fraction an APNG's
  // delays hold (parts below 65536): the convergents of its continued
  // fraction up to the first that is the rate, as mode13-tool finds it.
  function rateFraction(hundredths) {
    const rate = hundredths / 100;
    const limit = 0xffff;
    let [p0, q0, p1, q1] = [0, 1, 1, 0];
    let rest = rate;
    let best = { num: Math.max(1, Math.min(Math.round(rate), limit)), den: 1 };
    for (let step = 0; step < 40; ++step) {
      const whole = Math.floor(rest);
      if (whole > limit) {
        break;
      }
      const [p, q] = [whole * p1 + p0, whole * q1 + q0];
      if (p > limit || q > limit) {
        break;
      }
      if (p > 0) {
        best = { num: p, den: q };
      }
      if (Math.abs(p / q - rate) <= rate * 1e-9 || rest === whole) {
        break;
      }
      [p0, q0, p1, q1] = [p1, q1, p, q];
      rest = 1 / (rest - whole);
    }
    return best;
  }

  function loopApng(loop) {
    const palette = new Uint8Array(768);
    loop.palette.forEach((colour, i) => palette.set([colour >> 16, (colour >> 8) & 255, colour & 255], 3 * i));
    return Promise.resolve(mode13AnimatedPng(loop.width, loop.height, loop.frames, loop.pixels, palette,
      rateFraction(loop.rate)));
  }

  // VP9, profile 0, 8 bits: at the encoder's finest quantizer where it
  // takes one, else at a bitrate high enough for 1280 x 960 frames.
  const webmConfigs = (width, height, rate) => [
    { codec: 'vp09.00.40.08', width, height, framerate: rate / 100, bitrateMode: 'quantizer' },
    { codec: 'vp09.00.40.08', width, height, framerate: rate / 100, bitrate: 40_000_000 },
  ];
  const webmQuantizer = 0;

  // The first configuration this browser's encoder takes, or why it takes
  // none.
  async function webmEncoding(width, height, rate) {
    if (typeof VideoEncoder === 'undefined') {
      return { refusal: 'this browser has no video encoder (WebCodecs)' };
    }
    try {
      for (const config of webmConfigs(width, height, rate)) {
        if ((await VideoEncoder.isConfigSupported(config)).supported) {
          return { config };
        }
      }
      return { refusal: `this browser cannot encode VP9 at ${width} x ${height}` };
    } catch (error) {
      return { refusal: `this browser cannot encode VP9: ${error.message}` };
    }
  }

  async function loopWebm(loop) {
    const { width, height } = loop;
    const { config, refusal } = await webmEncoding(width, height, loop.rate);
    if (refusal) {
      throw new Error(refusal);
    }
    const muxer = new WebMMuxer.Muxer({
      target: new WebMMuxer.ArrayBufferTarget(),
      video: { codec: 'V_VP9', width, height, frameRate: loop.rate / 100 },
    });
    await encodeFrames(loop, config, (chunk, meta) => muxer.addVideoChunk(chunk, meta),
      config.bitrateMode === 'quantizer' ? { vp9: { quantizer: webmQuantizer } } : {});
    muxer.finalize();
    return new Uint8Array(muxer.target.buffer);
  }

  // Each kind F10 makes: its file's extension and type, and its encoder.
  const kinds = {
    mp4: { extension: 'mp4', type: 'video/mp4', encode: loopMp4 },
    apng: { extension: 'apng', type: 'image/apng', encode: loopApng },
    webm: { extension: 'webm', type: 'video/webm', encode: loopWebm },
  };
  // The kind the next loop is made as: MP4 unless a button asked for
  // another.
  let wanted = 'mp4';

  // The buttons press F10 with their kind asked for. A browser that cannot
  // make the WebM says so on its button, which then only says why.
  function attach(press, setNote) {
    document.getElementById('save-apng').addEventListener('click', () => {
      wanted = 'apng';
      press('F10');
    });
    const webmButton = document.getElementById('save-webm');
    let webmNo = null;
    webmButton.addEventListener('click', () => {
      if (webmNo) {
        setNote('no WebM: ' + webmNo, true);
        return;
      }
      wanted = 'webm';
      press('F10');
    });
    // The loop is made at the screenshot's 1280 x 960.
    webmEncoding(1280, 960, 3000).then(({ refusal }) => {
      if (refusal) {
        webmNo = refusal;
        webmButton.textContent = 'WebM of the loop: not in this browser';
        webmButton.title = refusal;
      }
    });
  }

  // The kind asked for the loop handed out now; the next is MP4 again.
  function take() {
    const kind = kinds[wanted];
    wanted = 'mp4';
    return kind;
  }

  window.mode13Video = { loopMp4, loopApng, loopWebm, attach, take };
})();
