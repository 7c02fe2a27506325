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
#include "import/model.h"

namespace mode13::import {

// A span of a clip in seconds from its time 0.
struct TimeSpan {
    double start = 0.0, end = 0.0;
    bool operator==(const TimeSpan&) const = default;
};

// An axis of the model as the options write it: "+x", "-x", "+y", "-y",
// "+z" or "-z"; a letter alone is its + direction.
inline std::string axis_name(SignedAxis axis) {
    return std::string(axis.sign < 0 ? "-" : "+") + static_cast<char>('x' + (axis.axis >= 0 && axis.axis <= 2 ? axis.axis : 0));
}
inline std::optional<SignedAxis> parse_axis(const std::string& text) {
    const bool signed_text = text.size() == 2 && (text[0] == '+' || text[0] == '-');
    if (!(signed_text || text.size() == 1)) {
        return std::nullopt;
    }
    const char letter = text.back();
    if (letter < 'x' || letter > 'z') {
        return std::nullopt;
    }
    return SignedAxis{letter - 'x', signed_text && text[0] == '-' ? -1 : 1};
}

// A model of more faces than this is simplified to about this many unless
// the faces are asked for: enough to keep a figure's shape, few enough that
// each face shows its tile of the picture at a few pixels across.
constexpr size_t default_faces = 4000;
// The fewest faces a simplified model may be asked for.
constexpr size_t fewest_faces = 4;

struct ImportOptions {
    std::filesystem::path model;
    std::optional<std::string> animation;  // a clip's name, or its number from 0; the first clip when unset
    std::optional<TimeSpan> time;          // the part of the clip that frames 1..29 show; the whole clip when unset
    std::optional<std::filesystem::path> picture;  // an image for the whole picture; the demo's picture when unset
    // Images for the two halves of the picture: the lower-left triangle
    // that every face shows, and the rest. A half not given is the demo
    // picture's.
    std::optional<std::filesystem::path> skin, background;
    // The tallest drawn frame's height in scene units. Unset: 900, or what
    // makes every drawn frame stand whole in the start view and large
    // enough to see.
    std::optional<double> height;
    // The model's axis that is up. Unset: the file's, else +y; and a figure
    // that lies flat in every drawn frame is stood up.
    std::optional<SignedAxis> up;
    // Degrees the figure is turned about its up axis, counter-clockwise seen
    // from above. Unset: a quarter turn where that shows the viewer the
    // figure's broad side in the drawn frames.
    std::optional<double> turn;
    std::optional<size_t> faces;  // about how many faces to keep; 0: every face; unset: default_faces at most
    bool keep_travel = false;     // keep the root's horizontal travel
    bool list = false;            // say what the model holds (listing) and make nothing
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
    // The rate at which frames 1..29 play the clip at its own speed, frames
    // a second, and the line that says so; 0 and empty for a still
    // character.
    double rate = 0.0;
    std::string rate_line;
    size_t model_clips = 0;  // the clips the model holds
    // With --list: what the model holds, one line each; nothing else is made.
    std::vector<std::string> listing;
};

// The rates a moving character may play at, frames a second; a clip whose
// own would be outside them is played at unplayable_clip_rate, and its
// line says so.
constexpr double lowest_rate = 0.01, highest_rate = 1000.0;
constexpr double unplayable_clip_rate = 25.0;

std::optional<Fault> import_character(const ImportOptions& options, ImportedCharacter& character);

// The lines on what was made in dir, which mode13-tool import prints last
// (and the web page, with the model's name for dir): what it holds, then
// the rate that plays the clip at its own speed, if it moves.
inline std::vector<std::string> made_lines(const std::string& dir, const ImportedCharacter& character) {
    char counts[160];
    std::snprintf(counts, sizeof counts,
                  ": %zu object%s, %zu faces (of %zu triangles; %zu degenerate left out), %.0f units tall, ",
                  character.objects, character.objects == 1 ? "" : "s", character.faces, character.model_triangles,
                  character.dropped_faces, character.tallest);
    std::vector<std::string> lines{
        dir + counts +
        (character.clip < 0
             ? "standing still"
             : "clip " + std::to_string(character.clip) + " '" + character.clip_name + "'" +
                   (character.model_clips > 1
                        ? " of its " + std::to_string(character.model_clips) + " (--list names them)"
                        : ""))};
    if (!character.rate_line.empty()) {
        lines.push_back(dir + ": " + character.rate_line);
    }
    return lines;
}

}  // namespace mode13::import
