// mode13-tool import MODEL DIR [--animation NAME|INDEX] [--picture IMAGE]
// [--height UNITS] [--keep-travel]: makes the viewer's three files from a
// model file of any format assimp reads. The arguments are parsed into
// ImportOptions here; everything else is in tools/import/.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/commands.h"
#include "tools/import/import.h"

namespace mode13 {

namespace {

constexpr const char* import_usage =
    "usage: mode13-tool import MODEL DIR [--animation NAME|INDEX] [--picture IMAGE] [--height UNITS] "
    "[--keep-travel]";

// Gives a message when the arguments are not understood.
std::optional<std::string> parse_import_options(Arguments args, import::ImportOptions& options,
                                                std::filesystem::path& dir) {
    std::vector<std::string_view> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--keep-travel") {
            options.keep_travel = true;
            continue;
        }
        if (arg == "--animation" || arg == "--picture" || arg == "--height") {
            if (i + 1 >= args.size()) {
                return std::string(arg) + " needs a value";
            }
            const std::string_view value = args[++i];
            if (arg == "--animation") {
                options.animation = std::string(value);
            } else if (arg == "--picture") {
                options.picture = std::filesystem::path(std::string(value));
            } else {
                double height = 0.0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), height);
                if (error != std::errc{} || end != value.data() + value.size() || !(height >= 1.0 && height <= 100000.0)) {
                    return "--height takes scene units from 1 to 100000, not '" + std::string(value) + "'";
                }
                options.height = height;
            }
            continue;
        }
        if (arg.starts_with("--")) {
            return "unknown option " + std::string(arg);
        }
        positional.push_back(arg);
    }
    if (positional.size() != 2) {
        return positional.size() < 2 ? "MODEL and DIR are required" : "more than MODEL and DIR given";
    }
    options.model = std::filesystem::path(std::string(positional[0]));
    dir = std::filesystem::path(std::string(positional[1]));
    return std::nullopt;
}

}  // namespace

int import_command(Arguments args) {
    import::ImportOptions options;
    std::filesystem::path dir;
    if (auto message = parse_import_options(args, options, dir)) {
        std::fprintf(stderr, "mode13-tool import: %s\n%s\n", message->c_str(), import_usage);
        return 2;
    }

    import::ImportedCharacter character;
    if (auto error = import::import_character(options, character)) {
        std::fprintf(stderr, "%s\n", format_read_error(*error).c_str());
        return 1;
    }
    if (auto error = import::write_character(dir, character)) {
        std::fprintf(stderr, "%s\n", format_read_error(*error).c_str());
        return 1;
    }
    for (const std::string& note : character.notes) {
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    std::printf("%s: %zu object%s, %zu faces (of %zu triangles; %zu degenerate left out), %.0f units tall, %s\n",
                dir.string().c_str(), character.objects, character.objects == 1 ? "" : "s", character.faces,
                character.model_triangles, character.dropped_faces, character.tallest,
                character.clip < 0 ? "standing still"
                                   : ("clip " + std::to_string(character.clip) + " '" + character.clip_name + "'").c_str());
    return 0;
}

}  // namespace mode13
