// The one rule for the rate at which a run plays the character's frames 1
// to 29: the rate the user gives, else the one the mesh file's clip record
// carries, else a fixed one.
#pragma once

#include <optional>

#include "assets/clip_info.h"

namespace mode13 {

// Frames a second of an output made of frames (a GIF, sprite durations, a
// video) when neither the user nor the file gives a rate.
constexpr double default_output_rate = 30.0;

// --fps/--rate if given, else the clip's rate, else 30 for files.
double output_rate(std::optional<double> user_fps, const std::optional<ClipInfo>& clip);

// The window's: --rate if given, else the clip's rate, else the display's
// refresh (frames a second).
double window_rate(std::optional<double> user_rate, const std::optional<ClipInfo>& clip,
                   double display_refresh);

// A rate in the hundredths of a frame a second that GIF timing takes,
// never below one hundredth.
long rate_in_hundredths(double rate);

}  // namespace mode13
