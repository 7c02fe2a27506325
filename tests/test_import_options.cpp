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
#include "import/facing.h"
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
std::string spinning_clip(double key_step = 0.5) {
    Channel spin{"spinner/spin.ANGLE", {}, {}};
    for (int k = 0; k <= 8; ++k) {
        spin.times.push_back(key_step * k);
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

// A clip whose span gives a rate no one can play at is named, and played
// at 25 frames a second, or at the rate of the span --time takes.
TEST_F(Import, RatesOutsideWhatCanBePlayedAreNamedAndReplaced) {
    const std::string unplayable =
        "which plays at no rate from 0.01 to 1000 frames a second: 25 frames a second are taken (mode13 "
        "--rate N for "
        "another; --time START:END takes part of the clip)";
    const struct {
        double key_step;  // the clip spans 8 of them, in seconds (assimp's 1000 ticks each)
        std::vector<std::string> options;
        std::string line;  // on stdout, after "DIR: "
    } cases[] = {
        {1e12, {}, "clip 0 'animation' spans 8e+15 ticks at 1000 ticks a second, " + unplayable},
        {1e-8, {}, "clip 0 'animation' spans 8e-05 ticks at 1000 ticks a second, " + unplayable},
        // The bounds themselves are rates, though neither span is exact in
        // binary.
        {362.5,
         {},
         "29 frames cover 2900.00 s: 0.01 frames a second (mode13 --rate 0.01); --time START:END takes part "
         "of the clip"},
        {0.003625, {}, "29 frames cover 0.03 s: 1000 frames a second (mode13 --rate 1000)"},
        // The span asked for gives its own rate.
        {1e12,
         {"--time", "0:1"},
         "29 frames cover 1.00 s forward and back: 14.5 frames a second (mode13 --rate 14.5)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key_step);
        ASSERT_NO_FATAL_FAILURE(
            import_and_load(write_model("spin.dae", spinning_clip(c.key_step)), c.options));
        const std::vector<std::string> lines = lines_of(last.output);
        EXPECT_NE(std::find(lines.begin(), lines.end(), out.string() + ": " + c.line), lines.end())
            << last.output;
        character_scene.reset();
    }
}

// A clip's number is below the count of clips: the count itself is none.
TEST_F(Import, AnimationNumberEqualToTheCountIsRefused) {
    const auto model = write_model("spin.dae", spinning_clip());
    ASSERT_NO_FATAL_FAILURE(import_and_load(model, {"--animation", "0"}));
    character_scene.reset();
    last = test::import({model.string(), out.string(), "--animation", "1"});
    EXPECT_EQ(last.status, 1);
    EXPECT_EQ(last.errors, model.string() + ": has no animation '1'; its 1 clip: 0 'animation'\n");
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

using import::Outlines, import::Piece, import::Posing, import::Box, import::Affine;

// The outlines counted cell by cell, as the rule says: for each of the 29
// drawn frames (here all posed alike) and each view, a grid of cells of
// 1/128 of the figure's largest extent from its box's low corner, a cell
// covered where a face's corner falls or its centre is inside a face, by
// the sign of each edge's cross product.
Outlines outlines_cell_by_cell(const std::vector<Piece>& pieces, const Posing& posing) {
    const Box box = import::frame_box(pieces, posing, 1, {});
    const Vec size = box.size();
    const double cell = std::max({size.x, size.y, size.z}) / 128;
    const auto count = [&](bool side) {
        const auto across_of = [side](const Vec& p) { return side ? p.y : p.x; };
        const double left = across_of(box.low), bottom = box.low.z;
        const int across = std::max(1, static_cast<int>(std::ceil((across_of(box.high) - left) / cell)) + 1);
        const int up = std::max(1, static_cast<int>(std::ceil((box.high.z - bottom) / cell)) + 1);
        std::vector<bool> covered(static_cast<size_t>(across * up));
        const auto cell_of = [](double at, int cells) {
            const double c = std::floor(at);
            return !(c > 0.0) ? 0 : c >= cells - 1 ? cells - 1 : static_cast<int>(c);
        };
        for (const Piece& piece : pieces) {
            const Affine place = import::posed(piece, posing, 1);
            for (const auto& face : piece.faces) {
                double u[3], v[3];
                for (int k = 0; k < 3; ++k) {
                    const Vec p = import::apply(place, piece.points[face[static_cast<size_t>(k)]]);
                    u[k] = across_of(p);
                    v[k] = p.z;
                    covered[static_cast<size_t>(cell_of((v[k] - bottom) / cell, up) * across +
                                                cell_of((u[k] - left) / cell, across))] = true;
                }
                const double area = (u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0]);
                // Centres outside the cells of the face's box are never in it.
                const int i0 = cell_of((std::min({u[0], u[1], u[2]}) - left) / cell, across);
                const int i1 = cell_of((std::max({u[0], u[1], u[2]}) - left) / cell, across);
                const int j0 = cell_of((std::min({v[0], v[1], v[2]}) - bottom) / cell, up);
                const int j1 = cell_of((std::max({v[0], v[1], v[2]}) - bottom) / cell, up);
                for (int j = j0; j <= j1 && std::abs(area) > 0.0; ++j) {
                    for (int i = i0; i <= i1; ++i) {
                        const double cu = left + (i + 0.5) * cell, cv = bottom + (j + 0.5) * cell;
                        bool inside = true;
                        for (int k = 0; k < 3; ++k) {
                            const int n = (k + 1) % 3;
                            const double edge = (u[n] - u[k]) * (cv - v[k]) - (cu - u[k]) * (v[n] - v[k]);
                            inside = inside && (area > 0.0 ? edge : -edge) >= 0.0;
                        }
                        if (inside) {
                            covered[static_cast<size_t>(j * across + i)] = true;
                        }
                    }
                }
            }
        }
        return 29.0 * static_cast<double>(std::count(covered.begin(), covered.end(), true));
    };
    return {count(false), count(true)};
}

// The outlines the facing guess compares are exactly the cells the rule
// covers, for faces far smaller than a cell and far larger, slivers and
// points, both windings, a triangle cut by the grid's edge, and
// coordinates too large for the quick tests' sums.
TEST(Outlines, CoverExactlyTheCellsOfTheRule) {
    struct Scene {
        const char* what;
        double spread, size;  // where the faces' first corners lie, and how far their others are
        int faces;
        double sliver;  // the third corner's share off the line of the first two; 0: on it
    };
    const Scene scenes[] = {
        {"dense small faces", 1.0, 0.004, 20000, 1.0},
        {"faces of many cells", 1.0, 0.4, 300, 1.0},
        {"slivers", 1.0, 0.3, 400, 1e-9},
        {"points and lines", 1.0, 0.05, 200, 0.0},
        {"everyday and huge", 1e120, 0.3, 200, 1.0},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.what);
        uint32_t seed = 12345;
        const auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        };
        Piece piece;
        piece.name = "field";
        for (int f = 0; f < scene.faces; ++f) {
            const Vec a{scene.spread * next(), scene.spread * next(), scene.spread * next()};
            const Vec b = a + Vec{scene.size * next(), scene.size * next(), scene.size * next()};
            const Vec off{scene.size * next(), scene.size * next(), scene.size * next()};
            const double t = next() + 0.5;
            const Vec c = a + t * (b - a) + scene.sliver * off;
            const auto first = static_cast<uint32_t>(piece.points.size());
            piece.points.insert(piece.points.end(), {a, b, c});
            piece.faces.push_back({first, first + 1, first + 2});
        }
        if (scene.spread > 1e100) {
            // One face of everyday size among the huge ones.
            piece.points.insert(piece.points.end(), {{0, 0, 0}, {1e119, 0, 0}, {0, 0, 1e119}});
            const auto first = static_cast<uint32_t>(piece.points.size() - 3);
            piece.faces.push_back({first, first + 1, first + 2});
        }
        Posing posing;
        posing.globals.assign(30, {});
        const std::vector<Piece> pieces{piece};
        const Outlines fast = import::drawn_outlines(pieces, posing);
        const Outlines plain = outlines_cell_by_cell(pieces, posing);
        EXPECT_EQ(fast.front, plain.front);
        EXPECT_EQ(fast.side, plain.side);
        EXPECT_GT(plain.front, 29.0);
    }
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

// ---------------------------------------------------------------------------
// Dense meshes

// Three balls of 9,600 faces each, 28,800 in all: one spins, one bobs,
// one stands.
std::string dense_balls() {
    const Channel spin{"spinner/spin.ANGLE", {0, 0.25, 0.5, 0.75, 1}, {{0}, {90}, {180}, {270}, {360}}};
    const Channel bob{"bobber/at", {0, 0.5, 1}, {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
    return collada({ball("ball", 80, 61)},
                   {{"spinner", "<translate>-3 0 0</translate><rotate sid=\"spin\">0 1 0 0</rotate>"
                                "<scale>1 1.4 0.7</scale>",
                     "ball"},
                    {"bobber", "<translate sid=\"at\">0 0 0</translate>", "ball"},
                    {"still", "<translate>3 0 0</translate>", "ball"}},
                   {spin, bob});
}

// --faces simplifies the model to about N faces, each part in proportion
// (a third each here), every part still closed and frames 1 to 29 still
// moving; without it a model above 4000 faces is brought to about 4000;
// --faces 0 keeps every face.
TEST_F(Import, FacesSimplifiesEachPartInProportionAndKeepsItClosed) {
    const auto model = write_model("dense.dae", dense_balls());
    const std::pair<std::vector<std::string>, size_t> cases[] = {
        {{"--faces", "4000"}, 4000}, {{"--faces", "1000"}, 1000}, {{}, 4000}, {{"--faces", "0"}, 28800}};
    for (const auto& [options, target] : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        ASSERT_NO_FATAL_FAILURE(import_and_load(model, options));
        size_t faces = 0;
        for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
            SCOPED_TRACE(o->name);
            faces += static_cast<size_t>(o->face_count());
            EXPECT_NEAR(o->face_count(), target / 3.0, 0.1 * target / 3.0);
            EXPECT_TRUE(closed(*o));
        }
        EXPECT_NEAR(static_cast<double>(faces), static_cast<double>(target), 0.1 * static_cast<double>(target));
        EXPECT_EQ(has_line(last.errors, "dense.dae: its 28800 faces are simplified to " + std::to_string(faces)),
                  target < 28800)
            << last.errors;
        // The spinner still turns a 29th of a turn a frame; the bobber rises
        // and falls.
        const MeshObject* spinner = object_named(character_scene.get(), "spinner");
        const MeshObject* bobber = object_named(character_scene.get(), "bobber");
        ASSERT_TRUE(spinner && bobber);
        std::set<float> heights;
        for (int f = 1; f <= 29; ++f) {
            EXPECT_LT(angle_apart(turn_since_rest(*spinner, f), 360.0 * (f - 1) / 29.0), 1e-3) << "frame " << f;
            heights.insert(bobber->matrices[static_cast<size_t>(f)].m[11]);
        }
        EXPECT_GE(heights.size(), 15u);
        character_scene.reset();
    }
}

// The border edges of every object in the rest pose (edges only one of its
// faces uses), and how many of them another object's border edges meet,
// end to end within a ten-thousandth of the figure's size.
struct Borders {
    size_t edges = 0, met = 0;
};

Borders borders_met(const MeshObject* head) {
    struct Edge {
        Vec a, b;
        size_t object;
    };
    std::vector<Edge> border;
    size_t object = 0;
    for (const MeshObject* o = head; o; o = o->next.get(), ++object) {
        std::map<std::pair<int, int>, int> edges;
        for (const Face& f : o->faces) {
            for (const auto& [a, b] : {std::pair{f.a, f.b}, std::pair{f.b, f.c}, std::pair{f.c, f.a}}) {
                ++edges[{std::min(a, b), std::max(a, b)}];
            }
        }
        for (const auto& [edge, count] : edges) {
            if (count == 1) {
                border.push_back({drawn(*o, 0, o->vertices[static_cast<size_t>(edge.first)]),
                                  drawn(*o, 0, o->vertices[static_cast<size_t>(edge.second)]), object});
            }
        }
    }
    const double tolerance = 1e-4 * length(figure_extent(head, 0).size());
    const auto near = [&](Vec p, Vec q) { return test::distance(p, q) < tolerance; };
    Borders b;
    for (const Edge& e : border) {
        ++b.edges;
        b.met += std::any_of(border.begin(), border.end(), [&](const Edge& other) {
            return other.object != e.object &&
                   ((near(e.a, other.a) && near(e.b, other.b)) || (near(e.a, other.b) && near(e.b, other.a)));
        });
    }
    return b;
}

// A field of 1000 boxes of 12 faces on the ground (40 by 25 of them), each
// on a node of its own that bobs up and down, a wave running through them.
std::string wave_of_boxes() {
    Mesh box{"box", {}, {}};
    for (int i = 0; i < 8; ++i) {
        box.points.push_back({i & 1 ? 0.5 : -0.5, i & 2 ? 0.5 : -0.5, i & 4 ? 0.5 : -0.5});
    }
    // Corners by bits x = 1, y = 2, z = 4; each quad counter-clockwise
    // seen from outside.
    const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (const auto& q : quads) {
        box.triangles.push_back({q[0], q[1], q[2]});
        box.triangles.push_back({q[0], q[2], q[3]});
    }
    std::vector<Node> nodes;
    std::vector<Channel> channels;
    for (int n = 0; n < 1000; ++n) {
        const double x = 2.0 * (n % 40), z = 2.0 * (n / 40);
        const std::string id = "b" + std::to_string(n);
        nodes.push_back(
            {id, "<translate sid=\"at\">" + std::to_string(x) + " 0 " + std::to_string(z) + "</translate>",
             "box"});
        Channel bob{id + "/at", {}, {}};
        for (int k = 0; k <= 8; ++k) {
            bob.times.push_back(0.125 * k);
            bob.values.push_back({x, 1.5 * std::sin(std::numbers::pi * (k / 4.0 + x / 20.0)), z});
        }
        channels.push_back(std::move(bob));
    }
    return collada({box}, nodes, channels);
}

// Many parts below the budget's reach: each keeps its closed shape whole
// (a box's 12 faces), and the line says the faces kept and why, where
// simplified they would all be gone. Their motion, up and down through a
// flat field, stays in sight: the field is seen from above at an angle,
// its boxes moving up and down the screen, not toward the viewer.
TEST_F(Import, ManySmallMovingPartsKeepTheirShapesAndTheirMotionInSight) {
    const std::string wave = wave_of_boxes();
    const auto model = write_model("wave.dae", wave);
    // The same field with a dense ball in it, which is simplified as far as
    // the boxes leave room.
    std::string with_ball = wave;
    const auto ball_mesh =
        collada({ball("ball", 80, 61)}, {{"ball", "<translate>40 6 25</translate>", "ball"}});
    const auto mesh_of = [](const std::string& text, const std::string& tag) {
        const size_t from = text.find("<" + tag), to = text.find("</" + tag + ">", from);
        return text.substr(from, to - from + tag.size() + 3);
    };
    with_ball.insert(with_ball.find("</library_geometries>"), mesh_of(ball_mesh, "geometry"));
    with_ball.insert(with_ball.find("</visual_scene>"), mesh_of(ball_mesh, "node"));
    const auto dense_model = write_model("wave-ball.dae", with_ball);
    const std::string shapes =
        "each of its 1000 parts keeps at least the 12 faces of a closed box (or every face it has)";
    struct Case {
        std::filesystem::path model;
        std::vector<std::string> options;
        std::vector<std::string> parts;  // of one line
        size_t boxes_faces;              // the boxes' faces in all
    };
    const Case cases[] = {
        {model, {}, {"wave.dae: its 12000 faces are kept, not simplified to 4000: " + shapes}, 12000},
        {model,
         {"--faces", "4"},
         {"wave.dae: its 12000 faces are kept, not simplified to 4: " + shapes},
         12000},
        {dense_model,
         {},
         {"wave-ball.dae: its 21600 faces are simplified to ",
          ", not 4000: each of its 1001 parts keeps at least the 12 faces of a closed box (or every face it "
          "has); "
          "--faces 0 keeps every face"},
         12000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model.filename().string() + " " + testing::PrintToString(c.options));
        ASSERT_NO_FATAL_FAILURE(import_and_load(c.model, c.options));
        size_t boxes_faces = 0;
        for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
            EXPECT_TRUE(closed(*o)) << o->name;
            boxes_faces += o->name[0] == 'b' && std::isdigit(static_cast<unsigned char>(o->name[1]))
                               ? static_cast<size_t>(o->face_count())
                               : 0;
        }
        EXPECT_EQ(boxes_faces, c.boxes_faces);
        const auto lines = lines_of(last.errors);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return std::all_of(c.parts.begin(), c.parts.end(),
                               [&](const std::string& part) { return line.find(part) != std::string::npos; });
        })) << last.errors;
        EXPECT_FALSE(has_line(last.errors, "no finite extent")) << last.errors;
    }

    ASSERT_NO_FATAL_FAILURE(import_and_load(model));
    // Where the boxes' centres go in our axes over the frames (+x right, +z
    // up the screen, -y toward the viewer), and how much the field spans.
    Vec moved{}, low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
        Vec least{1e300, 1e300, 1e300}, most{-1e300, -1e300, -1e300};
        for (int f = 1; f <= 29; ++f) {
            const Vec c = centre(*o, f);
            least = {std::min(least.x, c.x), std::min(least.y, c.y), std::min(least.z, c.z)};
            most = {std::max(most.x, c.x), std::max(most.y, c.y), std::max(most.z, c.z)};
        }
        moved = moved + (most - least);
        low = {std::min(low.x, least.x), std::min(low.y, least.y), std::min(low.z, least.z)};
        high = {std::max(high.x, most.x), std::max(high.y, most.y), std::max(high.z, most.z)};
    }
    EXPECT_GT(moved.z, 0.5 * length(moved)) << moved.x << " " << moved.y << " " << moved.z;
    EXPECT_GT(high.z - low.z, 0.2 * (high.x - low.x)) << "the field is seen edge on";
    EXPECT_TRUE(has_line(last.errors,
                         "wave.dae: it lies flat in every frame drawn and moves up and down, so it is "
                         "tipped 45 degrees, its top toward the viewer; --up +y keeps it lying"))
        << last.errors;
}

// A skinned figure cut at its bones: simplified, the parts still meet
// where they met, every border edge that met another part's still meeting
// it, and the count is within a tenth of the one asked for.
TEST_F(Import, FacesKeepTheBordersWhereTheSkinsPartsMeet) {
    const auto path = test::assimp_models() / "X/BCN_Epileptic.X";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing (Debian's assimp-testmodels)";
    }
    ASSERT_NO_FATAL_FAILURE(import_and_load(path, {"--faces", "0"}));
    const Borders whole = borders_met(character_scene.get());
    character_scene.reset();
    ASSERT_GT(whole.met, 100u);

    ASSERT_NO_FATAL_FAILURE(import_and_load(path, {"--faces", "2000"}));
    const Borders simplified = borders_met(character_scene.get());
    size_t faces = 0;
    for (const MeshObject* o = character_scene.get(); o; o = o->next.get()) {
        faces += static_cast<size_t>(o->face_count());
    }
    EXPECT_NEAR(static_cast<double>(faces), 2000.0, 200.0);
    EXPECT_TRUE(has_line(last.errors, "the borders where its parts meet kept whole")) << last.errors;
    EXPECT_EQ(simplified.met, whole.met);
}

// ---------------------------------------------------------------------------
// Per-vertex animation

// The kinds of file that keep a whole mesh a frame say in their headers
// how many frames they hold; assimp hands over one of them.
TEST(VertexAnimationFrames, CountedFromTheHeaderOfEachKind) {
    const auto header = [](const char* mark, size_t at, uint32_t frames, size_t size) {
        std::vector<uint8_t> bytes(size, 0);
        std::copy_n(mark, 4, bytes.begin());
        for (int i = 0; i < 4 && at + 4 <= size; ++i) {
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(frames >> (8 * i));
        }
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t frames;
    };
    const Case cases[] = {
        {"MD2", header("IDP2", 40, 198, 68), 198},
        {"Quake MDL", header("IDPO", 68, 17, 84), 17},
        {"MD3", header("IDP3", 76, 31, 108), 31},
        {"MDC", header("IDPC", 76, 250, 96), 250},
        {"MD2 cut inside its count", header("IDP2", 40, 198, 42), 0},
        {"MD2 with a count beyond reason", header("IDP2", 40, 0x80000000u, 68), 0},
        {"MD3 count read at MD2's place", header("IDP3", 40, 5, 80), 0},
        {"another kind", header("IDPX", 40, 198, 120), 0},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(import::vertex_animation_frames(c.bytes), c.frames) << c.what;
    }
}

TEST_F(Import, PerVertexFramesAreCountedAndSaid) {
    const auto path = test::assimp_models() / "MD2/faerie.md2";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing (Debian's assimp-testmodels)";
    }
    ASSERT_NO_FATAL_FAILURE(import_and_load(path));
    EXPECT_TRUE(has_line(last.errors, "faerie.md2: it holds 198 frames of per-vertex animation, which are not read: "
                                      "its first frame stands still"))
        << last.errors;
    EXPECT_EQ(last.output.find("frames cover"), std::string::npos) << last.output;
}

// ---------------------------------------------------------------------------
// The picture's two halves

struct Colour {
    double r = 0, g = 0, b = 0;
};

// The mean colour of a rectangle of the picture in title2.pcx, in 8-bit
// components (the palette's 6 bits widened).
struct PictureColours {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;  // 8-bit, as the file holds it
    Colour mean(int x0, int y0, int x1, int y1) const {
        Colour c;
        int n = 0;
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const uint8_t index = pixels[static_cast<size_t>(y * 320 + x)];
                c.r += palette[3 * index], c.g += palette[3 * index + 1], c.b += palette[3 * index + 2];
                ++n;
            }
        }
        return {c.r / n, c.g / n, c.b / n};
    }
};

PictureColours picture_colours(const std::filesystem::path& pcx) {
    const auto bytes = test::read_file(pcx);
    std::optional<PcxPicture> picture;
    EXPECT_FALSE(parse_pcx_picture(bytes, "title2.pcx", picture));
    PictureColours colours;
    if (picture) {
        decode_pcx_pixels(*picture, colours.pixels);
        colours.palette.assign(bytes.end() - 768, bytes.end());
    }
    colours.pixels.resize(64000);
    colours.palette.resize(768);
    return colours;
}

void expect_colour(const Colour& got, const test::Rgb& want, double tolerance, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, tolerance) << where;
    EXPECT_NEAR(got.g, want.g, tolerance) << where;
    EXPECT_NEAR(got.b, want.b, tolerance) << where;
}

// An image of a colour per quadrant, top-left, top-right, bottom-left,
// bottom-right.
std::vector<uint8_t> quadrants(int width, int height, const std::array<test::Rgb, 4>& colours) {
    return test::tga_image(width, height, [&](int x, int y) {
        return colours[static_cast<size_t>((y >= height / 2) * 2 + (x >= width / 2))];
    });
}

const std::array<test::Rgb, 4> skin_colours = {{{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 200, 60}}};
const std::array<test::Rgb, 4> background_colours = {{{40, 190, 190}, {190, 40, 190}, {240, 140, 20}, {120, 120, 120}}};

// Inside the face triangle, away from its rim: the places that show the
// skin's top-left, bottom-left and bottom-right quadrants; outside it, the
// background's top-left, top-right and bottom-right.
struct Region {
    int x0, y0, x1, y1;
    size_t quadrant;
};
constexpr Region skin_regions[] = {{40, 80, 60, 95, 0}, {40, 130, 60, 160, 2}, {200, 170, 240, 176, 3}};
constexpr Region background_regions[] = {{100, 10, 150, 40, 0}, {250, 10, 300, 40, 1}, {300, 110, 315, 150, 3}};

// --skin fills the triangle every face shows with the image, its corners
// on the triangle's (the image's top-left at the top-left pixel), inside a
// tile's light rim and dark groove; --background fills the rest; a half
// without its image is the demo picture's.
TEST_F(Import, SkinAndBackgroundFillTheirHalvesOfThePicture) {
    const auto skin = scratch.path / "skin.tga";
    const auto background = scratch.path / "sky.tga";
    test::write_file(skin, quadrants(640, 400, skin_colours));
    test::write_file(background, quadrants(320, 200, background_colours));
    const auto model = write_model("m.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    test::TempDir demo_dir;
    ASSERT_EQ(test::run_tool({"demo", demo_dir.path.string()}), 0);
    const PictureColours demo = picture_colours(demo_dir.path / "title2.pcx");

    const std::vector<std::vector<std::string>> cases = {
        {"--skin", skin.string()}, {"--background", background.string()},
        {"--skin", skin.string(), "--background", background.string()}};
    for (const auto& options : cases) {
        SCOPED_TRACE(testing::PrintToString(options));
        ASSERT_NO_FATAL_FAILURE(import_and_load(model, options));
        const bool has_skin = std::find(options.begin(), options.end(), "--skin") != options.end();
        const bool has_background = std::find(options.begin(), options.end(), "--background") != options.end();
        const PictureColours colours = picture_colours(out / "title2.pcx");
        // Each region shows its image's quadrant, or the demo picture's colours.
        const auto expect_regions = [&](const auto& regions, bool given, const std::array<test::Rgb, 4>& image,
                                        const std::string& half) {
            for (const Region& r : regions) {
                const std::string where = half + " at " + std::to_string(r.x0) + ", " + std::to_string(r.y0);
                const Colour got = colours.mean(r.x0, r.y0, r.x1, r.y1);
                const Colour d = demo.mean(r.x0, r.y0, r.x1, r.y1);
                expect_colour(got,
                              given ? image[r.quadrant]
                                    : test::Rgb{static_cast<uint8_t>(d.r), static_cast<uint8_t>(d.g),
                                                static_cast<uint8_t>(d.b)},
                              given ? 10 : 12, where);
            }
        };
        expect_regions(skin_regions, has_skin, skin_colours, "skin");
        expect_regions(background_regions, has_background, background_colours, "background");
        if (has_skin) {
            // The rim along the left column is lighter than the skin, the
            // groove inside it darker.
            const test::Rgb skin_bl = skin_colours[2];
            const Colour rim = colours.mean(1, 130, 6, 160);
            const Colour groove = colours.mean(29, 130, 31, 160);
            EXPECT_GT(rim.r, skin_bl.r + 0.3 * (255 - skin_bl.r));
            EXPECT_GT(rim.g, skin_bl.g + 0.3 * (255 - skin_bl.g));
            EXPECT_LT(groove.b, 0.5 * skin_bl.b);
        }
        character_scene.reset();
    }
}

// A square facing the viewer, cut along its diagonal into two faces: each
// shows the skin's lower-left half, its top-left corner at the face's first
// corner and its right angle where the face has its own, so that the
// square shows a tile whose two halves turn about its middle. Where the
// viewer's renderer draws three places of each face, the skin's colours
// of the quadrants that face's corners give are seen.
TEST_F(Import, EachFaceShowsTheSkinsHalfWithItsCornersOnTheFaces) {
    const auto skin = scratch.path / "skin.tga";
    test::write_file(skin, quadrants(640, 400, skin_colours));
    // Corners 1 to 4 counter-clockwise from the bottom left, seen by the
    // viewer: each face's right angle is its second corner once the corners
    // are turned to put the widest angle in the middle.
    const auto model =
        write_model("square.obj", "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nf 1 2 3\nf 1 3 4\n");
    ASSERT_NO_FATAL_FAILURE(import_and_load(model, {"--skin", skin.string()}));
    const test::Rendered frames = test::render(out, 1);
    const PictureColours colours = picture_colours(out / "title2.pcx");

    // The square's corners on the screen of frame 1.
    const MeshObject* square = character_scene.get();
    ASSERT_TRUE(square && square->vertex_count() == 4);
    std::vector<std::pair<double, double>> corners;
    for (const Vertex& v : square->vertices) {
        const Vec p = drawn(*square, 1, v);
        const double depth = p.y + 1200.0;
        corners.emplace_back(160.0 + 159.0 * p.x / depth, 100.0 - 159.0 * p.z / depth);
    }
    const auto corner = [&](bool right, bool top) {
        for (const auto& c : corners) {
            const bool is_right = c.first > 160.0, is_top = c.second < 100.0;
            if (is_right == right && is_top == top) {
                return c;
            }
        }
        ADD_FAILURE() << "no corner there";
        return std::pair{160.0, 100.0};
    };
    const auto p1 = corner(false, false), p2 = corner(true, false), p3 = corner(true, true), p4 = corner(false, true);
    ASSERT_GT(p2.first - p1.first, 60.0);

    // Weights on a face's first, second and third corner, and the skin's
    // quadrant the picture shows there: (0, 0) for the first, (0, 199) for
    // the second, (319, 199) for the third.
    struct Sample {
        double a, b, c;
        size_t quadrant;
    };
    constexpr Sample samples[] = {{0.6, 0.25, 0.15, 0}, {0.2, 0.5, 0.3, 2}, {0.15, 0.15, 0.7, 3}};
    using Corner = std::pair<double, double>;
    const std::array<std::array<Corner, 3>, 2> faces = {{{p1, p2, p3}, {p3, p4, p1}}};
    for (size_t f = 0; f < faces.size(); ++f) {
        for (const Sample& s : samples) {
            const double x = s.a * faces[f][0].first + s.b * faces[f][1].first + s.c * faces[f][2].first;
            const double y = s.a * faces[f][0].second + s.b * faces[f][1].second + s.c * faces[f][2].second;
            Colour c;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const uint8_t index = frames.frame(1)[static_cast<size_t>((static_cast<int>(y) + dy) * 320 +
                                                                               static_cast<int>(x) + dx)];
                    c.r += colours.palette[3 * index] / 9.0;
                    c.g += colours.palette[3 * index + 1] / 9.0;
                    c.b += colours.palette[3 * index + 2] / 9.0;
                }
            }
            expect_colour(c, skin_colours[s.quadrant], 24,
                          "face " + std::to_string(f + 1) + " at " + std::to_string(x) + ", " + std::to_string(y));
        }
    }
}

}  // namespace
}  // namespace mode13
