// The 3D Studio binary mesh reader: a flat walk over the file's chunks that
// builds a scene of named triangle meshes.
//
// The walk does not track nesting. Chunks 0x4D4D (main), 0x3D3D (mesh data)
// and 0x4100 (triangle mesh) are entered: the next header follows their own
// header at once. Chunks 0x4000 (named object), 0x4110 (vertex list), 0x4120
// (face list) and 0x4160 (local axes) are handled: their data is read and the
// next header follows that data. Every other chunk is skipped whole by its
// length. Sub-chunks are therefore met one after another as if they all stood
// on one level, and a chunk inside a skipped chunk is never seen.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/chunks_3ds.h"
#include "assets/fault.h"
#include "assets/mesh.h"

namespace mode13 {

// The name of a chunk the reader understands; empty for every other id.
const char* chunk_name(uint16_t id);

constexpr int chunk_header_size = 6;  // id (16 bits) and length (32 bits)
constexpr int max_mesh_count = 32767;  // vertices or faces in one object

enum class ChunkAction { entered, handled, skipped };

// One chunk as the walk met it, for mode13-tool dump.
struct ChunkTrace {
    size_t offset = 0;
    uint16_t id = 0;
    uint32_t length = 0;
    ChunkAction action = ChunkAction::skipped;
    int object = -1;        // handled chunks: list position of the object acted on
    std::string name;       // handled chunks: that object's name
    bool reused = false;    // named object: took over a record that had no vertices
    int count = -1;         // vertex or face list: the count read
    bool past_end = false;  // skipped chunk whose length runs past the end of the file
    AxesPlacement axes{};  // local axes: X axis, Y axis, Z axis, origin as the file gives them
};

// Reads the file into scene (emptied first). A file that is not there gives
// an empty scene and no error; one that is there but cannot be read gives
// the fault and an empty scene. A file the viewer cannot draw correctly
// gives the fault (the scene then holds what was built before it).
std::optional<Fault> read_3ds_mesh(const std::filesystem::path& path, Scene& scene);

// The same walk over bytes in memory; file_label names them in a fault. When
// trace is given, every chunk met is appended to it.
std::optional<Fault> parse_3ds_mesh(std::span<const uint8_t> bytes, const std::string& file_label,
                                        Scene& scene, std::vector<ChunkTrace>* trace = nullptr);

}  // namespace mode13
