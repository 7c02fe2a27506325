// mode13-tool dump FILE.3ds: the chunk walk as the mesh reader sees it, one
// line per chunk met, then the objects it built. On a file the reader
// refuses, the walk is shown up to the chunk at fault and the refusal line
// follows on stderr; a file in which the walk meets no chunk of a mesh is
// said to be none.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "assets/clip_info.h"
#include "assets/read_3ds.h"
#include "tools/commands.h"

namespace mode13 {

namespace {

const char* action_name(ChunkAction action) {
    switch (action) {
    case ChunkAction::entered:
        return "entered";
    case ChunkAction::handled:
        return "handled";
    default:
        return "skipped";
    }
}

// Three floats as the file holds them, in the shortest text that reads back the same.
std::string triple(const float* v) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.9g, %.9g, %.9g)", v[0], v[1], v[2]);
    return text;
}

std::string describe(const ChunkTrace& chunk) {
    std::string text = chunk_name(chunk.id);
    const std::string object =
        chunk.object < 0 ? "" : "object " + std::to_string(chunk.object) + " '" + chunk.name + "'";
    if (chunk.id == chunk_named_object && chunk.object >= 0) {
        text += ": " + object + (chunk.reused ? " (takes over the record of one without vertices)" : "");
    } else if (chunk.count >= 0) {
        text += " of " + object + ": count " + std::to_string(chunk.count);
    } else if (chunk.id == chunk_local_axes && chunk.object >= 0) {
        text += " of " + object;
    }
    if (chunk.past_end) {
        text += "runs past the end of the file: the walk ends";
    }
    return text;
}

// A file the walk finds nothing of a mesh in: no chunk it enters or
// handles. The viewer's reader takes such a file as a scene of nothing, so
// only dump, which is asked about a mesh, says it is none.
std::optional<Fault> not_a_mesh(std::span<const uint8_t> bytes, const std::vector<ChunkTrace>& trace,
                                const std::string& file) {
    for (const ChunkTrace& chunk : trace) {
        if (chunk.action != ChunkAction::skipped) {
            return std::nullopt;
        }
    }
    std::string why;
    if (bytes.empty()) {
        why = "the file is empty";
    } else if (bytes.size() < chunk_header_size) {
        why = std::to_string(bytes.size()) + " byte" + (bytes.size() == 1 ? "" : "s") + ", less than a chunk header";
    } else {
        char id[8];
        std::snprintf(id, sizeof id, "0x%04X", bytes[0] | bytes[1] << 8);
        why = std::string("it starts with ") + id + " where a mesh starts with the main chunk 0x4D4D, and holds none "
              "of the chunks the viewer reads";
    }
    return Fault{file, "", "not a 3DS mesh: " + why};
}

}  // namespace

int dump_command(const std::filesystem::path& path) {
    const std::string file = path.string();
    std::vector<uint8_t> bytes;
    if (auto error = read_file_bytes(file, bytes)) {
        print_fault(*error);
        return 1;
    }

    std::vector<ChunkTrace> trace;
    Scene scene;
    const auto error = parse_3ds_mesh(bytes, file, scene, &trace);
    if (auto none = not_a_mesh(bytes, trace, file)) {
        print_fault(*none);
        return 1;
    }

    std::printf("%s: %zu bytes\n", file.c_str(), bytes.size());
    std::printf("%10s  %-4s  %10s  %s\n", "offset", "id", "length", "action");
    for (const ChunkTrace& chunk : trace) {
        const std::string what = describe(chunk);
        std::printf("%10zu  %04X  %10u  %s%s%s\n", chunk.offset, chunk.id, chunk.length, action_name(chunk.action),
                    what.empty() ? "" : "  ", what.c_str());
    }

    // The clip record, which the viewer's reader passes over and the
    // players take their rate from.
    const ClipRecord clip = read_clip_record(bytes);
    if (clip.clip) {
        std::printf("clip record at byte %zu: %s\n", clip.offset, clip_text(*clip.clip).c_str());
    } else if (!clip.warning.empty()) {
        std::printf("byte %zu: %s\n", clip.offset, clip.warning.c_str());
    }

    int count = 0;
    for (const MeshObject* object = scene.get(); object; object = object->next.get()) {
        ++count;
    }
    std::printf("%s%d object%s\n", error ? "before the fault, " : "", count, count == 1 ? "" : "s");
    int index = 0;
    for (const MeshObject* object = scene.get(); object; object = object->next.get(), ++index) {
        const std::string name = "'" + std::string(object->name) + "'";
        std::printf("  %3d  %-34s vertices %5d  faces %5d\n", index, name.c_str(), object->vertex_count(),
                    object->face_count());
        // The last local axes the walk read for this object, as the file gives them.
        const ChunkTrace* axes = nullptr;
        for (const ChunkTrace& chunk : trace) {
            if (chunk.id == chunk_local_axes && chunk.object == index) {
                axes = &chunk;
            }
        }
        if (axes) {
            const auto& l = axes->axes;
            std::printf("       local axes  X %s  Y %s  Z %s  origin %s\n", triple(&l[0]).c_str(), triple(&l[3]).c_str(),
                        triple(&l[6]).c_str(), triple(&l[9]).c_str());
        } else {
            std::printf("       local axes  none\n");
        }
        if (!object->vertices.empty()) {
            float lo[3] = {INFINITY, INFINITY, INFINITY};
            float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
            for (const Vertex& v : object->vertices) {
                const float p[3] = {v.x, v.y, v.z};
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
            }
            std::printf("       bounds  x %g .. %g  y %g .. %g  z %g .. %g  (in the object's own axes)\n", lo[0], hi[0],
                        lo[1], hi[1], lo[2], hi[2]);
        }
    }
    if (error) {
        std::fflush(stdout);
        print_fault(*error);
        return 1;
    }
    return 0;
}

}  // namespace mode13
