// The animation's steps when passes come at a display's refresh: as many
// steps a second as the rate asks, each on the pass nearest its time, and
// no burst of steps after the loop was held up.
#include <gtest/gtest.h>

#include <vector>

#include "platform/step_schedule.h"

namespace mode13 {
namespace {

// The passes, from 0, at which the animation steps, with passes every
// 1/refresh seconds for the given seconds.
std::vector<int> stepping_passes(double rate, double refresh, double seconds) {
    StepSchedule schedule;
    std::vector<int> steps;
    for (int pass = 0; pass < static_cast<int>(seconds * refresh); ++pass) {
        // Times from 1 s on: 0 means no pass yet.
        if (step_due(schedule, 1.0 + pass / refresh, 1.0 / rate, 0.5 / refresh)) {
            steps.push_back(pass);
        }
    }
    return steps;
}

TEST(StepSchedule, StepsAtTheRateOnThePassNearestEachStep) {
    struct Case {
        double rate, refresh, seconds;
        size_t steps;
        int fewest_between, most_between;  // passes from one step to the next
    };
    const Case cases[] = {
        {14.5, 60, 10, 145, 4, 5},
        {30, 60, 10, 300, 2, 2},
        {0.1, 60, 25, 3, 600, 600},
        {59, 60, 10, 590, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::vector<int> steps = stepping_passes(c.rate, c.refresh, c.seconds);
        ASSERT_EQ(steps.size(), c.steps);
        EXPECT_EQ(steps.front(), 0) << "the first pass steps";
        for (size_t i = 1; i < steps.size(); ++i) {
            EXPECT_GE(steps[i] - steps[i - 1], c.fewest_between) << "step " << i;
            EXPECT_LE(steps[i] - steps[i - 1], c.most_between) << "step " << i;
        }
    }
}

TEST(StepSchedule, ALoopHeldUpStepsOnceAndTakesUpTheScheduleFromThere) {
    StepSchedule schedule;
    const double period = 0.1;
    EXPECT_TRUE(step_due(schedule, 1.0, period, 0.008));
    // Nothing for 5 s (a window moved, a tab hidden): one step, then the
    // next a whole period later, not fifty at once.
    EXPECT_TRUE(step_due(schedule, 6.0, period, 0.008));
    EXPECT_FALSE(step_due(schedule, 6.05, period, 0.008));
    EXPECT_TRUE(step_due(schedule, 6.1, period, 0.008));
}

}  // namespace
}  // namespace mode13
