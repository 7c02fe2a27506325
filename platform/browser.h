// The browser machine's own controls, for the page's viewer: the rate the
// animation plays at.
#pragma once

namespace mode13 {

// Paces the animation at rate frames a second (0, the default: a frame at
// every pass, the browser's own rate); the passes still come at the
// browser's rate, those between two steps holding the frame.
void browser_set_animation_rate(double rate);
// The rate set, or 0.
double browser_animation_rate();

}  // namespace mode13
