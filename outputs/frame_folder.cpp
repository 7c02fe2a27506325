#include "outputs/frame_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "outputs/interrupt.h"
#include "outputs/output_file.h"

namespace fs = std::filesystem;

namespace mode13 {

namespace {

Fault cannot_write(const fs::path& path, int error_number) {
    return Fault{path.string(), "", std::string("cannot be written: ") + std::strerror(error_number)};
}

// A folder of its own made from a pattern ending in XXXXXX; empty when none
// can be made, with errno saying why.
fs::path make_unique_folder(const fs::path& pattern) {
    std::string name = pattern.string();
    return ::mkdtemp(name.data()) ? fs::path(name) : fs::path();
}

// A frame moved in, and where the file it replaced is kept until all are
// in (empty when there was none).
struct Moved {
    fs::path target;
    fs::path kept;
};

// Puts the replaced files back, last first.
void move_back(const std::vector<Moved>& moved) {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        if (it->kept.empty()) {
            ::unlink(it->target.c_str());
        } else {
            ::rename(it->kept.c_str(), it->target.c_str());
        }
    }
}

}  // namespace

FrameFolder::~FrameFolder() {
    if (!staging.empty()) {
        std::error_code ec;
        fs::remove_all(staging, ec);
        interrupt_forget_folder(registration);
    }
    for (const fs::path& folder : made) {
        if (::rmdir(folder.c_str()) != 0) {
            break;
        }
    }
}

std::optional<Fault> frame_folder_open(FrameFolder& folder, const fs::path& dir) {
    folder.dir = dir;
    // "out/" names the folder out.
    const fs::path named = dir.has_filename() ? dir : dir.parent_path();
    struct stat info {};
    folder.dir_existed = ::stat(dir.c_str(), &info) == 0;
    if (folder.dir_existed ? !S_ISDIR(info.st_mode) : ::lstat(dir.c_str(), &info) == 0) {
        return make_folder(dir);  // its fault: a file, or a link to nothing, is in the way
    }
    fs::path pattern;
    if (folder.dir_existed) {
        pattern = named / ".frames.XXXXXX";
    } else {
        const fs::path parent = named.has_parent_path() ? named.parent_path() : fs::path(".");
        folder.made = missing_folders(parent);
        if (auto error = make_folder(parent)) {
            return error;
        }
        pattern = parent / ("." + named.filename().string() + ".XXXXXX");
    }
    // No signal may end the process between making the folder and
    // registering it for removal.
    const InterruptHold hold;
    folder.staging = make_unique_folder(pattern);
    if (folder.staging.empty()) {
        return cannot_write(dir, errno);
    }
    folder.registration = interrupt_add_folder(folder.staging.c_str());
    return std::nullopt;
}

fs::path frame_folder_file(const FrameFolder& folder, const std::string& name) {
    return folder.staging / name;
}

std::optional<Fault> frame_folder_commit(FrameFolder& folder) {
    // A signal now waits until every frame is in or all are back.
    const InterruptHold hold;
    if (interrupt_pending()) {
        return Fault{folder.dir.string(), "", "interrupted"};
    }
    if (!folder.dir_existed) {
        // The whole folder at once, under its own name.
        if (::rename(folder.staging.c_str(), folder.dir.c_str()) != 0) {
            return cannot_write(folder.dir, errno);
        }
    } else {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder.staging, ec)) {
            names.push_back(entry.path().filename().string());
        }
        if (ec) {
            return cannot_write(folder.dir, ec.value());
        }
        std::sort(names.begin(), names.end());
        std::vector<Moved> moved;
        for (const std::string& name : names) {
            Moved here{folder.dir / name, {}};
            int error_number = 0;
            struct stat info {};
            if (::lstat(here.target.c_str(), &info) == 0) {
                // Kept in the staging folder, where no frame's name starts
                // with a dot: a second link, or the file itself where the
                // file system has no links.
                here.kept = folder.staging / ("." + name);
                if (::link(here.target.c_str(), here.kept.c_str()) != 0 &&
                    ::rename(here.target.c_str(), here.kept.c_str()) != 0) {
                    error_number = errno;
                    here.kept.clear();
                }
            }
            const fs::path frame = folder.staging / name;
            if (error_number == 0 && ::rename(frame.c_str(), here.target.c_str()) != 0) {
                error_number = errno;
                if (!here.kept.empty()) {
                    ::rename(here.kept.c_str(), here.target.c_str());
                }
            }
            if (error_number != 0) {
                move_back(moved);
                return cannot_write(here.target, error_number);
            }
            moved.push_back(here);
        }
        fs::remove_all(folder.staging, ec);  // the replaced files kept there go with it
    }
    interrupt_forget_folder(folder.registration);
    folder.registration = -1;
    folder.staging.clear();
    folder.made.clear();
    return std::nullopt;
}

}  // namespace mode13
