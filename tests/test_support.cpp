/*
 * Builds PCX bytes and a picture in memory, runs the tool's main function inside the test process
 * and reads frame delays back out of GIFs. Rows coded by encode_pcx_rows are meant to go into
 * make_pcx, which wraps them unchanged in a header and palette. Output capture is layered:
 * run_tool_output takes stdout and leaves stderr to run_tool.
 */
#include "tests/test_support.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tools/commands.h"
#include "outputs/video_writer.h"

namespace mode13::test {

std::vector<uint8_t> make_pcx(int xmax, int ymax, std::span<const uint8_t> coded,
                              std::span<const uint8_t> palette768) {
    std::vector<uint8_t> file(128, 0);
    file[0] = 10;  // manufacturer
    file[1] = 5;   // version
    file[2] = 1;   // RLE
    file[3] = 8;   // bits per pixel
    // Sizes are stored low byte first: an xmax of 319 (0x13F) gives 63 and 1 here, and its row
    // length of 320 gives 64 and 1 below. Neither coded nor palette768 is checked against them, so
    // a test can pass data that does not fit.
    file[8] = static_cast<uint8_t>(xmax & 0xFF);
    file[9] = static_cast<uint8_t>((xmax >> 8) & 0xFF);
    file[10] = static_cast<uint8_t>(ymax & 0xFF);
    file[11] = static_cast<uint8_t>((ymax >> 8) & 0xFF);
    file[65] = 1;  // planes
    file[66] = static_cast<uint8_t>((xmax + 1) & 0xFF);
    file[67] = static_cast<uint8_t>(((xmax + 1) >> 8) & 0xFF);
    file.insert(file.end(), coded.begin(), coded.end());
    file.push_back(0x0C);
    file.insert(file.end(), palette768.begin(), palette768.end());
    return file;
}

std::vector<uint8_t> encode_pcx_rows(std::span<const uint8_t> pixels, int width, int height) {
    std::vector<uint8_t> out;
    for (int row = 0; row < height; ++row) {
        const uint8_t* p = pixels.data() + static_cast<size_t>(row) * width;
        int x = 0;
        while (x < width) {
            int run = 1;
            // A run stops at the row's end and at 63, the most that the six low bits of a count
            // byte hold.
            while (x + run < width && run < 63 && p[x + run] == p[x]) {
                ++run;
            }
            // A single pixel of 0xC0 or more would read as a count, so it gets a count of one:
            // 0xC5 becomes 0xC1 0xC5, while a lone 0x05 stays one byte.
            if (run > 1 || (p[x] & 0xC0) == 0xC0) {
                out.push_back(static_cast<uint8_t>(0xC0 | run));
            }
            out.push_back(p[x]);
            x += run;
        }
    }
    return out;
}

std::vector<uint8_t> test_palette() {
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) {
        pal[3 * i] = static_cast<uint8_t>(i);
        pal[3 * i + 1] = static_cast<uint8_t>(255 - i);
        pal[3 * i + 2] = static_cast<uint8_t>(i / 2);
    }
    return pal;
}

std::vector<uint8_t> test_picture() {
    std::vector<uint8_t> pixels(320 * 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // The cast keeps the low eight bits: at x 319, y 199 the sum 676 XOR 24 is 700, stored
            // as 188.
            pixels[y * 320 + x] = static_cast<uint8_t>((x / 4 + y * 3) ^ (y / 8));
        }
    }
    return pixels;
}

int run_tool(const std::vector<std::string>& args, std::string* stderr_text) {
    std::vector<const char*> argv = {"mode13-tool"};
    for (const std::string& arg : args) {
        // These pointers borrow from args, which outlives the call to tool_main.
        argv.push_back(arg.c_str());
    }
    set_model_reader_program(MODE13_IMPORT_WORKER);
    set_video_encoder_program(MODE13_VIDEO_ENCODER);
    if (stderr_text) {
        testing::internal::CaptureStderr();
    }
    const int status = tool_main(static_cast<int>(argv.size()), argv.data());
    if (stderr_text) {
        *stderr_text = testing::internal::GetCapturedStderr();
    }
    return status;
}

ToolRun run_tool_output(const std::vector<std::string>& args) {
    ToolRun result;
    testing::internal::CaptureStdout();
    result.status = run_tool(args, &result.err);
    std::fflush(stdout);
    result.out = testing::internal::GetCapturedStdout();
    return result;
}

std::filesystem::path real_fixtures() {
    const char* dir = std::getenv("MODE13_REAL_FIXTURES");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

std::vector<int> gif_delays(const std::filesystem::path& path) {
    std::vector<int> delays;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif || DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << path << " cannot be read as a GIF";
        return delays;
    }
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock control{};
        // A frame without a control block fails the test but still adds a delay of 0, so delays
        // stay matched to frames.
        EXPECT_EQ(DGifSavedExtensionToGCB(gif, i, &control), GIF_OK);
        delays.push_back(control.DelayTime);
    }
    DGifCloseFile(gif, &error);
    return delays;
}

}  // namespace mode13::test
