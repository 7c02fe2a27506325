// mode13-fuzz-seeds DIR: writes the fuzzers' seed inputs into DIR/3ds,
// DIR/vue, DIR/pcx and DIR/whole. They are the tests' small fixtures and the
// demo character, every one made by our own code; fuzz/corpus holds what
// this writes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/write_pcx.h"
#include "demo_character/demo.h"
#include "fuzz/targets.h"
#include "tests/fixture_3ds.h"

namespace {

using namespace mode13::test;

bool write_seed(const std::filesystem::path& dir, const char* target, const char* name,
                mode13::fuzz::Input bytes) {
    std::filesystem::create_directories(dir / target);
    std::ofstream out(dir / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::fprintf(stderr, "mode13-fuzz-seeds: cannot write %s/%s\n", target, name);
        return false;
    }
    return true;
}

// A 320 x 200 picture of bands a few pixels wide, so that its rows hold
// runs, single pixels and values that need a run to be written; and the
// palette of the tests.
mode13::demo::Picture band_picture() {
    mode13::demo::Picture picture;
    picture.pixels.resize(320 * 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            picture.pixels[y * 320 + x] = static_cast<uint8_t>(x % 70 < 64 ? (x / 70) * 50 + y / 40 : 0xC0 + x % 7);
        }
    }
    for (int i = 0; i < 256; ++i) {
        picture.palette[3 * i] = static_cast<uint8_t>(i);
        picture.palette[3 * i + 1] = static_cast<uint8_t>(255 - i);
        picture.palette[3 * i + 2] = static_cast<uint8_t>(i / 2);
    }
    return picture;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mode13-fuzz-seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const std::string long_name(31, 'n');

    // The mesh files of the tests: a triangle and a camera; the chunks a
    // modelling program writes around two objects; local axes and a face
    // list with its trailing sub-chunk.
    const Bytes character = main_chunk(mesh_data(cat({triangle_object("body"),
                                                      named_object("Camera01", chunk(0x4700, Bytes(32, 0)))})));
    const Bytes walk = chunk_walk_file();
    const Bytes two = main_chunk(mesh_data(cat({
        named_object("body", triangle_mesh(cat({vertex_list({{1.5f, -2, 3}, {4, 5, 6.25f}, {7, 8, 9}}),
                                                face_list({{0, 1, 2, 0xFFFF}, {2, 1, 0, 0}})}))),
        named_object("arm", triangle_mesh(cat({vertex_list({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}}),
                                               local_axes({0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 20, 30}),
                                               face_list({{3, 2, 1, 6}})}))),
        triangle_object(long_name),
    })));

    // Scripts of the tests: frames 0 to 29 for the fixed scene's objects
    // with a word the reader passes over, and one whose frame 0 holds every
    // form of number the C library scans.
    const std::string scene_script = script_for({"body", "arm", long_name}, 29) + "camera 0 0 0 1 1 1 0 45\n";
    std::string numbers = script_for({"body", "arm"}, 29);
    const size_t first = numbers.find("transform \"body\"");
    numbers.replace(first, numbers.find('\n', first) - first,
                    "transform \"body\" 1.0000000596046448 0x1p-2 +2.5 .5 5. -0 1.5E3 1e39 -INFINITY 1e-46 nan "
                    "1.4e-45");

    const mode13::demo::CharacterFiles demo = mode13::demo::demo_character();
    const Bytes& demo_mesh = demo.mesh;
    const std::string& demo_script = demo.script;
    const Bytes& demo_picture = demo.picture;
    const mode13::demo::Picture band = band_picture();
    const Bytes bands = mode13::write_pcx(band.pixels, band.palette, 320, 200);
    // Pixel data that ends early, the palette kept: the rest reads as 255.
    Bytes short_pixels(bands.begin(), bands.begin() + 128 + 40);
    short_pixels.insert(short_pixels.end(), bands.end() - 769, bands.end());

    const std::string body_script = script_for({"body"}, 29);
    const bool ok =
        write_seed(dir, "3ds", "character", character) && write_seed(dir, "3ds", "walk", walk) &&
        write_seed(dir, "3ds", "two-objects-and-axes", two) && write_seed(dir, "3ds", "demo", demo_mesh) &&
        write_seed(dir, "vue", "scene", bytes_of(scene_script)) && write_seed(dir, "vue", "numbers", bytes_of(numbers)) &&
        write_seed(dir, "vue", "demo", bytes_of(demo_script)) && write_seed(dir, "pcx", "bands", bands) &&
        write_seed(dir, "pcx", "short-pixels", short_pixels) && write_seed(dir, "pcx", "demo", demo_picture) &&
        write_seed(dir, "whole", "character",
                   mode13::fuzz::join_whole_input(character, bytes_of(body_script), bands)) &&
        write_seed(dir, "whole", "demo",
                   mode13::fuzz::join_whole_input(demo_mesh, bytes_of(demo_script), demo_picture));
    return ok ? 0 : 1;
}
