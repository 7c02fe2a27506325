#include "import/simplify.h"

#include "import/place_key.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace mode13::import {

namespace {

// A piece as the simplifier takes it: points at the same place made one
// (a model's vertices split where their normals or texture coordinates
// differ, which would be borders to the simplifier), faces that then have
// a corner twice left out.
struct Welded {
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> point_of;  // welded vertex -> the piece's point
};

Welded weld(const Piece& piece) {
    Welded w;
    std::unordered_map<PlaceKey<double>, uint32_t, PlaceKeyHash<double>> index;
    std::vector<uint32_t> welded_of(piece.points.size());
    for (size_t i = 0; i < piece.points.size(); ++i) {
        const Point& p = piece.points[i];
        const auto [at, added] = index.try_emplace(exact_place(p), static_cast<uint32_t>(w.point_of.size()));
        if (added) {
            w.point_of.push_back(static_cast<uint32_t>(i));
            w.positions.insert(w.positions.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
        }
        welded_of[i] = at->second;
    }
    for (const auto& face : piece.faces) {
        const uint32_t a = welded_of[face[0]], b = welded_of[face[1]], c = welded_of[face[2]];
        if (a != b && b != c && c != a) {
            w.indices.insert(w.indices.end(), {a, b, c});
        }
    }
    return w;
}

// The welded piece's triangles toward target faces.
std::vector<uint32_t> simplified(const Welded& w, size_t target, bool lock_border, Simplifier simplifier) {
    if (3 * target >= w.indices.size()) {
        return w.indices;
    }
    std::vector<uint32_t> out(w.indices.size());
    const size_t count = simplifier(out.data(), w.indices.data(), w.indices.size(), w.positions.data(),
                                    w.point_of.size(), 3 * target, lock_border);
    out.resize(std::min(count - count % 3, out.size()));
    return out;
}

// The piece with the faces given (welded indices), keeping only the points
// they use, in the order they first use them.
void replace_faces(Piece& piece, const Welded& w, const std::vector<uint32_t>& indices) {
    std::vector<Point> points;
    std::unordered_map<uint32_t, uint32_t> kept;
    std::vector<std::array<uint32_t, 3>> faces;
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        std::array<uint32_t, 3> face{};
        for (int k = 0; k < 3; ++k) {
            const uint32_t point = w.point_of[indices[i + static_cast<size_t>(k)]];
            const auto [at, added] = kept.try_emplace(point, static_cast<uint32_t>(points.size()));
            if (added) {
                points.push_back(piece.points[point]);
            }
            face[static_cast<size_t>(k)] = at->second;
        }
        faces.push_back(face);
    }
    piece.points = std::move(points);
    piece.faces = std::move(faces);
}

// Where a piece's point stands in the model's space in the rest pose, to
// float precision: the pieces cut from one skinned mesh reach the same
// place through different bones, a rounding apart.
PlaceKey<float> rest_place(const Piece& piece, const Point& p) { return float_place(apply(piece.rest, p)); }

// For each piece, whether a vertex of its border (an edge only one of its
// faces uses) stands where a point of another piece does.
std::vector<bool> borders_that_meet(const std::vector<Piece>& pieces, const std::vector<Welded>& welded) {
    // The piece each place belongs to; -1 where two pieces have it.
    std::unordered_map<PlaceKey<float>, long, PlaceKeyHash<float>> owner;
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (const Point& p : pieces[i].points) {
            const auto [at, added] = owner.try_emplace(rest_place(pieces[i], p), static_cast<long>(i));
            if (!added && at->second != static_cast<long>(i)) {
                at->second = -1;
            }
        }
    }
    std::vector<bool> meets(pieces.size(), false);
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::unordered_map<uint64_t, int> edges;  // an undirected edge of welded vertices, and its faces
        const std::vector<uint32_t>& idx = welded[i].indices;
        for (size_t f = 0; f + 2 < idx.size(); f += 3) {
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = idx[f + static_cast<size_t>(k)], b = idx[f + static_cast<size_t>((k + 1) % 3)];
                ++edges[uint64_t{std::min(a, b)} << 32 | std::max(a, b)];
            }
        }
        for (const auto& [edge, faces] : edges) {
            if (faces != 1 || meets[i]) {
                continue;
            }
            for (const uint32_t v : {static_cast<uint32_t>(edge >> 32), static_cast<uint32_t>(edge)}) {
                const auto at = owner.find(rest_place(pieces[i], pieces[i].points[welded[i].point_of[v]]));
                meets[i] = meets[i] || (at != owner.end() && at->second == -1);
            }
        }
    }
    return meets;
}

}  // namespace

Simplification simplify_pieces(std::vector<Piece>& pieces, size_t target, Simplifier simplifier) {
    Simplification result;
    for (const Piece& piece : pieces) {
        result.before += piece.faces.size();
    }
    result.after = result.before;
    // A point that is no finite number is the placement's to refuse.
    const bool finite_points = std::all_of(pieces.begin(), pieces.end(), [](const Piece& piece) {
        return std::all_of(piece.points.begin(), piece.points.end(), [](const Point& p) {
            return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
        });
    });
    if (target == 0 || result.before <= target || !simplifier || !finite_points) {
        return result;
    }
    std::vector<Welded> welded;
    for (const Piece& piece : pieces) {
        welded.push_back(weld(piece));
    }
    const std::vector<bool> lock_border = borders_that_meet(pieces, welded);
    result.borders_kept = std::find(lock_border.begin(), lock_border.end(), true) != lock_border.end();
    // Each piece's share of the target, in proportion to its faces at first.
    std::vector<double> share(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        share[i] = static_cast<double>(target) * static_cast<double>(pieces[i].faces.size()) /
                   static_cast<double>(result.before);
    }
    std::vector<std::vector<uint32_t>> kept(pieces.size());
    // A piece that its borders hold above its share leaves the rest of the
    // target to the pieces that reached theirs, which go further in the
    // next round.
    constexpr int rounds = 4;
    for (int round = 0; round < rounds; ++round) {
        size_t total = 0;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const auto faces =
                static_cast<size_t>(std::max(static_cast<double>(fewest_piece_faces), std::round(share[i])));
            kept[i] = simplified(welded[i], faces, lock_border[i], simplifier);
            if (kept[i].size() < 3 * 4) {
                kept[i] = welded[i].indices;
            }
            total += kept[i].size() / 3;
        }
        if (static_cast<double>(total) <= 1.02 * static_cast<double>(target)) {
            break;
        }
        double held = 0.0, free = 0.0;
        std::vector<bool> reached(pieces.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            const double got = static_cast<double>(kept[i].size() / 3);
            reached[i] = got <= 1.05 * share[i] + 1.0;
            (reached[i] ? free : held) += got;
        }
        const double room = static_cast<double>(target) - held;
        if (!(free > 0.0) || !(room > 0.0)) {
            break;
        }
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (reached[i]) {
                share[i] *= room / free;
            }
        }
    }
    result.after = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto faces = static_cast<double>(kept[i].size() / 3);
        result.shapes_kept =
            result.shapes_kept ||
            (std::round(share[i]) < static_cast<double>(fewest_piece_faces) && faces > share[i] + 1.0);
        replace_faces(pieces[i], welded[i], kept[i]);
        result.after += pieces[i].faces.size();
    }
    result.simplified = true;
    return result;
}

}  // namespace mode13::import
