// When the animation steps on a machine whose passes come at their own
// rate (a display's refresh): a schedule of steps a period apart, each
// taken by the pass nearest its time.
#pragma once

namespace mode13 {

struct StepSchedule {
    double next = 0.0;  // when the next step is due; 0 before the first pass
};

// Whether the pass at now steps the animation, on a schedule of one step a
// period; a pass within half_pass of a step's time takes it. The first
// pass steps; a loop that falls more than a step behind takes up the
// schedule again from now instead of hurrying to catch up. Times in any
// one unit.
inline bool step_due(StepSchedule& schedule, double now, double period, double half_pass) {
    if (schedule.next == 0.0 || now > schedule.next + period) {
        schedule.next = now + period;
        return true;
    }
    if (now < schedule.next - half_pass) {
        return false;
    }
    schedule.next += period;
    return true;
}

}  // namespace mode13
