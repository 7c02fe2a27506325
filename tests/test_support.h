// Small fixtures shared by the tests: PCX pictures built in memory, the
// tool's subcommands run in this process, the real files from other programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tests/test_files.h"

namespace mode13::test {

// A PCX file: 128-byte header with the given xmax/ymax, the coded bytes, the
// 0x0C marker and a 768-byte palette.
std::vector<uint8_t> make_pcx(int xmax, int ymax, std::span<const uint8_t> coded,
                              std::span<const uint8_t> palette768);
// Run-length codes rows of pixels the way a PCX writer does.
std::vector<uint8_t> encode_pcx_rows(std::span<const uint8_t> pixels, int width, int height);
// A palette whose entry i is (i, 255 - i, i / 2) in 8-bit components.
std::vector<uint8_t> test_palette();
// A 320 x 200 picture with a pattern that uses every index.
std::vector<uint8_t> test_picture();

// Runs mode13-tool in this process with the given arguments (the
// subcommand first), its import with the build's model reader, and gives
// its exit status; stderr is captured into *stderr_text when given.
int run_tool(const std::vector<std::string>& args, std::string* stderr_text = nullptr);

// The same with what it printed on stdout and stderr.
struct ToolRun {
    int status;
    std::string out, err;
};
ToolRun run_tool_output(const std::vector<std::string>& args);

// The delays of a GIF's frames, in hundredths of a second, as giflib reads
// them; a failure of the test when it cannot be read.
std::vector<int> gif_delays(const std::filesystem::path& path);

// Where the real files from other programs are, when the environment names
// them (MODE13_REAL_FIXTURES); empty otherwise, and such tests are skipped.
std::filesystem::path real_fixtures();

}  // namespace mode13::test
