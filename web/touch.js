// Touch on the viewer's canvas, turned into the keys the keyboard would
// send, so that a run steered by touch is a run of key presses like any
// other (its key log replays it in mode13-tool render --keys):
//   one finger dragged left or right: the left or right arrow, one pass
//     held for every `stepPixels` of the drag;
//   one finger dragged up or down: "=" (closer) or "-" (away), likewise;
//   two fingers pinched apart or together: "=" or "-", one pass for every
//     `stepPixels` the fingers' distance grows or shrinks;
//   a tap: Space (pause and resume); a double tap: Home (the start view).
// Pointer events of the kind 'touch' and 'pen' are taken; the mouse keeps
// the page's own use.
'use strict';

// canvas: the element touched; keys.press(code, released) sends a key as
// the keyboard's listener does; keys.passes() counts the passes run so far.
// Gives { hold(code, passes) }, which holds a key through that many passes.
function attachMode13Touch(canvas, keys) {
  const stepPixels = 8;      // CSS pixels of a drag for one pass of its key
  const tapPixels = 10;      // a touch that moves less than this is a tap
  const tapMilliseconds = 300; // a tap is shorter; a second tap within it is a double tap

  const touching = new Map(); // pointerId -> { x, y, startX, startY, startTime }
  // Passes still owed to each key, and whether its make code is out.
  const owed = new Map();
  const held = new Set();
  let passesSeen = 0;
  let pinchDistance = 0;
  let lastTapTime = -Infinity;
  let tapTimer = null;
  let pumping = false;

  const owe = (code, passes) => owed.set(code, (owed.get(code) || 0) + passes);

  // Each pass that ran while a key was held paid one of its passes; a key
  // whose passes are paid is released, one that is owed some is pressed.
  function pump() {
    const passes = keys.passes();
    const ran = passes - passesSeen;
    passesSeen = passes;
    for (const code of Array.from(held)) {
      const left = (owed.get(code) || 0) - ran;
      owed.set(code, Math.max(left, 0));
      if (left <= 0) {
        keys.press(code, true);
        held.delete(code);
      }
    }
    for (const [code, passesOwed] of owed) {
      if (passesOwed > 0 && !held.has(code)) {
        keys.press(code, false);
        held.add(code);
      }
    }
    pumping = held.size > 0;
    if (pumping) {
      requestAnimationFrame(pump);
    }
  }

  function kick() {
    if (!pumping) {
      pumping = true;
      passesSeen = keys.passes();
      requestAnimationFrame(pump);
    }
  }

  // Whole steps of a drag along one axis, the rest kept for the next move.
  function steps(point, axis, positive, negative) {
    const moved = point[axis] - point['from' + axis];
    const whole = Math.trunc(moved / stepPixels);
    if (whole !== 0) {
      point['from' + axis] += whole * stepPixels;
      owe(whole > 0 ? positive : negative, Math.abs(whole));
      kick();
    }
  }

  // A key held down through the next `passes` passes, then released: what
  // a key read as a level at each pass (an arrow, Home) needs to act.
  function hold(code, passes) {
    owe(code, passes);
    kick();
  }

  function fingersApart() {
    const [a, b] = Array.from(touching.values());
    return Math.hypot(a.x - b.x, a.y - b.y);
  }

  function tap() {
    keys.press('Space', false);
    keys.press('Space', true);
  }

  canvas.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'mouse') {
      return;
    }
    event.preventDefault();
    try {
      canvas.setPointerCapture(event.pointerId);  // the drag goes on off the canvas
    } catch {
      // a pointer the browser does not know (a synthetic one) is not captured
    }
    touching.set(event.pointerId, {
      x: event.clientX, y: event.clientY, fromx: event.clientX, fromy: event.clientY,
      startX: event.clientX, startY: event.clientY, startTime: event.timeStamp, moved: false,
    });
    if (touching.size === 2) {
      pinchDistance = fingersApart();
    }
    if (touching.size > 1) {
      // Fingers of a pinch are no taps, whatever they did.
      for (const finger of touching.values()) {
        finger.moved = true;
      }
    }
  });

  canvas.addEventListener('pointermove', (event) => {
    const point = touching.get(event.pointerId);
    if (!point) {
      return;
    }
    event.preventDefault();
    point.x = event.clientX;
    point.y = event.clientY;
    point.moved ||= Math.hypot(point.x - point.startX, point.y - point.startY) >= tapPixels;
    if (touching.size === 1) {
      steps(point, 'x', 'ArrowRight', 'ArrowLeft');
      steps(point, 'y', 'Minus', 'Equal');
    } else if (touching.size === 2) {
      const apart = fingersApart();
      const whole = Math.trunc((apart - pinchDistance) / stepPixels);
      if (whole !== 0) {
        pinchDistance += whole * stepPixels;
        owe(whole > 0 ? 'Equal' : 'Minus', Math.abs(whole));
        kick();
      }
    }
  });

  function lift(event) {
    const point = touching.get(event.pointerId);
    if (!point) {
      return;
    }
    touching.delete(event.pointerId);
    const wasTap = event.type === 'pointerup' && !point.moved && touching.size === 0 &&
      event.timeStamp - point.startTime < tapMilliseconds;
    if (!wasTap) {
      return;
    }
    if (event.timeStamp - lastTapTime < tapMilliseconds) {
      // The second tap of a double tap: Home, and the first tap's Space
      // never goes out.
      clearTimeout(tapTimer);
      tapTimer = null;
      lastTapTime = -Infinity;
      hold('Home', 1);  // a level, read at the pass: held through one
      return;
    }
    lastTapTime = event.timeStamp;
    tapTimer = setTimeout(() => {
      tapTimer = null;
      tap();
    }, tapMilliseconds);
  }
  canvas.addEventListener('pointerup', lift);
  canvas.addEventListener('pointercancel', lift);
  // The page must not scroll or zoom under the fingers.
  canvas.style.touchAction = 'none';
  return { hold };
}
