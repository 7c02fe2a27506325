// mode13 --watch when one of the three files is swapped for something that
// is not a regular file: the read that follows is refused at once, with
// the file's name, and the character shown stays. The watch runs on a
// clock of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "driver/viewer.h"
#include "driver/watch.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

namespace fs = std::filesystem;

TEST(WatchRefusals, AFileSwappedForAFifoIsRefusedWithoutWaiting) {
    for (const char* file : {character_mesh_file, character_script_file, picture_file}) {
        SCOPED_TRACE(file);
        test::TempDir dir;
        ASSERT_EQ(test::run_tool({"demo", dir.path.string()}), 0);
        ASSERT_EQ(load_character(dir.path), std::nullopt);
        const MeshObject* shown = character_scene.get();
        ASSERT_NE(shown, nullptr);

        const WatchClock::time_point start{};
        FileWatch watch;
        watch_start(watch, dir.path, start);
        fs::remove(dir.path / file);
        ASSERT_EQ(::mkfifo((dir.path / file).c_str(), 0644), 0) << std::strerror(errno);

        std::optional<Fault> fault;
        EXPECT_EQ(watch_step(watch, start + watch_interval, &fault), WatchEvent::none);  // seen changed
        const WatchEvent event =
            watch_step(watch, start + watch_interval + watch_settle + watch_interval, &fault);
        ASSERT_EQ(event, WatchEvent::refused);
        ASSERT_TRUE(fault);
        EXPECT_EQ(format_fault(*fault), (dir.path / file).string() + ": is not a regular file");
        EXPECT_EQ(character_scene.get(), shown) << "the character shown was not kept";
        character_scene.reset();
    }
}

}  // namespace
}  // namespace mode13
