// What the import tests share: where Debian's assimp-testmodels are, and
// where a frame's matrix puts an object's vertices.
#pragma once

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "assets/mesh.h"
#include "math/vec3.h"

namespace mode13::test {

// Where Debian's assimp-testmodels puts its models; MODE13_ASSIMP_MODELS
// names another folder of the same layout.
inline std::filesystem::path assimp_models() {
    const char* dir = std::getenv("MODE13_ASSIMP_MODELS");
    return dir ? std::filesystem::path(dir) : std::filesystem::path("/usr/share/assimp/models");
}

using Vec = Vec3;
using mode13::cross;
using mode13::dot;

inline double distance(Vec a, Vec b) { return length(a - b); }

// Where frame f's matrix puts a vertex of the object in the scene.
inline Vec drawn(const MeshObject& object, int frame, const Vertex& v) {
    const float* m = object.matrices[static_cast<size_t>(frame)].m;
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[9], m[3] * v.x + m[4] * v.y + m[5] * v.z + m[10],
            m[6] * v.x + m[7] * v.y + m[8] * v.z + m[11]};
}

}  // namespace mode13::test
