// A second renderer, written to be read rather than to be fast: the vertex
// pass, the winding and near tests, the face depth and the scan-line fill
// through an edge table, each step in the plainest form it has. The tests
// hold the renderer to it byte for byte, and the benchmarks time the
// renderer against it. It shares nothing with the renderer but the matrix
// and angle operations and the scene records.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "assets/mesh.h"
#include "math/matrix.h"

namespace mode13::oracle {

// What the oracle draws into and reads from: the frame (320 x 200 palette
// indices, rows of 320 top to bottom), one depth a pixel beside it (larger
// is nearer, 0.0 when clear), the picture that gives the background and
// every texel, and the bias added to every depth written in this frame.
struct Canvas {
    std::vector<uint8_t> frame;
    std::vector<float> depth;
    std::span<const uint8_t> picture;
    int32_t depth_bias = 0;
};

// One corner of a screen triangle: screen column and row, and the picture
// column (0..319) and row (0..199) shown there.
struct RasterCorner {
    int32_t x, y, u, v;
};

// Fills the triangle: every screen row strictly below the topmost corner,
// down to and including the bottommost, between the two columns where the
// edges cross it, the right end left out and column 319 never written; the
// picture coordinates stepped linearly along each row; a pixel written only
// where float(depth_bias + face_depth) is greater than the depth it holds.
void fill_triangle(Canvas& canvas, const RasterCorner corners[3], float face_depth);

// Projects every vertex of object through matrix (screen_points are
// rewritten), then fills in order each face that runs counter-clockwise on
// the screen and has every corner at depth 50 or more, with the picture's
// (0, 0), (0, 199) and (319, 199) at its three corners.
void draw_mesh_object(Canvas& canvas, MeshObject& object, const Matrix& matrix);

// After a frame is shown: the bias moves on by one, and where it comes round
// to 256 it starts again at 0 with every depth cleared.
void advance_depth_bias(Canvas& canvas);

// A frame: the picture as background, then each object of the list that has
// faces and a matrix for frame, through that matrix and the camera of the
// angles in degrees (roll about z, pitch about x, yaw about y, then distance
// along z).
void draw_scene(Canvas& canvas, int32_t distance, int32_t pitch, int32_t yaw, int32_t roll, int32_t frame,
                MeshObject* scene);

}  // namespace mode13::oracle
