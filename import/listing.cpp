/*
 * Puts a model's record into lines of text for a person to read: its clips, meshes, per-vertex
 * animation and the images it names. model_listing walks the whole record and leaves the wording
 * of a clip or of vertex animation to helpers; textures_line is a shorter line on the images,
 * which model_listing does not use. Times stay in ticks until a line is written, where they are
 * divided by the clip's rate. Nothing is changed or kept between calls.
 */
#include "import/listing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "import/motion.h"

namespace mode13::import {

namespace {

std::string quoted(const std::string& name) { return "'" + name + "'"; }

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", value);
    return text;
}

std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string clip_line(size_t index, const ModelClip& clip) {
    // The test is negated so that NaN, which is not above 0.0, counts as no rate along with zero,
    // negative and infinite ones. choose_clip makes the same test, so both take the same rate for
    // a clip.
    const bool assumed = !(clip.ticks_per_second > 0.0 && std::isfinite(clip.ticks_per_second));
    const double ticks = assumed ? assumed_ticks_per_second : clip.ticks_per_second;
    char rate[64];
    std::snprintf(rate, sizeof rate, "%g ticks a second", ticks);
    std::string line = "clip " + std::to_string(index) + " " + quoted(clip.name) + ": " +
                       seconds(clip.duration / ticks) + " at " + rate +
                       (assumed ? " (the file gives none; assimp's 25 are taken)" : "");
    if (const auto span = key_span(clip)) {
        line += ", keys from " + seconds(span->first / ticks) + " to " + seconds(span->second / ticks);
    } else {
        line += ", no keys";
    }
    return line + ", " + counted(clip.channels.size(), "channel", "channels");
}

}  // namespace

// The order of the cases decides the wording: a model with more than one file frame is told by its
// frames even when it has morph targets too. The result does not tell "none" from "not known", so
// a caller has to ask held.known itself.
std::string vertex_animation_line(const VertexAnimation& held) {
    if (held.file_frames > 1) {
        return "it holds " + std::to_string(held.file_frames) +
               " frames of per-vertex animation, which are not read: its first frame stands still";
    }
    if (held.channels > 0 && held.keys > 0) {
        return "it holds " + std::to_string(held.keys) + " frame" + (held.keys == 1 ? "" : "s") +
               " of per-vertex (morph) animation, which are not read: the rest shape is shown";
    }
    if (held.any()) {
        return "its " + std::to_string(held.morph_targets) + " morph target" +
               (held.morph_targets == 1 ? "" : "s") +
               " of per-vertex animation are not read: the rest shape is shown";
    }
    return "";
}

// Reads just the ends of each list, so it relies on keys being in order of time. Positions from 0
// to 30 and rotations from 5 to 40 give 0 to 40. Channels whose node the model lacks count here,
// though choose_clip passes over them.
std::optional<std::pair<double, double>> key_span(const ModelClip& clip) {
    std::optional<std::pair<double, double>> span;
    const auto take = [&](const auto& keys) {
        if (keys.empty()) {
            return;
        }
        const double first = keys.front().time, last = keys.back().time;
        span = span ? std::pair(std::min(span->first, first), std::max(span->second, last))
                    : std::pair(first, last);
    };
    for (const NodeChannel& channel : clip.channels) {
        take(channel.positions);
        take(channel.rotations);
        take(channel.scales);
    }
    return span;
}

std::string textures_line(const std::vector<std::string>& textures) {
    if (textures.empty()) {
        return "";
    }
    std::string names;
    // At most six names, then the number left over: eight images give six names and "and 2 more".
    for (size_t i = 0; i < textures.size() && i < 6; ++i) {
        names += (i ? ", " : "") + quoted(textures[i]);
    }
    if (textures.size() > 6) {
        names += " and " + std::to_string(textures.size() - 6) + " more";
    }
    return "it names " + counted(textures.size(), "image", "images") + " for its surfaces: " + names +
           "; every face shows the same triangle of one picture, so none is shown (--skin IMAGE puts one "
           "there)";
}

std::vector<std::string> model_listing(const Model& model) {
    std::vector<std::string> lines;
    lines.push_back(model.clips.empty() ? "no clips: the character stands still"
                                        : counted(model.clips.size(), "clip", "clips") + ":");
    for (size_t i = 0; i < model.clips.size(); ++i) {
        lines.push_back("  " + clip_line(i, model.clips[i]));
    }
    lines.push_back(counted(model.meshes.size(), "mesh", "meshes") + ":");
    for (size_t i = 0; i < model.meshes.size(); ++i) {
        const ModelMesh& mesh = model.meshes[i];
        lines.push_back("  mesh " + std::to_string(i) + " " + quoted(mesh.name) + ": " +
                        counted(mesh.triangles.size(), "face", "faces") + ", " +
                        counted(mesh.bones.size(), "bone", "bones"));
    }
    const std::string vertex_animation = vertex_animation_line(model.vertex_animation);
    // known is asked before the text: where the form carries no such data, empty text would
    // otherwise be printed as "none".
    lines.push_back("per-vertex animation: " + (!model.vertex_animation.known
                                                    ? std::string("not carried by ") + model.form
                                                : vertex_animation.empty() ? std::string("none")
                                                                           : vertex_animation));
    lines.push_back(model.textures.empty() ? "images named: none" : "images named:");
    for (const std::string& texture : model.textures) {
        lines.push_back("  " + quoted(texture));
    }
    if (!model.textures.empty()) {
        lines.push_back("  (the viewer's picture cannot show them; --skin IMAGE puts one on every face)");
    }
    return lines;
}

}  // namespace mode13::import
