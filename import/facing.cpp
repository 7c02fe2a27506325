#include "import/facing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace mode13::import {

namespace {

Point unit_axis(int axis, int sign) {
    Point p;
    (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = sign < 0 ? -1.0 : 1.0;
    return p;
}

double component(Point p, int i) { return i == 0 ? p.x : i == 1 ? p.y : p.z; }

// A figure whose drawn frames all keep within a slab this thin, against
// its extent across, lies flat: seen from the start view it would be a
// line.
constexpr double flat_share = 0.2;
// A flat figure whose pieces move up and down by this much of its extent
// across on average, and more than they move along the ground, moves up
// and down.
constexpr double moving_share = 0.01;
// A figure whose side outline covers this much more than its front one
// shows the viewer its narrow side.
constexpr double narrow_share = 1.2;
// Cells along the figure's largest extent in the grid of its outlines.
constexpr int outline_cells = 128;

// The turn that stands a flat figure up: its top (+z) toward the viewer
// (-y), its far side (+y) up.
Affine stand_up() {
    Affine a;
    a.m[1][1] = 0, a.m[1][2] = -1;
    a.m[2][1] = 1, a.m[2][2] = 0;
    return a;
}

// A turn about +x that tips a flat figure's top (+z) toward the viewer (-y)
// by 45 degrees, so that it is seen from above at an angle.
Affine tip_toward_viewer() {
    const double half = std::sqrt(0.5);
    Affine a;
    a.m[1][1] = half, a.m[1][2] = -half;
    a.m[2][1] = half, a.m[2][2] = half;
    return a;
}

// How far the pieces move over the drawn frames along each of our axes,
// travel taken out: for each piece the span of its points' centre, summed.
Point drawn_motion(const std::vector<Piece>& pieces, const Posing& posing) {
    const std::vector<Point> travel = travel_offsets(posing);
    Point motion;
    for (const Piece& piece : pieces) {
        if (piece.points.empty()) {
            continue;
        }
        Point centre;
        for (const Point& p : piece.points) {
            centre = centre + p;
        }
        centre = (1.0 / static_cast<double>(piece.points.size())) * centre;
        Box span;
        for (int f = 1; f < static_cast<int>(posing.globals.size()); ++f) {
            span.add(apply(posed(piece, posing, f), centre) - travel[static_cast<size_t>(f)]);
        }
        motion = motion + span.size();
    }
    return motion;
}

// Every drawn frame's box together, travel taken out.
Box drawn_box(const std::vector<Piece>& pieces, const Posing& posing) {
    const std::vector<Point> travel = travel_offsets(posing);
    Box all;
    for (int f = 1; f < static_cast<int>(posing.globals.size()); ++f) {
        all.add(frame_box(pieces, posing, f, travel[static_cast<size_t>(f)]));
    }
    return all;
}

// Columns i0..i1 and rows j0..j1 of a grid.
struct CellBox {
    int i0 = 0, i1 = 0, j0 = 0, j1 = 0;
};

// One view's grid of cells, marked where an outline covers them.
struct OutlineGrid {
    int across = 0, up = 0;  // cells
    double cell = 1.0;
    double left = 0.0, bottom = 0.0;  // the grid's corner in the view's coordinates
    std::vector<uint8_t> covered;

    void clear() { std::fill(covered.begin(), covered.end(), 0); }
    size_t count() const { return static_cast<size_t>(std::count(covered.begin(), covered.end(), 1)); }

    // The cell of a coordinate, clamped to the grid (a point that is no
    // number to its first cell).
    // (Its floor, clamped; from 1 to cells - 1 the floor is the whole part.)
    static int cell_of(double at, int cells) {
        if (!(at >= 1.0)) {
            return 0;
        }
        return at >= cells - 1 ? cells - 1 : static_cast<int>(at);
    }
    int column(double u) const { return cell_of((u - left) / cell, across); }
    int row(double v) const { return cell_of((v - bottom) / cell, up); }
    void mark(int i, int j) { covered[static_cast<size_t>(j) * static_cast<size_t>(across) + static_cast<size_t>(i)] = 1; }

    bool marked(int i, int j) const {
        return covered[static_cast<size_t>(j) * static_cast<size_t>(across) + static_cast<size_t>(i)] != 0;
    }

    // The cells whose centres a triangle's projection may hold, given the
    // cells of its corners (cell_i, cell_j: their columns and rows), which
    // are marked before, so that a sliver still marks its place: the cells
    // between the corners' ones (cells run the way the coordinates do).
    // False when none of them needs a test: a few that are all marked (as
    // the corners' own cells are) need none.
    [[gnu::always_inline]] bool centres_to_test(const int (&cell_i)[3], const int (&cell_j)[3],
                                                CellBox& box) const {
        box.i0 = std::min({cell_i[0], cell_i[1], cell_i[2]}),
        box.i1 = std::max({cell_i[0], cell_i[1], cell_i[2]});
        box.j0 = std::min({cell_j[0], cell_j[1], cell_j[2]}),
        box.j1 = std::max({cell_j[0], cell_j[1], cell_j[2]});
        return !(box.i1 - box.i0 <= 1 && box.j1 - box.j0 <= 1 && marked(box.i0, box.j0) &&
                 marked(box.i1, box.j0) && marked(box.i0, box.j1) && marked(box.i1, box.j1));
    }

    // The centres in the box's cells that the triangle holds, marked; a
    // cell marked already is not tested again.
    void test_centres(const double (&u)[3], const double (&v)[3], const CellBox& box) {
        const int i0 = box.i0, i1 = box.i1, j0 = box.j0, j1 = box.j1;
        const double area = (u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0]);
        if (!(std::abs(area) > 0.0)) {
            return;
        }
        const double sign = area > 0.0 ? 1.0 : -1.0;
        // Corners of everyday size, whose sums below cannot overflow.
        bool everyday = true;
        for (int k = 0; k < 3; ++k) {
            everyday = everyday && std::abs(u[k]) < 1e100 && std::abs(v[k]) < 1e100;
        }
        for (int j = j0; j <= j1; ++j) {
            uint8_t* cells = covered.data() + static_cast<size_t>(j) * static_cast<size_t>(across);
            // Each edge's test, (u_n - u_k) (cv - v_k) - (cu - u_k) (v_n -
            // v_k) >= 0 times the sign, with the part that does not change
            // along the row worked out once.
            const double cv = bottom + (j + 0.5) * cell;
            double along[3], rise[3];
            for (int k = 0; k < 3; ++k) {
                const int n = (k + 1) % 3;
                along[k] = (u[n] - u[k]) * (cv - v[k]);
                rise[k] = v[n] - v[k];
            }
            const auto inside = [&](int i) {
                const double cu = left + (i + 0.5) * cell;
                for (int k = 0; k < 3; ++k) {
                    if (!(sign * (along[k] - (cu - u[k]) * rise[k]) >= 0.0)) {
                        return false;
                    }
                }
                return true;
            };
            if (!everyday) {
                for (int i = i0; i <= i1; ++i) {
                    if (cells[i] == 0 && inside(i)) {
                        cells[i] = 1;
                    }
                }
                continue;
            }
            // With such corners each edge's test goes one way along the row
            // (every step of its sum is monotonic in the centre), so the
            // centres inside are one run: between the first and the last cell
            // not marked yet whose centre is inside, every cell is inside.
            int first = i0;
            while (first <= i1 && (cells[first] != 0 || !inside(first))) {
                ++first;
            }
            int last = i1;
            while (last > first && (cells[last] != 0 || !inside(last))) {
                --last;
            }
            if (first <= last) {
                std::fill(cells + first, cells + last + 1, uint8_t{1});
            }
        }
    }
};

OutlineGrid make_grid(double low_u, double high_u, double low_v, double high_v, double cell) {
    OutlineGrid grid;
    grid.cell = cell;
    grid.left = low_u;
    grid.bottom = low_v;
    grid.across = std::max(1, static_cast<int>(std::ceil((high_u - low_u) / cell)) + 1);
    grid.up = std::max(1, static_cast<int>(std::ceil((high_v - low_v) / cell)) + 1);
    grid.covered.assign(static_cast<size_t>(grid.across) * static_cast<size_t>(grid.up), 0);
    return grid;
}

bool same_pose(const std::vector<Affine>& a, const std::vector<Affine>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Affine)) == 0);
}

std::string degrees_text(double degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", degrees);
    return text;
}

}  // namespace

Affine up_conversion(const FileAxes& file_axes, const std::optional<SignedAxis>& asked_up, SignedAxis& used_up) {
    FileAxes axes = file_axes;
    if (asked_up) {
        axes.up = *asked_up;
    }
    const auto valid = [](const SignedAxis& a) { return a.axis >= 0 && a.axis <= 2; };
    const int up = valid(axes.up) ? axes.up.axis : 1;
    const int up_sign = valid(axes.up) && axes.up.sign < 0 ? -1 : 1;
    const int front = valid(axes.front) ? axes.front.axis : -1;
    const int front_sign = valid(axes.front) && axes.front.sign < 0 ? -1 : 1;
    const int coord = valid(axes.coord) ? axes.coord.axis : -1;
    const int coord_sign = valid(axes.coord) && axes.coord.sign < 0 ? -1 : 1;
    used_up = {up, up_sign};
    const bool has_front = front >= 0 && front != up;
    const Point u = unit_axis(up, up_sign);
    // Without a front of its own, a +z up model faces -y, as in 3ds Max;
    // any other faces +z.
    const Point f = has_front ? unit_axis(front, front_sign) : up == 2 ? Point{0, -1, 0} : Point{0, 0, 1};
    // The right-hand axis makes a right-handed set with up and front unless
    // the file names its own; a left-handed set makes a mirroring turn.
    const Point c = has_front && coord >= 0 && coord != up && coord != front ? unit_axis(coord, coord_sign)
                                                                               : cross(u, f);
    // U takes c to +x, f to -y and u to +z: U = B * A^T with A's columns
    // (c, f, u) and B's their images.
    const Point from[3] = {c, f, u};
    const Point to[3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    Affine turn;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += component(to[k], i) * component(from[k], j);
            }
            turn.m[i][j] = sum;
        }
    }
    return turn;
}

Affine turn_about_up(double degrees) {
    double turns = std::fmod(degrees, 360.0);
    if (turns < 0.0) {
        turns += 360.0;
    }
    double c = std::cos(turns * std::numbers::pi / 180.0), s = std::sin(turns * std::numbers::pi / 180.0);
    // Whole quarter turns exactly, so that a turned figure keeps its axes.
    const double quarters = turns / 90.0;
    if (quarters == std::floor(quarters)) {
        constexpr double cosines[4] = {1, 0, -1, 0}, sines[4] = {0, 1, 0, -1};
        c = cosines[static_cast<int>(quarters) % 4];
        s = sines[static_cast<int>(quarters) % 4];
    }
    Affine a;
    a.m[0][0] = c, a.m[0][1] = -s;
    a.m[1][0] = s, a.m[1][1] = c;
    return a;
}

namespace {

// The outlines, given every drawn frame's box together (drawn_box).
Outlines outlines_in(const std::vector<Piece>& pieces, const Posing& posing, const Box& all) {
    Outlines outlines;
    const std::vector<Point> travel = travel_offsets(posing);
    const Point size = all.size();
    const double largest = std::max({size.x, size.y, size.z});
    if (all.empty() || !(largest > 0.0) || !std::isfinite(largest)) {
        return outlines;
    }
    const double cell = largest / outline_cells;
    OutlineGrid front = make_grid(all.low.x, all.high.x, all.low.z, all.high.z, cell);
    OutlineGrid side = make_grid(all.low.y, all.high.y, all.low.z, all.high.z, cell);
    size_t front_cells = 0, side_cells = 0;
    // Each point's column in each view and its row, which both views share
    // (both grids start at the box's foot and have the same cells), every
    // piece's points one after the other.
    struct PointCells {
        uint16_t front, side, up;  // grids are at most outline_cells + 2 across
        bool operator==(const PointCells&) const = default;
    };
    std::vector<PointCells> cells;
    // Whether each point is a face's corner.
    std::vector<uint8_t> corner;
    for (const Piece& piece : pieces) {
        const size_t first = corner.size();
        corner.resize(first + piece.points.size(), 0);
        for (const auto& face : piece.faces) {
            for (const uint32_t p : face) {
                corner[first + p] = 1;
            }
        }
    }
    cells.resize(corner.size());
    const auto in_grid = [](int cell) { return static_cast<uint16_t>(cell); };
    for (int f = 1; f < static_cast<int>(posing.globals.size()); ++f) {
        // A frame that poses every node as the one before covers the same.
        if (f == 1 || !same_pose(posing.globals[static_cast<size_t>(f)], posing.globals[static_cast<size_t>(f - 1)]) ||
            std::memcmp(&travel[static_cast<size_t>(f)], &travel[static_cast<size_t>(f - 1)], sizeof(Point)) != 0) {
            front.clear();
            side.clear();
            // Every corner's cells first, each point's worked out once; then
            // the centres the faces hold, where a cell is not marked yet. A
            // face's points are placed again for that: few faces need it.
            const Point shift = travel[static_cast<size_t>(f)];
            size_t point = 0;
            for (const Piece& piece : pieces) {
                const Affine place = posed(piece, posing, f);
                for (const Point& p : piece.points) {
                    const Point at = apply(place, p) - shift;
                    const PointCells in{in_grid(front.column(at.x)), in_grid(side.column(at.y)),
                                        in_grid(front.row(at.z))};
                    if (corner[point]) {
                        front.mark(in.front, in.up);
                        side.mark(in.side, in.up);
                    }
                    cells[point++] = in;
                }
            }
            const PointCells* piece_cells = cells.data();
            for (const Piece& piece : pieces) {
                const Affine place = posed(piece, posing, f);
                for (const auto& face : piece.faces) {
                    const PointCells& ca = piece_cells[face[0]];
                    const PointCells& cb = piece_cells[face[1]];
                    const PointCells& cc = piece_cells[face[2]];
                    if (ca == cb && cb == cc) {
                        continue;  // one cell in both views, marked already
                    }
                    CellBox front_box, side_box;
                    const bool test_front = front.centres_to_test({ca.front, cb.front, cc.front},
                                                                  {ca.up, cb.up, cc.up}, front_box);
                    const bool test_side =
                        side.centres_to_test({ca.side, cb.side, cc.side}, {ca.up, cb.up, cc.up}, side_box);
                    if (!test_front && !test_side) {
                        continue;
                    }
                    const Point a = apply(place, piece.points[face[0]]) - shift;
                    const Point b = apply(place, piece.points[face[1]]) - shift;
                    const Point c = apply(place, piece.points[face[2]]) - shift;
                    if (test_front) {
                        front.test_centres({a.x, b.x, c.x}, {a.z, b.z, c.z}, front_box);
                    }
                    if (test_side) {
                        side.test_centres({a.y, b.y, c.y}, {a.z, b.z, c.z}, side_box);
                    }
                }
                piece_cells += piece.points.size();
            }
            front_cells = front.count();
            side_cells = side.count();

        }
        outlines.front += static_cast<double>(front_cells);
        outlines.side += static_cast<double>(side_cells);
    }
    return outlines;
}

}  // namespace

Outlines drawn_outlines(const std::vector<Piece>& pieces, const Posing& posing) {
    return outlines_in(pieces, posing, drawn_box(pieces, posing));
}

void face_the_viewer(const std::vector<Piece>& pieces, const ImportOptions& options, SignedAxis used_up,
                     const std::string& label, Posing& posing, std::vector<std::string>& notes) {
    // The drawn frames' box, kept for the outlines while the figure is not
    // turned.
    std::optional<Box> box;
    if (!options.up) {
        box = drawn_box(pieces, posing);
        const Point extent = box->size();
        const double across = std::min(extent.x, extent.y);
        if (across > 0.0 && extent.z < flat_share * across) {
            // Stood up, a figure that moves mostly up and down would move
            // toward the viewer, out of sight: it is tipped part of the way.
            const Point motion = drawn_motion(pieces, posing);
            const bool bobs = motion.z > moving_share * across * static_cast<double>(pieces.size()) &&
                              motion.z >= std::max(motion.x, motion.y);
            posing.up = (bobs ? tip_toward_viewer() : stand_up()) * posing.up;
            box.reset();
            notes.push_back(
                label +
                (bobs ? ": it lies flat in every frame drawn and moves up and down, so it is tipped 45 "
                        "degrees, its top toward the viewer; --up "
                      : ": it lies flat in every frame drawn, so it is stood up, its top toward the "
                        "viewer; --up ") +
                axis_name(used_up) + " keeps it lying");
        }
    }
    if (options.turn) {
        posing.up = turn_about_up(*options.turn) * posing.up;
        return;
    }
    const Outlines outlines = outlines_in(pieces, posing, box ? *box : drawn_box(pieces, posing));
    if (outlines.side > narrow_share * outlines.front) {
        // Its +x side, the front of Quake-style models, to the viewer.
        posing.up = turn_about_up(-90.0) * posing.up;
        notes.push_back(label + ": its broad side faces the side in the frames drawn, so it is turned a quarter (--turn " +
                        degrees_text(-90.0) + ") to face the viewer; --turn 0 keeps the way it faces");
    }
}

}  // namespace mode13::import
