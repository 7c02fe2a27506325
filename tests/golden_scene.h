// The golden run's small character, built in code, and the run itself: the
// viewer's frame loop over it for 600 passes with a script of held keys,
// hashed frame by frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "assets/mesh.h"
#include "driver/viewer.h"

namespace mode13::test {

struct Vec3 {
    double x, y, z;
};

// A closed box and a sphere, every face turned outward.

std::unique_ptr<MeshObject> make_box(const char* name, Vec3 lo, Vec3 hi);
std::unique_ptr<MeshObject> make_sphere(const char* name, double radius, int stacks, int slices);

// A figure standing along z (up on the screen once pitch turns it by 90
// degrees): torso, head, two swinging arms and a floor far larger than the
// view, with a faceless object and one without frame matrices between them.
// Each object has 36 frame matrices built with the matrix operations.
Scene make_character();

uint64_t fnv1a(uint64_t hash, const std::vector<uint8_t>& bytes);
constexpr uint64_t fnv1a_start = 0xcbf29ce484222325ull;

// Key bytes delivered before the pass of their line.
extern const std::map<int, std::vector<uint8_t>> golden_keys;
constexpr int golden_passes = 600;  // the depth bias wraps after passes 256 and 512
// FNV-1a 64 over the 600 frames one after another.
constexpr uint64_t golden_hash = 0xf38d7f69b6c4dd59;

// What a run of the frame loop over a scene left: the hash of its frames,
// the frames one after another, how many showed more than the picture, and
// the view at the end.
struct GoldenRun {
    uint64_t hash = 0;
    std::vector<uint8_t> frames;
    size_t frames_with_character = 0;
    ViewState view{};
};

// The frame loop of the viewer over character: frames 1..29 in a cycle, the
// keys of golden_keys delivered before their pass and read after each draw,
// the bias advanced after each frame. Starts from the render state as it is.
GoldenRun run_golden_loop(MeshObject* character);

}  // namespace mode13::test
