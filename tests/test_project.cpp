// Projection and culling: where vertices land on the screen, which faces the
// winding and near tests keep, and the depth each kept face carries.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <vector>

#include "math/matrix.h"
#include "math/truncate.h"
#include "render/face_pass.h"
#include "render/project.h"
#include "render/render_threads.h"
#include "render/vector_form.h"
#include "render/vertex_pass.h"
#include "tests/oracle/oracle.h"
#include "tests/render_fixture.h"
#include "tests/test_files.h"

namespace mode13 {
namespace {

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

class Project : public test::RenderFixture {
protected:
    // Draws the vertices and faces as one object through the identity, so
    // camera space is the object's own.
    void draw(std::vector<Vertex> vertices, std::vector<Face> faces) {
        test::fill_object(object, "test", std::move(vertices), std::move(faces));
        Matrix identity;
        matrix_identity(identity);
        draw_mesh_object(object, identity);
    }
    MeshObject object;
};

// The same, run once under each vector form.
class ProjectEveryForm : public test::UnderVectorForm {
protected:
    MeshObject object;
};

TEST(TruncateToInt32, TowardZeroInRangeAndIntMinOutside) {
    const int32_t int_min = std::numeric_limits<int32_t>::min();
    const struct {
        double value;
        int32_t want;
    } cases[] = {
        {0.5, 0}, {-0.5, 0}, {-1.9, -1}, {1.9, 1}, {2147483647.0, 2147483647}, {2147483647.9, 2147483647},
        {2147483648.0, int_min}, {-2147483648.0, int_min}, {-2147483648.9, int_min},
        {-2147483649.0, int_min}, {1e300, int_min}, {-1e300, int_min},
        {std::numeric_limits<double>::infinity(), int_min}, {-std::numeric_limits<double>::infinity(), int_min},
        {std::numeric_limits<double>::quiet_NaN(), int_min},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(truncate_to_int32(c.value), c.want) << c.value;
    }
}

// Column trunc(159 X / Z) + 160 and row trunc(159 Y / Z) + 100, kept as 16
// bits; a value that is not a finite 32-bit number reads as INT32_MIN, whose
// low 16 bits are 0, so it lands on the centre.
TEST_F(Project, ScreenPointsTruncateTowardZeroAndKeepTheLow16Bits) {
    const struct {
        Vertex at;
        int16_t x, y;
    } cases[] = {
        {{0, 0, 100}, 160, 100},
        {{1, 1, 200}, 160, 100},     // 0.795 truncates to 0
        {{-1, -1, 200}, 160, 100},   // -0.795 truncates to 0, not -1
        {{100, 50, 159}, 260, 150},  // positive y lands below the centre
        {{-100, -50, 159}, 60, 50},
        {{-300, 0, 100}, -317, 100},
        {{10, 10, -100}, 145, 85},   // behind the camera: mirrored
        {{1, 0, 0}, 160, 100},       // 159 / 0 and 0 / 0
        {{1e5f, -1e5f, 100}, 28088, -27828},
        {{2147483520.0f, 0, 159}, 32, 100},  // 2147483520 + 160 wraps; its low bits are 32
        {{2147483648.0f, 0, 159}, 160, 100},  // 2^31 does not fit
        {{nan_f, 0, 100}, 160, 100},
    };
    std::vector<Vertex> vertices;
    for (const auto& c : cases) {
        vertices.push_back(c.at);
    }
    draw(vertices, {});
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(object.screen_points[i].x, cases[i].x) << "vertex " << i;
        EXPECT_EQ(object.screen_points[i].y, cases[i].y) << "vertex " << i;
    }
    EXPECT_TRUE(test::same_frames(frame_buffer, picture_pixels));
}

// Corners a (81, 21), b (81, 179), c (239, 179) at depth 100, counter-
// clockwise on the screen. One corner is moved along its line of sight to the
// depth under test, so it stays on the same pixel.
TEST_F(Project, NearLimitIsFiftyInclusiveAndNotANumberDrops) {
    const Vertex base[3] = {{-50, -50, 100}, {-50, 50, 100}, {50, 50, 100}};
    const struct {
        float z;
        bool drawn;
    } cases[] = {
        {50.0f, true}, {std::nextafter(50.0f, 0.0f), false}, {0.0f, false}, {-100.0f, false}, {nan_f, false},
        {-inf_f, false},
    };
    for (int corner = 0; corner < 3; ++corner) {
        for (const auto& c : cases) {
            fresh_frame();
            std::vector<Vertex> v(base, base + 3);
            const float scale = c.z / 100.0f;
            v[corner] = {v[corner].x * scale, v[corner].y * scale, c.z};
            draw(v, {{0, 1, 2}});
            EXPECT_EQ(drawn_pixels() > 0, c.drawn) << "corner " << corner << " at depth " << c.z;
        }
    }
    // With one corner at 50: S = 250, face depth 1 / (250 / 3) = 0.012.
    fresh_frame();
    draw({{-25, -25, 50}, {-50, 50, 100}, {50, 50, 100}}, {{0, 1, 2}});
    EXPECT_EQ(depth(100, 150), 0.012f);
}

TEST_F(Project, ClockwiseFacesAreDroppedCounterClockwiseDrawn) {
    const struct {
        const char* what;
        std::vector<Vertex> vertices;
        size_t drawn_ccw;
    } cases[] = {
        {"small face", {{-50, -50, 100}, {-50, 50, 100}, {50, 50, 100}}, 0},
        // Screen corners (-20000, -30000), (-20000, 30000), (30000, 30000):
        // Q = 50000 * 60000 does not fit 32 bits. The face covers the screen
        // but for column 319.
        {"face tens of thousands of pixels wide",
         {{-20160, -30100, 159}, {-20160, 29900, 159}, {29840, 29900, 159}}, 200 * 319},
    };
    for (const auto& c : cases) {
        fresh_frame();
        draw(c.vertices, {{0, 2, 1}});
        EXPECT_EQ(drawn_pixels(), 0u) << c.what << ", clockwise";
        fresh_frame();
        draw(c.vertices, {{0, 1, 2}});
        EXPECT_GT(drawn_pixels(), 0u) << c.what << ", counter-clockwise";
        if (c.drawn_ccw != 0) {
            EXPECT_EQ(drawn_pixels(), c.drawn_ccw) << c.what;
        }
    }
}

// Mean depths 1200 and 1201 give face depths 1/1200 and 1/1201; at bias 255
// both round to the same d, 255 + 55 * 2^-16, so the face drawn first keeps
// every pixel the two share. At bias 0 and 1 the nearer face wins.
TEST_F(Project, DepthResolutionAtBias255KeepsTheFaceDrawnFirst) {
    const std::vector<Vertex> vertices = {{-600, -400, 1201}, {-600, 400, 1201}, {600, 400, 1201},
                                          {-600, -400, 1200}, {-600, 400, 1200}, {600, 400, 1200}};
    const Face far_face{0, 1, 2};
    const Face near_face{4, 5, 3};  // same turn, other corners on the picture
    for (const int32_t bias : {255, 1, 0}) {
        depth_bias = bias;
        fresh_frame();
        draw(vertices, {far_face});
        const std::vector<uint8_t> far_frame = frame_buffer;
        const std::vector<float> far_depth = depth_buffer;
        fresh_frame();
        draw(vertices, {near_face});
        const std::vector<uint8_t> near_frame = frame_buffer;
        const std::vector<float> near_depth = depth_buffer;
        if (bias == 255) {
            EXPECT_EQ(far_depth[130 * 320 + 120], 255.0008392333984375f);
            EXPECT_EQ(near_depth[130 * 320 + 120], 255.0008392333984375f);
        } else {
            EXPECT_LT(far_depth[130 * 320 + 120], near_depth[130 * 320 + 120]);
        }

        fresh_frame();
        draw(vertices, {far_face, near_face});
        size_t shared = 0;
        for (int i = 0; i < screen_size; ++i) {
            const bool far_drawn = far_depth[i] != 0.0f;
            const bool near_drawn = near_depth[i] != 0.0f;
            shared += far_drawn && near_drawn && far_frame[i] != near_frame[i];
            const bool far_wins = far_drawn && (bias == 255 || !near_drawn);
            ASSERT_EQ(frame_buffer[i], far_wins ? far_frame[i] : near_frame[i]) << "bias " << bias << " pixel " << i;
        }
        EXPECT_GT(shared, 5000u);  // the two faces show different texels where they meet
    }
}

// A vertex that lands exactly on screen column x, row y: 159 (x - 160) / 159
// is x - 160 exactly.
Vertex on_screen(int x, int y) { return {static_cast<float>(x - 160), static_cast<float>(y - 100), 159.0f}; }

// Faces in front of the camera and counter-clockwise that still reach no
// pixel, and faces behind or beside the camera.
TEST_F(Project, FacesThatReachNoPixelDrawNothing) {
    const struct {
        const char* what;
        std::vector<Vertex> vertices;
    } cases[] = {
        {"three corners on one row", {on_screen(0, 50), on_screen(100, 50), on_screen(300, 50)}},
        {"wholly above", {on_screen(0, -300), on_screen(0, -1), on_screen(300, -1)}},
        {"wholly below", {on_screen(0, 199), on_screen(0, 400), on_screen(300, 400)}},
        {"wholly left", {on_screen(-300, 0), on_screen(-300, 100), on_screen(0, 100)}},
        {"wholly right (from column 319 on)", {on_screen(319, 0), on_screen(319, 100), on_screen(30000, 100)}},
        {"corners at the ends of 16 bits",
         {on_screen(-32768, -32768), on_screen(-32768, 32767), on_screen(-32767, 32767)}},
        {"a corner at depth 0", {{-50, -50, 100}, {0, 0, 0}, {50, 50, 100}}},
        {"wholly behind, mirrored to counter-clockwise", {{50, 50, -100}, {50, -50, -100}, {-50, -50, -100}}},
        {"a corner not a number", {{-50, -50, 100}, {nan_f, 50, 100}, {50, 50, 100}}},
        {"a corner at infinite depth", {{-50, -50, 100}, {-50, 50, inf_f}, {50, 50, 100}}},
        {"far right, within 16 bits", {{10000, -50, 100}, {10000, 50, 100}, {10100, 50, 100}}},
        {"far left, within 16 bits", {{-10100, -50, 100}, {-10100, 50, 100}, {-10000, 50, 100}}},
    };
    for (const auto& c : cases) {
        fresh_frame();
        draw(c.vertices, {{0, 1, 2}});
        EXPECT_EQ(drawn_pixels(), 0u) << c.what;
        EXPECT_TRUE(test::same_frames(frame_buffer, picture_pixels)) << c.what;
    }
}

// Hostile geometry under the sanitizers: coordinates from random bit
// patterns (infinities and not-a-numbers among them) and from every
// magnitude, through hostile matrices. Nothing may trap or write outside its
// buffer, and column 319 stays untouched whatever is drawn.
TEST_F(Project, HostileCoordinatesAndMatricesNeverTrapOrWriteColumn319) {
    std::mt19937 random(13);
    auto any_float = [&]() {
        switch (random() % 4) {
            case 0: return std::bit_cast<float>(static_cast<uint32_t>(random()));
            case 1: return std::ldexp(static_cast<float>(random() % 2000) - 1000.0f, static_cast<int>(random() % 200) - 100);
            default: return static_cast<float>(static_cast<int>(random() % 4001) - 2000);
        }
    };
    size_t drawn = 0;
    for (int round = 0; round < 60; ++round) {
        fresh_frame();
        std::vector<Vertex> vertices(200);
        for (Vertex& v : vertices) {
            v = {any_float(), any_float(), round % 2 ? any_float() : std::abs(any_float())};
        }
        std::vector<Face> faces(600);
        for (Face& f : faces) {
            f = {static_cast<int16_t>(random() % 200), static_cast<int16_t>(random() % 200),
                 static_cast<int16_t>(random() % 200)};
        }
        test::fill_object(object, "hostile", vertices, faces);
        Matrix matrix;
        matrix_identity(matrix);
        if (round % 3 == 0) {
            for (float& e : matrix.m) {
                e = any_float();
            }
        }
        draw_mesh_object(object, matrix);
        drawn += drawn_pixels();
        for (int y = 0; y < 200; ++y) {
            ASSERT_EQ(depth(319, y), 0.0f) << "round " << round;
            ASSERT_EQ(pixel(319, y), picture_pixels[y * 320 + 319]) << "round " << round;
        }
    }
    EXPECT_GT(drawn, 100000u);  // the filler was exercised, not only the culling
}

// Floats of every kind: random bit patterns (infinities and not-a-numbers
// among them), every magnitude, and plain whole numbers.
float any_float(std::mt19937& random) {
    switch (random() % 4) {
        case 0: return std::bit_cast<float>(static_cast<uint32_t>(random()));
        case 1: return std::ldexp(static_cast<float>(random() % 2000) - 1000.0f, static_cast<int>(random() % 200) - 100);
        default: return static_cast<float>(static_cast<int>(random() % 4001) - 2000);
    }
}

// The wide vertex passes give every screen point and every depth, bit for
// bit, that the one-at-a-time pass gives, for hostile vertices through
// hostile and ordinary matrices, at counts that leave every length of tail,
// and at counts that reach across the chunks a wide form may work in.
TEST_P(ProjectEveryForm, VertexPassGivesTheOneByOneResults) {
    std::mt19937 random(41);
    constexpr size_t long_counts[] = {256, 259, 515, 1030};
    {
        for (int round = 0; round < 204; ++round) {
            const size_t count = round < 200
                                     ? static_cast<size_t>(round % 13) + static_cast<size_t>(random() % 40)
                                     : long_counts[round - 200];
            std::vector<Vertex> vertices(count);
            for (Vertex& v : vertices) {
                v = {any_float(random), any_float(random), round % 2 ? any_float(random) : std::abs(any_float(random))};
            }
            Matrix matrix;
            matrix_identity(matrix);
            matrix_rotate_y(matrix, static_cast<int16_t>(random() % 2048));
            matrix_translate(matrix, 0, 0, static_cast<float>(random() % 3000));
            if (round % 3 == 0) {
                for (float& e : matrix.m) {
                    e = any_float(random);
                }
            }
            std::vector<ScreenPoint> points(count), want_points(count);
            std::vector<VertexCorner> corners(count), want_corners(count);
            project_vertices(vertices.data(), count, matrix, 159, 159, points.data(), corners.data());
            project_vertices_one_by_one(vertices.data(), count, matrix, 159, 159, want_points.data(),
                                        want_corners.data());
            for (size_t i = 0; i < count; ++i) {
                ASSERT_EQ(points[i].x, want_points[i].x) << "round " << round << " vertex " << i;
                ASSERT_EQ(points[i].y, want_points[i].y) << "round " << round << " vertex " << i;
                // The corner record holds the same point beside the depth.
                ASSERT_EQ(corners[i].point.x, want_points[i].x) << "round " << round << " vertex " << i;
                ASSERT_EQ(corners[i].point.y, want_points[i].y) << "round " << round << " vertex " << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(corners[i].depth), std::bit_cast<uint32_t>(want_corners[i].depth))
                    << "round " << round << " vertex " << i;
            }
        }
    }
}

// The wide face tests keep the faces the one-at-a-time tests keep, in the
// same order, with the same depths and rows, for screen points anywhere in
// 16 bits, depths of every kind and biases up to beyond 2^24.
TEST_P(ProjectEveryForm, FaceTestsKeepTheFacesTheScalarFormKeepsWithTheSameDepths) {
    std::mt19937 random(42);
    KeptFaces want_kept;
    size_t want_n = 0;
    size_t kept_in_all = 0;
    for (int round = 0; round < 400; ++round) {
        const size_t vertex_count = 40;
        std::vector<VertexCorner> corners(vertex_count);
        for (size_t i = 0; i < vertex_count; ++i) {
            // Near the screen, on its edges, or anywhere in 16 bits.
            const int kind = static_cast<int>(random() % 8);
            auto coordinate = [&](int lo, int hi, std::initializer_list<int> edges) {
                if (kind < 4) {
                    return static_cast<int16_t>(lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo)));
                }
                if (kind < 7) {
                    return static_cast<int16_t>(edges.begin()[random() % edges.size()]);
                }
                return static_cast<int16_t>(static_cast<int>(random() % 65536) - 32768);
            };
            corners[i].point = {coordinate(-20, 340, {-1, 0, 1, 318, 319, 320, 9999}),
                                coordinate(-20, 220, {-2, -1, 0, 198, 199, 200})};
            corners[i].depth = random() % 5 == 0 ? any_float(random) : static_cast<float>(random() % 3000) + 0.5f;
        }
        const size_t count = 1 + random() % 64;
        std::vector<Face> faces(count);
        for (Face& f : faces) {
            f = {static_cast<int16_t>(random() % vertex_count), static_cast<int16_t>(random() % vertex_count),
                 static_cast<int16_t>(random() % vertex_count)};
        }
        // The viewer's biases, and now and then one that is no float (odd,
        // above 2^24), which a form adding the bias in float would round.
        depth_bias = round % 8 == 7 ? (1 << 24) + 1 + 2 * static_cast<int32_t>(random() % 1000)
                                    : static_cast<int32_t>(random() % 256);
        choose_vector_form(VectorForm::scalar);
        want_n = test_faces(faces.data(), count, corners.data(), want_kept);
        choose_vector_form(GetParam());
        KeptFaces kept;
        const size_t n = test_faces(faces.data(), count, corners.data(), kept);
        kept_in_all += n;
        ASSERT_EQ(n, want_n) << "round " << round;
        for (size_t i = 0; i < n; ++i) {
            const KeptFace face = kept.face(i), want_face = want_kept.face(i);
            ASSERT_EQ(std::memcmp(&face, &want_face, sizeof(KeptFace)), 0) << "round " << round << " face " << i;
            ASSERT_EQ(kept.first[i], want_kept.first[i]) << "round " << round << " face " << i;
            ASSERT_EQ(kept.last[i], want_kept.last[i]) << "round " << round << " face " << i;
            ASSERT_EQ(kept.run[i], want_kept.run[i]) << "round " << round << " face " << i;
        }
    }
    depth_bias = 0;
    EXPECT_GT(kept_in_all, 2000u);
}

// 3 / sum in float is the depth of the mean, float(1 / (double(sum) / 3)),
// for every sum of corners at or beyond the near limit: shown once for every
// float from 50 up by a program of its own (tests/prove_face_depth.cpp);
// here every float of three whole binades (the first above the limit, one in
// the middle, the last below infinity), random floats and infinity.
TEST(FaceDepth, ThreeOverTheSumIsTheReciprocalOfTheMean) {
    auto check = [](float sum) {
        const float want = static_cast<float>(1.0 / (static_cast<double>(sum) / 3.0));
        ASSERT_EQ(std::bit_cast<uint32_t>(face_depth_of_sum(sum)), std::bit_cast<uint32_t>(want)) << sum;
    };
    for (const float start : {near_limit, 1048576.0f, std::ldexp(1.0f, 127)}) {
        const float end = start == near_limit ? 64.0f : start * 2.0f;
        for (uint32_t bits = std::bit_cast<uint32_t>(start); bits < std::bit_cast<uint32_t>(end) &&
                                                             bits < std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
             ++bits) {
            check(std::bit_cast<float>(bits));
        }
    }
    std::mt19937 random(43);
    const uint32_t lowest = std::bit_cast<uint32_t>(near_limit);
    const uint32_t highest = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
    for (int i = 0; i < 1000000; ++i) {
        check(std::bit_cast<float>(std::uniform_int_distribution<uint32_t>(lowest, highest)(random)));
    }
    check(std::numeric_limits<float>::infinity());
}

// The camera coordinates are summed left to right, ((m0 x + m1 y) + m2 z)
// + m9, in double: with terms that cancel, any other order loses the small
// one (1e20 + (-1e20 + 159) is 0 in double).
TEST_P(ProjectEveryForm, CameraCoordinatesAreSummedLeftToRight) {
    const struct {
        Matrix matrix;
        Vertex vertex;
        int16_t x, y;
    } cases[] = {
        // X = (1e20 - 1e20) + 159, Y = (1e20 - 1e20) - 159, Z = 159.
        {{{1, 1, 1, 1, 1, -1, 0, 0, 1, 0, 0, 0}}, {1e20f, -1e20f, 159}, 319, -59},
        // X = (1e20 + 0) - 1e20 + 159, Y = 50, Z = 159.
        {{{1, 0, 1, 0, 1, 0, 0, 0, 0, 159, 0, 159}}, {1e20f, 50, -1e20f}, 319, 150},
    };
    for (const auto& c : cases) {
        // Four copies, so that the wide forms take the vertex in their lanes.
        const std::vector<Vertex> vertices(4, c.vertex);
        std::vector<ScreenPoint> points(4);
        std::vector<VertexCorner> corners(4);
        project_vertices(vertices.data(), vertices.size(), c.matrix, 159, 159, points.data(), corners.data());
        for (const ScreenPoint& point : points) {
            EXPECT_EQ(point.x, c.x);
            EXPECT_EQ(point.y, c.y);
        }
        EXPECT_EQ(corners[0].depth, 159.0f);
    }
}

// Whole objects: the renderer and the oracle draw the same frames, depths
// and screen points, on scenes in view, around the near limit and hostile.
TEST_P(ProjectEveryForm, DrawsWhatTheOracleDraws) {
    std::mt19937 random(44);
    MeshObject oracle_object;
    oracle::Canvas want = test::oracle_canvas();
    for (int round = 0; round < 40; ++round) {
        const int kind = round % 4;
        std::vector<Vertex> vertices(300);
        for (Vertex& v : vertices) {
            if (kind == 3) {
                v = {any_float(random), any_float(random), any_float(random)};
            } else {
                const float z = kind == 2 ? 30.0f + static_cast<float>(random() % 60) : 100.0f + static_cast<float>(random() % 2000);
                const float spread = kind == 1 ? 4.0f : 0.6f;
                v = {(static_cast<float>(random() % 2001) - 1000.0f) * z * spread / 1000.0f,
                     (static_cast<float>(random() % 2001) - 1000.0f) * z * spread / 1600.0f, z};
            }
        }
        std::vector<Face> faces(900);
        for (size_t f = 0; f < faces.size(); ++f) {
            // Mostly neighbours, so that many faces are small.
            const int a = static_cast<int>(random() % 300);
            auto near_a = [&] { return static_cast<int16_t>((a + static_cast<int>(random() % (kind == 0 ? 7 : 300))) % 300); };
            faces[f] = {static_cast<int16_t>(a), near_a(), near_a()};
        }
        test::fill_object(object, "random", vertices, faces);
        test::fill_object(oracle_object, "random", vertices, faces);
        Matrix matrix;
        matrix_identity(matrix);
        if (round % 5 == 4) {
            for (float& e : matrix.m) {
                e = any_float(random);
            }
        }
        depth_bias = round * 7 % 256;
        want.depth_bias = depth_bias;
        draw_mesh_object(object, matrix);
        oracle::draw_mesh_object(want, oracle_object, matrix);
        ASSERT_TRUE(test::same_frames(frame_buffer, want.frame)) << "round " << round;
        ASSERT_EQ(depth_buffer, want.depth) << "round " << round;
        for (size_t i = 0; i < vertices.size(); ++i) {
            ASSERT_EQ(object.screen_points[i].x, oracle_object.screen_points[i].x) << "round " << round;
            ASSERT_EQ(object.screen_points[i].y, oracle_object.screen_points[i].y) << "round " << round;
        }
    }
    EXPECT_GT(drawn_pixels(), 30000u);
}

// Short faces in every orientation and place, as the face pass sorts them:
// one row (flat bottom: one texel; flat top: nothing), 2 .. 4 rows (the row
// pass), 5 .. 8 (the filler, or the AVX2 and WebAssembly row passes), 9 ..
// 16 (the filler, or the AVX2 row pass) and 17 (the filler always); narrow
// and wide; each corner on top in turn;
// clipped at columns 0, 318 and 319 and rows 0 and 199, cut by a band of
// the threads, with a corner at column 9999. Each face drawn alone over the
// last one (a bias nearer each time), then each place's faces as one object
// at one depth, where the face drawn first keeps every pixel it shares:
// every byte and depth as the oracle has them, on one thread and in bands.
TEST_P(ProjectEveryForm, ShortFacesOfEveryKindMatchTheOracle) {
    struct Corner {
        int x, y;
    };
    struct Shape {
        const char* what;
        Corner a, b, c;  // at width w and height h, from the place's corner
    };
    auto shapes_of = [](int w, int h) {
        const int mid = std::max(1, h / 2);
        std::vector<Shape> shapes = {
            {"flat top", {0, 0}, {w, 0}, {w / 2, h}},
            {"flat bottom", {w / 2, 0}, {0, h}, {w, h}},
            {"flat bottom, corners swapped", {w / 2, 0}, {w, h}, {0, h}},
        };
        if (h >= 2) {
            shapes.push_back({"middle corner left", {w / 2 + 1, 0}, {0, mid}, {w, h}});
            shapes.push_back({"middle corner right", {0, 0}, {w, mid}, {1, h}});
            shapes.push_back({"a bottom corner at column 9999", {w / 2, 0}, {0, h}, {9999, h}});
        }
        shapes.push_back({"a bottom corner at column 9999, one row", {w / 2, 0}, {0, h}, {9999, h}});
        return shapes;
    };
    const struct {
        const char* what;
        int x, y;
    } places[] = {
        {"mid-screen", 100, 50}, {"across column 0", -3, 60},  {"left of column 0", -9, 70},
        {"across 318", 315, 80}, {"from column 318", 318, 90}, {"from column 319", 319, 100},
        {"above row 0", 120, -2}, {"from row 0", 130, 0},      {"down to row 199", 140, 196},
        {"across row 199", 150, 197}, {"across a band's edge", 160, 14},
    };
    // A vertex at depth 159 lands on the screen at (X + 160, Y + 100) exactly.
    auto vertex = [](int x, int y) {
        return Vertex{static_cast<float>(x - 160), static_cast<float>(y - 100), 159.0f};
    };
    Matrix identity;
    matrix_identity(identity);
    MeshObject oracle_object;
    const size_t default_parallel_face_count = parallel_face_count;
    size_t kept_faces = 0;
#ifdef __EMSCRIPTEN__
    // The WebAssembly build has no threads to share a frame with.
    const std::initializer_list<int> thread_counts = {1};
#else
    const std::initializer_list<int> thread_counts = {1, 3};
#endif
    for (const int threads : thread_counts) {
        set_render_threads(threads);
        parallel_face_count = threads == 1 ? default_parallel_face_count : 0;
        for (const auto& place : places) {
            SCOPED_TRACE(testing::Message() << place.what << ", threads " << threads);
            fresh_frame();
            depth_bias = 0;
            oracle::Canvas want = test::oracle_canvas();
            std::vector<Vertex> all_vertices;
            std::vector<Face> all_faces;
            for (const int h : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17}) {
                for (const int w : {1, 2, 3, 7}) {
                    for (const Shape& shape : shapes_of(w, h)) {
                        for (int turn = 0; turn < 3; ++turn) {
                            SCOPED_TRACE(testing::Message() << shape.what << ", " << h << " rows, width " << w
                                                            << ", turned " << turn);
                            Corner k[3] = {shape.a, shape.b, shape.c};
                            std::rotate(k, k + turn, k + 3);
                            std::vector<Vertex> vertices;
                            for (const Corner& corner : k) {
                                vertices.push_back(
                                    vertex(corner.x == 9999 ? 9999 : place.x + corner.x, place.y + corner.y));
                            }
                            const int64_t p = int64_t{k[1].x - k[0].x} * (k[2].y - k[0].y);
                            const int64_t q = int64_t{k[2].x - k[0].x} * (k[1].y - k[0].y);
                            // Counter-clockwise, so the face is drawn.
                            std::vector<Face> faces = {p <= q ? Face{0, 1, 2} : Face{0, 2, 1}};
                            const auto base = static_cast<int16_t>(all_vertices.size());
                            all_vertices.insert(all_vertices.end(), vertices.begin(), vertices.end());
                            all_faces.push_back({static_cast<int16_t>(base + faces[0].a),
                                                 static_cast<int16_t>(base + faces[0].b),
                                                 static_cast<int16_t>(base + faces[0].c)});
                            test::fill_object(object, "short", vertices, faces);
                            test::fill_object(oracle_object, "short", vertices, faces);
                            depth_bias = (depth_bias + 1) % 256;
                            want.depth_bias = depth_bias;
                            draw_mesh_object(object, identity);
                            oracle::draw_mesh_object(want, oracle_object, identity);
                            ASSERT_TRUE(test::same_frames(frame_buffer, want.frame));
                            ASSERT_EQ(depth_buffer, want.depth);
                        }
                    }
                }
            }
            // Everything as one object, eight faces and more to a block, each
            // face nearer than the one before: a vertex at depth 159 n lands
            // where one at 159 does when its X and Y are n times as large.
            // Both renderers draw the whole object over a fresh frame.
            const auto draw_whole = [&](const std::vector<Vertex>& whole_vertices) {
                fresh_frame();
                depth_bias = 0;
                want = test::oracle_canvas();
                test::fill_object(object, "short", whole_vertices, all_faces);
                test::fill_object(oracle_object, "short", whole_vertices, all_faces);
                draw_mesh_object(object, identity);
                oracle::draw_mesh_object(want, oracle_object, identity);
                ASSERT_TRUE(test::same_frames(frame_buffer, want.frame));
                ASSERT_EQ(depth_buffer, want.depth);
            };
            std::vector<Vertex> nearer_vertices = all_vertices;
            for (size_t i = 0; i < nearer_vertices.size(); ++i) {
                const auto n = static_cast<float>(1 + (nearer_vertices.size() - i) / 3);
                nearer_vertices[i] = {nearer_vertices[i].x * n, nearer_vertices[i].y * n, 159.0f * n};
            }
            ASSERT_NO_FATAL_FAILURE(draw_whole(nearer_vertices));
            // Everything at one depth, in order.
            ASSERT_NO_FATAL_FAILURE(draw_whole(all_vertices));
            kept_faces += drawn_pixels() > 0;
        }
    }
    set_render_threads(0);
    parallel_face_count = default_parallel_face_count;
    depth_bias = 0;
    // Only the place right of column 318 draws nothing.
    EXPECT_EQ(kept_faces, thread_counts.size() * (std::size(places) - 1));
}

// Faces of 2 .. 4 rows (every third round 2 .. 9, which WebAssembly's row
// pass takes up to 8, and every third 2 .. 17, which the AVX2 row pass
// takes up to 16, with corners up to 3,000 columns beyond the screen's
// sides) with spans of every width up to the screen's, many of them cut at
// column 0 or 318: their spans' steps are quotients of
// every divisor, whole ones among them, which a division that is off by
// the least amount gets one short. Each round's faces are one object, so
// that they reach the row pass a block at a time, the faces of one row
// among them in blocks of taller ones; each round is drawn nearer than the
// last, over it.
TEST_P(ProjectEveryForm, WideFacesOfTwoToSeventeenRowsMatchTheOracle) {
    std::mt19937 random(20);
    auto between = [&](int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); };
    // A vertex at depth 159 lands on the screen at (X + 160, Y + 100) exactly.
    auto vertex = [](int x, int y) {
        return Vertex{static_cast<float>(x - 160), static_cast<float>(y - 100), 159.0f};
    };
    Matrix identity;
    matrix_identity(identity);
    MeshObject oracle_object;
    oracle::Canvas want = test::oracle_canvas();
    for (int round = 0; round < 36; ++round) {
        std::vector<Vertex> vertices;
        std::vector<Face> faces;
        const int tallest = round % 3 == 0 ? 4 : (round % 3 == 1 ? 9 : 17);
        const int beyond = round % 3 == 2 ? 3000 : 60;
        for (int f = 0; f < 300; ++f) {
            const int h = f % 5 == 0 ? 1 : between(2, tallest), top = between(-2, 198);
            const int k[3][2] = {{between(-beyond, 320 + beyond), top},
                                 {between(-beyond, 320 + beyond), top + between(0, h)},
                                 {between(-beyond, 320 + beyond), top + h}};
            const int64_t p = int64_t{k[1][0] - k[0][0]} * (k[2][1] - k[0][1]);
            const int64_t q = int64_t{k[2][0] - k[0][0]} * (k[1][1] - k[0][1]);
            const auto base = static_cast<int16_t>(vertices.size());
            for (const auto& corner : k) {
                vertices.push_back(vertex(corner[0], corner[1]));
            }
            // Counter-clockwise, so the face is drawn.
            faces.push_back(p <= q ? Face{base, static_cast<int16_t>(base + 1), static_cast<int16_t>(base + 2)}
                                   : Face{base, static_cast<int16_t>(base + 2), static_cast<int16_t>(base + 1)});
        }
        test::fill_object(object, "wide", vertices, faces);
        test::fill_object(oracle_object, "wide", vertices, faces);
        depth_bias = round;
        want.depth_bias = depth_bias;
        draw_mesh_object(object, identity);
        oracle::draw_mesh_object(want, oracle_object, identity);
        ASSERT_TRUE(test::same_frames(frame_buffer, want.frame)) << "round " << round;
        ASSERT_EQ(depth_buffer, want.depth) << "round " << round;
    }
    depth_bias = 0;
    EXPECT_GT(drawn_pixels(), 20000u);
}

INSTANTIATE_TEST_SUITE_P(VectorForms, ProjectEveryForm, test::every_vector_form, test::vector_form_test_name);

}  // namespace
}  // namespace mode13
