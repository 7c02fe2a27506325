// mode13-fuzz-seeds DIR: writes the fuzzers' seed inputs into DIR/3ds,
// DIR/vue, DIR/pcx, DIR/whole, DIR/json and DIR/reply. They are the tests'
// small fixtures, the demo character, small scenes in assimp's JSON form
// and replies of the model reader, every one made by our own code;
// fuzz/corpus holds what this writes.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assets/write_pcx.h"
#include "demo_character/demo.h"
#include "fuzz/targets.h"
#include "import/worker_protocol.h"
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

// A scene in assimp's JSON form, written as assimp writes it but without
// its line breaks: a root with one child that holds mesh 0, the meshes
// given, and the animations given.
std::string json_scene(const std::string& meshes, const std::string& animations) {
    const std::string identity = "[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]";
    return "{\"__metadata__\":{\"format\":\"assimp2json\",\"version\":100},\"rootnode\":{\"name\":\"root\","
           "\"transformation\":" +
           identity +
           ",\"children\":[{\"name\":\"arm\",\"transformation\":"
           "[1,0,0,0,0,1,0,2.5,0,0,1,0,0,0,0,1],\"meshes\":[0]}]},\"flags\":0,\"meshes\":[" +
           meshes + "],\"materials\":[],\"animations\":[" + animations + "]}";
}

// The demo character as the model reader hands it back, and a fault.
std::vector<uint8_t> character_reply(const mode13::demo::CharacterFiles& demo) {
    mode13::import::WorkerReply reply;
    mode13::import::ImportedCharacter& c = reply.character;
    c.mesh = demo.mesh;
    c.script = demo.script;
    c.picture = demo.picture;
    c.notes = {"walk.glb: its 2 morph targets of per-vertex animation are not read: the rest shape is shown"};
    c.objects = 15;
    c.faces = 840;
    c.model_triangles = 840;
    c.tallest = 899.5;
    c.clip = 0;
    c.clip_name = "walk \xC3\xA9";
    c.forward_and_back = true;
    c.rate = 14.5;
    c.rate_line = "29 frames cover 1.00 s forward and back: 14.5 frames a second (mode13 --rate 14.5)";
    return mode13::import::encode_reply(reply);
}

std::vector<uint8_t> fault_reply() {
    mode13::import::WorkerReply reply;
    reply.fault =
        mode13::Fault{"walk.glb", "byte 12", "assimp cannot read it: Line 2: unexpected end of file"};
    return mode13::import::encode_reply(reply);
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
    const std::string triangle =
        "{\"name\":\"tri\",\"materialindex\":0,\"primitivetypes\":4,"
        "\"vertices\":[0,0,0,1,0,0,0,1,0],\"faces\":[[0,1,2]]}";
    const std::string skinned =
        "{\"name\":\"skin\",\"materialindex\":0,\"primitivetypes\":4,\"vertices\":[0,0,0,1,0,0,0,1,0,1,1,1],"
        "\"faces\":[[0,1,2],[1,3,2]],\"bones\":[{\"name\":\"arm\",\"offsetmatrix\":[1,0,0,0,0,1,0,-2.5,0,0,1,"
        "0,0,0,"
        "0,1],\"weights\":[[0,1],[1,0.5],[3,0.25]]}]}";
    const std::string walk_clip =
        "{\"name\":\"walk\",\"tickspersecond\":25,\"duration\":10,\"channels\":[{\"name\":\"arm\","
        "\"prestate\":0,"
        "\"poststate\":0,\"positionkeys\":[[0,[0,2.5,0]],[10,[1,2.5,0]]],\"rotationkeys\":[[0,[1,0,0,0]],[5,"
        "[0.7071068,0,0.7071068,0]]],\"scalingkeys\":[[0,[1,1,1]]]}]}";
    const bool ok =
        write_seed(dir, "3ds", "character", character) && write_seed(dir, "3ds", "walk", walk) &&
        write_seed(dir, "3ds", "two-objects-and-axes", two) && write_seed(dir, "3ds", "demo", demo_mesh) &&
        write_seed(dir, "vue", "scene", bytes_of(scene_script)) &&
        write_seed(dir, "vue", "numbers", bytes_of(numbers)) &&
        write_seed(dir, "vue", "demo", bytes_of(demo_script)) && write_seed(dir, "pcx", "bands", bands) &&
        write_seed(dir, "pcx", "short-pixels", short_pixels) &&
        write_seed(dir, "pcx", "demo", demo_picture) &&
        write_seed(dir, "whole", "character",
                   mode13::fuzz::join_whole_input(character, bytes_of(body_script), bands)) &&
        write_seed(dir, "whole", "demo",
                   mode13::fuzz::join_whole_input(demo_mesh, bytes_of(demo_script), demo_picture)) &&
        write_seed(dir, "json", "triangle", bytes_of(json_scene(triangle, ""))) &&
        write_seed(dir, "json", "skinned-walk", bytes_of(json_scene(skinned, walk_clip))) &&
        write_seed(dir, "reply", "character", character_reply(demo)) &&
        write_seed(dir, "reply", "fault", fault_reply());
    return ok ? 0 : 1;
}
