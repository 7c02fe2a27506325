#include "render/fill.h"

#include <algorithm>

#include "assets/pcx.h"
#include "math/fixed.h"
#include "render/render_state.h"

#ifdef MODE13_RANGECHECK
#include <cstdio>
#include <cstdlib>
#endif

namespace mode13 {

EdgeTable edge_table;
RasterCorner corners[3];

namespace {

constexpr int32_t frame_width = 320;                  // row length of frame and depth buffers
constexpr int32_t last_row = edge_table_rows - 1;     // 199
constexpr int32_t column_limit = frame_width - 1;     // 319: every span stops before it

// The edges in the order they are walked. The order decides which slot of a
// row each crossing takes, and so which end of a span is the first slot.
constexpr int edge_corners[3][2] = {{0, 1}, {1, 2}, {2, 0}};

#ifdef MODE13_RANGECHECK
[[noreturn]] void range_fault(const char* what, long long a, long long b, long long c, long long d) {
    std::fprintf(stderr, "fill_triangle: %s (%lld, %lld, %lld, %lld)\n", what, a, b, c, d);
    std::abort();
}

// Corners come from 16-bit screen points, which keeps every fixed-point
// value of the walk within 32 bits.
void check_corners() {
    for (const RasterCorner& c : corners) {
        if (c.x < INT16_MIN || c.x > INT16_MAX || c.y < INT16_MIN || c.y > INT16_MAX) {
            range_fault("corner off the 16-bit screen", c.x, c.y, c.u, c.v);
        }
        if (c.u < 0 || c.u >= picture_width || c.v < 0 || c.v >= picture_height) {
            range_fault("corner off the picture", c.x, c.y, c.u, c.v);
        }
    }
    if (frame_buffer.size() < picture_size || depth_buffer.size() < picture_size ||
        picture_pixels.size() < picture_size) {
        range_fault("buffers smaller than the screen", static_cast<long long>(frame_buffer.size()),
                    static_cast<long long>(depth_buffer.size()),
                    static_cast<long long>(picture_pixels.size()), 0);
    }
}

// A span about to be drawn: row, columns and the picture coordinates at its
// first and last pixel must all lie inside their buffers. U and V move
// linearly, so the two ends bound every pixel between them.
void check_span(int32_t r, int32_t xl, int32_t xr, int64_t u, int64_t v, int32_t du, int32_t dv) {
    if (r < 0 || r > last_row || xl < 0 || xr > column_limit || xl >= xr) {
        range_fault("span off the screen (row, left, right, 0)", r, xl, xr, 0);
    }
    const int64_t u_last = u + int64_t{du} * (xr - 1 - xl);
    const int64_t v_last = v + int64_t{dv} * (xr - 1 - xl);
    for (const int64_t w : {u, u_last}) {
        if (w < 0 || (w >> fixed_shift) >= picture_width) {
            range_fault("picture column off the picture (row, left, U, U at the end)", r, xl, u, u_last);
        }
    }
    for (const int64_t w : {v, v_last}) {
        if (w < 0 || (w >> fixed_shift) >= picture_height) {
            range_fault("picture row off the picture (row, left, V, V at the end)", r, xl, v, v_last);
        }
    }
}
#endif

// A crossing goes into the first slot while that is empty, else into the
// second, replacing whatever that held.
void store_crossing(EdgeRow& row, int32_t x, int32_t u, int32_t v) {
    if (row.x1 == edge_slot_empty) {
        row.x1 = x;
        row.u1 = u;
        row.v1 = v;
    } else {
        row.x2 = x;
        row.u2 = u;
        row.v2 = v;
    }
}

// Walks one edge into the edge table: every row below its upper end down to
// its lower end inclusive receives one crossing.
void walk_edge(const RasterCorner& p, const RasterCorner& q) {
    if (p.y == q.y) {
        return;  // a level edge crosses no row of its own
    }
    const RasterCorner& s = p.y < q.y ? p : q;  // upper end
    const RasterCorner& e = p.y < q.y ? q : p;  // lower end
    const int32_t dy = e.y - s.y;               // at least 1
    const int32_t x_step = to_fixed(e.x - s.x) / dy;
    const int32_t u_step = to_fixed(e.u - s.u) / dy;
    const int32_t v_step = to_fixed(e.v - s.v) / dy;

    // Row s.y + k, for k = 1 .. dy, is visited with the column k steps from
    // the upper end and the picture coordinates k - 1 steps, since those
    // start at the corner's own values. Only rows 0..199 are stored. The
    // running sums never overflow, so k steps added one by one equal k times
    // the step, and the walk can start at the first row it stores.
    const int32_t k_first = std::max(1, -s.y);
    const int32_t k_last = std::min(dy, last_row - s.y);
    if (k_first > k_last) {
        return;  // the edge lies wholly above or below the screen
    }
    int32_t x = to_fixed(s.x) + k_first * x_step;
    int32_t u = to_fixed(s.u) + (k_first - 1) * u_step;
    int32_t v = to_fixed(s.v) + (k_first - 1) * v_step;
    for (int32_t k = k_first; k <= k_last; ++k) {
        store_crossing(edge_table.rows[s.y + k], fixed_floor(x), fixed_floor(u), fixed_floor(v));
        x += x_step;
        u += u_step;
        v += v_step;
    }
}

}  // namespace

void fill_triangle(float face_depth) {
#ifdef MODE13_RANGECHECK
    check_corners();
#endif
    // Rows top .. end - 1 are the only ones any edge can reach on the screen.
    const int32_t y_min = std::min({corners[0].y, corners[1].y, corners[2].y});
    const int32_t y_max = std::max({corners[0].y, corners[1].y, corners[2].y});
    const int32_t top = std::max(y_min, 0);
    const int32_t end = std::min(y_max + 1, edge_table_rows);
    if (top >= end) {
        return;  // wholly above or below the screen
    }

    // Both slots of a row start empty. Only the rows from top to end are
    // stored into and read below, so only those need resetting; the others
    // keep stale crossings that nothing looks at.
    for (int32_t r = top; r < end; ++r) {
        edge_table.rows[r].x1 = edge_slot_empty;
        edge_table.rows[r].x2 = edge_slot_empty;
    }
    for (const auto& edge : edge_corners) {
        walk_edge(corners[edge[0]], corners[edge[1]]);
    }

    // One depth for every pixel of the face: the bias puts this frame's faces
    // in front of every value left from earlier frames.
    const float d = static_cast<float>(static_cast<double>(depth_bias) + static_cast<double>(face_depth));
    const uint8_t* const texture = picture_pixels.data();

    for (int32_t r = top; r < end; ++r) {
        const EdgeRow& row = edge_table.rows[r];
        // A row with one crossing or none (a crossing at column 9999 reads
        // as none) draws nothing: its span would be a single column, and the
        // right end of a span is never drawn.
        if (row.x1 == edge_slot_empty || row.x2 == edge_slot_empty) {
            continue;
        }
        // The smaller column is the left end; on equal columns the first slot.
        const bool swapped = row.x1 > row.x2;
        int32_t xl = swapped ? row.x2 : row.x1;
        const int32_t ul = swapped ? row.u2 : row.u1;
        const int32_t vl = swapped ? row.v2 : row.v1;
        int32_t xr = swapped ? row.x1 : row.x2;
        const int32_t ur = swapped ? row.u1 : row.u2;
        const int32_t vr = swapped ? row.v1 : row.v2;

        // Steps along the row from the unclipped ends.
        const int32_t w = xr - xl + 1;  // at least 1: the ends are ordered
        const int32_t du = to_fixed(ur - ul + 1) / w;
        const int32_t dv = to_fixed(vr - vl + 1) / w;

        // Cut at column 0: the picture coordinates advance one step for
        // every column cut off. The products are 64-bit because a span far
        // to the left can take them past 32 bits; such a span draws nothing,
        // and one that draws keeps U and V within the picture's fixed point.
        int64_t u = to_fixed(int64_t{ul});
        int64_t v = to_fixed(int64_t{vl});
        if (xl < 0) {
            u -= int64_t{du} * xl;
            v -= int64_t{dv} * xl;
            xl = 0;
        }
        // Stop before column 319, not 320: the last column is never written.
        if (xr > column_limit) {
            xr = column_limit;
        }
        if (xl >= xr) {
            continue;  // nothing of the span is on the screen
        }
#ifdef MODE13_RANGECHECK
        check_span(r, xl, xr, u, v, du, dv);
#endif

        // The span loop: per pixel one depth compare, and where the face is
        // nearer one texel fetch and two stores.
        uint8_t* const colour_row = frame_buffer.data() + r * frame_width;
        float* const depth_row = depth_buffer.data() + r * frame_width;
        int32_t uf = static_cast<int32_t>(u);  // picture column, 8 fraction bits
        int32_t vf = static_cast<int32_t>(v);  // picture row, 8 fraction bits
        for (int32_t x = xl; x < xr; ++x) {
            if (depth_row[x] < d) {  // strictly nearer: on equal depths the face drawn first stays
                colour_row[x] = texture[fixed_floor(vf) * picture_width + fixed_floor(uf)];
                depth_row[x] = d;
            }
            uf += du;  // next column's picture coordinates, drawn or not
            vf += dv;
        }
    }
}

}  // namespace mode13
