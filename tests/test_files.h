// Scratch folders and whole-file reads and writes, for every test program.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace mode13::test {

void write_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);
void write_text(const std::filesystem::path& path, std::string_view text);
std::vector<uint8_t> read_file(const std::filesystem::path& path);
std::string read_text(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Frames, or runs of frames one after another, of 320 x 200 values (palette
// indices or depths), compared exactly: a difference is told by the first
// pixel that differs, with its frame, row, column and both values, instead
// of the first bytes of each buffer.
template <typename Got, typename Want>
testing::AssertionResult same_frames(const Got& got, const Want& want) {
    constexpr size_t width = 320;
    constexpr size_t frame = width * 200;
    const size_t common = std::min<size_t>(std::size(got), std::size(want));
    for (size_t i = 0; i < common; ++i) {
        if (!(got[i] == want[i])) {
            auto failure = testing::AssertionFailure();
            if (common > frame) {
                failure << "frame " << i / frame + 1 << ", ";
            }
            return failure << "row " << i % frame / width << ", column " << i % width << ": got " << +got[i]
                           << ", want " << +want[i];
        }
    }
    if (std::size(got) != std::size(want)) {
        return testing::AssertionFailure() << std::size(got) << " values where " << std::size(want)
                                           << " were wanted; the first " << common << " agree";
    }
    return testing::AssertionSuccess();
}

}  // namespace mode13::test
