// Affine maps of 3D space in double precision, for carrying a model's node
// transforms into our scene: p -> linear * p + translation.
#pragma once

#include <cmath>

#include "math/vec3.h"

namespace mode13::import {

using Point = Vec3;

// m[i][j]: row i, column j of the linear part; m[i][3] the translation.
struct Affine {
    double m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

    Point column(int j) const { return {m[0][j], m[1][j], m[2][j]}; }
    Point origin() const { return column(3); }
};

inline Point apply(const Affine& a, Point p) {
    return {a.m[0][0] * p.x + a.m[0][1] * p.y + a.m[0][2] * p.z + a.m[0][3],
            a.m[1][0] * p.x + a.m[1][1] * p.y + a.m[1][2] * p.z + a.m[1][3],
            a.m[2][0] * p.x + a.m[2][1] * p.y + a.m[2][2] * p.z + a.m[2][3]};
}

// outer after inner.
inline Affine operator*(const Affine& outer, const Affine& inner) {
    Affine out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = j == 3 ? outer.m[i][3] : 0.0;
            for (int k = 0; k < 3; ++k) {
                sum += outer.m[i][k] * inner.m[k][j];
            }
            out.m[i][j] = sum;
        }
    }
    return out;
}

inline double determinant(const Affine& a) {
    return dot(a.column(0), cross(a.column(1), a.column(2)));
}

// The inverse map; the caller makes sure the determinant is not zero.
inline Affine inverse(const Affine& a) {
    const Point c0 = a.column(0), c1 = a.column(1), c2 = a.column(2);
    const double det = determinant(a);
    // The rows of the inverse's linear part are the cross products of the
    // columns, divided by the determinant.
    const Point rows[3] = {cross(c1, c2), cross(c2, c0), cross(c0, c1)};
    Affine out;
    for (int i = 0; i < 3; ++i) {
        out.m[i][0] = rows[i].x / det;
        out.m[i][1] = rows[i].y / det;
        out.m[i][2] = rows[i].z / det;
    }
    const Point t = a.origin();
    for (int i = 0; i < 3; ++i) {
        out.m[i][3] = -(out.m[i][0] * t.x + out.m[i][1] * t.y + out.m[i][2] * t.z);
    }
    return out;
}

inline Affine translation(Point t) {
    Affine a;
    a.m[0][3] = t.x, a.m[1][3] = t.y, a.m[2][3] = t.z;
    return a;
}

inline Affine uniform_scale(double s) {
    Affine a;
    a.m[0][0] = a.m[1][1] = a.m[2][2] = s;
    return a;
}

inline bool finite(const Affine& a) {
    for (const auto& row : a.m) {
        for (const double v : row) {
            if (!std::isfinite(v)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace mode13::import
