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
#include "tools/interrupt.h"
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
    if (auto error = write_character(dir, character)) {
        return command_failed(*error);
    }
    // The new character is in: a signal that came while its files were put
    // in place, or comes now, no longer makes the run an interrupted one.
    interrupt_run_complete();
    for (const std::string& note : character.notes) {
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    for (const std::string& line : import::made_lines(dir.string(), character)) {
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

}  // namespace mode13
