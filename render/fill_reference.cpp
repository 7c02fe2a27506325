// The filler in its readable form: every crossing goes through the edge
// table as the rules describe it. fill_triangle must give the same bytes;
// the tests compare the two on random triangles and the benchmarks time both.
#include "render/fill.h"

#include <algorithm>

#include "assets/pcx.h"
#include "math/fixed.h"
#include "render/fill_checks.h"
#include "render/render_state.h"


namespace mode13 {

namespace {

constexpr int32_t last_row = screen_height - 1;     // 199
constexpr int32_t column_limit = screen_width - 1;  // 319: every span stops before it

// One crossing of a triangle edge with a screen row: the screen column and
// the picture column and row there.
struct EdgeSlot {
    int32_t x, u, v;
};

// A row's two crossings, first and second. 9999 in a slot's x marks it
// empty; a crossing at column 9999 cannot be told from an empty slot.
struct EdgeRow {
    EdgeSlot first, second;
};
constexpr int32_t edge_slot_empty = 9999;

struct EdgeTable {
    EdgeRow rows[screen_height];
};

// The filler's working table, rewritten for every triangle; its contents
// mean nothing between calls.
EdgeTable edge_table;

// The edges in the order they are walked. The order decides which slot of a
// row each crossing takes, and so which end of a span is the first slot.
constexpr int edge_corners[3][2] = {{0, 1}, {1, 2}, {2, 0}};

#ifdef MODE13_RANGECHECK
using fill_checks::check_corners;
using fill_checks::check_span;
#endif

// A crossing goes into the first slot while that is empty, else into the
// second, replacing whatever that held.
void store_crossing(EdgeRow& row, EdgeSlot crossing) {
    if (row.first.x == edge_slot_empty) {
        row.first = crossing;
    } else {
        row.second = crossing;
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
        store_crossing(edge_table.rows[s.y + k], EdgeSlot{fixed_floor(x), fixed_floor(u), fixed_floor(v)});
        x += x_step;
        u += u_step;
        v += v_step;
    }
}

}  // namespace

void fill_triangle_reference(float face_depth) {
#ifdef MODE13_RANGECHECK
    check_corners(corners, 0, screen_height);
#endif
    // Rows top .. end - 1 are the only ones any edge can reach on the screen.
    const int32_t y_min = std::min({corners[0].y, corners[1].y, corners[2].y});
    const int32_t y_max = std::max({corners[0].y, corners[1].y, corners[2].y});
    const int32_t top = std::max(y_min, 0);
    const int32_t end = std::min(y_max + 1, screen_height);
    if (top >= end) {
        return;  // wholly above or below the screen
    }

    // Both slots of a row start empty. Only the rows from top to end are
    // stored into and read below, so only those need resetting; the others
    // keep stale crossings that nothing looks at.
    for (int32_t r = top; r < end; ++r) {
        edge_table.rows[r].first.x = edge_slot_empty;
        edge_table.rows[r].second.x = edge_slot_empty;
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
        if (row.first.x == edge_slot_empty || row.second.x == edge_slot_empty) {
            continue;
        }
        // The smaller column is the left end; on equal columns the first slot.
        EdgeSlot left = row.first;
        EdgeSlot right = row.second;
        if (left.x > right.x) {
            std::swap(left, right);
        }
        int32_t xl = left.x;
        int32_t xr = right.x;
        const int32_t ul = left.u, vl = left.v, ur = right.u, vr = right.v;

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
        uint8_t* const colour_row = frame_buffer.data() + r * screen_width;
        float* const depth_row = depth_buffer.data() + r * screen_width;
        int32_t uf = static_cast<int32_t>(u);  // picture column, 8 fraction bits
        int32_t vf = static_cast<int32_t>(v);  // picture row, 8 fraction bits
        for (int32_t x = xl; x < xr; ++x) {
            if (depth_row[x] < d) {  // strictly nearer: on equal depths the face drawn first stays
                colour_row[x] = texture[fixed_floor(vf) * screen_width + fixed_floor(uf)];
                depth_row[x] = d;
            }
            uf += du;  // next column's picture coordinates, drawn or not
            vf += dv;
        }
    }
}

}  // namespace mode13
