#include "bench/face_scenes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "math/matrix.h"

namespace mode13::bench {

namespace {

// A grid of wide x high quads, two faces each, spacing pixels apart on the
// screen from column x0 and row y0, at depth z.
std::unique_ptr<MeshObject> grid_layer(int wide, int high, double x0, double y0, double z, double spacing) {
    auto object = std::make_unique<MeshObject>();
    std::snprintf(object->name, sizeof object->name, "grid");
    // Camera X for screen column x at depth z: (x - 160) * z / 159.
    for (int j = 0; j <= high; ++j) {
        for (int i = 0; i <= wide; ++i) {
            const double sx = x0 + spacing * i, sy = y0 + spacing * j;
            object->vertices.push_back({static_cast<float>((sx - 160.0) * z / 159.0),
                                        static_cast<float>((sy - 100.0) * z / 159.0), static_cast<float>(z)});
        }
    }
    for (int j = 0; j < high; ++j) {
        for (int i = 0; i < wide; ++i) {
            const int a = j * (wide + 1) + i;
            const int right = a + 1, below = a + wide + 1, diagonal = below + 1;
            // Counter-clockwise on the screen: both faces are kept.
            object->faces.push_back({static_cast<int16_t>(a), static_cast<int16_t>(below),
                                     static_cast<int16_t>(diagonal)});
            object->faces.push_back({static_cast<int16_t>(a), static_cast<int16_t>(diagonal),
                                     static_cast<int16_t>(right)});
        }
    }
    object->screen_points.resize(object->vertices.size());
    return object;
}

void add_object(SmallFaceScene& scene, std::unique_ptr<MeshObject> object) {
    scene.faces += object->faces.size();
    Matrix identity;
    matrix_identity(identity);
    scene.items.push_back(DrawItem{object.get(), identity});
    scene.objects.push_back(std::move(object));
}

}  // namespace

SmallFaceScene make_small_face_scene(size_t face_count) {
    SmallFaceScene scene;
    // A full layer is 159 x 99 quads of 2 x 2 pixels, 31482 faces.
    constexpr int full_wide = 159, full_high = 99;
    size_t left = face_count;
    for (int layer = 0; left > 0; ++layer) {
        const double z = 400.0 + 7.0 * ((layer * 5) % 31);  // layers near and far in turn
        const double nudge = 0.37 * (layer % 5);
        if (left >= size_t{2} * full_wide * full_high) {
            add_object(scene, grid_layer(full_wide, full_high, 1.0 + nudge, 1.0 + nudge, z, 2.0));
            left -= size_t{2} * full_wide * full_high;
            continue;
        }
        // What is left: a rectangle of the screen's shape in its middle.
        const double quads = static_cast<double>(left) / 2.0;
        const int wide = std::max(1, static_cast<int>(std::lround(std::sqrt(quads * 1.6))));
        const int high = std::max(1, static_cast<int>(std::lround(quads / wide)));
        add_object(scene, grid_layer(wide, high, 160.0 - wide + nudge, 100.0 - high + nudge, z, 2.0));
        left = 0;
    }
    return scene;
}

SmallFaceScene make_sized_triangle_scene(size_t count, double pixels) {
    SmallFaceScene scene;
    // Right triangles with legs of 2 * sqrt(pixels): half a square of that
    // area, one quad's face of a grid of spacing 2 * sqrt(pixels).
    const double leg = std::sqrt(2.0 * pixels);
    const int across = std::max(1, static_cast<int>(300.0 / leg));
    const int down = std::max(1, static_cast<int>(180.0 / leg));
    size_t made = 0;
    for (int layer = 0; made < count; ++layer) {
        auto object = grid_layer(across, down, 160.0 - across * leg / 2 + 0.3 * (layer % 7),
                                 100.0 - down * leg / 2 + 0.3 * (layer % 5), 400.0 + (layer % 97), leg);
        // Keep every other face so the triangles do not tile the layer.
        std::vector<Face> kept;
        for (size_t f = 0; f < object->faces.size() && made < count; f += 2, ++made) {
            kept.push_back(object->faces[f]);
        }
        object->faces = std::move(kept);
        add_object(scene, std::move(object));
    }
    return scene;
}

}  // namespace mode13::bench
