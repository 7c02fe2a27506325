// mode13-tool import: a character from any model file assimp reads (glTF,
// FBX, COLLADA, DirectX .x, IQM, MD5, SMD, BVH, OBJ, ...) made into the
// viewer's three files: the mesh file, the keyframe script and the picture.
//
// Everything is built and checked with our own readers in memory; the
// record handed back holds the three files' bytes, which mode13-tool then
// writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "assets/fault.h"

namespace mode13::import {

struct ImportOptions {
    std::filesystem::path model;
    std::optional<std::string> animation;  // a clip's name, or its number from 0; the first clip when unset
    std::optional<std::filesystem::path> picture;  // an image for the picture; the demo's picture when unset
    // The tallest drawn frame's height in scene units. Unset: 900, or less
    // where the figure would not otherwise stand whole in the start view.
    std::optional<double> height;
    bool keep_travel = false;              // keep the root's horizontal travel
};

struct ImportedCharacter {
    std::vector<uint8_t> mesh;     // zembrolt.3ds
    std::string script;            // zembrolt.vue
    std::vector<uint8_t> picture;  // title2.pcx
    // One line each on what the files show differently from the model.
    std::vector<std::string> notes;

    // What was made.
    size_t objects = 0;
    size_t faces = 0;
    size_t model_triangles = 0;  // the model's triangles (or the solids' made for its bones)
    size_t dropped_faces = 0;    // degenerate ones left out
    double tallest = 0.0;        // the tallest drawn frame's height, scene units
    int clip = -1;               // the clip's number; -1 for a still character
    std::string clip_name;
    bool forward_and_back = false;
};

std::optional<Fault> import_character(const ImportOptions& options, ImportedCharacter& character);

// The line on what was made in dir, which mode13-tool import prints last
// (and the web page, with the model's name for dir).
inline std::string made_line(const std::string& dir, const ImportedCharacter& character) {
    char counts[160];
    std::snprintf(counts, sizeof counts,
                  ": %zu object%s, %zu faces (of %zu triangles; %zu degenerate left out), %.0f units tall, ",
                  character.objects, character.objects == 1 ? "" : "s", character.faces, character.model_triangles,
                  character.dropped_faces, character.tallest);
    return dir + counts +
           (character.clip < 0 ? "standing still"
                               : "clip " + std::to_string(character.clip) + " '" + character.clip_name + "'");
}

}  // namespace mode13::import
