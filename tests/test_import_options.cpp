// mode13-tool import's options and the guesses they undo: the part of the
// clip that frames 1 to 29 show and the rate that plays it, which way is
// up and which side faces the viewer, the figure's size in the start view,
// dense meshes simplified, per-vertex animation said, and the picture's
// two halves from images of the user's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <sstream>

#include "assets/pcx.h"
#include "driver/viewer.h"
#include "import/vertex_frames.h"
#include "render/render_state.h"
#include "render/scene.h"
#include "tests/import_support.h"
#include "tests/render_fixture.h"

namespace mode13 {
namespace {

using test::Import, test::Vec, test::drawn, test::collada, test::ball, test::Node, test::Channel, test::Mesh;
using test::object_named, test::object_extent, test::figure_extent, test::closed, test::lines_of;

// The angle by which frame f's matrix has turned the object about our z
// axis since frame 0 (its rest place), in degrees from 0 to 360.
double turn_since_rest(const MeshObject& o, int f) {
    const float* a = o.matrices[0].m;
    const float* b = o.matrices[static_cast<size_t>(f)].m;
    double turn = (std::atan2(b[3], b[0]) - std::atan2(a[3], a[0])) * 180.0 / std::numbers::pi;
    turn = std::fmod(turn, 360.0);
    return turn < 0.0 ? turn + 360.0 : turn;
}

// The difference of two angles in degrees, the shorter way round.
double angle_apart(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

bool has_line(const std::string& text, const std::string& part) {
    const auto lines = lines_of(text);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// ---------------------------------------------------------------------------
// Time

// A node spinning about the up axis at 180 degrees a second for 4 seconds,
// keyed every half second.
std::string spinning_clip() {
    Channel spin{"spinner/spin.ANGLE", {}, {}};
    for (int k = 0; k <= 8; ++k) {
        spin.times.push_back(0.5 * k);
        spin.values.push_back({90.0 * k});
    }
    return collada({ball("ball")},
                   {{"spinner", "<rotate sid=\"spin\">0 1 0 0</rotate><scale>1.5 1 0.7</scale>", "ball"}}, {spin});
}

// Frames 1 to 29 sample the span asked for: frame f shows the time
// start + (end - start) (f - 1) / 29 of the clip, checked frame by frame
// against the angle the keys give then; and one line on stdout gives the
// rate that plays the span at its own speed.
TEST_F(Import, TimeSamplesTheSpanAskedForFrameByFrame) {
    const auto model = write_model("spin.dae", spinning_clip());
    struct Span {
        std::vector<std::string> options;
        double start, end;
        const char* rate;  // the line on stdout, after "DIR: "
    };
    const Span spans[] = {
        {{}, 0.0, 4.0, "29 frames cover 4.00 s: 7.25 frames a second (mode13 --rate 7.25)"},
        {{"--time", "1:3"}, 1.0, 3.0, "29 frames cover 2.00 s: 14.5 frames a second (mode13 --rate 14.5)"},
        {{"--time", "0.5:2.5"}, 0.5, 2.5, "29 frames cover 2.00 s: 14.5 frames a second (mode13 --rate 14.5)"},
        {{"--time", "2:4"}, 2.0, 4.0, "29 frames cover 2.00 s: 14.5 frames a second (mode13 --rate 14.5)"},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(testing::PrintToString(span.options));
        ASSERT_NO_FATAL_FAILURE(import_and_load(model, span.options));
        EXPECT_EQ(last.errors.find("back"), std::string::npos) << last.errors;
        EXPECT_NE(last.output.find(out.string() + ": " + span.rate + "\n"), std::string::npos) << last.output;
        const MeshObject* o = object_named(character_scene.get(), "spinner");
        ASSERT_TRUE(o);
        for (int f = 1; f <= 29; ++f) {
            const double t = span.start + (span.end - span.start) * (f - 1) / 29.0;
            EXPECT_LT(angle_apart(turn_since_rest(*o, f), 180.0 * t), 1e-3) << "frame " << f;
        }
        character_scene.reset();
    }
}

// A span that does not end where it begins is played forward and back:
// the rate covers it twice.
TEST_F(Import, TimeForwardAndBackSaysItsRate) {
    ASSERT_NO_FATAL_FAILURE(import_and_load(write_model("spin.dae", spinning_clip()), {"--time", "0:0.5"}));
    EXPECT_TRUE(has_line(last.errors, "it is played forward, then back")) << last.errors;
    EXPECT_NE(last.output.find(": 29 frames cover 0.50 s forward and back: 29 frames a second (mode13 --rate 29)\n"),
              std::string::npos)
        << last.output;
    const MeshObject* o = object_named(character_scene.get(), "spinner");
    ASSERT_TRUE(o);
    for (int f = 1; f <= 29; ++f) {
        const double u = f <= 15 ? (f - 1) / 14.0 : (30 - f) / 15.0;
        EXPECT_LT(angle_apart(turn_since_rest(*o, f), 90.0 * u), 1e-3) << "frame " << f;
    }
}

// A clip whose file gives no rate (3DS keys are frames) is taken at 25
// ticks a second, and a long clip's line says how to take part of it.
TEST_F(Import, RateLineSaysWhatItTakes) {
    const auto cube = test::assimp_models() / "3DS/RotatingCube.3DS";
    const auto mocap = test::assimp_models() / "BVH/01_03.bvh";
    if (!std::filesystem::exists(cube) || !std::filesystem::exists(mocap)) {
        GTEST_SKIP() << "Debian's assimp-testmodels are missing";
    }
    ASSERT_NO_FATAL_FAILURE(import_and_load(cube));
    EXPECT_TRUE(has_line(last.output, "the file gives no rate, so 25 ticks a second are taken")) << last.output;
    character_scene.reset();
    ASSERT_NO_FATAL_FAILURE(import_and_load(mocap));
    EXPECT_TRUE(has_line(last.output, "29 frames cover 37.58 s forward and back: 0.386 frames a second (mode13 --rate "
                                      "0.386); --time START:END takes part of the clip"))
        << last.output;
    character_scene.reset();
    ASSERT_NO_FATAL_FAILURE(import_and_load(mocap, {"--time", "10:12"}));
    EXPECT_TRUE(has_line(last.output, "29 frames cover 2.00 s")) << last.output;
    EXPECT_FALSE(has_line(last.output, "--time")) << last.output;
}

// ---------------------------------------------------------------------------
// Up and facing

// An OBJ box from low to high, faces wound outward, as object name.
std::string obj_box(const std::string& name, Vec low, Vec high, int& vertices) {
    std::ostringstream obj;
    for (int i = 0; i < 8; ++i) {
        obj << "v " << (i & 1 ? high.x : low.x) << " " << (i & 2 ? high.y : low.y) << " " << (i & 4 ? high.z : low.z)
            << "\n";
    }
    // Corners by bits x = 1, y = 2, z = 4; each quad counter-clockwise
    // seen from outside.
    const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    obj << "o " << name << "\n";
    for (const auto& q : quads) {
        obj << "f " << vertices + q[0] + 1 << " " << vertices + q[1] + 1 << " " << vertices + q[2] + 1 << " "
            << vertices + q[3] + 1 << "\n";
    }
    vertices += 8;
    return obj.str();
}

Vec centre(const MeshObject& o, int frame) {
    const test::Extent e = object_extent(o, frame);
    return 0.5 * (e.low + e.high);
}

// Where part sits from body in frame 1, across our x, y and z, as a unit
// direction.
Vec direction(const MeshObject* body, const MeshObject* part) {
    const Vec d = centre(*part, 1) - centre(*body, 1);
    return (1.0 / length(d)) * d;
}

// A slab thin along the model's x, its nose at +x (as Quake's models face):
// from the front it shows its narrow side, so it is turned a quarter, its
// nose toward the viewer (our -y); --turn says another way, counter-
// clockwise seen from above, and makes no guess.
TEST_F(Import, NarrowSideIsTurnedAQuarterNoseFirstUnlessTurnSays) {
    int vertices = 0;
    std::string obj = obj_box("body", {-0.15, 0, -1}, {0.15, 3, 1}, vertices);
    obj += obj_box("nose", {0.15, 2.2, -0.2}, {0.6, 2.6, 0.2}, vertices);
    const auto model = write_model("slab.obj", obj);
    struct Case {
        std::vector<std::string> options;
        Vec nose;  // in our axes: +x right, -y toward the viewer
        bool guessed;
    };
    const Case cases[] = {
        {{}, {0, -1, 0}, true},
        {{"--turn", "0"}, {1, 0, 0}, false},
        {{"--turn", "90"}, {0, 1, 0}, false},
        {{"--turn", "180"}, {-1, 0, 0}, false},
        {{"--turn", "-90"}, {0, -1, 0}, false},
        {{"--turn", "45"}, {std::sqrt(0.5), std::sqrt(0.5), 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        ASSERT_NO_FATAL_FAILURE(import_and_load(model, c.options));
        const MeshObject* body = object_named(character_scene.get(), "body");
        const MeshObject* nose = object_named(character_scene.get(), "nose");
        ASSERT_TRUE(body && nose);
        const Vec d = direction(body, nose);
        const Vec across{d.x, d.y, 0.0};
        const Vec seen = (1.0 / length(across)) * across;
        EXPECT_NEAR(seen.x, c.nose.x, 1e-3);
        EXPECT_NEAR(seen.y, c.nose.y, 1e-3);
        EXPECT_EQ(has_line(last.errors, "slab.obj: its broad side faces the side in the frames drawn, so it is turned a "
                                        "quarter (--turn -90) to face the viewer; --turn 0 keeps the way it faces"),
                  c.guessed)
            << last.errors;
        character_scene.reset();
    }
}

// A pole along the model's x with a head at its +x end: --up names the
// axis that stands up, whichever the file would give.
TEST_F(Import, UpNamesTheAxisThatStandsUp) {
    int vertices = 0;
    std::string obj = obj_box("pole", {0, -0.15, -0.15}, {3, 0.15, 0.15}, vertices);
    obj += obj_box("head", {3, -0.4, -0.4}, {3.5, 0.4, 0.4}, vertices);
    const auto model = write_model("pole.obj", obj);
    const std::pair<std::vector<std::string>, double> cases[] = {
        {{}, 0.0}, {{"--up", "+y"}, 0.0}, {{"--up", "+x"}, 1.0}, {{"--up", "-x"}, -1.0}, {{"--up", "x"}, 1.0},
    };
    for (const auto& [options, up] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        ASSERT_NO_FATAL_FAILURE(import_and_load(model, options));
        const MeshObject* pole = object_named(character_scene.get(), "pole");
        const MeshObject* head = object_named(character_scene.get(), "head");
        ASSERT_TRUE(pole && head);
        EXPECT_NEAR(direction(pole, head).z, up, 1e-3);
        character_scene.reset();
    }
}

// A plate that lies flat in every frame is stood up, its top toward the
// viewer and its far edge up, and one line names the option that keeps it
// lying; --up keeps it lying.
TEST_F(Import, FlatFigureIsStoodUpUnlessUpSays) {
    int vertices = 0;
    std::string obj = obj_box("plate", {-2, 0, -1.5}, {2, 0.1, 1.5}, vertices);
    obj += obj_box("mark", {-0.3, 0.1, -1.5}, {0.3, 0.3, -1.0}, vertices);  // at the far edge
    const auto model = write_model("plate.obj", obj);

    ASSERT_NO_FATAL_FAILURE(import_and_load(model));
    EXPECT_TRUE(has_line(last.errors, "plate.obj: it lies flat in every frame drawn, so it is stood up, its top toward "
                                      "the viewer; --up +y keeps it lying"))
        << last.errors;
    const MeshObject* plate = object_named(character_scene.get(), "plate");
    const MeshObject* mark = object_named(character_scene.get(), "mark");
    ASSERT_TRUE(plate && mark);
    EXPECT_GT(direction(plate, mark).z, 0.95);
    const Vec stood = object_extent(*plate, 1).size();
    EXPECT_GT(stood.z, 5.0 * stood.y);
    character_scene.reset();

    ASSERT_NO_FATAL_FAILURE(import_and_load(model, {"--up", "+y"}));
    EXPECT_FALSE(has_line(last.errors, "lies flat")) << last.errors;
    plate = object_named(character_scene.get(), "plate");
    mark = object_named(character_scene.get(), "mark");
    ASSERT_TRUE(plate && mark);
    EXPECT_GT(direction(plate, mark).y, 0.9);  // far from the viewer
    const Vec lying = object_extent(*plate, 1).size();
    EXPECT_LT(lying.z, 0.1 * lying.y);
}

// ---------------------------------------------------------------------------
// Size

// The pixels that frame f covers, drawn by the viewer's renderer from
// distance with the view turned by yaw.
size_t covered_pixels(int distance, int yaw, int frame) {
    clear_depth_buffer();
    prepare_frame();
    draw_scene(distance, 90, yaw, 0, frame, character_scene.get(), draw_mode_textured);
    return static_cast<size_t>(std::count_if(depth_buffer.begin(), depth_buffer.end(), [](float d) { return d != 0.0f; }));
}

// Where frame f puts the figure on the screen of the start view: the
// columns and rows its vertices project to (the viewer 1200 units in front
// of the origin, a focal length of 159 pixels, the centre at column 160,
// row 100), and whether every one lies in front of the viewer and inside
// the screen.
struct OnScreen {
    double left = 1e30, right = -1e30, top = 1e30, bottom = -1e30;
    bool whole = true;
    double rows() const { return bottom - top; }
    double columns() const { return right - left; }
    // Its share of the screen: its height over the screen's, or its width
    // over the screen's where that is more (a figure lying down).
    double share() const { return std::max(rows() / 200.0, columns() / 320.0); }
};

OnScreen on_screen(int frame) {
    OnScreen s;
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
        for (const Vertex& v : o->vertices) {
            const Vec p = drawn(*o, frame, v);
            const double depth = p.y + 1200.0;
            const double column = 160.0 + 159.0 * p.x / depth, row = 100.0 - 159.0 * p.z / depth;
            s.whole = s.whole && depth > 50.0 && column > 0.0 && column < 319.0 && row > 0.0 && row < 199.0;
            s.left = std::min(s.left, column), s.right = std::max(s.right, column);
            s.top = std::min(s.top, row), s.bottom = std::max(s.bottom, row);
        }
    }
    return s;
}

// Imports, loads and draws with the renderer of the viewer.
class ImportViews : public test::RenderFixture {
protected:
    void TearDown() override {
        character_scene.reset();
        test::RenderFixture::TearDown();
    }
    test::ImportRun import_and_load(const std::filesystem::path& model, std::vector<std::string> options = {}) {
        std::vector<std::string> args{model.string(), out.string()};
        args.insert(args.end(), options.begin(), options.end());
        const test::ImportRun run = test::import(args);
        EXPECT_EQ(run.status, 0) << run.errors;
        if (run.status == 0) {
            const auto error = load_character(out);
            EXPECT_FALSE(error) << format_fault(*error);
        }
        return run;
    }
    test::TempDir scratch;
    std::filesystem::path out = scratch.path / "out";
};

// The size rule: every drawn frame whole in the start view, the largest at
// least half the screen, none under a fifth of it; or, where a figure
// cannot meet a part of it at one size (it moves across more of the view
// than it covers, its frames differ in size too much), a line of the
// import's says which.
void expect_size_rule(const std::string& errors) {
    double largest = 0.0;
    for (int f = 1; f <= 29; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const OnScreen s = on_screen(f);
        EXPECT_TRUE(s.whole) << s.top << ".." << s.bottom << " x " << s.left << ".." << s.right;
        if (!has_line(errors, "under a fifth of the screen")) {
            EXPECT_GE(s.share(), 0.2 * (1.0 - 1e-3)) << s.rows() << " rows, " << s.columns() << " columns";
        }
        largest = std::max(largest, s.share());
    }
    if (!has_line(errors, "under half the screen")) {
        EXPECT_GE(largest, 0.5 * (1.0 - 1e-3));
    }
}

// A ball that shrinks to three tenths of its size and grows back: at the
// default height its smallest frame would be under a fifth of the screen,
// so the figure is made larger, as far as every frame stays whole.
TEST_F(ImportViews, EveryFrameIsWholeAndLargeEnoughToSee) {
    const auto model = scratch.path / "breathe.dae";
    test::write_text(model, collada({ball("ball")}, {{"breathe", "<scale sid=\"size\">1 1 1</scale>", "ball"}},
                                    {{"breathe/size", {0, 1, 2}, {{1, 1, 1}, {0.3, 0.3, 0.3}, {1, 1, 1}}}}));
    const test::ImportRun run = import_and_load(model);
    EXPECT_TRUE(has_line(run.errors, "so that it is large enough to see")) << run.errors;
    EXPECT_FALSE(has_line(run.errors, "under")) << run.errors;
    expect_size_rule(run.errors);
}

// --height is obeyed, and one line says what of the start view it breaks.
TEST_F(ImportViews, HeightIsObeyedWithAWarningWhereItBreaksTheView) {
    const auto model = scratch.path / "ball.dae";
    test::write_text(model, collada({ball("ball")}, {{"ball", "", "ball"}}));
    struct Case {
        const char* height;
        const char* warning;  // none: no warning
    };
    const Case cases[] = {
        {"900", nullptr},
        {"5000", "ball.dae: at --height 5000 frame 1 does not stand whole in the start view"},
        {"100", "ball.dae: at --height 100 its largest frame, 1, is 13 rows tall and 13 columns wide, under half the screen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const test::ImportRun run = import_and_load(model, {"--height", c.height});
        EXPECT_NEAR(figure_extent(character_scene.get(), 1).size().z, std::stod(c.height), 1e-3 * std::stod(c.height));
        EXPECT_EQ(has_line(run.errors, "at --height"), c.warning != nullptr) << run.errors;
        if (c.warning) {
            EXPECT_TRUE(has_line(run.errors, c.warning)) << run.errors;
        }
        character_scene.reset();
    }
}

// For every model of Debian's assimp-testmodels that has bones, a skeleton
// or node animation: the size rule in every drawn frame, and the figure
// shows the viewer its broad side, covering no less from the front than
// from a quarter-turned view (within the guess's own margin), both seen
// from four times as far as the start view, where the nearer parts of a
// long figure do not loom.
class RealViews : public ImportViews, public testing::WithParamInterface<const char*> {};

TEST_P(RealViews, SizeRuleInEveryFrameAndTheBroadSideToTheViewer) {
    const auto path = test::assimp_models() / GetParam();
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing (Debian's assimp-testmodels)";
    }
    const test::ImportRun run = import_and_load(path);
    ASSERT_EQ(run.status, 0);
    ASSERT_NO_FATAL_FAILURE(expect_size_rule(run.errors));
    double front = 0.0, side = 0.0;
    for (int f = 1; f <= 29; ++f) {
        front += static_cast<double>(covered_pixels(4800, 0, f));
        side += static_cast<double>(covered_pixels(4800, 90, f));
    }
    EXPECT_GE(1.25 * front, side) << "front " << front << ", side " << side;
}

const char* const animated_models[] = {
    "3DS/CameraRollAnim.3ds",
    "3DS/CameraRollAnimWithChildObject.3ds",
    "3DS/RotatingCube.3DS",
    "3DS/TargetCameraAnim.3ds",
    "ASE/CameraRollAnim.ase",
    "ASE/CameraRollAnimWithChildObject.ase",
    "ASE/MotionCaptureROM.ase",
    "ASE/RotatingCube.ASE",
    "ASE/TargetCameraAnim.ase",
    "ASE/anim.ASE",
    "ASE/anim2.ASE",
    "BVH/01_01.bvh",
    "BVH/01_03.bvh",
    "BVH/Boxing_Toes.bvh",
    "CSM/ThomasFechten.csm",
    "Collada/anims_with_full_rotations_between_keys.DAE",
    "Collada/box_nested_animation.dae",
    "Collada/cameras.dae",
    "Collada/lights.dae",
    "FBX/animation_with_skeleton.fbx",
    "FBX/huesitos.fbx",
    "LWS/move_x.lws",
    "LWS/move_x_oldformat_56.lws",
    "LWS/move_x_oldformat_6.lws",
    "LWS/move_x_post_constant.lws",
    "LWS/move_x_post_linear.lws",
    "LWS/move_x_post_offset_repeat.lws",
    "LWS/move_x_post_repeat.lws",
    "LWS/move_x_post_reset.lws",
    "LWS/move_xz_bezier.lws",
    "LWS/move_xz_hermite.lws",
    "LWS/move_xz_linear.lws",
    "LWS/move_xz_spline.lws",
    "LWS/move_xz_stepped.lws",
    "LWS/move_y_pre_ofrep_post_osc.lws",
    "MD5/SimpleCube.md5mesh",
    "MDL/MDL (HL1)/alpha_test.mdl",
    "MDL/MDL (HL1)/blend_additive.mdl",
    "MDL/MDL (HL1)/chrome_sphere.mdl",
    "MDL/MDL (HL1)/duplicate_bodyparts.mdl",
    "MDL/MDL (HL1)/duplicate_sequences.mdl",
    "MDL/MDL (HL1)/duplicate_submodels.mdl",
    "MDL/MDL (HL1)/man.mdl",
    "MDL/MDL (HL1)/sequence_transitions.mdl",
    "MDL/MDL (HL1)/unnamed_bodyparts.mdl",
    "MDL/MDL (HL1)/unnamed_bones.mdl",
    "MDL/MDL (HL1)/unnamed_sequences.mdl",
    "SMD/WusonSMD.smd",
    "SMD/holy_grailref.smd",
    "SMD/triangle.smd",
    "X/BCN_Epileptic.X",
    "X/Testwuson.X",
    "X/anim_test.x",
    "X/test_cube_binary.x",
    "X/test_cube_compressed.x",
    "X/test_cube_text.x",
    "glTF2/simple_skin/simple_skin.gltf",
};

INSTANTIATE_TEST_SUITE_P(Models, RealViews, testing::ValuesIn(animated_models), [](const auto& info) {
    std::string name = info.param;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

}  // namespace
}  // namespace mode13
