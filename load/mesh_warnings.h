// What the viewer takes from a mesh file without refusing it but will not
// show as its writer meant: the same lines for mode13-tool check and for
// the viewer at start-up and under --watch.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "assets/fault.h"
#include "assets/mesh.h"
#include "assets/read_3ds.h"

namespace mode13 {

// A chunk whose length runs past the end of the file: the walk stops
// there, so nothing after it is read. One for each such chunk of the trace.
std::vector<Fault> walk_warnings(const std::vector<ChunkTrace>& trace, const std::string& mesh_file,
                                 size_t file_size);

// A scene of which no object has a face: only the picture is shown.
std::optional<Fault> no_faces_fault(const MeshObject* head, const std::string& mesh_file);

// The line a warning is given in: "warning: FILE: PLACE: WHAT".
std::string warning_line(const Fault& warning);

}  // namespace mode13
