// The scan-line filler: small faces whose every pixel was worked out by
// hand (which rows and columns are drawn, the picture coordinates each gets,
// clipping, the empty-slot mark, the depth test), and faces of every kind
// against the oracle, whole and in bands of rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/fill.h"
#include "tests/oracle/oracle.h"
#include "tests/render_fixture.h"
#include "tests/test_files.h"

namespace mode13 {
namespace {

using test::texel_value;

// A pixel the filler must write: screen column and row, and the picture
// column and row of the texel that lands there.
struct Texel {
    int x, y, u, v;
};

// The rows of a face the filler is asked for: those below its top corner,
// down to its bottom one, that lie on the screen.
struct FaceRows {
    int32_t first, last;
};
FaceRows rows_of(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
    return {std::max(std::min({a.y, b.y, c.y}) + 1, 0), std::min<int32_t>(std::max({a.y, b.y, c.y}), 199)};
}

// Whether the face is one the face pass hands to the filler at all: rows on
// the screen, and columns that differ and reach into 1 .. 318.
bool reaches_the_screen(ScreenPoint a, ScreenPoint b, ScreenPoint c) {
    const FaceRows rows = rows_of(a, b, c);
    const int32_t left = std::min({a.x, b.x, c.x}), right = std::max({a.x, b.x, c.x});
    return rows.first <= rows.last && right > 0 && left < 319 && left != right;
}

class Fill : public test::RenderFixture {
protected:
    // The face with corners a, b, c drawn whole, as the face pass hands it
    // over, at face_depth in the current bias.
    static void fill(ScreenPoint a, ScreenPoint b, ScreenPoint c, float face_depth = 0.01f) {
        ASSERT_TRUE(reaches_the_screen(a, b, c)) << "not a face the filler is given";
        const FaceRows rows = rows_of(a, b, c);
        fill_face_rows(a, b, c, biased_depth(face_depth), rows.first, rows.last);
    }

    // Exactly the listed pixels are written, with their texels and depth d;
    // every other pixel keeps the background and a clear depth.
    static void expect_only(const std::vector<Texel>& texels, float d = 0.01f) {
        std::vector<uint8_t> want_frame = picture_pixels;
        std::vector<float> want_depth(screen_size, 0.0f);
        for (const Texel& t : texels) {
            want_frame[t.y * 320 + t.x] = texel_value(t.u, t.v);
            want_depth[t.y * 320 + t.x] = d;
        }
        for (int i = 0; i < screen_size; ++i) {
            ASSERT_EQ(depth_buffer[i], want_depth[i]) << "column " << i % 320 << " row " << i / 320;
            ASSERT_EQ(frame_buffer[i], want_frame[i]) << "column " << i % 320 << " row " << i / 320;
        }
    }
};

// Left edge vertical at column 10 from row 10 to 14, bottom edge level. Row
// 10, the top corner's row, is never drawn; each span stops before its right
// end. Steps: v 199*256/4 = 12736 per row on both long edges, u 319*256/4 =
// 20416 and x 512 on the slanted one; along row r the steps are
// (ur - ul + 1)*256/w and (vr - vl + 1)*256/w.
TEST_F(Fill, HandWorkedFaceDrawsBelowTheTopRowAndLeftOfTheRightEnd) {
    fill({10, 10}, {10, 14}, {18, 14});
    expect_only({
        // row 11: 10 (0,0) .. 12 (0,0), w 3, du = dv = 85
        {10, 11, 0, 0}, {11, 11, 0, 0},
        // row 12: 10 (0,49) .. 14 (79,49), w 5, du 4096, dv 51
        {10, 12, 0, 49}, {11, 12, 16, 49}, {12, 12, 32, 49}, {13, 12, 48, 49},
        // row 13: 10 (0,99) .. 16 (159,99), w 7, du 5851, dv 36
        {10, 13, 0, 99}, {11, 13, 22, 99}, {12, 13, 45, 99}, {13, 13, 68, 99},
        {14, 13, 91, 99}, {15, 13, 114, 99},
        // row 14, the bottom corner's row: 10 (0,149) .. 18 (239,149), w 9, du 6826, dv 28
        {10, 14, 0, 149}, {11, 14, 26, 149}, {12, 14, 53, 149}, {13, 14, 79, 149},
        {14, 14, 106, 149}, {15, 14, 133, 149}, {16, 14, 159, 149}, {17, 14, 186, 149},
    });
}

// Row 12 runs from -10 (0,99) to 20 (159,99): w 31, du 160*256/31 = 1321,
// dv 8; cut at column 0, it starts with the coordinates column 0 has
// unclipped, U = 10*1321, V = 99*256 + 10*8.
TEST_F(Fill, SpanFromColumnMinusTenStartsWithItsUnclippedPictureCoordinates) {
    fill({-10, 10}, {-10, 12}, {20, 12});
    std::vector<Texel> want;
    for (int x = 0; x < 5; ++x) {
        want.push_back({x, 11, 0, 0});  // row 11: -10 .. 5, du = dv = 16, U = V = 160 at column 0
    }
    // Row 12, U = 13210 + 1321 * x: columns 0, 1, 10, 19 read 51, 56, 103, 149.
    const int u_row12[20] = {51,  56,  61,  67,  72,  77,  82,  87,  92,  98,
                             103, 108, 113, 118, 123, 129, 134, 139, 144, 149};
    for (int x = 0; x < 20; ++x) {
        want.push_back({x, 12, u_row12[x], 99});
    }
    expect_only(want);
}

// Rows -29999 to 150 are crossed; rows 0..150 are drawn. The steps
// truncate: x 30000*256/30150 = 254, u 2, v 1 on the long edge, v 1 on the
// left one, so every drawn row spans 100 (0,117) to beyond 319 with du 2
// and dv 0: picture column 0 for 128 pixels, then column 1.
TEST_F(Fill, CornerAtRowMinus30000CrossesEveryRowButDrawsOnlyTheScreen) {
    fill({100, -30000}, {100, 150}, {30100, 150});
    std::vector<Texel> want;
    for (int y = 0; y <= 150; ++y) {
        for (int x = 100; x < 319; ++x) {
            want.push_back({x, y, x < 228 ? 0 : 1, 117});
        }
    }
    expect_only(want);
}

TEST_F(Fill, ScreenWideFaceWritesColumnZeroButNeverColumn319) {
    fill({160, -1000}, {-5000, 1000}, {5000, 1000});
    for (int y = 0; y < 200; ++y) {
        EXPECT_EQ(depth(0, y), 0.01f) << "row " << y;
        EXPECT_EQ(depth(318, y), 0.01f) << "row " << y;
        ASSERT_EQ(depth(319, y), 0.0f) << "row " << y;
        ASSERT_EQ(pixel(319, y), texel_value(319, y)) << "row " << y;
    }
    EXPECT_EQ(drawn_pixels(), 200u * 319u);
}

// A vertical edge at column 9999 gives rows 11 and 12 a crossing that reads
// as the edge table's empty mark, so each row has one crossing only and
// draws nothing. One column less and row 12 draws from 5 to the screen's
// edge.
TEST_F(Fill, CrossingAtColumn9999ReadsAsAnEmptySlot) {
    fill({9999, 10}, {9999, 12}, {5, 12});
    expect_only({});

    fresh_frame();
    fill({9998, 10}, {9998, 12}, {5, 12});
    EXPECT_EQ(drawn_pixels(), 314u);
    for (int x = 5; x < 319; ++x) {
        ASSERT_EQ(depth(x, 12), 0.01f) << "column " << x;
    }
    EXPECT_EQ(pixel(5, 12), texel_value(159, 99));  // left end: the long edge's (159, 99)
}

// The column step truncates to 0 on every row, so both crossings of each
// row share column 100 and nothing is drawn.
TEST_F(Fill, CrossingsThatShareAColumnDrawNothing) {
    fill({100, -30000}, {100, 150}, {200, 150});
    expect_only({});
}

// Where two faces meet at a pixel the later one is written only if its d is
// strictly greater; a later bias beats any face of an earlier one.
TEST_F(Fill, LaterFaceOverwritesOnlyWhenStrictlyNearer) {
    struct Case {
        int32_t first_bias;
        float first_depth;
        int32_t second_bias;
        float second_depth;
        bool second_wins;
    };
    const Case cases[] = {
        {0, 0.01f, 0, 0.01f, false},
        {0, 0.01f, 0, std::nextafter(0.01f, 1.0f), true},
        {0, 0.01f, 0, std::nextafter(0.01f, 0.0f), false},
        {0, 0.02f, 1, 1e-7f, true},
        {254, 0.02f, 255, 1e-7f, true},
    };
    for (const Case& c : cases) {
        fresh_frame();
        depth_bias = c.first_bias;
        fill({10, 10}, {10, 20}, {30, 20}, c.first_depth);
        const std::vector<uint8_t> first = frame_buffer;
        // The same screen triangle with its corners turned, so that it shows
        // other texels.
        depth_bias = c.second_bias;
        fill({10, 20}, {30, 20}, {10, 10}, c.second_depth);
        EXPECT_EQ(frame_buffer == first, !c.second_wins) << c.second_bias << " " << c.second_depth;
        EXPECT_EQ(depth(12, 15), static_cast<float>(c.second_wins ? c.second_bias + double{c.second_depth}
                                                                  : c.first_bias + double{c.first_depth}));
    }
}

// Faces of every height from 1 to 1100 rows, each in its three corner
// orders so that every edge carries each change of picture coordinates:
// the stored picture steps of edges up to 1024 rows, the divisions of taller
// ones, and the reciprocals the divisions by up to 1024 use, all against the
// oracle. Each face is drawn nearer than the last, so a wrong pixel shows.
TEST_F(Fill, FacesOfEveryHeightMatchTheOracle) {
    oracle::Canvas want = test::oracle_canvas();
    float face_depth = 0.0f;
    for (int32_t dy = 1; dy <= 1100; ++dy) {
        const auto bottom = static_cast<int16_t>(150), top = static_cast<int16_t>(150 - dy);
        const auto left = static_cast<int16_t>(dy % 97), right = static_cast<int16_t>(dy % 97 + 10 + dy % 61);
        const ScreenPoint p{left, top}, q{left, bottom}, r{right, bottom};
        const ScreenPoint orders[3][3] = {{p, q, r}, {q, r, p}, {r, p, q}};
        for (const auto& o : orders) {
            face_depth += 1e-6f;
            ASSERT_NO_FATAL_FAILURE(fill(o[0], o[1], o[2], face_depth));
            const oracle::RasterCorner corners[3] = {
                {o[0].x, o[0].y, 0, 0}, {o[1].x, o[1].y, 0, 199}, {o[2].x, o[2].y, 319, 199}};
            oracle::fill_triangle(want, corners, face_depth);
        }
        if (dy % 20 == 0 || dy == 1100) {
            ASSERT_TRUE(test::same_frames(frame_buffer, want.frame)) << "faces up to " << dy << " rows high";
            ASSERT_TRUE(test::same_frames(depth_buffer, want.depth)) << "faces up to " << dy << " rows high";
        }
    }
}

// The kinds of face each path of the filler meets: a few pixels (the most
// common by far), a few hundred, thousands of pixels across and cut by the
// screen's edges, corners anywhere in 16 bits, level edges, and columns
// around the empty-slot mark 9999 where the edges reach in from far right.
struct FaceKind {
    const char* what;
    int frames, faces;  // fewer of the large ones: each costs a screen of pixels
    ScreenPoint (*corner)(std::mt19937&, int ax, int ay);  // ax, ay: a point the face's corners share
};

int between(std::mt19937& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

ScreenPoint point(int x, int y) { return {static_cast<int16_t>(x), static_cast<int16_t>(y)}; }

const FaceKind face_kinds[] = {
    {"small, a few pixels, some cut by an edge", 40, 400,
     [](std::mt19937& r, int ax, int ay) {
         return point(ax % 332 - 6 + between(r, -4, 4), ay % 212 - 6 + between(r, -3, 3));
     }},
    {"medium, tens of pixels across", 30, 200,
     [](std::mt19937& r, int, int) { return point(between(r, -40, 360), between(r, -40, 240)); }},
    {"huge, thousands of pixels across", 6, 30,
     [](std::mt19937& r, int, int) { return point(between(r, -5000, 5000), between(r, -3000, 3000)); }},
    {"anywhere in 16 bits", 10, 60,
     [](std::mt19937& r, int, int) { return point(between(r, -32768, 32767), between(r, -32768, 32767)); }},
    {"level edges: rows from a few values", 30, 200,
     [](std::mt19937& r, int, int) { return point(between(r, -30, 350), 20 * between(r, -1, 11)); }},
    {"columns about 9999 reaching in from the right", 20, 100,
     [](std::mt19937& r, int, int) {
         return point(between(r, 0, 3) == 0 ? between(r, -50, 330) : between(r, 9990, 10010), between(r, -20, 220));
     }},
};

class FillEveryForm : public test::UnderVectorForm {};

// Faces of every kind, over frames that accumulate at random biases, drawn
// by the filler (whole, or in bands of random height as the threads draw
// them) and by the oracle: every byte and every depth agree, a band writes
// no row outside itself, and a face the face pass never hands over (the
// oracle shows) would have drawn nothing.
TEST_P(FillEveryForm, FacesOfEveryKindMatchTheOracleWholeAndInBands) {
    std::mt19937 random(33);
    size_t dropped = 0, filled = 0, bands_looked_at = 0;
    for (const FaceKind& kind : face_kinds) {
        SCOPED_TRACE(kind.what);
        fresh_frame();
        oracle::Canvas want = test::oracle_canvas();
        for (int frame = 0; frame < kind.frames; ++frame) {
            depth_bias = between(random, 0, 255);
            want.depth_bias = depth_bias;
            for (int face = 0; face < kind.faces; ++face) {
                const int ax = between(random, 0, 1 << 20), ay = between(random, 0, 1 << 20);
                const ScreenPoint a = kind.corner(random, ax, ay), b = kind.corner(random, ax, ay),
                                  c = kind.corner(random, ax, ay);
                const float face_depth = static_cast<float>(between(random, 1, 20000)) * 1e-6f;
                const oracle::RasterCorner corners[3] = {{a.x, a.y, 0, 0}, {b.x, b.y, 0, 199}, {c.x, c.y, 319, 199}};
                if (!reaches_the_screen(a, b, c)) {
                    ++dropped;
                    const std::vector<uint8_t> frame_before = want.frame;
                    const std::vector<float> depth_before = want.depth;
                    oracle::fill_triangle(want, corners, face_depth);
                    ASSERT_TRUE(want.frame == frame_before && want.depth == depth_before)
                        << "a face the face pass drops draws";
                    continue;
                }
                ++filled;
                oracle::fill_triangle(want, corners, face_depth);
                const float d = biased_depth(face_depth);
                const FaceRows rows = rows_of(a, b, c);
                if (face % 2 == 0) {
                    fill_face_rows(a, b, c, d, rows.first, rows.last);
                    continue;
                }
                for (int32_t row = rows.first; row <= rows.last;) {
                    const int32_t band_last = std::min(rows.last, row + between(random, 0, 12));
                    // Copies of the whole frame for every band: only for a few.
                    const bool look_outside = bands_looked_at < 400;
                    std::vector<uint8_t> frame_before;
                    std::vector<float> depth_before;
                    if (look_outside) {
                        ++bands_looked_at;
                        frame_before = frame_buffer;
                        depth_before = depth_buffer;
                    }
                    fill_face_rows(a, b, c, d, row, band_last);
                    if (look_outside) {
                        for (const auto& [from, to] :
                             {std::pair{0, row * 320}, std::pair{(band_last + 1) * 320, screen_size}}) {
                            ASSERT_TRUE(std::equal(frame_buffer.begin() + from, frame_buffer.begin() + to,
                                                   frame_before.begin() + from) &&
                                        std::equal(depth_buffer.begin() + from, depth_buffer.begin() + to,
                                                   depth_before.begin() + from))
                                << "rows " << row << ".." << band_last << " wrote outside themselves";
                        }
                    }
                    row = band_last + 1;
                }
            }
            ASSERT_TRUE(test::same_frames(frame_buffer, want.frame)) << "frame " << frame;
            ASSERT_TRUE(test::same_frames(depth_buffer, want.depth)) << "frame " << frame;
        }
        EXPECT_GT(drawn_pixels(), 0u);
    }
    EXPECT_GT(dropped, 200u);
    EXPECT_GT(filled, 1000u);
}

INSTANTIATE_TEST_SUITE_P(VectorForms, FillEveryForm, test::every_vector_form, test::vector_form_test_name);

}  // namespace
}  // namespace mode13
