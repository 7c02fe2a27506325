// F10 in the page: the loop as an MP4, H.264 from the browser's own encoder
// (WebCodecs) in mp4-muxer's container, as mode13's F10 writes it. Each
// frame's palette indices become RGB here; the browser makes them YUV.
'use strict';

(() => {
  // Frames in the order they were given, without waiting for more than a
  // few to be encoded at once.
  const queueLimit = 4;

  async function loopMp4(loop) {
    if (typeof VideoEncoder === 'undefined') {
      throw new Error('this browser has no video encoder (WebCodecs)');
    }
    const { width, height, frames } = loop;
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
    let failure = null;
    const encoder = new VideoEncoder({
      output: (chunk, meta) => muxer.addVideoChunk(chunk, meta),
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
      encoder.encode(frame, { keyFrame: i === 0 });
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
    muxer.finalize();
    return new Uint8Array(muxer.target.buffer);
  }

  window.mode13Video = { loopMp4 };
})();
