// What each fuzz target does with one input, kept apart from libFuzzer's
// entry so that the tests run every input a fuzzer found, and every seed,
// through the same code. Each gives back what it found wrong in a file the
// reader accepted (empty when nothing); a fault the reader reports is no
// finding. Undefined behaviour and bad memory use are the sanitizers' to
// catch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mode13::fuzz {

using Input = std::span<const uint8_t>;

// The mesh reader, with the chunk trace of mode13-tool dump: an accepted
// scene must hold only what the renderer relies on.
std::string read_3ds_input(Input bytes);

// The keyframe script over a fixed small scene, then the frame check: every
// frame array holds the 36 entries or none.
std::string read_vue_input(Input bytes);

// The picture check, then the palette and the pixels of an accepted one.
std::string read_pcx_input(Input bytes);

// The whole start-up and draw: the input split into the three files (see
// split_whole_input), the character and the picture loaded as start-up
// loads them, and when both are accepted two passes of the frame loop with
// keys that turn the view and move the camera, and back.
std::string run_whole_input(Input bytes);

// The three files of the whole path in one input: the mesh file's length
// as 32 bits little-endian, the mesh file, the script's length the same
// way, the script, and the picture as the rest. A length beyond the bytes
// left takes what is left.
struct WholeInput {
    Input mesh, script, picture;
};
WholeInput split_whole_input(Input bytes);
std::vector<uint8_t> join_whole_input(Input mesh, Input script, Input picture);

}  // namespace mode13::fuzz
