// The importer's core in the web page: assimp's JSON form of a model (what
// assimpjs makes of the user's files) made into the viewer's three files,
// as mode13-tool import makes them from the same JSON. The page's import
// worker gives it the images the options name (mode13_import_image), then
// calls mode13_import, and hears back through Module.onFile, Module.onLine
// and Module.onRefused. The core's two hooks are the worker's JavaScript:
// Module.quantise reduces pictures to 256 colours, Module.simplify
// simplifies dense meshes (the npm builds of image-q and meshoptimizer).
#include <emscripten.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/character.h"
#include "import/from_json.h"
#include "import/import.h"
#include "import/import_options.h"
#include "import/picture.h"
#include "import/vertex_frames.h"
#include "load/viewer_files.h"

EM_JS(void, hand_out_file, (const char* name, const uint8_t* bytes, size_t size), {
    Module.onFile(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size));
});
EM_JS(void, hand_out_line, (const char* line), {
    Module.onLine(UTF8ToString(line));
});
EM_JS(void, hand_out_refusal, (const char* line), {
    Module.onRefused(UTF8ToString(line));
});

// The hooks, in JavaScript (see import/picture.h and import/simplify.h):
// views on the module's memory in, the answer written back into it.
EM_JS(bool, quantise_in_page, (const uint8_t* rgba, uint8_t* pixels, uint8_t* palette), {
    return Module.quantise(HEAPU8.slice(rgba, rgba + 256000), HEAPU8.subarray(pixels, pixels + 64000),
                           HEAPU8.subarray(palette, palette + 768));
});
EM_JS(size_t, simplify_in_page, (uint32_t* destination, const uint32_t* indices, size_t index_count,
                                 const float* positions, size_t vertex_count, size_t target_index_count,
                                 bool lock_border), {
    const kept = Module.simplify(HEAPU32.subarray(indices >> 2, (indices >> 2) + index_count),
                                 HEAPF32.subarray(positions >> 2, (positions >> 2) + 3 * vertex_count),
                                 target_index_count, lock_border);
    HEAPU32.set(kept, destination >> 2);
    return kept.length;
});

namespace {

using namespace mode13;

// The images the options name: option ("picture", "skin", "background")
// -> the file's name and bytes.
struct GivenImage {
    std::string name;
    std::vector<uint8_t> bytes;
};
std::map<std::string, GivenImage> given_images;

bool image_given(const std::string& option) { return given_images.count(option) > 0; }

std::optional<import::ImageFile> image_for(const std::optional<std::filesystem::path>& option,
                                           const std::string& flag) {
    if (!option) {
        return std::nullopt;
    }
    const GivenImage& image = given_images.at(flag);
    return import::ImageFile{image.bytes, image.name};
}

std::optional<Fault> import_json(std::span<const uint8_t> json, std::span<const uint8_t> model_bytes,
                                 const std::string& name, const char* options_text) {
    import::ImportOptions options;
    options.model = name;
    if (auto error = import::options_from_form(options_text, image_given, options)) {
        return error;
    }
    // As mode13-tool import: the picture first, so that a bad image is
    // found before the model is read.
    demo::Picture picture;
    if (auto error = import::picture_for_options(image_for(options.picture, "picture"), image_for(options.skin, "skin"),
                                                 image_for(options.background, "background"), quantise_in_page,
                                                 picture)) {
        return error;
    }
    import::Model model;
    if (auto error = import::read_assimp_json(json, name, model)) {
        return error;
    }
    model.vertex_animation.file_frames = import::vertex_animation_frames(model_bytes);
    import::ImportedCharacter character;
    if (auto error = import::character_from_model(model, options, picture, name, simplify_in_page, character)) {
        return error;
    }
    const std::string& script = character.script;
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

// The image file name of size bytes at bytes, for the option flag
// ("picture", "skin" or "background") of the next import.
EMSCRIPTEN_KEEPALIVE void mode13_import_image(const char* flag, const char* name, const uint8_t* bytes, size_t size) {
    given_images[flag] = GivenImage{name, std::vector<uint8_t>(bytes, bytes + size)};
}

// Makes the three files from the json_size bytes of JSON at json, read
// from the model file's model_size bytes at model_bytes (which say how
// many per-vertex frames some kinds of file hold); name names the model in
// the lines. Gives 0, or 1 after handing Module.onRefused the one line
// that says why not.
EMSCRIPTEN_KEEPALIVE int mode13_import(const uint8_t* json, size_t json_size, const uint8_t* model_bytes,
                                       size_t model_size, const char* name, const char* options) {
    const auto error = import_json(std::span<const uint8_t>(json, json_size),
                                   std::span<const uint8_t>(model_bytes, model_size), name, options);
    given_images.clear();
    if (error) {
        hand_out_refusal(format_fault(*error).c_str());
        return 1;
    }
    return 0;
}

}  // extern "C"
