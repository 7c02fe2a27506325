// mode13-tool page DIR OUT: a folder that any static web server serves as
// it is: the page (index.html, its scripts and style, the viewer's module),
// opening on the character of DIR, whose three files it holds in
// character/. The importer's modules are left out unless asked for (they
// are most of the page's size): the page then says that models are
// imported with mode13-tool import.
//
// The page's files are those `make web` built, which it copies beside
// mode13-tool (page/ in the build folder); an installed mode13-tool finds
// them in the installed share folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "load/viewer_files.h"
#include "tools/commands.h"
#include "outputs/installed_programs.h"
#include "outputs/interrupt.h"

namespace mode13 {

namespace {

std::filesystem::path page_files_override;

// The importer's files: in a page only with --with-import.
constexpr std::array<std::string_view, 7> import_files = {
    "import_worker.js", "mode13-import.js",      "mode13-import.wasm", "assimpjs.js",
    "assimpjs.wasm",    "meshopt_simplifier.js", "image-q.js",
};

// The index's line that names the character's folder, as make web builds it.
constexpr std::string_view character_meta = R"(<meta name="mode13-character" content="demo/">)";
constexpr std::string_view published_meta = R"(<meta name="mode13-character" content="character/">)";
constexpr std::string_view no_import_meta = R"(<meta name="mode13-import" content="off">)";

std::optional<Fault> find_page_files(std::filesystem::path& found) {
    if (!page_files_override.empty()) {
        found = page_files_override;
        return std::nullopt;
    }
    const std::filesystem::path folder = own_folder();
    const std::filesystem::path beside = folder / "page";
    const std::filesystem::path installed = (folder / MODE13_PAGE_FROM_BINDIR).lexically_normal();
    for (const auto& candidate : {beside, installed}) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate / "index.html", ec)) {
            found = candidate;
            return std::nullopt;
        }
    }
    return Fault{"mode13-tool page", "",
                 "the page's files are neither in " + beside.string() + " nor in " + installed.string() +
                     ": build them with make web"};
}

std::optional<Fault> read_bytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return Fault{path.string(), "", std::string("cannot be read: ") + std::strerror(errno)};
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return Fault{path.string(), "", "cannot be read"};
    }
    return std::nullopt;
}

std::optional<Fault> write_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Fault{path.string(), "", std::string("cannot be written: ") + std::strerror(errno)};
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR && interrupt_pending() == 0) {
            continue;
        }
        if (wrote <= 0) {
            const int error = errno;
            ::close(fd);
            return Fault{path.string(), "", std::string("cannot be written: ") + std::strerror(error)};
        }
        done += static_cast<size_t>(wrote);
    }
    if (::close(fd) != 0) {
        return Fault{path.string(), "", std::string("cannot be written: ") + std::strerror(errno)};
    }
    return std::nullopt;
}

// The folder a page is put together in, beside where it goes; removed with
// all it holds unless it was put in place.
struct PartFolder {
    std::filesystem::path path;
    ~PartFolder() {
        if (!path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
};

// The index as the published page has it: opening on character/, and
// saying, without the importer, that it has none.
std::optional<std::string> published_index(std::string index, bool with_import) {
    const size_t at = index.find(character_meta);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    std::string meta(published_meta);
    if (!with_import) {
        meta += "\n";
        meta += no_import_meta;
    }
    index.replace(at, character_meta.size(), meta);
    return index;
}

}  // namespace

void set_page_files_folder(const std::filesystem::path& folder) { page_files_override = folder; }

int page_command(const std::filesystem::path& dir, const std::filesystem::path& out, bool with_import) {
    // The character first, as the viewer would read it: a page of files
    // that the viewer refuses helps nobody.
    std::optional<PcxPicture> picture;
    if (auto refused = load_viewer_files(dir, picture)) {
        return command_failed(*refused);
    }
    character_scene.reset();

    std::filesystem::path page;
    if (auto missing = find_page_files(page)) {
        return command_failed(*missing);
    }
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(out, ec)) &&
        !(std::filesystem::is_directory(out, ec) && std::filesystem::is_empty(out, ec))) {
        return command_failed(Fault{out.string(), "",
                                    "is there and not an empty folder: a page is written into a "
                                    "new or empty folder, so that nothing of yours is lost"});
    }

    // Put together beside its place, then renamed there whole.
    std::filesystem::path target = std::filesystem::absolute(out, ec).lexically_normal();
    if (!target.has_filename()) {
        target = target.parent_path();  // "OUT/" names OUT
    }
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".part-XXXXXX")).string();
    PartFolder part;
    if (::mkdtemp(pattern.data()) == nullptr) {
        return command_failed(
            Fault{out.string(), "", std::string("cannot be written: ") + std::strerror(errno)});
    }
    part.path = pattern;

    // The page's own files, every one but the importer's unless asked for.
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(page, ec)) {
        const std::string name = entry.path().filename().string();
        const bool importer = std::find(import_files.begin(), import_files.end(), name) != import_files.end();
        if (entry.is_regular_file() && (with_import || !importer)) {
            names.push_back(entry.path().filename());
        }
    }
    if (ec) {
        return command_failed(Fault{page.string(), "", "cannot be read: " + ec.message()});
    }
    for (const auto& name : names) {
        std::vector<uint8_t> bytes;
        if (auto error = read_bytes(page / name, bytes)) {
            return command_failed(*error);
        }
        if (name == "index.html") {
            const auto index = published_index(std::string(bytes.begin(), bytes.end()), with_import);
            if (!index) {
                return command_failed(
                    Fault{(page / name).string(), "", "is not the page make web builds: build it again"});
            }
            bytes.assign(index->begin(), index->end());
        }
        if (auto error = write_bytes(part.path / name, bytes)) {
            return command_failed(*error);
        }
        if (interrupt_pending() != 0) {
            return interrupt_status();
        }
    }
    std::filesystem::create_directory(part.path / "character", ec);
    for (const char* name : {character_mesh_file, character_script_file, picture_file}) {
        std::vector<uint8_t> bytes;
        if (auto error = read_bytes(dir / name, bytes)) {
            return command_failed(*error);
        }
        if (auto error = write_bytes(part.path / "character" / name, bytes)) {
            return command_failed(*error);
        }
    }
    if (interrupt_pending() != 0) {
        return interrupt_status();
    }
    {
        const InterruptHold hold;
        if (::rename(part.path.c_str(), target.c_str()) != 0) {
            return command_failed(
                Fault{out.string(), "", std::string("cannot be written: ") + std::strerror(errno)});
        }
        part.path.clear();
    }
    ::chmod(
        target.c_str(), 0777 & ~[] {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            return mask;
        }());
    return 0;
}

}  // namespace mode13
