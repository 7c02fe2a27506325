// The scan-line filler on small triangles whose every pixel was worked out by
// hand: which rows and columns are drawn, the picture coordinates each gets,
// clipping, the empty-slot mark and the depth test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "render/fill.h"
#include "tests/plain_renderer.h"
#include "tests/render_fixture.h"

namespace mode13 {
namespace {

using test::PlainFiller;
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

// A frame and depth buffer of their own, for one filler of several drawing
// the same triangles side by side.
struct Target {
    std::vector<uint8_t> frame;
    std::vector<float> depth;

    // Runs draw with this target in place of the renderer's buffers.
    template <class Draw>
    void draw_into(Draw draw) {
        frame.swap(frame_buffer);
        depth.swap(depth_buffer);
        draw();
        frame.swap(frame_buffer);
        depth.swap(depth_buffer);
    }
};

// The kinds of triangle each path of the filler meets: a few pixels (the
// most common by far), a few hundred, thousands of pixels across and cut by
// the screen's edges, corners anywhere in 16 bits, level edges, and columns
// around the empty-slot mark 9999 where the edges reach in from far right.
struct TriangleKind {
    const char* what;
    int frames, faces;  // fewer of the large ones: each costs a screen of pixels
    RasterCorner (*corner)(std::mt19937&, int ax, int ay);  // ax, ay: a point the triangle's corners share
};

int between(std::mt19937& random, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }

RasterCorner picture_corner(std::mt19937& random, int x, int y) {
    return {x, y, between(random, 0, 319), between(random, 0, 199)};
}

const TriangleKind triangle_kinds[] = {
    {"small, a few pixels, some cut by an edge", 40, 400,
     [](std::mt19937& r, int ax, int ay) {
         return picture_corner(r, ax % 332 - 6 + between(r, -4, 4), ay % 212 - 6 + between(r, -3, 3));
     }},
    {"medium, tens of pixels across", 30, 200,
     [](std::mt19937& r, int, int) { return picture_corner(r, between(r, -40, 360), between(r, -40, 240)); }},
    {"huge, thousands of pixels across", 6, 30,
     [](std::mt19937& r, int, int) { return picture_corner(r, between(r, -5000, 5000), between(r, -3000, 3000)); }},
    {"anywhere in 16 bits", 10, 60,
     [](std::mt19937& r, int, int) {
         return picture_corner(r, between(r, -32768, 32767), between(r, -32768, 32767));
     }},
    {"level edges: rows from a few values", 30, 200,
     [](std::mt19937& r, int, int) { return picture_corner(r, between(r, -30, 350), 20 * between(r, -1, 11)); }},
    {"columns about 9999 reaching in from the right", 20, 100,
     [](std::mt19937& r, int, int) {
         return picture_corner(r, between(r, 0, 3) == 0 ? between(r, -50, 330) : between(r, 9990, 10010),
                               between(r, -20, 220));
     }},
};

void random_triangle(std::mt19937& random, const TriangleKind& kind, RasterCorner* c) {
    const int ax = between(random, 0, 1 << 20), ay = between(random, 0, 1 << 20);
    for (int i = 0; i < 3; ++i) {
        c[i] = kind.corner(random, ax, ay);
    }
}

// The filler proper, its readable form and the plain filler draw
// the same triangles over the same frames: every byte and every depth agree.
TEST_F(Fill, EveryKindOfTriangleMatchesTheReadableAndThePlainFillers) {
    std::mt19937 random(12);
    // Long spans go eight pixels at a time where the processor can.
    test::under_every_vector_form([&](VectorForm) {
        for (const TriangleKind& kind : triangle_kinds) {
            SCOPED_TRACE(kind.what);
            fresh_frame();
            Target readable{frame_buffer, depth_buffer}, plain_target{frame_buffer, depth_buffer};
            PlainFiller plain;
            for (int frame = 0; frame < kind.frames; ++frame) {
                depth_bias = between(random, 0, 255);
                for (int face = 0; face < kind.faces; ++face) {
                    RasterCorner c[3];
                    random_triangle(random, kind, c);
                    const float face_depth = static_cast<float>(between(random, 1, 20000)) * 1e-6f;
                    std::copy(c, c + 3, corners);
                    fill_triangle(face_depth);
                    readable.draw_into([&] { fill_triangle_reference(face_depth); });
                    plain_target.draw_into([&] { plain.fill(c, face_depth); });
                }
                ASSERT_EQ(frame_buffer, plain_target.frame) << "frame " << frame;
                ASSERT_EQ(depth_buffer, plain_target.depth) << "frame " << frame;
                ASSERT_EQ(readable.frame, plain_target.frame) << "frame " << frame;
                ASSERT_EQ(readable.depth, plain_target.depth) << "frame " << frame;
            }
            EXPECT_GT(drawn_pixels(), 0u);
        }
    });
}

// Threads draw a frame in bands of rows. A triangle drawn band by band, at
// random places, writes what it writes whole, and a band's fill touches no
// row outside the band.
TEST_F(Fill, BandsOfRowsTogetherDrawTheWholeTriangleAndNothingOutside) {
    std::mt19937 random(21);
    for (const TriangleKind& kind : triangle_kinds) {
        SCOPED_TRACE(kind.what);
        fresh_frame();
        Target banded{frame_buffer, depth_buffer};
        for (int face = 0; face < kind.faces * 2; ++face) {
            RasterCorner c[3];
            random_triangle(random, kind, c);
            const float d = static_cast<float>(between(random, 1, 20000)) * 1e-6f + static_cast<float>(face / 20);
            fill_triangle_rows(c, d, 0, 200);
            const bool look_outside = face < 12;  // copies of the whole frame for every band: only a few
            banded.draw_into([&] {
                int32_t row = 0;
                while (row < 200) {
                    const int32_t end = std::min(200, row + between(random, 1, 24));
                    std::vector<uint8_t> frame_before;
                    std::vector<float> depth_before;
                    if (look_outside) {
                        frame_before = frame_buffer;
                        depth_before = depth_buffer;
                    }
                    fill_triangle_rows(c, d, row, end);
                    if (look_outside) {
                        for (const auto& [from, to] : {std::pair{0, row * 320}, std::pair{end * 320, screen_size}}) {
                            ASSERT_TRUE(std::equal(frame_buffer.begin() + from, frame_buffer.begin() + to,
                                                   frame_before.begin() + from))
                                << "rows " << row << ".." << end;
                            ASSERT_TRUE(std::equal(depth_buffer.begin() + from, depth_buffer.begin() + to,
                                                   depth_before.begin() + from))
                                << "rows " << row << ".." << end;
                        }
                    }
                    row = end;
                }
            });
            if (face % 16 == 15) {
                ASSERT_EQ(banded.frame, frame_buffer) << "face " << face;
                ASSERT_EQ(banded.depth, depth_buffer) << "face " << face;
            }
        }
        ASSERT_EQ(banded.frame, frame_buffer);
        ASSERT_EQ(banded.depth, depth_buffer);
        EXPECT_GT(drawn_pixels(), 0u);
    }
}

// Faces from projection show the picture's (0, 0), (0, 199) and (319, 199)
// and reach the filler only when some row below the top corner and some
// columns inside 1 .. 318 are theirs. Such a face filled whole or in bands
// writes what the readable filler writes; every other face, the readable
// filler shows, writes nothing at all.
TEST_F(Fill, FacesFromProjectionMatchTheReadableFillerWholeAndInBands) {
    std::mt19937 random(33);
    size_t dropped = 0, filled = 0;
    test::under_every_vector_form([&](VectorForm) {
        for (const TriangleKind& kind : triangle_kinds) {
            SCOPED_TRACE(kind.what);
            fresh_frame();
            Target readable{frame_buffer, depth_buffer};
            for (int face = 0; face < kind.faces * 4; ++face) {
                RasterCorner c[3];
                random_triangle(random, kind, c);
                c[0].u = 0, c[0].v = 0, c[1].u = 0, c[1].v = 199, c[2].u = 319, c[2].v = 199;
                const float d = static_cast<float>(between(random, 1, 20000)) * 1e-6f + static_cast<float>(face / 20);
                depth_bias = 0;
                const std::vector<uint8_t> frame_before = readable.frame;
                readable.draw_into([&] {
                    std::copy(c, c + 3, corners);
                    fill_triangle_reference(d);
                });
                const int32_t top = std::min({c[0].y, c[1].y, c[2].y}), bottom = std::max({c[0].y, c[1].y, c[2].y});
                const int32_t left = std::min({c[0].x, c[1].x, c[2].x}), right = std::max({c[0].x, c[1].x, c[2].x});
                const int32_t first = std::max(top + 1, 0), last = std::min(bottom, 199);
                if (first > last || right <= 0 || left >= 319 || left == right) {
                    ++dropped;
                    ASSERT_EQ(readable.frame, frame_before) << "a dropped face draws";
                    continue;
                }
                ++filled;
                const ScreenPoint a{static_cast<int16_t>(c[0].x), static_cast<int16_t>(c[0].y)};
                const ScreenPoint b{static_cast<int16_t>(c[1].x), static_cast<int16_t>(c[1].y)};
                const ScreenPoint p{static_cast<int16_t>(c[2].x), static_cast<int16_t>(c[2].y)};
                if (face % 2 == 0) {
                    fill_face_rows(a, b, p, d, first, last);
                } else {
                    for (int32_t row = first; row <= last;) {
                        const int32_t band_last = std::min(last, row + between(random, 0, 12));
                        fill_face_rows(a, b, p, d, row, band_last);
                        row = band_last + 1;
                    }
                }
                if (face % 8 == 7) {
                    ASSERT_EQ(frame_buffer, readable.frame) << "face " << face;
                    ASSERT_EQ(depth_buffer, readable.depth) << "face " << face;
                }
            }
            ASSERT_EQ(frame_buffer, readable.frame);
            ASSERT_EQ(depth_buffer, readable.depth);
        }
    });
    EXPECT_GT(dropped, 200u);
    EXPECT_GT(filled, 1000u);
}

}  // namespace
}  // namespace mode13
