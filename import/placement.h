// Placing the pieces in our scene: the model's up axis turned to +z, the
// figure centred on the origin and scaled so that every drawn frame stands
// whole in the start view and large enough to see (or its tallest frame is
// the height asked for), the root's horizontal travel taken out; then each
// piece cut into objects the files can hold, with orthonormal local axes
// and the twelve numbers of every frame.
#pragma once

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "assets/fault.h"
#include "assets/write_3ds.h"
#include "import/affine.h"
#include "import/pieces.h"

namespace mode13::import {

struct Posing {
    // From the model's axes into ours (+z up, +x right, the viewer at -y):
    // a rotation.
    Affine up;
    // globals[f][n]: node n's global transform in frame f = 1..29 (entry 0
    // is not used: frame 0 is each piece's rest).
    std::vector<std::vector<Affine>> globals;
    int travel_root = -1;  // node whose horizontal travel is taken out; -1 for none
    double height = 900.0;
    // Scale, when need be, so that every drawn frame stands whole in the
    // start view (the viewer 1200 units in front of the origin) and large
    // enough to see; otherwise the height is kept, with a note on what of
    // that it breaks.
    bool fit_start_view = true;
};

struct Placed {
    std::vector<MeshPart> parts;  // with their own axes; parent -1, joint at the axes' origin
    std::vector<std::vector<AxesPlacement>> frames;  // [frame 0..29][part]
    double scale = 1.0;           // model units to scene units
    double tallest = 0.0;         // the tallest drawn frame's height, scene units
    size_t dropped_faces = 0;     // degenerate faces left out
    std::vector<std::string> notes;  // one line each on a size that is not the one asked for
};

struct Box {
    Point low{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
              std::numeric_limits<double>::infinity()};
    Point high{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
               -std::numeric_limits<double>::infinity()};

    void add(Point p) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    void add(const Box& b) {
        add(b.low);
        add(b.high);
    }
    bool empty() const { return !(low.x <= high.x); }
    Point centre() const { return 0.5 * (low + high); }
    Point size() const { return empty() ? Point{} : high - low; }
};

// Where frame f (0..29) places a piece's driver space in our axes, before
// the figure is scaled and centred: frame 0 is its rest place.
Affine posed(const Piece& piece, const Posing& posing, int frame);

// The horizontal move of the travelling root from frame 1 to frame f, in
// our axes, for every frame; none without a root.
std::vector<Point> travel_offsets(const Posing& posing);

// The box of every point of the pieces in frame f, travel taken out.
Box frame_box(const std::vector<Piece>& pieces, const Posing& posing, int frame, Point travel);

std::optional<Fault> place_pieces(const std::vector<Piece>& pieces, const Posing& posing,
                                      const std::string& label, Placed& placed);

// The farthest any point of any piece moves from the pose of globals a to
// that of globals b (every node's global transform in each), turned by up,
// the horizontal travel of root (when not -1) taken out: for telling
// whether a clip closes on itself.
double largest_move(const std::vector<Piece>& pieces, const Affine& up, int root, const std::vector<Affine>& a,
                    const std::vector<Affine>& b);

// Names fitted to the files: at most 31 bytes (cut at a character's
// boundary), no double quotes or control characters, never empty, and
// no two alike.
std::vector<std::string> fitted_names(const std::vector<std::string>& names);

}  // namespace mode13::import
