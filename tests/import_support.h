// What the import tests share: where Debian's assimp-testmodels are, where
// a frame's matrix puts an object's vertices, the import run as a user
// runs it and the frames it renders, and small scenes written as COLLADA
// text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/mesh.h"
#include "driver/viewer.h"
#include "math/vec3.h"
#include "tests/test_support.h"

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

// The box of the points drawn.
struct Extent {
    Vec low{1e30, 1e30, 1e30}, high{-1e30, -1e30, -1e30};
    void add(Vec p) {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    Vec size() const { return high - low; }
};

Extent object_extent(const MeshObject& object, int frame);
Extent figure_extent(const MeshObject* head, int frame);
const MeshObject* object_named(const MeshObject* head, const std::string& name);
// A closed mesh's signed volume, positive when its faces are wound
// counter-clockwise seen from outside, as drawn in frame f.
double signed_volume(const MeshObject& object, int frame);
// Every edge is met once in each direction.
bool closed(const MeshObject& object);

// The whole run of an import: status, stderr and stdout.
struct ImportRun {
    int status;
    std::string errors;
    std::string output;  // what it printed on stdout
};

// mode13-tool import with args (MODEL DIR and options).
ImportRun import(const std::vector<std::string>& args);
std::vector<std::string> lines_of(const std::string& text);

// The frames of `render DIR --passes N` and the picture behind them.
struct Rendered {
    std::vector<uint8_t> frames;
    std::vector<uint8_t> background;
    const uint8_t* frame(int pass) const { return frames.data() + static_cast<size_t>(pass - 1) * 64000; }
};

struct Drawn {
    int top = 200, bottom = -1, left = 320, right = -1;
    int rows() const { return bottom < top ? 0 : bottom - top + 1; }
};

Rendered render(const std::filesystem::path& dir, int passes);
// The rows and columns where frame pass differs from the picture.
Drawn drawn_area(const Rendered& r, int pass);
int differing_pixels(const uint8_t* a, const uint8_t* b);

// ---------------------------------------------------------------------------
// Small scenes written as COLLADA text: a closed ball (or any mesh) hung on
// nodes with their own transforms, and clips that move them.

struct Mesh {
    std::string id;
    std::vector<Vec> points;
    std::vector<std::array<int, 3>> triangles;  // counter-clockwise from outside
};

struct Node {
    std::string id;
    std::string transforms;  // COLLADA transform elements, in order
    std::string mesh;        // the mesh's id; empty for none
};

// One clip of linear keys on one node's transform element (target
// "node/sid.ANGLE", "node/sid" ...), times in seconds.
struct Channel {
    std::string target;
    std::vector<double> times;
    std::vector<std::vector<double>> values;
};

// A closed ball of radius 1: poles on y, rings around it.
Mesh ball(const std::string& id, int segments = 12, int rings = 8);
std::string collada(const std::vector<Mesh>& meshes, const std::vector<Node>& nodes,
                    const std::vector<Channel>& channels = {});

// An uncompressed 24-bit TGA of width x height, each pixel the colour
// colour_of gives it (top row first).
struct Rgb {
    uint8_t r, g, b;
};
std::vector<uint8_t> tga_image(int width, int height, const std::function<Rgb(int x, int y)>& colour_of);

// The import tests' fixture: a scratch folder with DIR in it, models
// written there, and the last import run.
class Import : public testing::Test {
protected:
    void TearDown() override { character_scene.reset(); }

    // Imports a model and loads the result as the viewer does.
    void import_and_load(const std::filesystem::path& model, std::vector<std::string> options = {}) {
        std::vector<std::string> args{model.string(), out.string()};
        args.insert(args.end(), options.begin(), options.end());
        last = import(args);
        ASSERT_EQ(last.status, 0) << last.errors;
        const auto error = load_character(out);
        ASSERT_FALSE(error) << format_fault(*error);
    }

    std::filesystem::path write_model(const std::string& name, const std::string& text) {
        const auto path = scratch.path / name;
        write_text(path, text);
        return path;
    }

    TempDir scratch;
    std::filesystem::path out = scratch.path / "out";
    ImportRun last{};
};

}  // namespace mode13::test
