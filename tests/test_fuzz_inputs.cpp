// The fuzzers' seeds and every input a fuzzer ever found, run through the
// fuzz targets' own code in every build: the sanitizer build replays each
// under ASan and UBSan. A found input is kept as
// tests/regressions/<target>/<what went wrong>.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "assets/pcx.h"
#include "driver/viewer.h"
#include "fuzz/import_targets.h"
#include "fuzz/targets.h"
#include "import/from_json.h"
#include "import/worker_protocol.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

const std::filesystem::path source_tests = MODE13_SOURCE_TESTS;

// The files of a folder in name order; none when it does not exist.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(dir)) {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(FuzzInputs, SeedsAndFoundInputsPassTheirTargets) {
    const struct {
        const char* name;
        std::string (*run)(fuzz::Input);
    } targets[] = {{"3ds", fuzz::read_3ds_input},   {"vue", fuzz::read_vue_input},
                   {"pcx", fuzz::read_pcx_input},   {"whole", fuzz::run_whole_input},
                   {"json", fuzz::read_json_input}, {"reply", fuzz::decode_reply_input}};
    for (const auto& target : targets) {
        const auto seeds = files_in(source_tests / ".." / "fuzz" / "corpus" / target.name);
        EXPECT_FALSE(seeds.empty()) << target.name;
        auto inputs = seeds;
        const auto found = files_in(source_tests / "regressions" / target.name);
        inputs.insert(inputs.end(), found.begin(), found.end());
        for (const auto& input : inputs) {
            const auto bytes = test::read_file(input);
            EXPECT_EQ(target.run(bytes), "") << input;
        }
    }
}

// The whole path's seeds reach the frame loop: their three files split out
// whole and are accepted.
TEST(FuzzInputs, WholePathSeedsAreAcceptedCharacters) {
    const auto seeds = files_in(source_tests / ".." / "fuzz" / "corpus" / "whole");
    ASSERT_FALSE(seeds.empty());
    for (const auto& seed : seeds) {
        const auto bytes = test::read_file(seed);
        const fuzz::WholeInput files = fuzz::split_whole_input(bytes);
        EXPECT_EQ(4 + files.mesh.size() + 4 + files.script.size() + files.picture.size(), bytes.size()) << seed;
        const auto error = load_character_bytes(
            files.mesh, "zembrolt.3ds",
            [&](std::vector<uint8_t>& out) {
                out.assign(files.script.begin(), files.script.end());
                return std::optional<Fault>();
            },
            "zembrolt.vue");
        EXPECT_FALSE(error) << seed << ": " << format_fault(*error);
        EXPECT_NE(character_scene, nullptr) << seed;
        std::optional<PcxPicture> picture;
        const auto refused = parse_pcx_picture({files.picture.begin(), files.picture.end()}, "title2.pcx", picture);
        EXPECT_FALSE(refused) << seed << ": " << format_fault(*refused);
        character_scene.reset();
    }
}

// The import's seeds reach past the checks: each scene and each reply is
// accepted.
TEST(FuzzInputs, ImportSeedsAreAccepted) {
    for (const auto& seed : files_in(source_tests / ".." / "fuzz" / "corpus" / "json")) {
        import::Model model;
        const auto error = import::read_assimp_json(test::read_file(seed), "seed", model);
        EXPECT_FALSE(error) << seed << ": " << format_fault(*error);
    }
    for (const auto& seed : files_in(source_tests / ".." / "fuzz" / "corpus" / "reply")) {
        import::WorkerReply reply;
        EXPECT_EQ(import::decode_reply(test::read_file(seed), reply), std::nullopt) << seed;
    }
}

}  // namespace
}  // namespace mode13
