#include "import/import.h"

#include <fstream>
#include <system_error>

#include "driver/viewer.h"
#include "import/character.h"
#include "import/from_assimp.h"
#include "import/from_json.h"
#include "import/picture.h"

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

    // The picture first: a bad image is found before the model is read.
    demo::Picture picture;
    if (options.picture) {
        const std::string image_label = options.picture->string();
        std::vector<uint8_t> bytes;
        if (auto error = read_file_bytes(*options.picture, bytes)) {
            return error;
        }
        if (auto error = picture_from_image(bytes, image_label, picture)) {
            return error;
        }
    } else {
        picture = demo::paint_picture();
    }

    // assimp's JSON form by its content, whatever the file is called;
    // anything else is assimp's to read, with its companion files.
    Model model;
    const bool json = is_assimp_json(model_bytes);
    if (auto error = json ? read_assimp_json(model_bytes, label, model) : read_with_assimp(options.model, label, model)) {
        return error;
    }
    model_bytes = {};
    return character_from_model(model, options, picture, label, character);
}

}  // namespace mode13::import
