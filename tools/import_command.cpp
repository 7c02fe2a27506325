// mode13-tool import MODEL DIR [--animation NAME|INDEX] [--picture IMAGE]
// [--height UNITS] [--keep-travel] [--reader-seconds S] [--reader-memory SIZE]:
// makes the viewer's three files from a model file of any format assimp
// reads. The work is in import/, run by the model reader in a process of
// its own (tools/model_reader.h); the files are written here.
#include <cstdio>
#include <string>

#include "tools/commands.h"
#include "import/import.h"
#include "tools/model_reader.h"

namespace mode13 {

int import_command(const import::ImportOptions& options, const ReaderLimits& limits, const std::filesystem::path& dir) {
    import::ImportedCharacter character;
    if (auto error = read_model(options, limits, character)) {
        print_fault(*error);
        return 1;
    }
    if (auto error = import::write_character(dir, character)) {
        print_fault(*error);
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
