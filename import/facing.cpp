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

// The extents of every drawn frame's box together, travel taken out.
Point drawn_extent(const std::vector<Piece>& pieces, const Posing& posing) {
    const std::vector<Point> travel = travel_offsets(posing);
    Box all;
    for (int f = 1; f < static_cast<int>(posing.globals.size()); ++f) {
        all.add(frame_box(pieces, posing, f, travel[static_cast<size_t>(f)]));
    }
    return all.size();
}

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
    static int cell_of(double at, int cells) {
        const double c = std::floor(at);
        return !(c > 0.0) ? 0 : c >= cells - 1 ? cells - 1 : static_cast<int>(c);
    }
    int column(double u) const { return cell_of((u - left) / cell, across); }
    int row(double v) const { return cell_of((v - bottom) / cell, up); }
    void mark(int i, int j) { covered[static_cast<size_t>(j) * static_cast<size_t>(across) + static_cast<size_t>(i)] = 1; }

    // A triangle's projection: every cell whose centre it holds, and the
    // cells of its corners, so that a sliver still marks its place.
    void add(const double (&u)[3], const double (&v)[3]) {
        for (int k = 0; k < 3; ++k) {
            mark(column(u[k]), row(v[k]));
        }
        const double area = (u[1] - u[0]) * (v[2] - v[0]) - (u[2] - u[0]) * (v[1] - v[0]);
        if (!(std::abs(area) > 0.0)) {
            return;
        }
        const int i0 = column(std::min({u[0], u[1], u[2]})), i1 = column(std::max({u[0], u[1], u[2]}));
        const int j0 = row(std::min({v[0], v[1], v[2]})), j1 = row(std::max({v[0], v[1], v[2]}));
        const double sign = area > 0.0 ? 1.0 : -1.0;
        for (int j = j0; j <= j1; ++j) {
            const double cv = bottom + (j + 0.5) * cell;
            for (int i = i0; i <= i1; ++i) {
                const double cu = left + (i + 0.5) * cell;
                bool inside = true;
                for (int k = 0; k < 3 && inside; ++k) {
                    const int n = (k + 1) % 3;
                    const double edge = (u[n] - u[k]) * (cv - v[k]) - (cu - u[k]) * (v[n] - v[k]);
                    inside = sign * edge >= 0.0;
                }
                if (inside) {
                    mark(i, j);
                }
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

Outlines drawn_outlines(const std::vector<Piece>& pieces, const Posing& posing) {
    Outlines outlines;
    const std::vector<Point> travel = travel_offsets(posing);
    Box all;
    for (int f = 1; f < static_cast<int>(posing.globals.size()); ++f) {
        all.add(frame_box(pieces, posing, f, travel[static_cast<size_t>(f)]));
    }
    const Point size = all.size();
    const double largest = std::max({size.x, size.y, size.z});
    if (all.empty() || !(largest > 0.0) || !std::isfinite(largest)) {
        return outlines;
    }
    const double cell = largest / outline_cells;
    OutlineGrid front = make_grid(all.low.x, all.high.x, all.low.z, all.high.z, cell);
    OutlineGrid side = make_grid(all.low.y, all.high.y, all.low.z, all.high.z, cell);
    size_t front_cells = 0, side_cells = 0;
    std::vector<Point> placed;
    for (int f = 1; f < static_cast<int>(posing.globals.size()); ++f) {
        // A frame that poses every node as the one before covers the same.
        if (f == 1 || !same_pose(posing.globals[static_cast<size_t>(f)], posing.globals[static_cast<size_t>(f - 1)]) ||
            std::memcmp(&travel[static_cast<size_t>(f)], &travel[static_cast<size_t>(f - 1)], sizeof(Point)) != 0) {
            front.clear();
            side.clear();
            for (const Piece& piece : pieces) {
                const Affine place = posed(piece, posing, f);
                placed.clear();
                for (const Point& p : piece.points) {
                    placed.push_back(apply(place, p) - travel[static_cast<size_t>(f)]);
                }
                for (const auto& face : piece.faces) {
                    const Point& a = placed[face[0]];
                    const Point& b = placed[face[1]];
                    const Point& c = placed[face[2]];
                    front.add({a.x, b.x, c.x}, {a.z, b.z, c.z});
                    side.add({a.y, b.y, c.y}, {a.z, b.z, c.z});
                }
            }
            front_cells = front.count();
            side_cells = side.count();

        }
        outlines.front += static_cast<double>(front_cells);
        outlines.side += static_cast<double>(side_cells);
    }
    return outlines;
}

void face_the_viewer(const std::vector<Piece>& pieces, const ImportOptions& options, SignedAxis used_up,
                     const std::string& label, Posing& posing, std::vector<std::string>& notes) {
    if (!options.up) {
        const Point extent = drawn_extent(pieces, posing);
        const double across = std::min(extent.x, extent.y);
        if (across > 0.0 && extent.z < flat_share * across) {
            posing.up = stand_up() * posing.up;
            notes.push_back(label + ": it lies flat in every frame drawn, so it is stood up, its top toward the "
                                    "viewer; --up " +
                            axis_name(used_up) + " keeps it lying");
        }
    }
    if (options.turn) {
        posing.up = turn_about_up(*options.turn) * posing.up;
        return;
    }
    const Outlines outlines = drawn_outlines(pieces, posing);
    if (outlines.side > narrow_share * outlines.front) {
        // Its +x side, the front of Quake-style models, to the viewer.
        posing.up = turn_about_up(-90.0) * posing.up;
        notes.push_back(label + ": its broad side faces the side in the frames drawn, so it is turned a quarter (--turn " +
                        degrees_text(-90.0) + ") to face the viewer; --turn 0 keeps the way it faces");
    }
}

}  // namespace mode13::import
