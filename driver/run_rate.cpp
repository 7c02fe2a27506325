/*
 * Both rate choices go through one helper and differ only in the fallback they pass: the fixed
 * default or the display's refresh.
 */
#include "driver/run_rate.h"

#include <cmath>

namespace mode13 {

namespace {

double given_rate(std::optional<double> user_rate, const std::optional<ClipInfo>& clip, double otherwise) {
    if (user_rate) {
        return *user_rate;
    }
    return clip ? clip->rate : otherwise;
}

}  // namespace

double output_rate(std::optional<double> user_fps, const std::optional<ClipInfo>& clip) {
    return given_rate(user_fps, clip, default_output_rate);
}

double window_rate(std::optional<double> user_rate, const std::optional<ClipInfo>& clip,
                   double display_refresh) {
    return given_rate(user_rate, clip, display_refresh);
}

long rate_in_hundredths(double rate) {
    // Rounds to the nearest hundredth: 29.97 gives 2997, while 0.004 gives 0 and is raised to 1.
    const long hundredths = std::lround(100.0 * rate);
    return hundredths < 1 ? 1 : hundredths;
}

}  // namespace mode13
