// Whole passes of the frame loop on the headless machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <memory>

#include "math/angle.h"
#include "math/matrix.h"
#include "render/render_state.h"
#include "render/scene.h"

namespace {

using namespace mode13;

void start_up() {
    build_sine_table();
    reset_render_state();
    picture_pixels.assign(screen_size, 7);
    // Overwrites every byte of the fill above. The value wraps to 8 bits: a step right adds 7 and
    // a step down adds 2241, which is 193 modulo 256, so neighbouring texels differ.
    for (int i = 0; i < screen_size; ++i) {
        picture_pixels[i] = static_cast<uint8_t>(i * 7 + i / 320);
    }
    create_depth_buffer();
    clear_depth_buffer();
}

// The object list is null, so the time is that of a pass without faces.
void BM_background_pass(benchmark::State& state) {
    start_up();
    for (auto _ : state) {
        draw_scene(1200, 90, 0, 0, 1, nullptr, draw_mode_textured);
        advance_depth_bias();
        benchmark::DoNotOptimize(frame_buffer.data());
    }
    release_sine_table();
}
BENCHMARK(BM_background_pass);

// A closed ellipsoid of stacks x slices quads, faces turned outward.
std::unique_ptr<MeshObject> make_ellipsoid(const char* name, float rx, float ry, float rz, int stacks,
                                           int slices) {
    auto object = std::make_unique<MeshObject>();
    std::snprintf(object->name, sizeof object->name, "%s", name);
    // Vertex j of ring i has index i * slices + j. The first and last rings are the poles, where
    // all the slices crowd into one point. With 20 stacks and 20 slices that gives 21 rings and
    // 420 vertices.
    for (int i = 0; i <= stacks; ++i) {
        const double polar = std::numbers::pi * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double around = 2 * std::numbers::pi * j / slices;
            object->vertices.push_back({static_cast<float>(rx * std::sin(polar) * std::cos(around)),
                                        static_cast<float>(ry * std::sin(polar) * std::sin(around)),
                                        static_cast<float>(rz * std::cos(polar))});
        }
    }
    object->screen_points.resize(object->vertices.size());
    // Indices are stored in 16 bits, so (stacks + 1) * slices must not pass 32768.
    auto face = [&](int a, int b, int c) {
        object->faces.push_back({static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c)});
    };
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            // The modulo joins the last slice to the first: with 20 slices, j = 19 in ring 0 gives
            // a = 19 and b = 0. At the poles one face of each quad has next to no area, 40 of the
            // 800 here.
            const int a = i * slices + j, b = i * slices + (j + 1) % slices;
            face(a, b + slices, b);
            face(a, a + slices, b + slices);
        }
    }
    return object;
}

// A character-sized scene: five parts of about 800 faces each (4000 in
// all), each with 36 frame matrices that turn and move it.
Scene make_character() {
    const struct {
        const char* name;
        float rx, ry, rz, x, z;
    } parts[] = {
        {"torso", 160, 90, 240, 0, 0},     {"head", 110, 110, 120, 0, 380},
        {"arm_l", 45, 45, 200, -220, 60},  {"arm_r", 45, 45, 200, 220, 60},
        {"legs", 140, 80, 260, 0, -460},
    };
    Scene head;
    MeshObject* tail = nullptr;
    for (const auto& p : parts) {
        auto object = make_ellipsoid(p.name, p.rx, p.ry, p.rz, 20, 20);
        for (int f = 0; f < 36; ++f) {
            Matrix m;
            matrix_identity(m);
            matrix_rotate_z(m, static_cast<int16_t>(f * 20));
            // This angle steps from -72 to 60 and starts again every 12 frames.
            matrix_rotate_x(m, static_cast<int16_t>((f % 12 - 6) * 12));
            matrix_translate(m, p.x, 0, p.z);
            object->matrices.push_back(m);
        }
        // Taken before the move, which leaves object null. The next pointers own the chain; tail
        // only marks its last part.
        MeshObject* raw = object.get();
        if (tail) {
            tail->next = std::move(object);
        } else {
            head = std::move(object);
        }
        tail = raw;
    }
    return head;
}

// One pass of the loop over the character, the view turning a little each
// pass as a held arrow key would turn it; state.range(0) is the distance.
void BM_character_pass(benchmark::State& state) {
    start_up();
    Scene character = make_character();
    size_t faces = 0;
    for (MeshObject* o = character.get(); o; o = o->next.get()) {
        faces += o->faces.size();
    }
    int32_t frame = 0, yaw = 0;
    for (auto _ : state) {
        // Frames run from 1 to 29 and round again, within the 36 matrices of each part; 0 is not
        // drawn.
        frame = frame == 29 ? 1 : frame + 1;
        draw_scene(static_cast<int32_t>(state.range(0)), 90, yaw, 0, frame, character.get(), draw_mode_textured);
        yaw += 2;
        advance_depth_bias();
        benchmark::DoNotOptimize(frame_buffer.data());
    }
    state.counters["faces"] = static_cast<double>(faces);
    // Faces times passes over time: 4000 faces in 1000 passes taking 2 seconds read 2000000.
    state.counters["faces_per_second"] =
        benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsIterationInvariantRate);
    character.reset();
    release_sine_table();
}
BENCHMARK(BM_character_pass)->Arg(1200)->Arg(2400)->Arg(600);

}  // namespace

// Defines main, so no other file linked into this program may define one.
BENCHMARK_MAIN();
