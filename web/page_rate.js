// The page's controls of the animation's time, beside the screen: the rate
// the frames play at (the mesh file's clip rate, which mode13-tool import
// writes, unless the rate field gives one), and pause, step and a scrub
// over the 29 frames. Pause and step press the keys mode13 has for them
// (Space, "." and ","), so a run's key script still replays it; the scrub
// pauses at the frame it is moved to.
'use strict';

window.mode13PageRate = (function() {
    const rateShown = document.getElementById('rate-shown');
    const rateField = document.getElementById('rate');
    const pauseButton = document.getElementById('pause');
    const scrub = document.getElementById('scrub');
    const frameShown = document.getElementById('frame-shown');
    let viewer = null;

    const rateText = (rate) => String(Math.round(rate * 100) / 100);

    // What the frames play at now, and whose rate it is.
    function describeRate() {
        const rate = viewer._mode13_web_rate();
        const clip = viewer._mode13_web_clip_rate();
        if (rate > 0 && rateField.value !== '') {
            rateShown.textContent = `${rateText(rate)} frames a second (the rate field's; the file's is ` +
                (clip > 0 ? `${rateText(clip)})` : 'none)');
        } else if (rate > 0) {
            rateShown.textContent = `${rateText(rate)} frames a second (the file's)`;
        } else {
            rateShown.textContent = 'the page\'s own rate (the file gives none)';
        }
    }

    function press(code) {
        viewer.ccall('mode13_browser_key', 'number', ['string', 'number'], [code, 0]);
        viewer.ccall('mode13_browser_key', 'number', ['string', 'number'], [code, 1]);
    }

    // The rate field: frames a second from 0.01 to 1000; empty for the file's.
    function takeRateField() {
        const text = rateField.value.trim();
        const rate = Number(text);
        const valid = text === '' || (Number.isFinite(rate) && rate >= 0.01 && rate <= 1000);
        rateField.setCustomValidity(
            valid ? '' : 'frames a second from 0.01 to 1000, or empty for the file\'s rate');
        if (valid) {
            viewer._mode13_web_set_rate(text === '' ? 0 : rate);
            describeRate();
        }
    }

    // The scrub and the pause button follow the frame the viewer shows.
    function follow() {
        if (viewer && viewer._mode13_web_running()) {
            const frame = viewer._mode13_web_view(3);
            const paused = viewer._mode13_web_view(4) === 1;
            if (document.activeElement !== scrub && frame >= 1) {
                scrub.value = String(frame);
            }
            frameShown.textContent = frame >= 1 ? `frame ${frame}` : '';
            pauseButton.textContent = paused ? 'play' : 'pause';
            pauseButton.setAttribute('aria-pressed', String(paused));
        }
        requestAnimationFrame(follow);
    }

    return {
        // The page hands over the module once it is loaded.
        attach(module) {
            viewer = module;
            rateField.addEventListener('change', takeRateField);
            pauseButton.addEventListener('click', () => press('Space'));
            document.getElementById('step-back').addEventListener('click', () => press('Comma'));
            document.getElementById('step').addEventListener('click', () => press('Period'));
            scrub.addEventListener('input', () => viewer._mode13_web_show_frame(Number(scrub.value)));
            requestAnimationFrame(follow);
        },
        // A run has started or taken new files: their rate is shown.
        running() { describeRate(); },
        // For the tests: the rate the frames play at (0: the page's own) and
        // the rate the file gives (0: none).
        rate: () => (viewer ? viewer._mode13_web_rate() : 0),
        clipRate: () => (viewer ? viewer._mode13_web_clip_rate() : 0),
        rateShown: () => rateShown.textContent,
    };
})();
