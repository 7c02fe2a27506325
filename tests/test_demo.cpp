// The demo character as mode13-tool demo writes it: it loads through the
// viewer's own loader with every frame, its cycle closes, it stands whole in
// the start view, and an independent reader sees the same objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "assets/pcx.h"
#include "demo_character/demo.h"
#include "driver/viewer.h"
#include "render/render_state.h"
#include "render/scene.h"
#include "tests/render_fixture.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

const char* const demo_files[] = {"zembrolt.3ds", "zembrolt.vue", "title2.pcx"};

class Demo : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::TempDir;
        written = test::run_tool({"demo", dir->path.string()}) == 0;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(written) << "mode13-tool demo failed"; }
    void TearDown() override { character_scene.reset(); }

    static test::TempDir* dir;
    static bool written;
};

test::TempDir* Demo::dir = nullptr;
bool Demo::written = false;

TEST_F(Demo, SameBytesOnEveryRun) {
    test::TempDir again;
    ASSERT_EQ(test::run_tool({"demo", again.path.string()}), 0);
    for (const char* name : demo_files) {
        const auto first = test::read_file(dir->path / name);
        EXPECT_FALSE(first.empty()) << name;
        EXPECT_TRUE(first == test::read_file(again.path / name)) << name;
    }
}

TEST_F(Demo, CheckAcceptsItWithoutAWarning) {
    std::string err;
    EXPECT_EQ(test::run_tool({"check", dir->path.string()}, &err), 0);
    EXPECT_EQ(err, "");
}

// Every object holds a matrix for frame 0 and each of frames 1..29, equal bit
// for bit to the placement the generator computed: the script's numbers
// read back as the same float32 values.
TEST_F(Demo, LoadsWithEveryFrameOfEveryObject) {
    const auto error = load_character(dir->path);
    ASSERT_FALSE(error) << format_fault(*error);
    const demo::Figure figure = demo::build_figure();

    int objects = 0, faces = 0;
    std::set<std::string> names;
    for (const MeshObject* object = character_scene.get(); object; object = object->next.get(), ++objects) {
        SCOPED_TRACE(object->name);
        ASSERT_LT(objects, static_cast<int>(figure.parts.size()));
        EXPECT_EQ(std::string(object->name), figure.parts[static_cast<size_t>(objects)].name);
        EXPECT_TRUE(names.insert(object->name).second) << "name used twice";
        faces += object->face_count();
        ASSERT_GE(object->matrices.size(), 30u);
        ASSERT_GE(object->matrix_written.size(), 30u);
        for (int frame = 0; frame < 30; ++frame) {
            ASSERT_TRUE(object->matrix_written[static_cast<size_t>(frame)]) << "frame " << frame;
            const AxesPlacement t = demo::pose_figure(figure, frame)[static_cast<size_t>(objects)];
            const float expected[12] = {t[0], t[3], t[6], t[1], t[4], t[7], t[2], t[5], t[8], t[9], t[10], t[11]};
            for (int k = 0; k < 12; ++k) {
                ASSERT_EQ(object->matrices[static_cast<size_t>(frame)].m[k], expected[k])
                    << "frame " << frame << " element " << k;
            }
        }
    }
    EXPECT_EQ(objects, static_cast<int>(figure.parts.size()));
    EXPECT_GE(objects, 12);
    EXPECT_GE(faces, 2000);
    EXPECT_LE(faces, 6000);
}

// The largest change from frame a to frame b of any object's axes
// (elements 0..8) and of any object's origin (elements 9..11).
struct Step {
    float axes = 0.0f, origin = 0.0f;
};

Step largest_step(const MeshObject* head, int a, int b) {
    Step largest;
    for (const MeshObject* object = head; object; object = object->next.get()) {
        for (int k = 0; k < 12; ++k) {
            const float step = std::fabs(object->matrices.at(static_cast<size_t>(b)).m[k] -
                                         object->matrices.at(static_cast<size_t>(a)).m[k]);
            float& slot = k < 9 ? largest.axes : largest.origin;
            slot = std::max(slot, step);
        }
    }
    return largest;
}

TEST_F(Demo, CycleMovesEveryFrameAndClosesWithoutAJump) {
    const auto error = load_character(dir->path);
    ASSERT_FALSE(error) << format_fault(*error);
    Step neighbours;
    for (int frame = 1; frame < 29; ++frame) {
        const Step step = largest_step(character_scene.get(), frame, frame + 1);
        EXPECT_GT(step.origin, 1.0f) << "frames " << frame << " and " << frame + 1;
        neighbours.axes = std::max(neighbours.axes, step.axes);
        neighbours.origin = std::max(neighbours.origin, step.origin);
    }
    const Step wrap = largest_step(character_scene.get(), 29, 1);
    EXPECT_GT(wrap.origin, 1.0f);
    EXPECT_LE(wrap.axes, neighbours.axes);
    EXPECT_LE(wrap.origin, neighbours.origin);
}

// Each drawn frame of the start view shows the whole figure: it spans most
// of the screen's height without touching an edge, and it moves.
TEST_F(Demo, StandsWholeInTheStartViewAndMoves) {
    const auto raw = dir->path / "frames.raw";
    ASSERT_EQ(test::run_tool({"render", dir->path.string(), "--passes", "29", "--raw", raw.string()}), 0);
    const auto frames = test::read_file(raw);
    ASSERT_EQ(frames.size(), 29u * 64000u);
    std::optional<PcxPicture> picture;
    ASSERT_FALSE(read_pcx_picture(dir->path / "title2.pcx", picture));
    ASSERT_TRUE(picture);
    std::vector<uint8_t> background;
    decode_pcx_pixels(*picture, background);

    for (size_t f = 0; f < 29; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        const uint8_t* frame = frames.data() + f * 64000;
        int top = 200, bottom = -1, left = 320, right = -1, drawn = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                if (frame[y * 320 + x] != background[static_cast<size_t>(y * 320 + x)]) {
                    top = std::min(top, y), bottom = std::max(bottom, y);
                    left = std::min(left, x), right = std::max(right, x);
                    ++drawn;
                }
            }
        }
        EXPECT_GE(bottom - top, 100);
        EXPECT_GT(top, 4);
        EXPECT_LT(bottom, 195);
        EXPECT_GT(left, 4);
        EXPECT_LT(right, 315);
        EXPECT_GT(drawn, 1500);
        if (f > 0) {
            EXPECT_FALSE(std::equal(frame, frame + 64000, frame - 64000));
        }
    }
}

// Home, held for a pass, puts the camera back to the start view whatever
// the arrows and "-" / "=" did, while the animation goes on: the frames
// after it are those of a run that never moved the camera.
TEST_F(Demo, HomeGoesBackToTheStartView) {
    const auto raw_of = [&](const std::string& keys) {
        test::write_text(dir->path / "keys.txt", keys);
        const auto raw = dir->path / "home.raw";
        EXPECT_EQ(test::run_tool({"render", dir->path.string(), "--passes", "40", "--keys",
                                  (dir->path / "keys.txt").string(), "--raw", raw.string()}),
                  0);
        return test::read_file(raw);
    };
    const auto still = raw_of("");
    // Turned, raised and moved away, then the separate Home key (0xE0 0x47)
    // pressed before pass 30 and the keypad's Home released before pass 31.
    const auto moved = raw_of("1: 4b 48 0c\n20: cb c8 8c\n30: e0 47\n31: c7\n");
    ASSERT_EQ(still.size(), 40u * 64000u);
    ASSERT_EQ(moved.size(), still.size());
    const auto frame = [](const std::vector<uint8_t>& raw, int pass) {
        return std::vector<uint8_t>(raw.begin() + (pass - 1) * 64000, raw.begin() + pass * 64000);
    };
    EXPECT_NE(frame(moved, 30), frame(still, 30));  // drawn before the keys of the pass act
    for (int pass = 31; pass <= 40; ++pass) {
        EXPECT_TRUE(test::same_frames(frame(moved, pass), frame(still, pass))) << "pass " << pass;
    }
}

TEST_F(Demo, PictureIsA320By200RunLengthPcxOfThePaintedPixels) {
    const auto bytes = test::read_file(dir->path / "title2.pcx");
    ASSERT_GT(bytes.size(), 128u + 769u);
    auto u16 = [&](size_t at) { return bytes[at] | (bytes[at + 1] << 8); };
    EXPECT_EQ(bytes[0], 10);  // manufacturer
    EXPECT_EQ(bytes[1], 5);   // version
    EXPECT_EQ(bytes[2], 1);   // run-length coded
    EXPECT_EQ(bytes[3], 8);   // bits per pixel
    EXPECT_EQ(u16(4), 0);
    EXPECT_EQ(u16(6), 0);
    EXPECT_EQ(u16(8), 319);
    EXPECT_EQ(u16(10), 199);
    EXPECT_EQ(bytes[65], 1);  // planes
    EXPECT_EQ(u16(66), 320);  // bytes per line
    EXPECT_EQ(bytes[bytes.size() - 769], 0x0C);

    const demo::Picture painted = demo::paint_picture();
    std::vector<uint8_t> decoded;
    decode_pcx_rows(bytes, 320, 200, decoded);
    EXPECT_TRUE(test::same_frames(decoded, painted.pixels));
    EXPECT_TRUE(std::equal(painted.palette.begin(), painted.palette.end(), bytes.end() - 768));
}

// Every mesh is closed, each edge met once in each direction, and wound so
// that (b - a) x (c - a) points out of it: its signed volume is positive.
TEST(DemoFigure, MeshesAreClosedAndWoundOutward) {
    const demo::Figure figure = demo::build_figure();
    for (const MeshPart& part : figure.parts) {
        SCOPED_TRACE(part.name);
        EXPECT_LE(part.name.size(), 31u);
        std::map<std::pair<int, int>, int> edges;
        double volume = 0.0;
        for (const auto& face : part.faces) {
            for (int i = 0; i < 3; ++i) {
                ASSERT_LT(face[static_cast<size_t>(i)], part.vertices.size());
                ++edges[{face[static_cast<size_t>(i)], face[static_cast<size_t>((i + 1) % 3)]}];
            }
            const auto v = [&](int i) {
                const Vertex& p = part.vertices[face[static_cast<size_t>(i)]];
                return Vec3{p.x, p.y, p.z};
            };
            volume += dot(v(0), cross(v(1), v(2))) / 6.0;
        }
        for (const auto& [edge, count] : edges) {
            ASSERT_EQ(count, 1) << edge.first << "-" << edge.second;
            ASSERT_EQ(edges.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
        }
        EXPECT_GT(volume, 0.0);
    }
}

class DemoDrawn : public test::RenderFixture {};

// In the rest pose (frame 0) at the start view, each part drawn alone shows
// its side nearer the viewer: its drawn pixels lie nearer, on average, than
// its vertices. Faces wound against the renderer's culling would show the
// far side instead.
TEST_F(DemoDrawn, EachPartShowsItsNearSide) {
    test::TempDir dir;
    ASSERT_EQ(test::run_tool({"demo", dir.path.string()}), 0);
    const auto error = load_character(dir.path);
    ASSERT_FALSE(error) << format_fault(*error);
    for (MeshObject* object = character_scene.get(); object; object = object->next.get()) {
        SCOPED_TRACE(object->name);
        std::unique_ptr<MeshObject> rest = std::move(object->next);  // draw this part alone
        draw_scene(1200, 90, 0, 0, 0, object, draw_mode_textured);
        object->next = std::move(rest);

        double pixel_depth = 0.0;
        int pixels = 0;
        for (const float d : depth_buffer) {
            if (d > 0.0f) {
                pixel_depth += 1.0 / d;  // bias 0: the stored value is 1 / mean depth
                ++pixels;
            }
        }
        // The camera sees a scene point at depth y + 1200.
        double vertex_depth = 0.0;
        const Matrix& m = object->matrices.at(0);
        for (const Vertex& v : object->vertices) {
            vertex_depth += m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z + m.m[10] + 1200.0;
        }
        ASSERT_GT(pixels, 20);
        EXPECT_LT(pixel_depth / pixels, vertex_depth / object->vertex_count() - 5.0);
        clear_depth_buffer();
    }
    character_scene.reset();
}

// The independent reader of the assimp command line, where it is installed,
// finds the same objects with the same face counts.
TEST_F(Demo, AssimpFindsTheSameObjects) {
    if (std::system("command -v assimp >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "assimp is not installed";
    }
    const std::string command = "assimp info \"" + (dir->path / "zembrolt.3ds").string() + "\" -r 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) {
        output.append(buffer, n);
    }

    // "    3 (3): [540 / 0 / 180 | triangle]" gives mesh 3 its faces;
    // "pelvis (mesh 0)" in the node tree gives the name.
    std::map<int, int> mesh_faces;
    const std::regex mesh_line(R"(\n\s*(\d+) \([^)]*\): \[\d+ / \d+ / (\d+) )");
    for (std::sregex_iterator it(output.begin(), output.end(), mesh_line), end; it != end; ++it) {
        mesh_faces[std::stoi((*it)[1])] = std::stoi((*it)[2]);
    }
    std::map<std::string, int> faces_by_name;
    const std::regex node_line(R"(([A-Za-z0-9_]+) \(mesh (\d+)\))");
    for (std::sregex_iterator it(output.begin(), output.end(), node_line), end; it != end; ++it) {
        faces_by_name[(*it)[1]] = mesh_faces[std::stoi((*it)[2])];
    }

    const auto error = load_character(dir->path);
    ASSERT_FALSE(error) << format_fault(*error);
    std::map<std::string, int> ours;
    for (const MeshObject* object = character_scene.get(); object; object = object->next.get()) {
        ours[object->name] = object->face_count();
    }
    EXPECT_EQ(faces_by_name, ours) << output;
}

}  // namespace
}  // namespace mode13
