// The scene pass: the camera from the angles in degrees, the objects in list
// order through their frame matrices, and a golden run of the frame loop over
// a small character built here.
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
#include "platform/headless.h"
#include "platform/platform.h"
#include "render/project.h"
#include "render/scene.h"
#include "tests/fixture_3ds.h"
#include "tests/render_fixture.h"
#include "tests/test_support.h"
#include "tools/image_writers.h"

namespace mode13 {
namespace {

// --- a small character --------------------------------------------------

struct Vec3 {
    double x, y, z;
};

// Adds a triangle turned so that it runs counter-clockwise seen from
// outside a convex body around centre: that is the side the winding test
// keeps.
void add_outward_face(MeshObject& object, int a, int b, int c, Vec3 centre) {
    const auto& v = object.vertices;
    const Vec3 e1{v[b].x - v[a].x, v[b].y - v[a].y, v[b].z - v[a].z};
    const Vec3 e2{v[c].x - v[a].x, v[c].y - v[a].y, v[c].z - v[a].z};
    const Vec3 n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    const Vec3 out{(v[a].x + v[b].x + v[c].x) / 3 - centre.x, (v[a].y + v[b].y + v[c].y) / 3 - centre.y,
                    (v[a].z + v[b].z + v[c].z) / 3 - centre.z};
    // On the screen rows grow downward, so the kept turn has its normal
    // (b - a) x (c - a) toward the viewer, against the outward direction.
    if (n.x * out.x + n.y * out.y + n.z * out.z > 0) {
        std::swap(b, c);
    }
    object.faces.push_back({static_cast<int16_t>(a), static_cast<int16_t>(b), static_cast<int16_t>(c)});
}

std::unique_ptr<MeshObject> make_box(const char* name, Vec3 lo, Vec3 hi) {
    auto object = std::make_unique<MeshObject>();
    std::vector<Vertex> vertices;
    for (int i = 0; i < 8; ++i) {
        vertices.push_back({static_cast<float>(i & 1 ? hi.x : lo.x), static_cast<float>(i & 2 ? hi.y : lo.y),
                            static_cast<float>(i & 4 ? hi.z : lo.z)});
    }
    test::fill_object(*object, name, vertices, {});
    const Vec3 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        add_outward_face(*object, q[0], q[1], q[2], centre);
        add_outward_face(*object, q[0], q[2], q[3], centre);
    }
    return object;
}

std::unique_ptr<MeshObject> make_sphere(const char* name, double radius, int stacks, int slices) {
    auto object = std::make_unique<MeshObject>();
    std::vector<Vertex> vertices;
    for (int i = 0; i <= stacks; ++i) {
        const double polar = std::numbers::pi * i / stacks;
        for (int j = 0; j < slices; ++j) {
            const double around = 2 * std::numbers::pi * j / slices;
            vertices.push_back({static_cast<float>(radius * std::sin(polar) * std::cos(around)),
                                static_cast<float>(radius * std::sin(polar) * std::sin(around)),
                                static_cast<float>(radius * std::cos(polar))});
        }
    }
    test::fill_object(*object, name, vertices, {});
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            const int a = i * slices + j, b = i * slices + (j + 1) % slices;
            const int c = a + slices, d = b + slices;
            if (i > 0) {
                add_outward_face(*object, a, b, d, {0, 0, 0});
            }
            if (i < stacks - 1) {
                add_outward_face(*object, a, d, c, {0, 0, 0});
            }
        }
    }
    return object;
}

// A figure standing along z (up on the screen once pitch turns it by 90
// degrees): torso, head, two swinging arms and a floor far larger than the
// view, with a faceless object and one without frame matrices between them.
// Each object has 36 frame matrices built with the matrix operations.
Scene make_character() {
    Scene torso = make_box("torso", {-150, -80, -240}, {150, 80, 240});
    auto head = make_sphere("head", 120, 8, 12);
    auto empty = std::make_unique<MeshObject>();
    std::snprintf(empty->name, sizeof empty->name, "empty");
    auto arm_l = make_box("arm_l", {-30, -30, -330}, {30, 30, 30});
    auto arm_r = make_box("arm_r", {-30, -30, -330}, {30, 30, 30});
    auto floor = std::make_unique<MeshObject>();
    test::fill_object(*floor, "floor", {{-3000, -3000, -420}, {3000, -3000, -420}, {3000, 3000, -420},
                                       {-3000, 3000, -420}},
                      {{0, 2, 1}, {0, 3, 2}});
    for (int f = 0; f < 36; ++f) {
        Matrix m;
        matrix_identity(m);
        matrix_rotate_z(m, static_cast<int16_t>(f * 15));
        torso->matrices.push_back(m);

        matrix_identity(m);
        matrix_rotate_z(m, static_cast<int16_t>(-f * 30));
        matrix_rotate_x(m, static_cast<int16_t>(f % 6 * 9));
        matrix_translate(m, 0, 0, 380);
        head->matrices.push_back(m);

        for (MeshObject* arm : {arm_l.get(), arm_r.get()}) {
            matrix_identity(m);
            const int swing = (f % 12 - 6) * 40;
            matrix_rotate_x(m, static_cast<int16_t>(arm == arm_l.get() ? swing : -swing));
            matrix_translate(m, arm == arm_l.get() ? -190.0f : 190.0f, 0, 210);
            arm->matrices.push_back(m);
        }
        matrix_identity(m);
        floor->matrices.push_back(m);
    }
    // The list: torso, head, empty, arm_l, arm_r, floor.
    arm_r->next = std::move(floor);
    arm_l->next = std::move(arm_r);
    empty->next = std::move(arm_l);
    head->next = std::move(empty);
    torso->next = std::move(head);
    return torso;
}

uint64_t fnv1a(uint64_t hash, const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) {
        hash = (hash ^ b) * 0x100000001b3ull;
    }
    return hash;
}
constexpr uint64_t fnv1a_start = 0xcbf29ce484222325ull;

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
        EXPECT_EQ(frame_buffer, picture_pixels) << distance;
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

// Key bytes delivered before the pass of their line, as a keyboard would
// send them: make codes on press, break codes (| 0x80) on release.
const std::map<int, std::vector<uint8_t>> golden_keys = {
    {20, {0x4b}},                     // left arrow held: yaw +2 a pass, past 360
    {60, {0x48}},                     // up arrow held: pitch +2 a pass
    {100, {0xc8}},                    //
    {120, {0x0d}},                    // "=" held: distance -30 a pass, through 0 to -900
    {190, {0x8d}},                    //
    {200, {0x0c}},                    // "-" held: back out to 1500
    {220, {0xcb}},                    // left arrow released (yaw 400)
    {280, {0x8c}},                    //
    {300, {0x4b, 0x4d}},              // left and right together: yaw stays
    {340, {0xcb, 0xcd}},              //
    {360, {0xe0, 0x48, 0x50}},        // separate up arrow and down together: pitch stays
    {400, {0xe0, 0xc8, 0xd0}},        //
    {420, {0x50}},                    // down arrow held: pitch below 0
    {520, {0xd0}},                    //
    {540, {0x4d, 0x0c, 0x0d}},        // right arrow held (yaw 278 at the end), "-" and "=" together
};
constexpr int golden_passes = 600;  // the depth bias wraps after passes 256 and 512

// The golden frames. tests/golden/golden_run.txt holds the FNV-1a 64 hash of
// every presented frame, one line a pass, and tests/golden/pass-NNNN.png the
// frames of a few key passes. Both were written by running this test with
// MODE13_UPDATE_GOLDEN=1, which keeps what the viewer's own loop (run_pass
// and mode13-tool render) presents, through the tool's PNG writer; the key
// frames were then looked at by eye once: at pass 1 the figure of boxes and
// a sphere standing in the start view, at 100 seen from above with its floor
// across the view, at 300 and 600 further off and turned about its axis.
const std::filesystem::path golden_dir = std::filesystem::path(MODE13_SOURCE_TESTS) / "golden";
const std::filesystem::path golden_hashes = golden_dir / "golden_run.txt";
constexpr int golden_key_passes[] = {1, 100, 300, 600};

std::filesystem::path key_frame_png(const std::filesystem::path& dir, const char* what, int pass) {
    char name[48];
    std::snprintf(name, sizeof name, "%s-%04d.png", what, pass);
    return dir / name;
}

std::vector<uint64_t> read_golden_hashes() {
    std::vector<uint64_t> hashes;
    std::ifstream in(golden_hashes);
    int pass = 0;
    std::string hex;
    while (in >> pass >> hex) {
        hashes.push_back(std::stoull(hex, nullptr, 16));
    }
    return hashes;
}

// A frame's colours as 8-bit red, green, blue, through the palette.
std::vector<uint8_t> frame_rgb(std::span<const uint8_t> frame, std::span<const uint8_t, palette_size> dac) {
    std::vector<uint8_t> rgb;
    for (uint8_t index : frame) {
        for (int k = 0; k < 3; ++k) {
            rgb.push_back(widen_component(dac[3 * index + k]));
        }
    }
    return rgb;
}

std::vector<uint8_t> read_png_rgb(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        return {};
    }
    return rgb;
}

// Where two frames differ: white there, the actual frame darkened elsewhere.
void write_difference_png(const std::filesystem::path& path, const std::vector<uint8_t>& actual,
                          const std::vector<uint8_t>& expected) {
    std::vector<uint8_t> rgb(actual.size());
    for (size_t p = 0; p + 2 < actual.size(); p += 3) {
        const bool same = expected.size() == actual.size() && std::equal(&actual[p], &actual[p] + 3, &expected[p]);
        for (int k = 0; k < 3; ++k) {
            rgb[p + k] = same ? static_cast<uint8_t>(actual[p + k] / 4) : 255;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = screen_width;
    image.height = screen_height;
    image.format = PNG_FORMAT_RGB;
    png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

// Compares a run's frames with the golden list. On a miss it names the
// first pass that differs and writes, in the build folder, that pass's
// frame, and for the first key pass that differs its frame, the golden one
// and a picture of where they differ.
void check_golden_run(const std::vector<std::vector<uint8_t>>& frames, std::span<const uint8_t, palette_size> dac,
                      const char* run) {
    std::vector<uint64_t> hashes;
    for (const auto& frame : frames) {
        hashes.push_back(fnv1a(fnv1a_start, frame));
    }
    if (std::getenv("MODE13_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(golden_dir);
        std::ofstream out(golden_hashes);
        for (size_t pass = 1; pass <= hashes.size(); ++pass) {
            char line[64];
            std::snprintf(line, sizeof line, "%zu %016llx\n", pass, static_cast<unsigned long long>(hashes[pass - 1]));
            out << line;
        }
        for (int pass : golden_key_passes) {
            ASSERT_FALSE(write_png_frame(key_frame_png(golden_dir, "pass", pass), frames[pass - 1], ImageShape{}, dac));
        }
        return;
    }
    const std::vector<uint64_t> golden = read_golden_hashes();
    ASSERT_EQ(golden.size(), size_t{golden_passes}) << golden_hashes;
    ASSERT_EQ(hashes.size(), golden.size()) << run;
    const auto first = std::mismatch(hashes.begin(), hashes.end(), golden.begin());
    if (first.first == hashes.end()) {
        return;
    }
    const int pass = static_cast<int>(first.first - hashes.begin()) + 1;
    const auto out = std::filesystem::path(MODE13_BUILD_TESTS) / "golden-miss" / run;
    std::filesystem::create_directories(out);
    std::string written = key_frame_png(out, "actual", pass).string();
    write_png_frame(key_frame_png(out, "actual", pass), frames[pass - 1], ImageShape{}, dac);
    for (int key : golden_key_passes) {
        if (key < pass || hashes[key - 1] == golden[key - 1]) {
            continue;
        }
        write_png_frame(key_frame_png(out, "actual", key), frames[key - 1], ImageShape{}, dac);
        const auto golden_png = key_frame_png(golden_dir, "pass", key);
        std::filesystem::copy_file(golden_png, key_frame_png(out, "golden", key),
                                   std::filesystem::copy_options::overwrite_existing);
        write_difference_png(key_frame_png(out, "difference", key), frame_rgb(frames[key - 1], dac),
                             read_png_rgb(golden_png));
        written += ", " + key_frame_png(out, "actual", key).string() + ", " +
                   key_frame_png(out, "golden", key).string() + ", " + key_frame_png(out, "difference", key).string();
        break;
    }
    ADD_FAILURE() << run << ": pass " << pass << " is the first whose frame differs from " << golden_hashes.string()
                  << ". Written: " << written
                  << ". If the change is meant, look at the frames and run the test again with "
                     "MODE13_UPDATE_GOLDEN=1.";
}

std::vector<KeyDelivery> golden_key_script() {
    std::vector<KeyDelivery> script;
    for (const auto& [pass, bytes] : golden_keys) {
        script.push_back({pass, bytes});
    }
    return script;
}

// The viewer's own pass routine over the character built above, after a
// start-up that takes the picture and keys as the viewer does: frames
// 1..29 in a cycle, the keys read after each draw, the bias advanced after
// each frame. Any change that moves one byte of one frame is a miss.
TEST_F(ScenePass, GoldenRunOfSixHundredPasses) {
    const std::vector<uint8_t> picture = picture_pixels;
    headless_reset();
    std::optional<PcxPicture> pcx;
    ASSERT_FALSE(parse_pcx_picture(test::make_pcx(319, 199, test::encode_pcx_rows(picture, 320, 200),
                                                  test::test_palette()),
                                   "golden.pcx", pcx));
    reset_render_state();
    show_picture(*pcx);
    create_depth_buffer();
    clear_depth_buffer();
    character_scene = make_character();
    headless_set_key_script(golden_key_script());
    std::vector<std::vector<uint8_t>> frames;
    headless_set_frame_sink([&](std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size>) {
        frames.emplace_back(frame.begin(), frame.end());
    });
    install_key_handler();

    ViewState view = start_view;
    poll_keyboard();
    for (int pass = 1; pass <= golden_passes && !esc_pressed(); ++pass) {
        run_pass(view);
    }
    remove_key_handler();
    character_scene.reset();
    const auto dac = headless_dac;
    headless_reset();

    EXPECT_EQ(view.yaw, 278);
    EXPECT_EQ(view.pitch, -30);
    EXPECT_EQ(view.distance, 1500);
    ASSERT_EQ(frames.size(), size_t{golden_passes});
    EXPECT_GT(std::count_if(frames.begin(), frames.end(), [&](const auto& f) { return f != picture; }), 450);
    check_golden_run(frames, dac, "loop");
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
        std::vector<test::Point> points;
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
