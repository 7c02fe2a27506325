// The small amount of geometry the demo generator needs beside the vectors
// of math/vec3.h: rotation matrices and a sine of our own.
//
// The generated files must be the same bytes on every machine. The maths
// library's sine and cosine may round differently from one C library to the
// next, so they are not used here: demo_sine is a polynomial evaluated with
// additions and multiplications only, and the only other operations are the
// ones IEEE 754 rounds exactly (+, -, *, /, sqrt, nearbyint). With
// floating-point contraction off (the build sets -ffp-contract=off) every
// result is the same double everywhere, and every number that reaches a file
// is that double rounded once to float32.
#pragma once

#include "math/vec3.h"

namespace mode13::demo {

constexpr double pi = 3.14159265358979323846;

// sin(x) to within a few units of 1e-16 for any |x| up to a few thousand.
double demo_sine(double x);
double demo_cosine(double x);

// A rotation, rows first: r[3*i + j] is row i, column j. Applied to a
// column vector, as in r * v.
struct Rotation {
    double r[9];
};

Rotation rotation_identity();
// Right-handed turns by an angle in radians: about x, +y turns toward +z;
// about y, +z toward +x; about z, +x toward +y.
Rotation rotation_x(double angle);
Rotation rotation_y(double angle);
Rotation rotation_z(double angle);
Rotation operator*(const Rotation& a, const Rotation& b);
Vec3 operator*(const Rotation& a, Vec3 v);

// A rigid placement: p -> rotation * p + origin.
struct Placement {
    Rotation rotation;
    Vec3 origin;
};

Vec3 place(const Placement& p, Vec3 v);
// outer after inner.
Placement combine(const Placement& outer, const Placement& inner);

}  // namespace mode13::demo
