// mode13 --watch between two passes, on a clock of the test's own: when the
// files are looked at, how long they must stay as they are before they are
// read, and what a read gives.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "driver/viewer.h"
#include "driver/watch.h"
#include "platform/headless.h"
#include "tests/fixture_3ds.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

Bytes mesh_of_size(float size) {
    using namespace test;
    return main_chunk(mesh_data(
        named_object("body", triangle_mesh(cat({vertex_list({{0, 0, 0}, {size, 0, 0}, {0, 0, size}}),
                                                face_list({{0, 1, 2, 0}})})))));
}

class Watch : public testing::Test {
protected:
    void SetUp() override {
        test::write_file(dir.path / "zembrolt.3ds", mesh_of_size(900));
        test::write_text(dir.path / "zembrolt.vue", test::script_for({"body"}, 29));
        const auto picture = test::test_picture();
        test::write_file(
            dir.path / "title2.pcx",
            test::make_pcx(319, 199, test::encode_pcx_rows(picture, 320, 200), test::test_palette()));
        headless_reset();
        ASSERT_FALSE(start_viewer(dir.path));
        watch_start(watch, dir.path, at(0ms));
    }
    void TearDown() override { stop_viewer(); }

    static WatchClock::time_point at(std::chrono::milliseconds ms) { return WatchClock::time_point{} + ms; }

    // The steps, each at its moment, give these events; a refusal's line
    // is given too.
    struct Step {
        int ms;
        WatchEvent event;
        const char* why;  // a refusal's fault, after the folder's path
    };
    void expect_steps(std::initializer_list<Step> steps) {
        for (const Step& step : steps) {
            std::optional<Fault> fault;
            EXPECT_EQ(watch_step(watch, at(std::chrono::milliseconds(step.ms)), &fault), step.event)
                << "at " << step.ms << " ms";
            if (step.event == WatchEvent::refused) {
                ASSERT_TRUE(fault) << "at " << step.ms << " ms";
                EXPECT_EQ(format_fault(*fault), dir.path.string() + step.why) << "at " << step.ms << " ms";
            }
        }
    }

    test::TempDir dir;
    FileWatch watch;
};

TEST_F(Watch, ReadsTheFilesOnceTheyHaveStoodStillForTheSettleTime) {
    static_assert(watch_interval == 100ms && watch_settle == 300ms);
    test::write_file(dir.path / "zembrolt.3ds", mesh_of_size(800));
    expect_steps({
        {99, WatchEvent::none, ""},   // not looked at yet
        {100, WatchEvent::none, ""},  // the change is seen, and waited on
        {200, WatchEvent::none, ""},
        {300, WatchEvent::none, ""},
        {399, WatchEvent::none, ""},   // too soon for a look
        {400, WatchEvent::taken, ""},  // still for exactly the settle time
        {500, WatchEvent::none, ""},   // nothing new since
        {1000, WatchEvent::none, ""},
    });
    EXPECT_EQ(character_scene->vertices[1].x, 800.0f);
}

TEST_F(Watch, AFileWrittenAgainWhileSettlingIsWaitedOnAfresh) {
    test::write_file(dir.path / "zembrolt.3ds", mesh_of_size(800));
    expect_steps({{100, WatchEvent::none, ""}, {200, WatchEvent::none, ""}});
    test::write_file(dir.path / "zembrolt.3ds", mesh_of_size(700));
    expect_steps({
        {300, WatchEvent::none, ""},  // seen again: the settle time starts over
        {500, WatchEvent::none, ""},
        {599, WatchEvent::none, ""},
        {600, WatchEvent::taken, ""},
    });
    EXPECT_EQ(character_scene->vertices[1].x, 700.0f);
}

TEST_F(Watch, RefusedFilesAreSaidOnceAndTheCharacterShownStays) {
    test::write_file(dir.path / "zembrolt.3ds", Bytes{0x4d, 0x4d, 12, 0, 0, 0, 2, 0, 0, 0, 0, 0});
    expect_steps({
        {100, WatchEvent::none, ""},
        {400, WatchEvent::refused,
         "/zembrolt.3ds: byte 6: chunk length 0 is below the 6 bytes of its header"},
        {500, WatchEvent::none, ""},  // the same refused files are not read again
        {900, WatchEvent::none, ""},
    });
    EXPECT_EQ(character_scene->vertices[1].x, 900.0f);
    // Put right: taken.
    test::write_file(dir.path / "zembrolt.3ds", mesh_of_size(600));
    expect_steps({{1000, WatchEvent::none, ""}, {1300, WatchEvent::taken, ""}});
    EXPECT_EQ(character_scene->vertices[1].x, 600.0f);
}

}  // namespace
}  // namespace mode13
