// mode13-tool import MODEL DIR [--animation NAME|INDEX] [--time START:END]
// [--height UNITS] [--up AXIS] [--turn DEGREES] [--faces N]
// [--picture IMAGE | --skin IMAGE --background IMAGE] [--keep-travel]
// [--reader-seconds S] [--reader-memory SIZE]:
// makes the viewer's three files from a model file of any format assimp
// reads. The work is in import/, run by the model reader in a process of
// its own (tools/model_reader.h); the files are written here.
#include <cstdio>
#include <string>

#include "driver/viewer.h"
#include "import/import.h"
#include "tools/commands.h"
#include "tools/model_reader.h"
#include "tools/output_file.h"

namespace mode13 {

namespace {

// The three files into dir (made when missing), put in place together or
// not at all, so that the folder holds one whole character at any time.
std::optional<Fault> write_character(const std::filesystem::path& dir, const import::ImportedCharacter& character) {
    const NamedBytes files[] = {
        {character_mesh_file, character.mesh},
        {character_script_file, text_bytes(character.script)},
        {picture_file, character.picture},
    };
    return write_files_together(dir, files);
}

}  // namespace

int import_command(const import::ImportOptions& options, const ReaderLimits& limits, const std::filesystem::path& dir) {
    import::ImportedCharacter character;
    if (auto error = read_model(options, limits, character)) {
        return command_failed(*error);
    }
    if (options.list) {
        // The heading lines name the model; the lines under them are indented.
        for (const std::string& line : character.listing) {
            const bool heading = line.rfind("  ", 0) != 0;
            std::printf("%s%s\n", heading ? (options.model.string() + ": ").c_str() : "", line.c_str());
        }
        return 0;
    }
    if (auto error = write_character(dir, character)) {
        return command_failed(*error);
    }
    for (const std::string& note : character.notes) {
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    for (const std::string& line : import::made_lines(dir.string(), character)) {
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace mode13
