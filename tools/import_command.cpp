// mode13-tool import MODEL DIR [--animation NAME|INDEX] [--time START:END]
// [--height UNITS] [--up AXIS] [--turn DEGREES] [--faces N]
// [--picture IMAGE | --skin IMAGE --background IMAGE] [--keep-travel]
// [--reader-seconds S] [--reader-memory SIZE]:
// makes the viewer's three files from a model file of any format assimp
// reads. The work is in import/, run by the model reader in a process of
// its own (tools/model_reader.h); the files are written here.
#include <cstdio>
#include <span>
#include <string>

#include "import/import.h"
#include "load/viewer_files.h"
#include "outputs/output_file.h"
#include "tools/commands.h"
#include "outputs/interrupt.h"
#include "tools/model_reader.h"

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

// The reader's files taken as the viewer will take them, before any is
// written: a reader that made what the viewer refuses (a fault of the
// reader's, or a reader that is not ours) changes nothing in DIR.
std::optional<Fault> refused_by_viewer(const std::string& model, const import::ImportedCharacter& character) {
    const auto refused = [&](const char* file, const Fault& fault) {
        return Fault{model, "",
                     std::string("the model reader made a ") + file +
                         " the viewer refuses: " + format_fault(Fault{"", fault.place, fault.fault})};
    };
    const std::span<const uint8_t> text = text_bytes(character.script);
    const std::vector<uint8_t> script(text.begin(), text.end());
    auto error = load_character_bytes(
        character.mesh, character_mesh_file,
        [&](std::vector<uint8_t>& bytes) {
            bytes = script;
            return std::nullopt;
        },
        character_script_file);
    size_t objects = 0, faces = 0;
    for (const MeshObject* object = character_scene.get(); object; object = object->next.get()) {
        ++objects;
        faces += object->faces.size();
    }
    character_scene.reset();
    if (error) {
        return refused(error->file == character_script_file ? character_script_file : character_mesh_file,
                       *error);
    }
    // What the lines after the import say is what the files hold.
    if (objects != character.objects || faces != character.faces) {
        return refused(character_mesh_file,
                       Fault{"", "",
                             "it holds " + std::to_string(objects) + " objects and " + std::to_string(faces) +
                                 " faces where the reader says " + std::to_string(character.objects) +
                                 " and " + std::to_string(character.faces)});
    }
    std::optional<PcxPicture> picture;
    if (auto bad = parse_pcx_picture(character.picture, picture_file, picture)) {
        return refused(picture_file, *bad);
    }
    return std::nullopt;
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
    if (auto error = refused_by_viewer(options.model.string(), character)) {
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
