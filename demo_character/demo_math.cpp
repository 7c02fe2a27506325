/*
 * Sine, rotations and placements built on plain arithmetic, without std::sin, whose last bits can
 * differ between math libraries. Rotations are stored row by row and multiply column vectors from
 * the left.
 */
#include "demo_character/demo_math.h"

#include <cmath>

namespace mode13::demo {

// For x = 2.5 turns is 0, and y folds to pi - 2.5, about 0.6416, whose sine is the same, about
// 0.598.
double demo_sine(double x) {
    // Bring x into [-pi, pi], then into [-pi/2, pi/2] where the series
    // converges fast: sin(pi - y) = sin(y).
    const double turns = std::nearbyint(x / (2.0 * pi));
    double y = x - turns * (2.0 * pi);
    if (y > pi / 2.0) {
        y = pi - y;
    } else if (y < -pi / 2.0) {
        y = -pi - y;
    }
    // Taylor series to the y^21 term in nested form:
    // y (1 - y^2/(2*3) (1 - y^2/(4*5) (1 - ...))).
    const double y2 = y * y;
    double t = 1.0;
    // Runs from the innermost factor outwards: k = 10 divides by 20 * 21, k = 1 by 2 * 3. The
    // starting t of 1 cuts the series off.
    for (int k = 10; k >= 1; --k) {
        t = 1.0 - y2 / (static_cast<double>(2 * k) * (2 * k + 1)) * t;
    }
    return y * t;
}

double demo_cosine(double x) { return demo_sine(x + pi / 2.0); }

Rotation rotation_identity() { return {{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

Rotation rotation_x(double angle) {
    const double c = demo_cosine(angle), s = demo_sine(angle);
    return {{1, 0, 0, 0, c, -s, 0, s, c}};
}

Rotation rotation_y(double angle) {
    const double c = demo_cosine(angle), s = demo_sine(angle);
    return {{c, 0, s, 0, 1, 0, -s, 0, c}};
}

Rotation rotation_z(double angle) {
    const double c = demo_cosine(angle), s = demo_sine(angle);
    return {{c, -s, 0, s, c, 0, 0, 0, 1}};
}

// The product applies b first, then a, so the operands cannot be swapped.
Rotation operator*(const Rotation& a, const Rotation& b) {
    Rotation out{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            out.r[3 * i + j] = a.r[3 * i] * b.r[j] + a.r[3 * i + 1] * b.r[3 + j] + a.r[3 * i + 2] * b.r[6 + j];
        }
    }
    return out;
}

Vec3 operator*(const Rotation& a, Vec3 v) {
    return {a.r[0] * v.x + a.r[1] * v.y + a.r[2] * v.z, a.r[3] * v.x + a.r[4] * v.y + a.r[5] * v.z,
            a.r[6] * v.x + a.r[7] * v.y + a.r[8] * v.z};
}

Vec3 place(const Placement& p, Vec3 v) { return p.rotation * v + p.origin; }

// Placing a point by the result equals placing it by inner and then by outer, apart from rounding.
Placement combine(const Placement& outer, const Placement& inner) {
    return {outer.rotation * inner.rotation, place(outer, inner.origin)};
}

}  // namespace mode13::demo
