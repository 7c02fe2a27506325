// Scenes built for speed work, without Google Benchmark: the benchmarks
// draw them in process, and the whole-process timings write them as files.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "assets/mesh.h"
#include "render/project.h"

namespace mode13::bench {

// A scene of about face_count small faces (each about 2 pixels, as the
// demo's are), in layers across the screen at different depths, every face
// turned to the viewer; drawn through the identity, so camera space is the
// objects' own.
struct SmallFaceScene {
    std::vector<std::unique_ptr<MeshObject>> objects;
    std::vector<DrawItem> items;
    size_t faces = 0;
};
SmallFaceScene make_small_face_scene(size_t face_count);

// A scene of count triangles of about pixels pixels each, spread over the
// screen at rising depths, for the filler at threads.
SmallFaceScene make_sized_triangle_scene(size_t count, double pixels);

}  // namespace mode13::bench
