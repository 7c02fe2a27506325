#include "import/import.h"

#include <fstream>
#include <system_error>

#include "import/character.h"
#include "import/from_assimp.h"
#include "import/from_json.h"
#include "import/listing.h"
#include "import/picture.h"
#include "import/quantise_liq.h"
#include "import/simplify_meshopt.h"
#include "import/vertex_frames.h"
#include "load/viewer_files.h"

namespace mode13::import {

std::optional<Fault> import_character(const ImportOptions& options, ImportedCharacter& character) {
    character = ImportedCharacter{};
    const std::string label = options.model.string();
    // The system's reason for a model that cannot be read (assimp's own
    // message would not say it).
    std::vector<uint8_t> model_bytes;
    if (auto error = read_file_bytes(options.model, model_bytes)) {
        return error;
    }
    Model model;
    const bool json = is_assimp_json(model_bytes);
    const auto read_model = [&]() -> std::optional<Fault> {
        if (auto error = json ? read_assimp_json(model_bytes, label, model)
                              : read_with_assimp(options.model, label, model)) {
            return error;
        }
        // Files of one whole mesh a frame: assimp hands over one frame.
        model.vertex_animation.file_frames = vertex_animation_frames(model_bytes);
        model_bytes = {};
        return std::nullopt;
    };
    if (options.list) {
        if (auto error = read_model()) {
            return error;
        }
        character.listing = model_listing(model);
        return std::nullopt;
    }

    // The picture first: a bad image is found before the model is read.
    demo::Picture picture;
    std::vector<uint8_t> picture_bytes, skin_bytes, background_bytes;
    const auto image = [](const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                          std::optional<ImageFile>& file) -> std::optional<Fault> {
        if (auto error = read_file_bytes(path, bytes)) {
            return error;
        }
        file = ImageFile{bytes, path.string()};
        return std::nullopt;
    };
    std::optional<ImageFile> whole, skin, background;
    if (options.picture) {
        if (auto error = image(*options.picture, picture_bytes, whole)) {
            return error;
        }
    }
    if (options.skin) {
        if (auto error = image(*options.skin, skin_bytes, skin)) {
            return error;
        }
    }
    if (options.background) {
        if (auto error = image(*options.background, background_bytes, background)) {
            return error;
        }
    }
    if (auto error = picture_for_options(whole, skin, background, quantise_with_libimagequant, picture)) {
        return error;
    }

    // assimp's JSON form by its content, whatever the file is called;
    // anything else is assimp's to read, with its companion files.
    if (auto error = read_model()) {
        return error;
    }
    return character_from_model(model, options, picture, label, simplify_with_meshoptimizer, character);
}

}  // namespace mode13::import
