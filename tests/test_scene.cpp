// The scene pass: the camera from the angles in degrees, the objects in list
// order through their frame matrices, and a golden run of the frame loop over
// a small character (tests/golden_scene.h).
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <vector>

#include "driver/viewer.h"
#include "math/matrix.h"
#include "outputs/image_writers.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "render/project.h"
#include "render/scene.h"
#include "tests/fixture_3ds.h"
#include "tests/golden_scene.h"
#include "tests/render_fixture.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using test::check_golden_run;
using test::golden_keys;
using test::golden_passes;
using test::GoldenRun;
using test::make_box;
using test::make_character;
using test::make_sphere;
using test::run_golden_loop;

// --- tests ------------------------------------------------------------------

class ScenePass : public test::RenderFixture {
protected:
    // The frame draw_scene gives, from a clear depth buffer.
    std::vector<uint8_t> scene_frame(int32_t distance, int32_t pitch, int32_t yaw, int32_t roll,
                                     int32_t frame, MeshObject* scene) {
        clear_depth_buffer();
        draw_scene(distance, pitch, yaw, roll, frame, scene, draw_mode_textured);
        return frame_buffer;
    }
    // The frame of the head object alone through a camera built from units.
    std::vector<uint8_t> camera_frame(int32_t distance, int16_t pitch, int16_t yaw, int16_t roll,
                                      MeshObject& object) {
        fresh_frame();
        Matrix camera, combined;
        matrix_identity(camera);
        matrix_rotate_z(camera, roll);
        matrix_rotate_x(camera, pitch);
        matrix_rotate_y(camera, yaw);
        matrix_translate(camera, 0, 0, static_cast<float>(distance));
        matrix_concatenate(object.matrices[0], camera, combined);
        draw_mesh_object(object, combined);
        return frame_buffer;
    }
};

// Degrees become (degrees * 1024) / 180 units, truncated toward zero, on
// the angle as given; the camera turns about z, then x, then y.
TEST_F(ScenePass, AnglesInDegreesTurnTheCameraByTruncatedUnits) {
    Scene torso = make_box("torso", {-150, -80, -240}, {150, 80, 240});
    Matrix identity;
    matrix_identity(identity);
    torso->matrices.assign(1, identity);
    const struct {
        int32_t pitch, yaw, roll;
        int16_t pitch_units, yaw_units, roll_units;
        int16_t wrong_yaw_units;  // what rounding other than toward zero would give
    } cases[] = {
        {90, -2, 0, 512, -11, 0, -12},
        {90, 6, 0, 512, 34, 0, 33},  // 6 degrees at once, not three 2-degree steps
        {30, 40, 20, 170, 227, 113, 228},
        {450, 722, -360, 512, 4107, 0, 4096},  // 4107 reads as 11
    };
    for (const auto& c : cases) {
        const auto got = scene_frame(700, c.pitch, c.yaw, c.roll, 0, torso.get());
        EXPECT_EQ(got, camera_frame(700, c.pitch_units, c.yaw_units, c.roll_units, *torso))
            << c.pitch << " " << c.yaw << " " << c.roll;
        EXPECT_NE(got, camera_frame(700, c.pitch_units, c.wrong_yaw_units, c.roll_units, *torso))
            << c.pitch << " " << c.yaw << " " << c.roll;
    }
    // 360 degrees is a whole turn of 2048 units and reads as 0.
    EXPECT_EQ(scene_frame(700, 360, 0, 0, 0, torso.get()), scene_frame(700, 0, 0, 0, 0, torso.get()));
    EXPECT_EQ(scene_frame(700, 90, 360, -360, 0, torso.get()), scene_frame(700, 90, 0, 0, 0, torso.get()));
}

// The list is drawn in order, each object through its matrix for the frame;
// where two objects give a pixel the same depth the earlier keeps it; the
// faceless object and the object without a matrix for the frame are passed
// over (reading one would be out of bounds).
TEST_F(ScenePass, ObjectsDrawInListOrderThroughTheirFrameMatrices) {
    auto with_frames = [](Scene object) {
        Matrix m;
        for (int f = 0; f < 6; ++f) {
            matrix_identity(m);
            matrix_rotate_z(m, static_cast<int16_t>(f * 100));
            object->matrices.push_back(m);
        }
        return object;
    };
    auto first = [&] { return with_frames(make_box("first", {-150, -80, -240}, {150, 80, 240})); };
    auto second = [&] {
        // The same box, its faces starting at another corner: other texels.
        Scene box = with_frames(make_box("second", {-150, -80, -240}, {150, 80, 240}));
        for (Face& f : box->faces) {
            f = {f.b, f.c, f.a};
        }
        return box;
    };
    Scene list = first();
    list->next = std::make_unique<MeshObject>();  // no faces, no matrices
    list->next->next = make_box("short", {-400, -80, -100}, {400, 80, 100});
    Matrix identity;
    matrix_identity(identity);
    list->next->next->matrices.assign(5, identity);  // frames 0..4 only: in view, wider than the boxes
    list->next->next->next = second();

    const auto together = scene_frame(1200, 90, 0, 0, 5, list.get());
    Scene first_alone = first();
    const auto first_frame = scene_frame(1200, 90, 0, 0, 5, first_alone.get());
    const std::vector<float> first_depth = depth_buffer;
    EXPECT_NE(first_frame, scene_frame(1200, 90, 0, 0, 0, first_alone.get()));  // frame 5 is not frame 0
    Scene second_alone = second();
    const auto second_frame = scene_frame(1200, 90, 0, 0, 5, second_alone.get());
    const std::vector<float> second_depth = depth_buffer;

    size_t shared = 0;
    for (int i = 0; i < screen_size; ++i) {
        const bool first_drawn = first_depth[i] != 0.0f;
        shared += first_drawn && second_depth[i] != 0.0f && first_frame[i] != second_frame[i];
        ASSERT_EQ(together[i], first_drawn ? first_frame[i] : second_frame[i]) << "pixel " << i;
    }
    EXPECT_GT(shared, 1000u);
}

// Once the camera has moved past the character every face has a corner
// nearer than 50, and only the background is left.
TEST_F(ScenePass, CameraPastTheCharacterShowsTheBackgroundAlone) {
    Scene character = make_character();
    scene_frame(1200, 90, 0, 0, 1, character.get());
    EXPECT_GT(drawn_pixels(), 2000u);
    for (int32_t distance : {-200, -1200, -2147483647 - 1}) {
        scene_frame(distance, 90, 0, 0, 1, character.get());
        EXPECT_EQ(drawn_pixels(), 0u) << distance;
        EXPECT_TRUE(test::same_frames(frame_buffer, picture_pixels)) << distance;
    }
}

// Whatever twelve numbers a transform holds, the largest floats, the
// infinities and not-a-number among them, the frame is drawn without
// undefined behaviour (the sanitizer build checks every conversion, shift
// and index on the way), and what is drawn keeps the filler's rules: column
// 319 is never written, and every depth written is the bias plus at most
// 1/50. A face with a corner that is not a number, or nearer than 50, is
// dropped.
TEST_F(ScenePass, SurvivesAnyMatrixTheScriptCanHold) {
    constexpr float big = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float tiny = std::numeric_limits<float>::denorm_min();
    enum Drawn { none, some, any };
    struct Case {
        const char* what;
        std::array<float, 12> m;  // the Matrix elements: rotation rows, then the translation
        Drawn drawn;              // through the camera of the start view, with the box's front toward it
    };
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, some},
        {"largest floats", {big, big, big, big, big, big, big, big, big, big, big, big}, any},
        {"largest scale", {big, 0, 0, 0, big, 0, 0, 0, big, 0, 0, 0}, any},
        {"negative largest", {-big, 0, 0, 0, -big, 0, 0, 0, -big, -big, -big, -big}, any},
        {"infinite scale", {inf, 0, 0, 0, inf, 0, 0, 0, inf, 0, 0, 0}, none},
        {"infinite translation", {1, 0, 0, 0, 1, 0, 0, 0, 1, inf, -inf, inf}, none},
        {"not a number in the rotation", {nan, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, none},
        {"not a number in the depth", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, nan}, none},
        {"all not a number", {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan}, none},
        {"denormal scale", {tiny, 0, 0, 0, tiny, 0, 0, 0, tiny, 0, 0, 0}, any},
        {"far behind the camera", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1e30f}, none},
        {"just behind the camera", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1300}, none},
        {"around the camera: the far wall shows", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1200}, some},
        {"far beside the camera", {1, 0, 0, 0, 1, 0, 0, 0, 1, 1e30f, -1e30f, 0}, any},
        {"beside by 2^31 pixels", {1, 0, 0, 0, 1, 0, 0, 0, 1, 1.62e10f, 0, 0}, any},
        {"flattened to a line", {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, any},
        // Corners 159 * 100000 / 1200 = 13250 pixels from the centre, and
        // three times that, past what 16 bits hold.
        {"faces 26500 pixels wide", {1000, 0, 0, 0, 1000, 0, 0, 0, 0.01f, 0, 0, 0}, some},
        {"faces 79500 pixels wide", {3000, 0, 0, 0, 3000, 0, 0, 0, 0.01f, 0, 0, 0}, any},
        {"a huge box around the camera", {1e6f, 0, 0, 0, 1e6f, 0, 0, 0, 1e6f, 0, 0, 0}, some},
    };
    Scene box = make_box("box", {-100, -100, -100}, {100, 100, 100});
    for (const Case& c : cases) {
        Matrix matrix;
        std::copy(c.m.begin(), c.m.end(), matrix.m);
        box->matrices.assign(2, matrix);
        for (const int32_t bias : {0, 200}) {
            for (const auto& [pitch, yaw] : {std::pair{0, 0}, {90, 0}, {0, 90}, {45, 30}, {180, 0}}) {
                depth_bias = bias;
                scene_frame(1200, pitch, yaw, 0, 1, box.get());
                const std::string where = std::string(c.what) + ", bias " + std::to_string(bias) + ", pitch " +
                                          std::to_string(pitch) + ", yaw " + std::to_string(yaw);
                size_t drawn = 0;
                for (int row = 0; row < 200; ++row) {
                    ASSERT_EQ(pixel(319, row), picture_pixels[row * 320 + 319]) << where << ", row " << row;
                    ASSERT_EQ(depth(319, row), 0.0f) << where << ", row " << row;
                    for (int column = 0; column < 319; ++column) {
                        const float d = depth(column, row);
                        drawn += d != 0.0f;
                        ASSERT_TRUE(d == 0.0f || (d >= static_cast<float>(bias) && d <= bias + 1.0f / 50))
                            << where << ": depth " << d << " at " << column << ", " << row;
                    }
                }
                if (pitch == 0 && yaw == 0 && c.drawn != any) {
                    EXPECT_EQ(drawn > 0, c.drawn == some) << where << ": " << drawn << " pixels";
                }
            }
        }
    }
    depth_bias = 0;
}

// --- golden run -----------------------------------------------------------

// The viewer's own pass routine over the golden character, after a
// start-up that takes the picture and keys as the viewer does. Any change
// that moves one byte of one frame is a miss.
TEST_F(ScenePass, GoldenRunOfSixHundredPasses) {
    const GoldenRun run = run_golden_loop();
    EXPECT_EQ(run.view.yaw, 278);
    EXPECT_EQ(run.view.pitch, -30);
    EXPECT_EQ(run.view.distance, 1500);
    ASSERT_EQ(run.frames.size(), size_t{golden_passes});
    EXPECT_GT(run.frames_with_character, 450u);
    check_golden_run(run.frames, run.dac, "loop");
}

// The same character written as a 3DS mesh file and a keyframe script, the
// picture as a PCX file and the keys as a key script, run by mode13-tool
// render: the readers give back every float of the scene, and the viewer's
// own loop must present the very frames of the golden run.
TEST_F(ScenePass, GoldenRunFromFilesThroughTheRenderCommand) {
    Scene character = make_character();
    test::Bytes objects;
    std::string script = "VERSION 201\n";
    for (int f = 0; f < 36; ++f) {
        script += "frame " + std::to_string(f) + "\n";
        for (MeshObject* o = character.get(); o; o = o->next.get()) {
            if (o->faces.empty()) {
                continue;
            }
            script += "transform \"" + std::string(o->name) + "\"";
            // The numbers go in column by column: m0 m3 m6, m1 m4 m7, m2 m5 m8,
            // then the translation. Nine digits give every float back exactly.
            for (int e : {0, 3, 6, 1, 4, 7, 2, 5, 8, 9, 10, 11}) {
                char number[32];
                std::snprintf(number, sizeof number, " %.9g", static_cast<double>(o->matrices[f].m[e]));
                script += number;
            }
            script += "\n";
        }
    }
    for (MeshObject* o = character.get(); o; o = o->next.get()) {
        std::vector<Vertex> points;
        for (const Vertex& v : o->vertices) {
            points.push_back({v.x, v.y, v.z});
        }
        if (points.empty()) {
            points.push_back({0, 0, 0});  // a named object without vertices would give its place up
        }
        std::vector<std::array<uint16_t, 4>> faces;
        for (const Face& f : o->faces) {
            faces.push_back({static_cast<uint16_t>(f.a), static_cast<uint16_t>(f.b), static_cast<uint16_t>(f.c), 0});
        }
        test::Bytes mesh = test::vertex_list(points);
        if (!faces.empty()) {
            mesh = test::cat({mesh, test::face_list(faces)});
        }
        objects = test::cat({objects, test::named_object(o->name, test::triangle_mesh(mesh))});
    }
    std::string keys;
    for (const auto& [pass, bytes] : golden_keys) {
        keys += std::to_string(pass) + ":";
        for (uint8_t b : bytes) {
            char hex[8];
            std::snprintf(hex, sizeof hex, " %02x", b);
            keys += hex;
        }
        keys += "\n";
    }

    test::TempDir dir;
    test::write_file(dir.path / "zembrolt.3ds", test::main_chunk(test::mesh_data(objects)));
    test::write_text(dir.path / "zembrolt.vue", script);
    test::write_file(dir.path / "title2.pcx",
                     test::make_pcx(319, 199, test::encode_pcx_rows(picture_pixels, 320, 200), test::test_palette()));
    test::write_text(dir.path / "keys.txt", keys);
    // Earlier tests in this process leave the render state dirty: start-up
    // itself must bring back bias 0 and a first frame.
    depth_bias = 77;
    const auto raw = dir.path / "frames.raw";
    std::string err;
    ASSERT_EQ(test::run_tool({"render", dir.path.string(), "--passes", std::to_string(golden_passes), "--keys",
                              (dir.path / "keys.txt").string(), "--raw", raw.string()},
                             &err),
              0)
        << err;
    const std::vector<uint8_t> raw_frames = test::read_file(raw);
    ASSERT_EQ(raw_frames.size(), size_t{golden_passes} * 64000);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at < raw_frames.size(); at += screen_size) {
        frames.emplace_back(raw_frames.begin() + static_cast<long>(at), raw_frames.begin() + static_cast<long>(at + screen_size));
    }
    std::array<uint8_t, palette_size> dac{};
    const auto pal = test::test_palette();
    for (int i = 0; i < palette_size; ++i) {
        dac[i] = static_cast<uint8_t>(pal[i] >> 2);
    }
    check_golden_run(frames, dac, "render-command");
}

}  // namespace
}  // namespace mode13
