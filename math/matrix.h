// The 3 x 4 affine transform: a 3 x 3 linear part stored row by row (m[0..8])
// and a translation (m[9..11]). A point p maps to
//   (m0 x + m1 y + m2 z + m9, m3 x + m4 y + m5 z + m10, m6 x + m7 y + m8 z + m11).
//
// Every operation widens its float32 inputs to double, sums left to right in
// the written order and rounds to float32 once where it stores, so two builds
// that keep to these rules give results identical bit for bit.
#pragma once

#include <cstdint>

namespace mode13 {

struct Matrix {
    float m[12];
};

void matrix_identity(Matrix& mat);
// Rotations act after the transform the matrix already holds.
void matrix_rotate_x(Matrix& mat, int16_t angle);
void matrix_rotate_y(Matrix& mat, int16_t angle);
void matrix_rotate_z(Matrix& mat, int16_t angle);
void matrix_translate(Matrix& mat, float x, float y, float z);
// out = outer after inner; out must not alias either input.
void matrix_concatenate(const Matrix& inner, const Matrix& outer, Matrix& out);

}  // namespace mode13
