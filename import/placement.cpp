#include "import/placement.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>
#include <unordered_map>

#include "import/place_key.h"
#include "math/screen.h"

namespace mode13::import {

namespace {

constexpr size_t max_object_count = 32767;  // vertices or faces in one object
constexpr size_t max_name_bytes = 31;

// Columns of m's linear part made orthonormal (Gram-Schmidt, the X axis
// keeping its direction) and right-handed; the scene's axes when m's
// columns have no three directions.
Affine orthonormal_axes(const Affine& m) {
    Point x = m.column(0), y = m.column(1);
    Affine axes;
    const double lx = length(x);
    if (!(lx > 0.0)) {
        return axes;
    }
    x = (1.0 / lx) * x;
    y = y - dot(x, y) * x;
    const double ly = length(y);
    if (!(ly > 1e-12 * length(m.column(1)))) {
        return axes;
    }
    y = (1.0 / ly) * y;
    const Point z = cross(x, y);
    const Point columns[3] = {x, y, z};
    for (int j = 0; j < 3; ++j) {
        axes.m[0][j] = columns[j].x;
        axes.m[1][j] = columns[j].y;
        axes.m[2][j] = columns[j].z;
    }
    return axes;
}

AxesPlacement twelve_numbers(const Affine& a) {
    return {float_number(a.m[0][0]), float_number(a.m[1][0]), float_number(a.m[2][0]), float_number(a.m[0][1]),
            float_number(a.m[1][1]), float_number(a.m[2][1]), float_number(a.m[0][2]), float_number(a.m[1][2]),
            float_number(a.m[2][2]), float_number(a.m[0][3]), float_number(a.m[1][3]), float_number(a.m[2][3])};
}

bool finite_numbers(const AxesPlacement& numbers) {
    return std::all_of(numbers.begin(), numbers.end(), [](float v) { return std::isfinite(v); });
}

// A face whose corners, as written, span no area: two the same, or all
// three on one line (the sine of its angle at a below one in a million).
bool degenerate(const Vertex& a, const Vertex& b, const Vertex& c) {
    const Point pa{a.x, a.y, a.z}, pb{b.x, b.y, b.z}, pc{c.x, c.y, c.z};
    const Point e1 = pb - pa, e2 = pc - pa;
    const Point n = cross(e1, e2);
    return !(dot(n, n) > 1e-12 * dot(e1, e1) * dot(e2, e2));
}

// The start view's camera: the viewer 1200 units in front of the origin
// (at y = -1200), looking along +y with a focal length of 159 pixels, the
// screen's centre at column 160, row 100. A frame stands whole when every
// point is at least 300 units in front of the viewer and falls within
// columns 10..310 and rows 5..195.
constexpr double view_distance = 1200.0;
constexpr double view_focal = 159.0;
constexpr double nearest_depth = 300.0;
constexpr double half_columns = 150.0;
constexpr double half_rows = 95.0;

// The largest scale at which the point p, relative to the figure's centre,
// stands whole: each condition is linear in the scale s, e.g. for the
// columns 159 s |x| <= 150 (s y + 1200).
double largest_whole_scale(Point p) {
    double largest = std::numeric_limits<double>::infinity();
    const auto bound = [&](double per_scale, double limit) {
        if (per_scale > 0.0) {
            largest = std::min(largest, limit / per_scale);
        }
    };
    bound(view_focal * std::abs(p.x) - half_columns * p.y, half_columns * view_distance);
    bound(view_focal * std::abs(p.z) - half_rows * p.y, half_rows * view_distance);
    bound(-p.y, view_distance - nearest_depth);
    return largest;
}

// The corners turned (never reversed) so that the widest angle is in the
// middle: the picture's triangle has its right angle at the second corner,
// and a quad cut along its diagonal then shows one whole tile, as the demo
// figure's quads do.
std::array<uint32_t, 3> widest_angle_in_middle(std::array<uint32_t, 3> c,
                                               const std::vector<Vertex>& vertices) {
    const auto squared = [&](uint32_t i, uint32_t j) {
        const double dx = static_cast<double>(vertices[i].x) - vertices[j].x;
        const double dy = static_cast<double>(vertices[i].y) - vertices[j].y;
        const double dz = static_cast<double>(vertices[i].z) - vertices[j].z;
        return dx * dx + dy * dy + dz * dz;
    };
    // The widest angle faces the longest edge; the middle corner faces the
    // edge from the last corner to the first.
    const double opposite_b = squared(c[2], c[0]), opposite_c = squared(c[0], c[1]), opposite_a = squared(c[1], c[2]);
    if (opposite_c > opposite_b && opposite_c >= opposite_a) {
        return {c[1], c[2], c[0]};
    }
    if (opposite_a > opposite_b && opposite_a > opposite_c) {
        return {c[2], c[0], c[1]};
    }
    return c;
}


// The share of the screen a frame covers: its height over the screen's,
// or its width over the screen's where that is more (a figure lying
// down). The largest drawn frame covers at least half, every one at least
// a fifth.
constexpr double largest_share = 0.5;
constexpr double smallest_share = 0.2;

struct SizeRange {
    double largest = 0.0, smallest = std::numeric_limits<double>::infinity();
    int largest_frame = 1, smallest_frame = 1;
    std::string largest_text, smallest_text;  // "120 rows tall and 40 columns wide"
    int first_not_whole = 0;                  // 0: every frame stands whole
};

std::string size_text(double rows, double columns) {
    char text[80];
    std::snprintf(text, sizeof text, "%.0f rows tall and %.0f columns wide", rows, columns);
    return text;
}

// Each drawn frame's size on the screen in the start view, the figure
// scaled by s about centre.
SizeRange frame_sizes(const std::vector<Piece>& pieces, const Posing& posing, const std::vector<Point>& travel,
                      Point centre, double s) {
    SizeRange range;
    for (int f = 1; f < static_cast<int>(posing.globals.size()); ++f) {
        double left = std::numeric_limits<double>::infinity(), right = -left, top = left, bottom = -left;
        bool whole = true;
        for (const Piece& piece : pieces) {
            const Affine place = posed(piece, posing, f);
            for (const Point& p : piece.points) {
                const Point q = s * (apply(place, p) - travel[static_cast<size_t>(f)] - centre);
                const double depth = q.y + view_distance;
                whole = whole && depth >= nearest_depth;
                const double column = view_focal * q.x / depth, row = -view_focal * q.z / depth;
                left = std::min(left, column), right = std::max(right, column);
                top = std::min(top, row), bottom = std::max(bottom, row);
                whole = whole && std::abs(column) <= half_columns && std::abs(row) <= half_rows;
            }
        }
        if (!(right >= left)) {
            continue;
        }
        if (!whole && range.first_not_whole == 0) {
            range.first_not_whole = f;
        }
        const double rows = bottom - top, columns = right - left;
        const double share = std::max(rows / screen_height, columns / screen_width);
        if (share > range.largest) {
            range.largest = share, range.largest_frame = f, range.largest_text = size_text(rows, columns);
        }
        if (share < range.smallest) {
            range.smallest = share, range.smallest_frame = f, range.smallest_text = size_text(rows, columns);
        }
    }
    return range;
}
}  // namespace

Affine posed(const Piece& piece, const Posing& posing, int frame) {
    if (frame == 0 || piece.driver < 0) {
        return posing.up * piece.rest;
    }
    return posing.up * posing.globals[static_cast<size_t>(frame)][static_cast<size_t>(piece.driver)];
}

Box frame_box(const std::vector<Piece>& pieces, const Posing& posing, int frame, Point travel) {
    Box box;
    for (const Piece& piece : pieces) {
        const Affine place = posed(piece, posing, frame);
        for (const Point& p : piece.points) {
            box.add(apply(place, p) - travel);
        }
    }
    return box;
}

std::vector<Point> travel_offsets(const Posing& posing) {
    std::vector<Point> travel(posing.globals.size());
    if (posing.travel_root < 0) {
        return travel;
    }
    const auto root = static_cast<size_t>(posing.travel_root);
    const Point start = apply(posing.up, posing.globals[1][root].origin());
    for (size_t f = 1; f < posing.globals.size(); ++f) {
        const Point at = apply(posing.up, posing.globals[f][root].origin());
        travel[f] = {at.x - start.x, at.y - start.y, 0.0};
    }
    return travel;
}

double largest_move(const std::vector<Piece>& pieces, const Affine& up, int root, const std::vector<Affine>& a,
                    const std::vector<Affine>& b) {
    Point travel;
    if (root >= 0) {
        travel = apply(up, a[static_cast<size_t>(root)].origin()) - apply(up, b[static_cast<size_t>(root)].origin());
        travel.z = 0.0;
    }
    double largest = 0.0;
    for (const Piece& piece : pieces) {
        if (piece.driver < 0) {
            continue;  // it stays in its rest place
        }
        const Affine pa = up * a[static_cast<size_t>(piece.driver)], pb = up * b[static_cast<size_t>(piece.driver)];
        for (const Point& p : piece.points) {
            largest = std::max(largest, length(apply(pa, p) - apply(pb, p) - travel));
        }
    }
    return largest;
}

std::vector<std::string> fitted_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::set<std::string> taken;
    // Cut to at most limit bytes, never inside a UTF-8 sequence.
    const auto cut = [](std::string s, size_t limit) {
        if (s.size() <= limit) {
            return s;
        }
        size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
            --end;
        }
        s.resize(end);
        return s;
    };
    for (const std::string& name : names) {
        std::string clean;
        for (size_t i = 0; i < name.size(); ++i) {
            const auto byte = static_cast<unsigned char>(name[i]);
            if (byte == 0) {
                break;  // the files' names end at a zero byte
            }
            // U+0080 to U+009F, the C1 controls, which a terminal obeys as
            // it obeys the C0 ones.
            const bool c1 = byte == 0xC2 && i + 1 < name.size() &&
                            static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(name[i + 1]) <= 0x9F;
            i += c1 ? 1 : 0;
            clean.push_back(byte < 0x20 || byte == 0x7F || byte == '"' || c1 ? '_' : name[i]);
        }
        if (clean.empty()) {
            clean = "object";
        }
        std::string fitted = cut(clean, max_name_bytes);
        for (int n = 2; taken.contains(fitted); ++n) {
            const std::string suffix = "~" + std::to_string(n);
            fitted = cut(clean, max_name_bytes - suffix.size()) + suffix;
        }
        taken.insert(fitted);
        out.push_back(fitted);
    }
    return out;
}

std::optional<Fault> place_pieces(const std::vector<Piece>& pieces, const Posing& posing,
                                      const std::string& label, Placed& placed) {
    placed = Placed{};
    const std::vector<Point> travel = travel_offsets(posing);

    // The scale from the tallest drawn frame; the centre of the box every
    // drawn frame stays in.
    Box drawn;
    double tallest = 0.0;
    for (int f = 1; f < static_cast<int>(posing.globals.size()); ++f) {
        const Box box = frame_box(pieces, posing, f, travel[static_cast<size_t>(f)]);
        if (!box.empty()) {
            tallest = std::max(tallest, box.high.z - box.low.z);
            drawn.add(box);
        }
    }
    if (drawn.empty() || !std::isfinite(tallest)) {
        return Fault{label, "", "its figure has no finite extent"};
    }
    if (!(tallest > 0.0)) {
        // A flat figure (a ground plane, a sheet) stands as tall as it is long.
        tallest = std::max(drawn.high.x - drawn.low.x, drawn.high.y - drawn.low.y);
    }
    if (!(tallest > 0.0)) {
        return Fault{label, "", "its figure has no extent: every point is in one place"};
    }
    const Point centre = drawn.centre();
    // The largest scale at which every drawn point stands whole.
    double whole = std::numeric_limits<double>::infinity();
    for (int f = 1; f < static_cast<int>(posing.globals.size()); ++f) {
        for (const Piece& piece : pieces) {
            const Affine place = posed(piece, posing, f);
            for (const Point& p : piece.points) {
                whole = std::min(whole, largest_whole_scale(apply(place, p) - travel[static_cast<size_t>(f)] - centre));
            }
        }
    }
    const auto sizes_at = [&](double scale) { return frame_sizes(pieces, posing, travel, centre, scale); };
    double s = posing.height / tallest;
    if (posing.fit_start_view) {
        // The default height, then no larger than stands whole; then larger,
        // as far as it stays whole, while the largest frame is under half
        // the screen or the smallest under a fifth. A frame's size on the
        // screen grows almost in proportion to the scale, so that a few
        // steps reach it.
        s = std::min(s, whole);
        for (int step = 0; step < 8; ++step) {
            const SizeRange range = sizes_at(s);
            double wanted = s;
            if (range.largest < largest_share) {
                wanted = std::max(wanted, s * largest_share / range.largest * (1.0 + 1e-6));
            }
            if (range.smallest < smallest_share) {
                wanted = std::max(wanted, s * smallest_share / range.smallest * (1.0 + 1e-6));
            }
            wanted = std::min(wanted, whole);
            if (!(wanted > s * (1.0 + 1e-9)) || !std::isfinite(wanted)) {
                break;
            }
            s = wanted;
        }
        const double asked = posing.height / tallest;
        char line[320];
        if (s < asked * (1.0 - 1e-9) || s > asked * (1.0 + 1e-9)) {
            std::snprintf(line, sizeof line, ": its tallest frame is %.0f units tall, not %.0f, so that %s; --height sets it",
                          s * tallest, posing.height,
                          s < asked ? "it stands whole in the start view" : "it is large enough to see");
            placed.notes.push_back(label + line);
        }
        const SizeRange range = sizes_at(s);
        if (range.largest < largest_share * (1.0 - 1e-3)) {
            std::snprintf(line, sizeof line,
                          ": its frames stand whole in the start view together only this small, for it moves "
                          "across more of the view than it covers: its largest, frame %d, is %s, under half the "
                          "screen",
                          range.largest_frame, range.largest_text.c_str());
            placed.notes.push_back(label + line);
        }
        if (range.smallest < smallest_share * (1.0 - 1e-3)) {
            std::snprintf(line, sizeof line,
                          ": frame %d is %s, under a fifth of the screen, where frame %d is %s; --time START:END "
                          "may take frames nearer in size",
                          range.smallest_frame, range.smallest_text.c_str(), range.largest_frame,
                          range.largest_text.c_str());
            placed.notes.push_back(label + line);
        }
    } else {
        // The height asked for is kept; a warning says what of the start
        // view it breaks.
        const SizeRange range = sizes_at(s);
        std::string broken;
        const auto add = [&](const std::string& what) { broken += (broken.empty() ? "" : "; ") + what; };
        if (s > whole * (1.0 + 1e-9)) {
            add("frame " + std::to_string(range.first_not_whole) + " does not stand whole in the start view");
        }
        if (range.largest < largest_share) {
            add("its largest frame, " + std::to_string(range.largest_frame) + ", is " + range.largest_text +
                ", under half the screen");
        }
        if (range.smallest < smallest_share && range.smallest_frame != range.largest_frame) {
            add("frame " + std::to_string(range.smallest_frame) + " is " + range.smallest_text +
                ", under a fifth of the screen");
        }
        if (!broken.empty()) {
            char height[64];
            std::snprintf(height, sizeof height, "%g", posing.height);
            placed.notes.push_back(label + ": at --height " + height + " " + broken);
        }
    }
    placed.scale = s;
    placed.tallest = s * tallest;
    const Point rest_centre = frame_box(pieces, posing, 0, {}).centre();

    // The whole placement of frame f: scaled about the centre of the drawn
    // frames (frame 0 about its own), travel taken out.
    const auto scene_place = [&](const Piece& piece, int f) {
        const Point shift = f == 0 ? rest_centre : centre + travel[static_cast<size_t>(f)];
        return uniform_scale(s) * translation({-shift.x, -shift.y, -shift.z}) * posed(piece, posing, f);
    };

    std::vector<std::string> names;
    for (const Piece& piece : pieces) {
        const Affine rest = scene_place(piece, 0);
        const double det = determinant(rest);
        const double size = length(rest.column(0)) * length(rest.column(1)) * length(rest.column(2));
        if (!(std::abs(det) > 1e-12 * size) || !finite(rest)) {
            // Its rest pose has no volume: every face is degenerate.
            placed.dropped_faces += piece.faces.size();
            continue;
        }
        // The axes: the rest place's own, orthonormal, at its origin. A
        // frame's transform takes the local coordinates back to the rest
        // place's space and on through that frame's place.
        Affine axes = orthonormal_axes(rest);
        for (int i = 0; i < 3; ++i) {
            axes.m[i][3] = rest.m[i][3];
        }
        const Affine rest_inverse = inverse(rest);
        std::vector<AxesPlacement> numbers(posing.globals.size());
        for (int f = 0; f < static_cast<int>(posing.globals.size()); ++f) {
            const Affine frame = f == 0 ? axes : scene_place(piece, f) * rest_inverse * axes;
            numbers[static_cast<size_t>(f)] = twelve_numbers(frame);
            if (!finite_numbers(numbers[static_cast<size_t>(f)])) {
                return Fault{label, "",
                                 "the place of '" + piece.name + "' in frame " + std::to_string(f) + " is not finite"};
            }
        }

        // The rest pose's vertices in scene coordinates, each place once.
        std::vector<Vertex> vertices;
        std::vector<uint32_t> vertex_of_point(piece.points.size());
        std::unordered_map<PlaceKey<float>, uint32_t, PlaceKeyHash<float>> index;
        for (size_t i = 0; i < piece.points.size(); ++i) {
            const Point p = apply(rest, piece.points[i]);
            const PlaceKey<float> key = float_place(p);
            if (!std::isfinite(key.x) || !std::isfinite(key.y) || !std::isfinite(key.z)) {
                return Fault{label, "", "a vertex of '" + piece.name + "' is not finite"};
            }
            auto [at, added] = index.try_emplace(key, static_cast<uint32_t>(vertices.size()));
            if (added) {
                vertices.push_back({key.x, key.y, key.z});
            }
            vertex_of_point[i] = at->second;
        }
        // assimp's faces are counter-clockwise in its right-handed space, as
        // ours must be; a mirroring turn of the axes would reverse them.
        const bool flip = determinant(posing.up) < 0.0;

        // Objects of at most 32767 vertices and faces, in face order.
        MeshPart part;
        std::unordered_map<uint32_t, uint16_t> part_index;
        const auto finish = [&] {
            if (!part.faces.empty()) {
                part.parent = -1;
                part.axes = numbers[0];
                part.joint = {numbers[0][9], numbers[0][10], numbers[0][11]};
                placed.parts.push_back(std::move(part));
                names.push_back(piece.name);
                for (size_t f = 0; f < numbers.size(); ++f) {
                    if (placed.frames.size() <= f) {
                        placed.frames.emplace_back();
                    }
                    placed.frames[f].push_back(numbers[f]);
                }
            }
            part = MeshPart{};
            part_index.clear();
        };
        for (const auto& face : piece.faces) {
            std::array<uint32_t, 3> corners{vertex_of_point[face[0]], vertex_of_point[face[1]],
                                            vertex_of_point[face[2]]};
            if (flip) {
                std::swap(corners[1], corners[2]);
            }
            corners = widest_angle_in_middle(corners, vertices);
            if (degenerate(vertices[corners[0]], vertices[corners[1]], vertices[corners[2]])) {
                ++placed.dropped_faces;
                continue;
            }
            size_t fresh = 0;
            for (const uint32_t c : corners) {
                fresh += !part_index.contains(c);
            }
            if (part.faces.size() + 1 > max_object_count || part.vertices.size() + fresh > max_object_count) {
                finish();
            }
            std::array<uint16_t, 3> out{};
            for (int k = 0; k < 3; ++k) {
                const uint32_t c = corners[static_cast<size_t>(k)];
                auto [at, added] = part_index.try_emplace(c, static_cast<uint16_t>(part.vertices.size()));
                if (added) {
                    part.vertices.push_back(vertices[c]);
                }
                out[static_cast<size_t>(k)] = at->second;
            }
            part.faces.push_back(out);
            part.face_flags.push_back(edge_ab_visible | edge_bc_visible | edge_ca_visible);
        }
        finish();
    }

    const std::vector<std::string> fitted = fitted_names(names);
    for (size_t i = 0; i < fitted.size(); ++i) {
        placed.parts[i].name = fitted[i];
    }
    return std::nullopt;
}

}  // namespace mode13::import
