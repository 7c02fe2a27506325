// The 3D Studio keyframe script reader: fills each object's matrices, one
// per animation frame.
//
// The script is a sequence of words split at whitespace. A word beginning
// "frame" opens the next frame (frames are counted in the order of these
// words, not numbered by the script). A word beginning "transform" is
// followed by an object name between double quotes and twelve numbers
// t0..t11; the nine of the rotation become its columns and t9..t11 the
// translation. Every other word is passed over.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/mesh.h"
#include "assets/fault.h"

namespace mode13 {

constexpr int max_script_word = 63;  // characters in one word
constexpr int max_script_name = 31;  // characters in a quoted object name

// Reads the script into the objects of the scene at head (which may be
// null). A file that cannot be opened changes nothing and gives the fault
// "cannot be opened", as does a script whose frames cannot be placed.
std::optional<Fault> read_vue_animation(const std::filesystem::path& path, MeshObject* head,
                                            int frame_limit);

// The same over bytes in memory; file_label names them in a fault. When
// notes is given, it receives what the reading passed over that a writer of
// the script may not have meant: words that are neither "frame" nor
// "transform", transforms naming no object, a thirteenth number, numbers
// that are not finite.
std::optional<Fault> parse_vue_animation(std::span<const uint8_t> bytes, const std::string& file_label,
                                             MeshObject* head, int frame_limit,
                                             std::vector<Fault>* notes = nullptr);

// Every object with at least one face must hold a matrix written by the
// script for each frame 1 to last_frame; an object without faces draws
// nothing and is not asked. The fault names the first object that lacks a
// frame, and that frame.
std::optional<Fault> check_frames_filled(const MeshObject* head, int last_frame,
                                             const std::string& script_label);

}  // namespace mode13
