// A folder of frame files (render --png DIR) that changes only when the run
// is complete: the frames are written into a hidden folder of their own
// (inside DIR when it exists, beside it when it does not), and moved into
// DIR together once every frame is there. A failure or a signal before
// then leaves DIR, and the folders above it, as they were.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assets/fault.h"

namespace mode13 {

struct FrameFolder {
    std::filesystem::path dir;      // as the user named it; faults name it
    std::filesystem::path staging;  // where the frames are written until they are moved in
    bool dir_existed = false;       // the frames are moved in one by one, or else the staging folder is DIR
    std::vector<std::filesystem::path>
        made;               // folders above DIR made for the staging folder, innermost first
    int registration = -1;  // the staging folder's handle in tools/interrupt.h

    FrameFolder() = default;
    FrameFolder(const FrameFolder&) = delete;
    FrameFolder& operator=(const FrameFolder&) = delete;
    ~FrameFolder();  // a staging folder never moved in is removed with what it holds
};

// Makes the staging folder for dir (and the folders above dir that are
// missing). A dir that exists and is not a folder is a fault.
std::optional<Fault> frame_folder_open(FrameFolder& folder, const std::filesystem::path& dir);

// Where the frame file of that name is written.
std::filesystem::path frame_folder_file(const FrameFolder& folder, const std::string& name);

// Moves every frame into dir; files of the same name there are replaced,
// and all of them come back should one move fail. A pending signal moves
// nothing and gives the fault "interrupted".
std::optional<Fault> frame_folder_commit(FrameFolder& folder);

}  // namespace mode13
