// The importer's core in the web page: assimp's JSON form of a model (what
// assimpjs makes of the user's files) made into the viewer's three files,
// as mode13-tool import makes them from the same JSON. The page's import
// worker calls mode13_import and hears back through Module.onFile,
// Module.onLine and Module.onRefused.
#include <emscripten.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "driver/viewer.h"
#include "import/character.h"
#include "import/from_json.h"
#include "import/import.h"

EM_JS(void, hand_out_file, (const char* name, const uint8_t* bytes, size_t size), {
    Module.onFile(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, hand_out_line, (const char* line), {
    Module.onLine(UTF8ToString(line));
});
EM_JS(void, hand_out_refusal, (const char* line), {
    Module.onRefused(UTF8ToString(line));
});

namespace {

using namespace mode13;
using Json = nlohmann::json;

// The options as the page's form gives them: a JSON object whose members
// are named as mode13-tool import's options, without their dashes
// ("animation": "walk", "height": 500, "keep-travel": true). A member the
// form left empty is not there.
std::optional<Fault> read_options(const char* text, import::ImportOptions& options) {
    const std::string what = "the import's options";
    const Json given = Json::parse(text, nullptr, false);
    if (!given.is_object()) {
        return Fault{what, "", "are not a JSON object"};
    }
    for (const auto& [name, value] : given.items()) {
        if (name == "animation" && value.is_string()) {
            options.animation = value.get<std::string>();
        } else if (name == "height" && value.is_number() && value.get<double>() >= 1 &&
                   value.get<double>() <= 100000 && std::floor(value.get<double>()) == value.get<double>()) {
            options.height = value.get<double>();
        } else if (name == "keep-travel" && value.is_boolean()) {
            options.keep_travel = value.get<bool>();
        } else {
            return Fault{what, name, "is not an option the importer takes with " + value.dump()};
        }
    }
    return std::nullopt;
}

std::optional<Fault> import_json(std::span<const uint8_t> json, const std::string& name, const char* options_text) {
    import::ImportOptions options;
    options.model = name;
    if (auto error = read_options(options_text, options)) {
        return error;
    }
    import::Model model;
    if (auto error = import::read_assimp_json(json, name, model)) {
        return error;
    }
    import::ImportedCharacter character;
    if (auto error = import::character_from_model(model, options, demo::paint_picture(), name, nullptr, character)) {
        return error;
    }
    const std::string script = character.script;
    hand_out_file(character_mesh_file, character.mesh.data(), character.mesh.size());
    hand_out_file(character_script_file, reinterpret_cast<const uint8_t*>(script.data()), script.size());
    hand_out_file(picture_file, character.picture.data(), character.picture.size());
    // As mode13-tool import prints them: the notes, then what was made.
    for (const std::string& note : character.notes) {
        hand_out_line(note.c_str());
    }
    for (const std::string& line : import::made_lines(name, character)) {
        hand_out_line(line.c_str());
    }
    return std::nullopt;
}

}  // namespace

extern "C" {

// Whether the size bytes at bytes are assimp's JSON form, as mode13-tool
// import knows it: such a file needs no reading by assimpjs.
EMSCRIPTEN_KEEPALIVE int mode13_import_is_json(const uint8_t* bytes, size_t size) {
    return import::is_assimp_json(std::span<const uint8_t>(bytes, size)) ? 1 : 0;
}

// Makes the three files from the size bytes of JSON at json; name names
// the model in the lines. Gives 0, or 1 after handing Module.onRefused the
// one line that says why not.
EMSCRIPTEN_KEEPALIVE int mode13_import(const uint8_t* json, size_t size, const char* name, const char* options) {
    if (auto error = import_json(std::span<const uint8_t>(json, size), name, options)) {
        hand_out_refusal(format_fault(*error).c_str());
        return 1;
    }
    return 0;
}

}  // extern "C"
