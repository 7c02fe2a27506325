// The face pass's tests: which faces of an object can draw anything, face
// the viewer and lie beyond the near limit, and the depth each one that
// passes is drawn with. Several faces go at once where the processor can
// (see vector_form.h), with the very operations of the one-at-a-time form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assets/mesh.h"

namespace mode13 {

// Nearest depth a face's corners may have: a face with any corner nearer
// (or at a depth that is not a number) is dropped whole.
constexpr float near_limit = 50.0f;

// The face depth: the reciprocal of the mean of the corners' depths,
// float(1 / (double(sum) / 3)) for the float sum of the three. 3 / sum in
// float is the same float for every sum of corners at the near limit or
// beyond (every float from 50 up, infinity included, was tried), with one
// division instead of two.
inline float face_depth_of_sum(float sum) { return 3.0f / sum; }

// A face that passed every test: its screen corners, and the depth its
// pixels are written with in the current frame.
struct KeptFace {
    ScreenPoint a, b, c;
    float d;
};

// The rows a kept face can draw: those below its top corner down to its
// bottom one, on the screen (first <= last).
struct RowSpan {
    int32_t first, last;
};

// Tests faces[0 .. count) against the object's screen points and vertex
// depths and writes those that pass, in order, to kept and rows (room for
// count each); gives how many passed. A face is kept when
//  - some row below its top corner, down to its bottom one, is on the
//    screen, and its corners' columns differ and reach into 1 .. 318 (only
//    then can a span of it have a pixel: crossings never lie outside the
//    corners' rows and columns);
//  - it runs counter-clockwise on the screen: (b.x - a.x) (c.y - a.y) <=
//    (c.x - a.x) (b.y - a.y), in 64 bits;
//  - every corner's depth is at least near_limit (not a number fails).
// Its depth is biased_depth(face_depth_of_sum(float((da + db) + dc))).
size_t test_faces(const Face* faces, size_t count, const ScreenPoint* points, const float* depths, KeptFace* kept,
                  RowSpan* rows);

}  // namespace mode13
