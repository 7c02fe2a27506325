#include "demo_character/figure.h"

#include <cmath>

#include "assets/frames.h"

namespace mode13::demo {

namespace {

// One sample of a part's outline along its axis: at fraction u of the way
// from the start pole to the end pole, half-widths w1 (along the first
// cross axis) and w2 (along the second), the centre moved by shift along the
// second cross axis.
struct Outline {
    double u, w1, w2, shift;
};

// A closed body of revolution with an elliptical cross-section, from a pole
// at start to a pole at start + length * axis.
struct Body {
    Vec3 start;
    Vec3 axis;        // unit direction from the start pole to the end pole
    Vec3 across;      // hint for the first cross axis; made perpendicular to axis
    double length;
    std::vector<Outline> outline;  // u ascending, from 0 to 1
    double roundness;  // exponent of the end rounding: 2 is round, larger is blunter
    int segments;      // vertices around each ring
    int rings;         // rings between the poles
};

Outline outline_at(const std::vector<Outline>& outline, double u) {
    for (size_t i = 1; i < outline.size(); ++i) {
        if (u <= outline[i].u) {
            const Outline& a = outline[i - 1];
            const Outline& b = outline[i];
            const double f = (u - a.u) / (b.u - a.u);
            return {u, a.w1 + f * (b.w1 - a.w1), a.w2 + f * (b.w2 - a.w2),
                    a.shift + f * (b.shift - a.shift)};
        }
    }
    return outline.back();
}

// (1 - |2u - 1|^p)^(1/p) for p = 2, 3 or 4 without a power function: the
// factor that closes the outline at both poles.
double end_rounding(double u, double p) {
    const double e = std::abs(2.0 * u - 1.0);
    if (p >= 4.0) {
        return std::sqrt(std::sqrt(1.0 - e * e * e * e));
    }
    if (p >= 3.0) {
        // Cube root by Newton's method from a start above the root.
        const double a = 1.0 - e * e * e;
        double r = 1.0;
        for (int i = 0; i < 40; ++i) {
            r = r - (r * r * r - a) / (3.0 * r * r);
        }
        return r;
    }
    return std::sqrt(1.0 - e * e);
}

Vertex to_float(Vec3 v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

uint16_t vertex_index(size_t i) { return static_cast<uint16_t>(i); }

// Adds the body's vertices, mapping coordinates and faces to the part.
//
// Vertices: the start pole, then the rings in order along the axis, each
// running once around, then the end pole. With the cross axes e1, e2 and the
// axis d right-handed (e1 x e2 = d), the triangle (ring k vertex j, ring k
// vertex j+1, ring k+1 vertex j) has its outward side counter-clockwise.
//
// Each quad between two rings is cut along one diagonal into two triangles
// whose first and third corners are the diagonal's ends, so the two halves
// show the picture triangle mirrored about that diagonal and the quad reads
// as one tile with its edges along the rings and the segments.
void add_body(MeshPart& part, const Body& body) {
    const Vec3 d = normalised(body.axis);
    const Vec3 e1 = normalised(body.across - dot(body.across, d) * d);
    const Vec3 e2 = cross(d, e1);
    const size_t base = part.vertices.size();
    const int n = body.segments;

    auto add_vertex = [&](Vec3 p, float u, float v) {
        part.vertices.push_back(to_float(p));
        part.mapping.push_back({u, v});
    };
    auto pole_at = [&](double u) {
        const Outline o = outline_at(body.outline, u);
        return body.start + (u * body.length) * d + o.shift * e2;
    };

    add_vertex(pole_at(0.0), 0.5f, 1.0f);
    for (int k = 0; k < body.rings; ++k) {
        // Rings closer together near the poles, where the outline turns fast.
        const double u = 0.5 - 0.5 * demo_cosine(pi * (k + 1) / (body.rings + 1));
        const Outline o = outline_at(body.outline, u);
        const double round = end_rounding(u, body.roundness);
        const Vec3 centre = body.start + (u * body.length) * d + o.shift * e2;
        for (int j = 0; j < n; ++j) {
            const double angle = 2.0 * pi * j / n;
            const Vec3 p = centre + (round * o.w1 * demo_cosine(angle)) * e1 +
                           (round * o.w2 * demo_sine(angle)) * e2;
            add_vertex(p, static_cast<float>(j) / n, static_cast<float>(1.0 - u));
        }
    }
    add_vertex(pole_at(1.0), 0.5f, 0.0f);

    const size_t start_pole = base;
    const size_t end_pole = base + 1 + static_cast<size_t>(body.rings) * n;
    auto ring_vertex = [&](int k, int j) {
        return base + 1 + static_cast<size_t>(k) * n + static_cast<size_t>((j + n) % n);
    };
    auto add_face = [&](size_t a, size_t b, size_t c, uint16_t flags) {
        part.faces.push_back({vertex_index(a), vertex_index(b), vertex_index(c)});
        part.face_flags.push_back(flags);
    };
    // Quad corners A (k, j), B (k, j+1), C (k+1, j), D (k+1, j+1); the
    // outward triangles are A B C and B D C, started at the diagonal so that
    // the right angle of the picture triangle sits on the quad's corner.
    constexpr uint16_t legs_visible = edge_ab_visible | edge_bc_visible;
    for (int j = 0; j < n; ++j) {
        add_face(start_pole, ring_vertex(0, j + 1), ring_vertex(0, j), legs_visible | edge_ca_visible);
    }
    for (int k = 0; k + 1 < body.rings; ++k) {
        for (int j = 0; j < n; ++j) {
            const size_t a = ring_vertex(k, j), b = ring_vertex(k, j + 1);
            const size_t c = ring_vertex(k + 1, j), dd = ring_vertex(k + 1, j + 1);
            add_face(c, a, b, legs_visible);
            add_face(b, dd, c, legs_visible);
        }
    }
    for (int j = 0; j < n; ++j) {
        add_face(end_pole, ring_vertex(body.rings - 1, j), ring_vertex(body.rings - 1, j + 1),
                 legs_visible | edge_ca_visible);
    }
}

// A limb from joint `from` toward joint `to`, reaching `before` units behind
// the first and `after` units past the second.
Body limb(Vec3 from, Vec3 to, double before, double after, std::vector<Outline> outline,
          int segments, int rings) {
    const Vec3 d = normalised(to - from);
    const double bone = std::sqrt(dot(to - from, to - from));
    return {from - before * d, d, {1.0, 0.0, 0.0}, before + bone + after, std::move(outline), 3.0,
            segments, rings};
}

MeshPart make_part(const char* name, int parent, Vec3 joint) {
    MeshPart part;
    part.name = name;
    part.parent = parent;
    part.joint = to_float(joint);
    return part;
}

// The joints of the rest pose. The figure stands facing -y (toward the
// viewer of the start view) with +z up and its feet on z = -450, so that it
// is about 900 units tall and centred on the scene's origin. Its right side
// is at -x.
struct Skeleton {
    Vec3 pelvis{0, 0, 10};
    Vec3 waist{0, 0, 60};
    Vec3 neck{0, 0, 318};
    Vec3 shoulder{112, 0, 290};
    Vec3 elbow{124, 6, 128};
    Vec3 wrist{130, -4, -22};
    Vec3 hip{52, 0, 0};
    Vec3 knee{56, -4, -205};
    Vec3 ankle{58, 6, -402};
};

Vec3 mirrored(Vec3 v, double side) { return {side * v.x, v.y, v.z}; }

}  // namespace

Figure build_figure() {
    const Skeleton s;
    Figure figure;
    std::vector<MeshPart>& parts = figure.parts;

    MeshPart pelvis = make_part("pelvis", -1, s.pelvis);
    add_body(pelvis, {{0, 0, -58}, {0, 0, 1}, {1, 0, 0}, 145,
                      {{0, 66, 46, 0}, {0.45, 80, 52, 0}, {1, 74, 48, 0}}, 3.0, 16, 7});
    parts.push_back(std::move(pelvis));

    MeshPart torso = make_part("torso", 0, s.waist);
    add_body(torso, {{0, 0, 36}, {0, 0, 1}, {1, 0, 0}, 300,
                     {{0, 70, 46, 0}, {0.3, 76, 50, 0}, {0.72, 100, 58, 2}, {0.9, 98, 52, 4}, {1, 60, 36, 4}},
                     4.0, 16, 12});
    parts.push_back(std::move(torso));
    const int torso_index = 1;

    MeshPart head = make_part("head", torso_index, s.neck);
    add_body(head, {{0, 0, 300}, {0, 0, 1}, {1, 0, 0}, 158,
                    {{0, 22, 22, 0}, {0.2, 24, 26, 0}, {0.36, 44, 50, -4}, {0.6, 50, 56, -2}, {0.85, 44, 50, 0},
                     {1, 30, 34, 0}},
                    2.0, 16, 12});
    parts.push_back(std::move(head));

    // Arms and legs, right side (-x) first, each chain parent before child.
    for (const double side : {-1.0, 1.0}) {
        const char* suffix = side < 0 ? "_r" : "_l";
        const Vec3 shoulder = mirrored(s.shoulder, side), elbow = mirrored(s.elbow, side);
        const Vec3 wrist = mirrored(s.wrist, side);

        const int upper_index = static_cast<int>(parts.size());
        MeshPart upper = make_part((std::string("upperarm") + suffix).c_str(), torso_index, shoulder);
        add_body(upper, limb(shoulder, elbow, 30, 16, {{0, 32, 32, 0}, {0.3, 30, 31, 0}, {1, 23, 23, 0}}, 10, 9));
        parts.push_back(std::move(upper));

        MeshPart fore = make_part((std::string("forearm") + suffix).c_str(), upper_index, elbow);
        add_body(fore, limb(elbow, wrist, 18, 10, {{0, 23, 23, 0}, {0.25, 25, 24, 0}, {1, 17, 16, 0}}, 10, 9));
        parts.push_back(std::move(fore));

        // The hand hangs flat against the side: thin across x, wide along y.
        MeshPart hand = make_part((std::string("hand") + suffix).c_str(), upper_index + 1, wrist);
        const Vec3 fingertips = wrist + Vec3{side * 4, -2, -86};
        add_body(hand, limb(wrist, fingertips, 8, 0, {{0, 11, 18, 0}, {0.6, 10, 23, 0}, {1, 8, 15, 0}}, 10, 6));
        parts.push_back(std::move(hand));
    }
    for (const double side : {-1.0, 1.0}) {
        const char* suffix = side < 0 ? "_r" : "_l";
        const Vec3 hip = mirrored(s.hip, side), knee = mirrored(s.knee, side);
        const Vec3 ankle = mirrored(s.ankle, side);

        const int thigh_index = static_cast<int>(parts.size());
        MeshPart thigh = make_part((std::string("thigh") + suffix).c_str(), 0, hip);
        add_body(thigh, limb(hip, knee, 36, 16, {{0, 42, 42, 0}, {0.25, 41, 40, 0}, {1, 27, 27, 0}}, 12, 10));
        parts.push_back(std::move(thigh));

        MeshPart shin = make_part((std::string("shin") + suffix).c_str(), thigh_index, knee);
        add_body(shin, limb(knee, ankle, 18, 12, {{0, 27, 27, 0}, {0.3, 30, 31, -3}, {1, 19, 19, 0}}, 12, 10));
        parts.push_back(std::move(shin));

        // The foot runs forward (-y) from the heel, toes turned a little out,
        // with a flat sole on the ground: the centre rises where the foot
        // grows taller.
        MeshPart foot = make_part((std::string("foot") + suffix).c_str(), thigh_index + 1, ankle);
        const double sole = -450.0;
        add_body(foot, {{ankle.x, ankle.y + 34, sole + 22}, {side * 0.14, -1, 0}, {1, 0, 0}, 150,
                        {{0, 23, 22, 0}, {0.3, 27, 24, 2}, {0.7, 31, 17, -5}, {1, 27, 11, -11}}, 3.0, 10, 8});
        parts.push_back(std::move(foot));
    }
    return figure;
}

namespace {

double positive(double x) { return x > 0.0 ? x : 0.0; }

// The turn of each part about its joint, relative to its parent, at phase
// p of the cycle (radians, one cycle per 2 pi). Every value is a function of
// sin p and cos p, so the cycle closes on itself. Turns about x swing a part
// in the figure's forward plane: a positive turn takes a part that hangs
// down backward (+y) and one that points up forward (-y).
Rotation joint_turn(const std::string& name, double p) {
    const double sp = demo_sine(p), cp = demo_cosine(p);
    // The right leg (-x) is forward at p = pi/2; the left at 3 pi/2.
    const bool right = name.ends_with("_r");
    const double side_sp = right ? sp : -sp;
    const double side_cp = right ? cp : -cp;
    const double side = right ? -1.0 : 1.0;
    if (name == "pelvis") {
        return rotation_z(0.10 * sp) * rotation_y(0.04 * cp);
    }
    if (name == "torso") {
        return rotation_z(-0.22 * sp) * rotation_x(0.06) * rotation_y(-0.05 * cp);
    }
    if (name == "head") {
        return rotation_z(0.12 * sp) * rotation_x(-0.06 + 0.03 * demo_cosine(2 * p));
    }
    if (name.starts_with("thigh")) {
        return rotation_x(-0.46 * side_sp);
    }
    if (name.starts_with("shin")) {
        // Bent most in the middle of the swing forward, nearly straight on
        // the ground.
        const double swing = positive(side_cp * 0.96 - side_sp * 0.28);
        return rotation_x(0.08 + 0.85 * swing * swing);
    }
    if (name.starts_with("foot")) {
        const double swing = positive(side_cp * 0.96 - side_sp * 0.28);
        return rotation_x(0.46 * side_sp - 0.08 - 0.45 * swing * swing);
    }
    if (name.starts_with("upperarm")) {
        return rotation_x(0.38 * side_sp) * rotation_y(side * -0.06);
    }
    if (name.starts_with("forearm")) {
        return rotation_x(-0.32 - 0.34 * positive(-side_sp));
    }
    if (name.starts_with("hand")) {
        return rotation_x(-0.12 - 0.1 * positive(-side_sp));
    }
    return rotation_identity();
}

Vec3 to_double(Vertex p) { return {p.x, p.y, p.z}; }

float snapped(double v) {
    // Values this close to zero are rounding noise of the turns; writing
    // them as zero keeps the script free of exponents.
    return std::abs(v) < 1e-6 ? 0.0f : static_cast<float>(v);
}

}  // namespace

std::vector<AxesPlacement> pose_figure(const Figure& figure, int frame) {
    std::vector<AxesPlacement> out;
    if (frame == 0) {
        for (const MeshPart& part : figure.parts) {
            out.push_back(rest_axes(part));
        }
        return out;
    }
    const double p = 2.0 * pi * (frame - 1) / last_frame;
    // The whole figure turned a little to the viewer's right, walking on the
    // spot with its hips rising twice a cycle and swaying over the leg it
    // stands on.
    const Placement ground{rotation_z(0.55), {0.0, 0.0, 0.0}};

    std::vector<Placement> placed;
    for (const MeshPart& part : figure.parts) {
        const Vec3 joint = to_double(part.joint);
        const Rotation turn = joint_turn(part.name, p);
        Placement world;
        if (part.parent < 0) {
            const Vec3 lift{-7.0 * demo_sine(p), 0.0, 6.0 * demo_cosine(2.0 * p) - 4.0};
            world = combine(ground, {turn, joint + lift});
        } else {
            const Vec3 offset = joint - to_double(figure.parts[static_cast<size_t>(part.parent)].joint);
            world = combine(placed[static_cast<size_t>(part.parent)], {turn, offset});
        }
        placed.push_back(world);
        const double* r = world.rotation.r;
        out.push_back({snapped(r[0]), snapped(r[3]), snapped(r[6]), snapped(r[1]), snapped(r[4]),
                       snapped(r[7]), snapped(r[2]), snapped(r[5]), snapped(r[8]), snapped(world.origin.x),
                       snapped(world.origin.y), snapped(world.origin.z)});
    }
    return out;
}

}  // namespace mode13::demo
