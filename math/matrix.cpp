#include "math/matrix.h"

#include "math/angle.h"

namespace mode13 {

void matrix_identity(Matrix& mat) {
    for (float& e : mat.m) {
        e = 0.0f;
    }
    mat.m[0] = 1.0f;
    mat.m[4] = 1.0f;
    mat.m[8] = 1.0f;
}

namespace {

// Mixes row u and row v of every column (the translation column included):
//   U' = c U - s V,  V' = s U + c V,
// both from the values before the call. Row u starts at element u_first,
// row v at v_first; their translation elements are u_move and v_move.
void rotate_rows(Matrix& mat, int16_t angle, int u_first, int v_first, int u_move, int v_move) {
    const double c = cosine(angle);
    const double s = sine(angle);
    auto mix = [&](int u, int v) {
        const double old_u = mat.m[u];
        const double old_v = mat.m[v];
        mat.m[u] = static_cast<float>(c * old_u - s * old_v);
        mat.m[v] = static_cast<float>(s * old_u + c * old_v);
    };
    for (int j = 0; j < 3; ++j) {
        mix(u_first + j, v_first + j);
    }
    mix(u_move, v_move);
}

}  // namespace

void matrix_rotate_x(Matrix& mat, int16_t angle) { rotate_rows(mat, angle, 3, 6, 10, 11); }
void matrix_rotate_y(Matrix& mat, int16_t angle) { rotate_rows(mat, angle, 0, 6, 9, 11); }
void matrix_rotate_z(Matrix& mat, int16_t angle) { rotate_rows(mat, angle, 0, 3, 9, 10); }

void matrix_translate(Matrix& mat, float x, float y, float z) {
    mat.m[9] = static_cast<float>(static_cast<double>(mat.m[9]) + x);
    mat.m[10] = static_cast<float>(static_cast<double>(mat.m[10]) + y);
    mat.m[11] = static_cast<float>(static_cast<double>(mat.m[11]) + z);
}

void matrix_concatenate(const Matrix& inner, const Matrix& outer, Matrix& out) {
    const float* a = inner.m;
    const float* b = outer.m;
    for (int r = 0; r < 3; ++r) {
        const double b0 = b[3 * r];
        const double b1 = b[3 * r + 1];
        const double b2 = b[3 * r + 2];
        for (int k = 0; k < 3; ++k) {
            out.m[3 * r + k] = static_cast<float>(b0 * a[k] + b1 * a[3 + k] + b2 * a[6 + k]);
        }
    }
    for (int r = 0; r < 3; ++r) {
        const double b0 = b[3 * r];
        const double b1 = b[3 * r + 1];
        const double b2 = b[3 * r + 2];
        out.m[9 + r] = static_cast<float>(b0 * a[9] + b1 * a[10] + b2 * a[11] + b[9 + r]);
    }
}

}  // namespace mode13
