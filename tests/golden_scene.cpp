#include "tests/golden_scene.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

#include "driver/viewer.h"
#include "math/matrix.h"
#include "platform/platform.h"
#include "render/render_state.h"
#include "render/scene.h"
#include "tests/render_fixture.h"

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

uint64_t fnv1a(uint64_t hash, const std::vector<uint8_t>& bytes) {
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
GoldenRun run_golden_loop(MeshObject* character) {
    for (int i = 0; i < 128; ++i) {
        key_down[i] = 0;
    }
    GoldenRun run;
    run.view = start_view;
    run.hash = fnv1a_start;
    for (int pass = 1; pass <= golden_passes; ++pass) {
        if (auto keys = golden_keys.find(pass); keys != golden_keys.end()) {
            for (uint8_t byte : keys->second) {
                key_handler(byte);
            }
        }
        ViewState& view = run.view;
        view.frame = view.frame + 1 > last_frame ? 1 : view.frame + 1;
        draw_scene(view.distance, view.pitch, view.yaw, 0, view.frame, character, draw_mode_textured);
        apply_view_keys(view);
        run.hash = fnv1a(run.hash, frame_buffer);
        run.frames.insert(run.frames.end(), frame_buffer.begin(), frame_buffer.end());
        run.frames_with_character += frame_buffer != picture_pixels;
        advance_depth_bias();
    }
    return run;
}

}  // namespace mode13::test
