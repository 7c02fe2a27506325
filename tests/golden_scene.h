// The golden run's small character, built in code, and the run itself: the
// viewer's frame loop over it for 600 passes with a script of held keys,
// its frames compared with the golden list a pass at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "assets/mesh.h"
#include "driver/viewer.h"
#include "math/screen.h"
#include "math/vec3.h"

namespace mode13::test {

// A closed box and a sphere, every face turned outward.

std::unique_ptr<MeshObject> make_box(const char* name, Vec3 lo, Vec3 hi);
std::unique_ptr<MeshObject> make_sphere(const char* name, double radius, int stacks, int slices);

// A figure standing along z (up on the screen once pitch turns it by 90
// degrees): torso, head, two swinging arms and a floor far larger than the
// view, with a faceless object and one without frame matrices between them.
// Each object has 36 frame matrices built with the matrix operations.
Scene make_character();

uint64_t fnv1a(uint64_t hash, std::span<const uint8_t> bytes);
constexpr uint64_t fnv1a_start = 0xcbf29ce484222325ull;

// Key bytes delivered before the pass of their line.
extern const std::map<int, std::vector<uint8_t>> golden_keys;
constexpr int golden_passes = 600;  // the depth bias wraps after passes 256 and 512

// What a golden run left: every presented frame, the palette shown, how
// many frames showed more than the picture, and the view at the end.
struct GoldenRun {
    std::vector<std::vector<uint8_t>> frames;
    std::array<uint8_t, palette_size> dac{};
    size_t frames_with_character = 0;
    ViewState view{};
};

// The viewer's own loop (run_pass on the headless machine) over the golden
// character, after a start-up that takes the current picture_pixels with the
// tests' palette and the keys of golden_keys as the viewer takes them.
GoldenRun run_golden_loop();

// Compares a run's frames with tests/golden/golden_run.txt, the hash of each
// pass's frame. On a miss it names the first pass that differs and writes,
// in the build folder under golden-miss/RUN/, that pass's frame and, for the
// first key pass that differs, its frame, the golden one and where they
// differ. With MODE13_UPDATE_GOLDEN set it writes the golden files instead.
void check_golden_run(const std::vector<std::vector<uint8_t>>& frames, std::span<const uint8_t, palette_size> dac,
                      const char* run);

}  // namespace mode13::test
