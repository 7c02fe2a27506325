#include "tests/golden_scene.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <utility>

#include "driver/viewer.h"
#include "math/matrix.h"
#include "outputs/image_writers.h"
#include "platform/headless.h"
#include "platform/platform.h"
#include "render/render_state.h"
#include "render/scene.h"
#include "tests/render_fixture.h"
#include "tests/test_support.h"

namespace mode13::test {

namespace {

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

}  // namespace

std::unique_ptr<MeshObject> make_box(const char* name, Vec3 lo, Vec3 hi) {
    auto object = std::make_unique<MeshObject>();
    std::vector<Vertex> vertices;
    for (int i = 0; i < 8; ++i) {
        vertices.push_back({static_cast<float>(i & 1 ? hi.x : lo.x), static_cast<float>(i & 2 ? hi.y : lo.y),
                            static_cast<float>(i & 4 ? hi.z : lo.z)});
    }
    fill_object(*object, name, vertices, {});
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
    fill_object(*object, name, vertices, {});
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
    fill_object(*floor, "floor",
                {{-3000, -3000, -420}, {3000, -3000, -420}, {3000, 3000, -420}, {-3000, 3000, -420}},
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

uint64_t fnv1a(uint64_t hash, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        hash = (hash ^ b) * 0x100000001b3ull;
    }
    return hash;
}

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
namespace {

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

std::vector<KeyDelivery> golden_key_script() {
    std::vector<KeyDelivery> script;
    for (const auto& [pass, bytes] : golden_keys) {
        script.push_back({pass, bytes});
    }
    return script;
}

}  // namespace

GoldenRun run_golden_loop() {
    GoldenRun run;
    const std::vector<uint8_t> picture = picture_pixels;
    headless_reset();
    std::optional<PcxPicture> pcx;
    EXPECT_FALSE(parse_pcx_picture(make_pcx(319, 199, encode_pcx_rows(picture, 320, 200), test_palette()),
                                   "golden.pcx", pcx));
    if (!pcx) {
        return run;
    }
    reset_render_state();
    show_picture(*pcx);
    create_depth_buffer();
    clear_depth_buffer();
    character_scene = make_character();
    headless_set_key_script(golden_key_script());
    headless_set_frame_sink([&](std::span<const uint8_t, screen_size> frame, std::span<const uint8_t, palette_size>) {
        run.frames.emplace_back(frame.begin(), frame.end());
        run.frames_with_character += !std::equal(frame.begin(), frame.end(), picture.begin());
    });
    install_key_handler();

    run.view = start_view;
    poll_keyboard();
    for (int pass = 1; pass <= golden_passes && !esc_pressed(); ++pass) {
        run_pass(run.view);
    }
    remove_key_handler();
    character_scene.reset();
    run.dac = headless_dac;
    headless_reset();
    return run;
}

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

}  // namespace mode13::test
