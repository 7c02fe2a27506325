/*
 * Turns what a mesh load accepted but cannot show properly into Fault values, which warning_line
 * formats as text. One check goes through the chunk trace, the other follows the object list; both
 * only read what they are given and keep no state.
 */
#include "load/mesh_warnings.h"

#include <cstdio>

namespace mode13 {

std::vector<Fault> walk_warnings(const std::vector<ChunkTrace>& trace, const std::string& mesh_file,
                                 size_t file_size) {
    std::vector<Fault> warnings;
    for (const ChunkTrace& chunk : trace) {
        if (chunk.past_end) {
            char id[8];
            // Four hex digits need seven bytes with the prefix and the terminator, so 0x4D4D
            // leaves one spare.
            std::snprintf(id, sizeof id, "0x%04X", chunk.id);
            warnings.push_back(Fault{mesh_file, "byte " + std::to_string(chunk.offset),
                                     std::string("chunk ") + id + " of length " +
                                         std::to_string(chunk.length) + " runs past the end of the file (" +
                                         std::to_string(file_size) +
                                         " bytes): the walk stops there, so nothing after it is read"});
        }
    }
    return warnings;
}

// A null head skips the loop, so an empty scene gives this fault too.
std::optional<Fault> no_faces_fault(const MeshObject* head, const std::string& mesh_file) {
    for (const MeshObject* object = head; object; object = object->next.get()) {
        if (!object->faces.empty()) {
            return std::nullopt;
        }
    }
    return Fault{mesh_file, "", "no object has faces; the viewer will show the picture alone"};
}

std::string warning_line(const Fault& warning) { return "warning: " + format_fault(warning); }

}  // namespace mode13
