// The importer in the web page: the user's model made into the viewer's
// three files, as mode13-tool import makes them. Built with assimp (its
// sources compiled to WebAssembly, MODE13_IMPORT_READS_MODELS), it reads
// the model itself from the files the page's import worker gives it
// (mode13_import_file), as mode13-tool import reads it from the disk, and
// hands the scene to the core in memory (mode13_import_model). Without
// assimp it takes assimp's JSON form of the model, which assimpjs makes of
// the user's files in the worker (mode13_import). Either way the worker
// gives it the images the options name (mode13_import_image) first, and
// hears back through Module.onFile, Module.onLine and Module.onRefused.
// The core's two hooks are the worker's JavaScript: Module.quantise
// reduces pictures to 256 colours, Module.simplify simplifies dense meshes
// (the npm builds of image-q and meshoptimizer).
#include <emscripten.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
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

#ifdef MODE13_IMPORT_READS_MODELS
#include <assimp/IOSystem.hpp>
#include <assimp/MemoryIOWrapper.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "import/from_assimp.h"
#endif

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

// What the model is read into, from the given files or from JSON.
using ReadModel = std::optional<Fault> (*)(std::span<const uint8_t> bytes, const std::string& name,
                                           import::Model& model, std::vector<std::string>& notes);

// The three files, handed out, and the lines, of the model that read makes
// of bytes; model_bytes are the model file's own (which say how many
// per-vertex frames some kinds of file hold).
std::optional<Fault> import_with(ReadModel read, std::span<const uint8_t> bytes,
                                 std::span<const uint8_t> model_bytes, const std::string& name,
                                 const char* options_text) {
    import::ImportOptions options;
    options.model = name;
    if (auto error = import::options_from_form(options_text, image_given, options)) {
        return error;
    }
    // As mode13-tool import: the picture first, so that a bad image is
    // found before the model is read.
    demo::Picture picture;
    if (auto error = import::picture_for_options(
            image_for(options.picture, "picture"), image_for(options.skin, "skin"),
            image_for(options.background, "background"), quantise_in_page, picture)) {
        return error;
    }
    import::Model model;
    std::vector<std::string> read_notes;
    if (auto error = read(bytes, name, model, read_notes)) {
        return error;
    }
    model.vertex_animation.file_frames = import::vertex_animation_frames(model_bytes);
    import::ImportedCharacter character;
    if (auto error =
            import::character_from_model(model, options, picture, name, simplify_in_page, character)) {
        return error;
    }
    const std::string& script = character.script;
    hand_out_file(character_mesh_file, character.mesh.data(), character.mesh.size());
    hand_out_file(character_script_file, reinterpret_cast<const uint8_t*>(script.data()), script.size());
    hand_out_file(picture_file, character.picture.data(), character.picture.size());
    // As mode13-tool import prints them: the notes, then what was made;
    // before them, what the page's reading has to say.
    for (const std::string& note : read_notes) {
        hand_out_line(note.c_str());
    }
    for (const std::string& note : character.notes) {
        hand_out_line(note.c_str());
    }
    for (const std::string& line : import::made_lines(name, character)) {
        hand_out_line(line.c_str());
    }
    return std::nullopt;
}

// The JSON form's bytes read as mode13-tool import reads a file of it.
std::optional<Fault> read_json(std::span<const uint8_t> json, const std::string& name, import::Model& model,
                               std::vector<std::string>&) {
    return import::read_assimp_json(json, name, model);
}

#ifdef MODE13_IMPORT_READS_MODELS

// The files given for the next import: the model and those it names, by
// the names the user's files have.
std::vector<GivenImage> given_files;

// A path's file name alone: the folders of a path in a model are not the
// user's.
std::string file_name(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool same_name(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// The given file a model names, as the page takes it: by its file name
// alone, in any letter case.
const GivenImage* given_file(const std::string& asked) {
    const std::string name = file_name(asked);
    const auto found = std::find_if(given_files.begin(), given_files.end(),
                                    [&](const GivenImage& file) { return same_name(name, file.name); });
    return found == given_files.end() ? nullptr : &*found;
}

// assimp's file system for the page: the given files in memory, read in
// place; a file asked for that was not given is noted, so that the page
// can say which the user should give with the model.
struct GivenFiles : Assimp::IOSystem {
    std::vector<std::string>* missing;

    explicit GivenFiles(std::vector<std::string>* missing_names) : missing(missing_names) {}

    bool Exists(const char* asked) const override {
        if (given_file(asked)) {
            return true;
        }
        // By the name the user would give it (a reader may ask for one
        // file by several paths).
        const std::string name = file_name(asked);
        if (std::none_of(missing->begin(), missing->end(),
                         [&](const std::string& m) { return same_name(m, name); })) {
            missing->push_back(name);
        }
        return false;
    }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* asked, const char* mode) override {
        // The given files are only read.
        if (mode && (std::strchr(mode, 'w') || std::strchr(mode, 'a'))) {
            return nullptr;
        }
        const GivenImage* file = given_file(asked);
        if (!file) {
            Exists(asked);  // noted as missing
            return nullptr;
        }
        return new Assimp::MemoryIOStream(file->bytes.data(), file->bytes.size());
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }
};

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

// The model read by assimp from the given files, as mode13-tool import
// reads it from the disk; assimp's JSON form by its content, as there.
std::optional<Fault> read_given(std::span<const uint8_t> model_bytes, const std::string& name,
                                import::Model& model, std::vector<std::string>& notes) {
    if (import::is_assimp_json(model_bytes)) {
        return import::read_assimp_json(model_bytes, name, model);
    }
    std::vector<std::string> missing;
    auto error = import::read_with_assimp(name, std::make_unique<GivenFiles>(&missing), name, model);
    // The model itself was given: only the files it names can be missing.
    std::erase_if(missing, [&](const std::string& m) { return same_name(m, file_name(name)); });
    if (error && !missing.empty()) {
        const bool one = missing.size() == 1;
        return Fault{name, "",
                     "assimp cannot read it without " + joined(missing) + ", which " +
                         (one ? "it names" : "they name") + ": drop or pick " + (one ? "it" : "them") +
                         " together with the model"};
    }
    if (error) {
        return error;
    }
    // Read all the same (an OBJ file without its materials): said first.
    for (const std::string& asked : missing) {
        notes.push_back(name + ": names " + asked + ", which was not given; it was read without it");
    }
    return std::nullopt;
}

#endif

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
    const auto error = import_with(read_json, std::span<const uint8_t>(json, json_size),
                                   std::span<const uint8_t>(model_bytes, model_size), name, options);
    given_images.clear();
    if (error) {
        hand_out_refusal(format_fault(*error).c_str());
        return 1;
    }
    return 0;
}

#ifdef MODE13_IMPORT_READS_MODELS

// The file name of size bytes at bytes, given for the next
// mode13_import_model: the model or a file it names.
EMSCRIPTEN_KEEPALIVE void mode13_import_file(const char* name, const uint8_t* bytes, size_t size) {
    given_files.push_back(GivenImage{name, std::vector<uint8_t>(bytes, bytes + size)});
}

// Makes the three files from the given file name, read by assimp with the
// other files given beside it (or, if it is assimp's JSON form, as that).
// Gives 0, or 1 after handing Module.onRefused the one line that says why
// not. The files and images given are let go either way.
EMSCRIPTEN_KEEPALIVE int mode13_import_model(const char* name, const char* options) {
    const GivenImage* model = given_file(name);
    std::optional<Fault> error;
    if (!model) {
        error = Fault{name, "", "was not given"};
    } else {
        error = import_with(read_given, model->bytes, model->bytes, name, options);
    }
    given_files.clear();
    given_images.clear();
    if (error) {
        hand_out_refusal(format_fault(*error).c_str());
        return 1;
    }
    return 0;
}

#endif

}  // extern "C"
