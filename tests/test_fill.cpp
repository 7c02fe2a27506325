// The scan-line filler on small triangles whose every pixel was worked out by
// hand: which rows and columns are drawn, the picture coordinates each gets,
// clipping, the empty-slot mark and the depth test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/fill.h"
#include "tests/render_fixture.h"

namespace mode13 {
namespace {

using test::texel_value;

// A pixel the filler must write: screen column and row, and the picture
// column and row of the texel that lands there.
struct Texel {
    int x, y, u, v;
};

class Fill : public test::RenderFixture {
protected:
    void fill(RasterCorner c0, RasterCorner c1, RasterCorner c2, float face_depth = 0.01f) {
        corners[0] = c0;
        corners[1] = c1;
        corners[2] = c2;
        fill_triangle(face_depth);
    }

    // Exactly the listed pixels are written, with their texels and depth d;
    // every other pixel keeps the background and a clear depth.
    void expect_only(const std::vector<Texel>& texels, float d = 0.01f) {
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
TEST_F(Fill, HandWorkedTriangleDrawsBelowTheTopRowAndLeftOfTheRightEnd) {
    fill({10, 10, 0, 0}, {10, 14, 0, 199}, {18, 14, 319, 199});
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

// The long edge is walked first here, so each row's first slot holds the
// right end and the slots change places. Row 12 runs from -10 (0,99) to 20
// (159,99): w 31, du 160*256/31 = 1321, dv 8; cut at column 0, it starts
// with the coordinates column 0 has unclipped, U = 10*1321, V = 99*256 + 10*8.
TEST_F(Fill, SpanFromColumnMinusTenStartsWithItsUnclippedPictureCoordinates) {
    fill({20, 12, 319, 199}, {-10, 10, 0, 0}, {-10, 12, 0, 199});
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

// Rows -29999 to 150 are walked; rows 0..150 are stored. The steps truncate:
// x 30000*256/30150 = 254, u 2, v 1 on the long edge, v 1 on the left one,
// so every stored row spans 100 (0,117) to beyond 319 with du 2 and dv 0:
// picture column 0 for 128 pixels, then column 1.
TEST_F(Fill, CornerAtRowMinus30000WalksEveryRowButStoresOnlyTheScreen) {
    fill({100, -30000, 0, 0}, {100, 150, 0, 199}, {30100, 150, 319, 199});
    std::vector<Texel> want;
    for (int y = 0; y <= 150; ++y) {
        for (int x = 100; x < 319; ++x) {
            want.push_back({x, y, x < 228 ? 0 : 1, 117});
        }
    }
    expect_only(want);
}

TEST_F(Fill, ScreenWideTriangleWritesColumnZeroButNeverColumn319) {
    fill({160, -1000, 0, 0}, {-5000, 1000, 0, 199}, {5000, 1000, 319, 199});
    for (int y = 0; y < 200; ++y) {
        EXPECT_EQ(depth(0, y), 0.01f) << "row " << y;
        EXPECT_EQ(depth(318, y), 0.01f) << "row " << y;
        ASSERT_EQ(depth(319, y), 0.0f) << "row " << y;
        ASSERT_EQ(pixel(319, y), texel_value(319, y)) << "row " << y;
    }
    EXPECT_EQ(drawn_pixels(), 200u * 319u);
}

// A vertical edge at column 9999 fills the first slot of rows 11 and 12 with
// what reads as the empty mark, so the other edge's crossing takes the first
// slot too and each row has one crossing only. One column less and row 12
// draws from 5 to the screen's edge.
TEST_F(Fill, CrossingAtColumn9999ReadsAsAnEmptySlot) {
    fill({9999, 10, 0, 0}, {9999, 12, 0, 199}, {5, 12, 319, 199});
    expect_only({});

    fresh_frame();
    fill({9998, 10, 0, 0}, {9998, 12, 0, 199}, {5, 12, 319, 199});
    EXPECT_EQ(drawn_pixels(), 314u);
    for (int x = 5; x < 319; ++x) {
        ASSERT_EQ(depth(x, 12), 0.01f) << "column " << x;
    }
    EXPECT_EQ(pixel(5, 12), texel_value(159, 99));  // left end: the long edge's (159, 99)
}

TEST_F(Fill, TrianglesThatCoverNoPixel) {
    struct Case {
        const char* what;
        RasterCorner c0, c1, c2;
    };
    const Case cases[] = {
        {"three corners on one row", {0, 50, 0, 0}, {100, 50, 0, 199}, {300, 50, 319, 199}},
        {"crossings share a column (x step truncates to 0)", {100, -30000, 0, 0}, {100, 150, 0, 199},
         {200, 150, 319, 199}},
        {"wholly above", {0, -300, 0, 0}, {0, -1, 0, 199}, {300, -1, 319, 199}},
        {"wholly below", {0, 199, 0, 0}, {0, 400, 0, 199}, {300, 400, 319, 199}},
        {"wholly left", {-300, 0, 0, 0}, {-300, 100, 0, 199}, {0, 100, 319, 199}},
        {"wholly right (from column 319 on)", {319, 0, 0, 0}, {319, 100, 0, 199}, {30000, 100, 319, 199}},
        {"corners at the ends of 16 bits", {-32768, -32768, 0, 0}, {-32768, 32767, 0, 199},
         {-32767, 32767, 319, 199}},
    };
    for (const Case& c : cases) {
        fresh_frame();
        fill(c.c0, c.c1, c.c2);
        EXPECT_EQ(drawn_pixels(), 0u) << c.what;
        EXPECT_EQ(frame_buffer, picture_pixels) << c.what;
    }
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
        // The same screen triangle twice, the second showing other texels.
        fill({10, 10, 0, 0}, {10, 20, 0, 199}, {30, 20, 319, 199}, c.first_depth);
        const std::vector<uint8_t> first = frame_buffer;
        depth_bias = c.second_bias;
        fill({10, 10, 319, 199}, {10, 20, 319, 0}, {30, 20, 0, 0}, c.second_depth);
        EXPECT_EQ(frame_buffer == first, !c.second_wins) << c.second_bias << " " << c.second_depth;
        EXPECT_EQ(depth(12, 15), static_cast<float>(c.second_wins ? c.second_bias + double{c.second_depth}
                                                                  : c.first_bias + double{c.first_depth}));
    }
}

// The plain filler, without the optimisations: the whole table reset, every
// row of every edge walked by running sums, the one-crossing row widened to
// a single column. The filler proper resets and walks only the rows that
// reach the screen; on any sequence of triangles both must write the same
// bytes.
struct PlainFiller {
    int32_t table[200][6];  // x1, x2, u1, v1, u2, v2

    PlainFiller() {
        for (auto& row : table) {
            for (int32_t& e : row) {
                e = 0;
            }
        }
    }

    void fill(const RasterCorner* c, float face_depth) {
        const int32_t top = std::max(std::min({c[0].y, c[1].y, c[2].y}), 0);
        const int32_t end = std::min(std::max({c[0].y, c[1].y, c[2].y}) + 1, 200);
        for (auto& row : table) {
            row[0] = row[1] = 9999;
        }
        const int pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
        for (const auto& pair : pairs) {
            const RasterCorner& p = c[pair[0]];
            const RasterCorner& q = c[pair[1]];
            if (p.y == q.y) {
                continue;
            }
            const RasterCorner& s = p.y < q.y ? p : q;
            const RasterCorner& e = p.y < q.y ? q : p;
            const int32_t dy = e.y - s.y;
            const int32_t xs = (e.x - s.x) * 256 / dy, us = (e.u - s.u) * 256 / dy, vs = (e.v - s.v) * 256 / dy;
            int32_t x = s.x * 256 + xs, u = s.u * 256, v = s.v * 256;
            for (int32_t r = s.y + 1; r <= e.y; ++r) {
                if (r >= 0 && r <= 199) {
                    const int slot = table[r][0] == 9999 ? 0 : 1;
                    table[r][slot] = x >> 8;
                    table[r][2 + 2 * slot] = u >> 8;
                    table[r][3 + 2 * slot] = v >> 8;
                }
                x += xs;
                u += us;
                v += vs;
            }
        }
        const float d = static_cast<float>(depth_bias + double{face_depth});
        for (int32_t r = top; r < end; ++r) {
            int32_t* row = table[r];
            if (row[0] == 9999) {
                continue;
            }
            if (row[1] == 9999) {
                row[1] = row[0];
            }
            int32_t xl = row[0], ul = row[2], vl = row[3], xr = row[1], ur = row[4], vr = row[5];
            if (xl > xr) {
                std::swap(xl, xr);
                std::swap(ul, ur);
                std::swap(vl, vr);
            }
            const int32_t w = xr - xl + 1;
            const int32_t du = (ur - ul + 1) * 256 / w, dv = (vr - vl + 1) * 256 / w;
            int64_t u = ul * 256, v = vl * 256;
            if (xl < 0) {
                u -= int64_t{du} * xl;
                v -= int64_t{dv} * xl;
                xl = 0;
            }
            if (xr > 319) {
                xr = 319;
            }
            for (int32_t x = xl; x < xr; ++x) {
                const int i = r * 320 + x;
                if (depth_buffer[i] < d) {
                    frame_buffer[i] = picture_pixels[(v >> 8) * 320 + (u >> 8)];
                    depth_buffer[i] = d;
                }
                u += du;
                v += dv;
            }
        }
    }
};

TEST_F(Fill, ResetAndWalkOfOnScreenRowsOnlyMatchThePlainFillerOnRandomTriangles) {
    std::mt19937 random(4);
    auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto coordinate = [&](int lo, int hi) { return between(0, 5) == 0 ? between(-32768, 32767) : between(lo, hi); };
    PlainFiller plain;
    std::vector<uint8_t> plain_frame = frame_buffer;
    std::vector<float> plain_depth = depth_buffer;
    for (int frame = 0; frame < 40; ++frame) {
        depth_bias = between(0, 255);
        for (int face = 0; face < 200; ++face) {
            RasterCorner c[3];
            for (RasterCorner& corner : c) {
                corner = {coordinate(-60, 380), coordinate(-60, 260), between(0, 319), between(0, 199)};
            }
            const float face_depth = static_cast<float>(between(1, 20000)) * 1e-6f;

            std::copy(c, c + 3, corners);
            fill_triangle(face_depth);

            plain_frame.swap(frame_buffer);
            plain_depth.swap(depth_buffer);
            plain.fill(c, face_depth);
            plain_frame.swap(frame_buffer);
            plain_depth.swap(depth_buffer);
        }
        ASSERT_EQ(frame_buffer, plain_frame) << "frame " << frame;
        ASSERT_EQ(depth_buffer, plain_depth) << "frame " << frame;
    }
    EXPECT_GT(drawn_pixels(), 30000u);
}

}  // namespace
}  // namespace mode13
