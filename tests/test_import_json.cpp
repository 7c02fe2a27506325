// mode13-tool import from assimp's JSON form of a scene: the form the web
// page gets from assimpjs, which assimp's own exporter writes here. The
// JSON route is checked against the native one (assimp's scene read in
// place) on real models: numbers in the JSON have six significant digits,
// so the two agree within that rounding, not byte for byte.
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "assets/pcx.h"
#include "assets/read_3ds.h"
#include "assets/read_vue.h"
#include "driver/viewer.h"
#include "import/character.h"
#include "import/from_assimp.h"
#include "import/from_json.h"
#include "import/import.h"
#include "import/simplify_meshopt.h"
#include "outputs/output_file.h"
#include "tests/import_support.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using test::assimp_models, test::Vec, test::cross, test::distance, test::dot;

// The steps assimpjs runs before it writes the JSON the page gets.
constexpr unsigned assimpjs_steps =
    aiProcess_Triangulate | aiProcess_GenUVCoords | aiProcess_JoinIdenticalVertices | aiProcess_SortByPType;

// assimp's JSON form of a model: read with steps, written by assimp's
// exporter as assimpjs writes it (compact) or as `assimp export MODEL
// out.json -fassjson` does (steps 0, indented).
std::string assimp_json(const std::filesystem::path& model, unsigned steps, bool compact) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(model.string(), steps);
    EXPECT_TRUE(scene) << importer.GetErrorString();
    if (!scene) {
        return "";
    }
    Assimp::Exporter exporter;
    Assimp::ExportProperties properties;
    properties.SetPropertyBool("JSON_SKIP_WHITESPACES", compact);
    const aiExportDataBlob* blob = exporter.ExportToBlob(scene, "assjson", 0u, &properties);
    EXPECT_TRUE(blob) << exporter.GetErrorString();
    return blob ? std::string(static_cast<const char*>(blob->data), blob->size) : "";
}

struct Imported {
    std::optional<Fault> fault;
    import::ImportedCharacter character;
    Scene scene;  // the files as the viewer loads them
};

Imported import_model(const std::filesystem::path& model, const std::optional<std::filesystem::path>& picture = std::nullopt) {
    Imported out;
    import::ImportOptions options;
    options.model = model;
    options.picture = picture;
    // Every face: the simplifier's choices follow the rounding of the
    // points, and the routes are compared face for face.
    options.faces = 0;
    out.fault = import::import_character(options, out.character);
    if (!out.fault) {
        EXPECT_FALSE(parse_3ds_mesh(out.character.mesh, "mesh", out.scene));
        const std::string& script = out.character.script;
        EXPECT_FALSE(parse_vue_animation(std::span(reinterpret_cast<const uint8_t*>(script.data()), script.size()),
                                         "script", out.scene.get(), frame_limit));
    }
    return out;
}

Vec drawn(const MeshObject& object, int frame, int vertex) {
    return test::drawn(object, frame, object.vertices[static_cast<size_t>(vertex)]);
}

std::vector<const MeshObject*> objects_of(const Scene& scene) {
    std::vector<const MeshObject*> objects;
    for (const MeshObject* o = scene.get(); o; o = o->next.get()) {
        objects.push_back(o);
    }
    return objects;
}

// The largest extent of the figure over every frame.
double figure_size(const Scene& scene) {
    double size = 0.0;
    for (int f = 0; f <= last_frame; ++f) {
        Vec low{1e30, 1e30, 1e30}, high{-1e30, -1e30, -1e30};
        for (const MeshObject* o : objects_of(scene)) {
            for (int v = 0; v < o->vertex_count(); ++v) {
                const Vec p = drawn(*o, f, v);
                low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
            }
        }
        size = std::max({size, high.x - low.x, high.y - low.y, high.z - low.z});
    }
    return size;
}

// How far apart the two routes' figures are.
struct Agreement {
    std::vector<std::string> faults;  // what does not match at all
    double vertices = 0.0;            // the farthest apart two corners of a face are, in frame 0
    double axes = 0.0;                // the largest difference of a transform's axis component, any frame
    double places = 0.0;              // the largest difference of a transform's origin, any frame
    size_t faces = 0, rotated = 0, unmatched = 0;  // faces matched; of them, corners turned; left in one route
};

// Corners of face f of o as drawn in frame 0: where the mesh file puts them.
std::array<Vec, 3> corners_of(const MeshObject& o, size_t f) {
    const Face& face = o.faces[f];
    return {drawn(o, 0, face.a), drawn(o, 0, face.b), drawn(o, 0, face.c)};
}

// The smallest height of the triangle: how far its corners are from
// falling on one line.
double thinness(const std::array<Vec, 3>& c) {
    const double area2 = std::sqrt(dot(cross(c[1] - c[0], c[2] - c[0]), cross(c[1] - c[0], c[2] - c[0])));
    const double longest = std::max({distance(c[0], c[1]), distance(c[1], c[2]), distance(c[2], c[0])});
    return longest > 0.0 ? area2 / longest : 0.0;
}

// The objects in order with the same names; their faces in order, each
// with its corners within tolerance of the other's, the same way round
// (the first corner may differ where two edges are alike within the
// rounding); a face only one route keeps must be degenerate within the
// rounding (a corner within tolerance of the opposite edge's line).
Agreement compare(const Scene& native, const Scene& json, double tolerance) {
    Agreement a;
    const auto ours = objects_of(native), theirs = objects_of(json);
    if (ours.size() != theirs.size()) {
        a.faults.push_back(std::to_string(ours.size()) + " objects natively, " + std::to_string(theirs.size()) +
                           " from JSON");
        return a;
    }
    for (size_t i = 0; i < ours.size(); ++i) {
        const MeshObject& o = *ours[i];
        const MeshObject& t = *theirs[i];
        if (std::string(o.name) != t.name) {
            a.faults.push_back("object " + std::to_string(i) + " is '" + o.name + "' natively, '" + t.name +
                               "' from JSON");
            continue;
        }
        size_t fo = 0, ft = 0;
        while (fo < o.faces.size() || ft < t.faces.size()) {
            std::optional<std::array<Vec, 3>> co, ct;
            if (fo < o.faces.size()) {
                co = corners_of(o, fo);
            }
            if (ft < t.faces.size()) {
                ct = corners_of(t, ft);
            }
            double best = 1e300;
            int turn = 0;
            for (int r = 0; co && ct && r < 3; ++r) {
                double worst = 0.0;
                for (int k = 0; k < 3; ++k) {
                    worst = std::max(worst, distance((*co)[static_cast<size_t>(k)], (*ct)[static_cast<size_t>((k + r) % 3)]));
                }
                if (worst < best) {
                    best = worst;
                    turn = r;
                }
            }
            if (best <= tolerance) {
                a.vertices = std::max(a.vertices, best);
                ++a.faces;
                a.rotated += turn != 0;
                ++fo, ++ft;
            } else if (co && thinness(*co) <= 2 * tolerance) {
                ++a.unmatched, ++fo;
            } else if (ct && thinness(*ct) <= 2 * tolerance) {
                ++a.unmatched, ++ft;
            } else {
                a.faults.push_back("'" + std::string(o.name) + "' face " + std::to_string(fo) + " natively, " +
                                   std::to_string(ft) + " from JSON: corners " + std::to_string(best) + " apart");
                break;
            }
        }
        for (int f = 0; f <= last_frame; ++f) {
            const float* m = o.matrices[static_cast<size_t>(f)].m;
            const float* n = t.matrices[static_cast<size_t>(f)].m;
            for (int k = 0; k < 9; ++k) {
                a.axes = std::max(a.axes, static_cast<double>(std::abs(m[k] - n[k])));
            }
            for (int k = 9; k < 12; ++k) {
                a.places = std::max(a.places, static_cast<double>(std::abs(m[k] - n[k])));
            }
        }
    }
    return a;
}

// The faces' texture is the picture's lower-left triangle, mapped with
// fixed steps: a corner moved by a millionth of a pixel may shift every
// texel of a large face, so frames with the picture's detail can differ in
// a third of the figure's pixels without the figure having moved. The
// frames are compared over a picture of two colours instead, the first
// filling the lower-left triangle (and a few texels past its diagonal, so
// that no face shows the second): what differs is then where the figure
// stands over the second.
constexpr uint8_t skin_colour = 1, background_colour = 2;

std::vector<uint8_t> two_colour_pixels() {
    std::vector<uint8_t> pixels(64000);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            pixels[static_cast<size_t>(y * 320 + x)] = (y + 6) * 320 > x * 200 ? skin_colour : background_colour;
        }
    }
    return pixels;
}

// Frames 1..29 of the character as `render` draws them over that picture.
std::vector<uint8_t> frames_of(import::ImportedCharacter character, const std::filesystem::path& dir) {
    character.picture = test::make_pcx(319, 199, test::encode_pcx_rows(two_colour_pixels(), 320, 200),
                                       test::test_palette());
    const NamedBytes files[] = {
        {character_mesh_file, character.mesh},
        {character_script_file, text_bytes(character.script)},
        {picture_file, character.picture},
    };
    EXPECT_FALSE(write_files_together(dir, files));
    const auto raw = dir / "frames.raw";
    EXPECT_EQ(test::run_tool({"render", dir.string(), "--passes", "29", "--raw", raw.string()}), 0);
    return test::read_file(raw);
}

// Of the frame where most differ: the pixels that differ, those that
// differ by more than a shift of one pixel (no pixel of the other frame
// within one row and column has the colour), and the pixels the figure
// covers over the second colour in either.
struct FrameDifference {
    int differing = 0, apart = 0, figure = 0;
};

FrameDifference frame_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const std::vector<uint8_t> picture = two_colour_pixels();
    const auto lacks = [](const uint8_t* x, const uint8_t* y, int px, int py) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int qx = px + dx, qy = py + dy;
                if (qx >= 0 && qx < 320 && qy >= 0 && qy < 200 && y[qy * 320 + qx] == x[py * 320 + px]) {
                    return false;
                }
            }
        }
        return true;
    };
    FrameDifference most;
    EXPECT_EQ(a.size(), 29u * 64000u);
    EXPECT_EQ(b.size(), a.size());
    for (size_t frame = 0; (frame + 1) * 64000 <= std::min(a.size(), b.size()); ++frame) {
        const uint8_t* x = a.data() + frame * 64000;
        const uint8_t* y = b.data() + frame * 64000;
        FrameDifference d;
        for (int py = 0; py < 200; ++py) {
            for (int px = 0; px < 320; ++px) {
                const int i = py * 320 + px;
                d.figure += picture[static_cast<size_t>(i)] == background_colour &&
                            (x[i] != background_colour || y[i] != background_colour);
                if (x[i] != y[i]) {
                    ++d.differing;
                    d.apart += lacks(x, y, px, py) || lacks(y, x, px, py);
                }
            }
        }
        most = {std::max(most.differing, d.differing), std::max(most.apart, d.apart), std::max(most.figure, d.figure)};
    }
    return most;
}

// ---------------------------------------------------------------------------
// The two routes on real models.

// Why a model's JSON route differs from its native one beyond the
// rounding, or none.
enum class Lacks {
    nothing,
    // The file's up and front axes are in assimp's metadata, which the JSON
    // form does not carry: the figure stands another way round. Natively,
    // with the file's axes left out, the routes agree.
    axes,
};

struct JsonCase {
    const char* path;
    Lacks lacks = Lacks::nothing;
    // The JSON is written by the assimp command (assimp-utils) with the
    // steps assimpjs runs, not by assimp's exporter in this process: where
    // it splits a large mesh, the exporter frees a node's list of meshes as
    // a single value, which the address sanitizer stops.
    bool by_command = false;
};

void PrintTo(const JsonCase& c, std::ostream* out) { *out << c.path; }

// The tolerances, against the figure's size (its largest extent in any
// frame) where they are lengths. The six significant digits of the JSON
// move corners by about 5e-6 of the size on most models; a model of many
// small parts, or keys a half turn apart, moves them by up to ten times
// that.
constexpr double vertex_tolerance = 1e-4;  // a face's corners, frame 0
constexpr double axis_tolerance = 1e-3;    // each of a transform's nine axis numbers, every frame
constexpr double origin_tolerance = 1e-3;  // each of its three origin numbers
constexpr int pixels_apart_bound = 16;     // per frame
constexpr double differing_share = 0.02;   // of the figure's pixels, per frame, at silhouettes

const JsonCase json_cases[] = {
    // The models the import tests read.
    {"X/anim_test.x"},
    {"FBX/animation_with_skeleton.fbx"},
    {"BVH/01_01.bvh"},
    {"IQM/mrfixit.iqm"},
    {"OBJ/WusonOBJ.obj"},
    {"glTF2/simple_skin/simple_skin.gltf"},
    {"glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf"},
    // Animated: skeletons, node hierarchies, keys of every kind.
    {"3DS/CameraRollAnimWithChildObject.3ds"},
    {"ASE/MotionCaptureROM.ase"},
    {"BVH/Boxing_Toes.bvh"},
    {"Collada/anims_with_full_rotations_between_keys.DAE"},
    {"Collada/box_nested_animation.dae"},
    {"LWS/move_xz_hermite.lws"},
    {"MDL/MDL (HL1)/man.mdl"},
    {"Ogre/TheThing/Mesh.mesh.xml"},
    {"SMD/holy_grailref.smd"},
    {"X/BCN_Epileptic.X"},
    // Still, one or two of each other kind of file.
    {"3MF/box.3mf"},
    {"AC/Wuson.ac"},
    {"AMF/test1.amf"},
    {"B3D/WusonBlitz.b3d"},
    {"BLEND/4Cubes4Mats_248.blend"},
    {"COB/dwarf.cob"},
    {"Collada/COLLADA.dae"},
    {"Collada/ConcavePolygon.dae"},
    {"DXF/PinkEggFromLW.dxf"},
    {"HMP/terrain.hmp"},
    {"IFC/AC14-FZK-Haus.ifc"},
    {"LWO/LWO2/MappingModes/earth_planar_x.lwo"},
    {"MD2/faerie.md2"},
    {"MDC/spider.mdc"},
    {"MS3D/jeep1.ms3d"},
    {"NFF/NFF/spheres.nff"},
    {"OFF/Wuson.off"},
    {"OpenGEX/Example.ogex"},
    {"PLY/cube_uv.ply"},
    {"STL/Spider_binary.stl"},
    {"X3D/HelloX3dTrademark.x3d"},
    {"XGL/sample_official.xgl"},
    {"glTF/CesiumMilkTruck/CesiumMilkTruck.gltf"},
    {"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"},
    // Faces that are degenerate within the rounding: kept by one route only.
    {"OBJ/regr01.obj"},
    {"Q3D/E-AT-AT.q3o"},
    {"SIB/heffalump.sib"},
    // A mesh of more than 65,536 vertices, which the JSON holds in parts.
    {"AC/sample_subdiv.ac", Lacks::nothing, true},
    // Files whose axes the JSON form does not carry, which stand and face
    // the viewer alike by both routes all the same: the frames drawn decide.
    {"FBX/cubes_with_names.fbx"},
    {"FBX/cubes_with_mirroring_and_pivot.fbx"},
    {"FBX/maxPbrMaterial_metalRough.fbx"},
    {"FBX/spider.fbx"},
    // Flat by one route and a millionth thick by the other: stood up by both.
    {"MDL/MDL (HL1)/sequence_transitions.mdl"},
    // What the JSON form does not carry.
    {"FBX/embedded_ascii/box.FBX", Lacks::axes},
};

// The routes agree: objects, faces and transforms within the tolerances,
// and frames that differ only at the silhouettes by less than a pixel.
void expect_agreement(const Imported& native, const Imported& json, const std::string& what) {
    SCOPED_TRACE(what);
    const double size = figure_size(native.scene);
    ASSERT_GT(size, 0.0);
    const Agreement a = compare(native.scene, json.scene, vertex_tolerance * size);
    for (const std::string& fault : a.faults) {
        ADD_FAILURE() << fault;
    }
    EXPECT_LE(a.axes, axis_tolerance);
    EXPECT_LE(a.places, origin_tolerance * size);
    EXPECT_LE(a.unmatched, a.faces / 100);
    test::TempDir scratch;
    const FrameDifference d =
        frame_difference(frames_of(native.character, scratch.path / "native"), frames_of(json.character, scratch.path / "json"));
    EXPECT_LE(d.apart, pixels_apart_bound);
    EXPECT_LE(d.differing, differing_share * d.figure + pixels_apart_bound);
}

class JsonRoute : public testing::TestWithParam<JsonCase> {};

TEST_P(JsonRoute, AgreesWithTheNativeRouteWithinTheRounding) {
    const JsonCase& c = GetParam();
    const auto path = assimp_models() / c.path;
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << path << " is missing (Debian's assimp-testmodels)";
    }
    test::TempDir scratch;
    const auto json_path = scratch.path / "model.json";
    if (c.by_command) {
        const std::string command = "assimp export '" + path.string() + "' '" + json_path.string() +
                                    "' -fassjson -tri -jiv -sbpt -guv >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            GTEST_SKIP() << "the assimp command (Debian's assimp-utils) cannot write " << json_path;
        }
    } else {
        test::write_text(json_path, assimp_json(path, assimpjs_steps, true));
    }
    const Imported native = import_model(path);
    const Imported json = import_model(json_path);
    ASSERT_FALSE(native.fault) << format_fault(*native.fault);
    ASSERT_FALSE(json.fault) << format_fault(*json.fault);

    // One line says what the form leaves out.
    const auto& notes = json.character.notes;
    EXPECT_EQ(std::count_if(notes.begin(), notes.end(),
                            [&](const std::string& line) {
                                return line == json_path.string() +
                                                   ": assimp's JSON form does not carry the file's axes or per-vertex "
                                                   "animation: it is taken as +y up, facing +z, and any morph "
                                                   "animation goes unsaid";
                            }),
              1);

    switch (c.lacks) {
    case Lacks::nothing:
        expect_agreement(native, json, "as read");
        break;
    case Lacks::axes: {
        // The file says which way is up and where the front is, and the
        // routes differ; natively without what it says, they agree.
        import::Model model;
        ASSERT_FALSE(import::read_with_assimp(path, path.string(), model));
        EXPECT_TRUE(model.axes.up.axis >= 0 && model.axes.front.axis >= 0);
        EXPECT_FALSE(compare(native.scene, json.scene, vertex_tolerance * figure_size(native.scene)).faults.empty());
        model.axes = import::FileAxes{};
        Imported unturned;
        import::ImportOptions every_face;
        every_face.faces = 0;
        ASSERT_FALSE(import::character_from_model(model, every_face, demo::paint_picture(), path.string(),
                                                  import::simplify_with_meshoptimizer, unturned.character));
        ASSERT_FALSE(parse_3ds_mesh(unturned.character.mesh, "mesh", unturned.scene));
        const std::string& script = unturned.character.script;
        ASSERT_FALSE(parse_vue_animation(std::span(reinterpret_cast<const uint8_t*>(script.data()), script.size()),
                                         "script", unturned.scene.get(), frame_limit));
        expect_agreement(unturned, json, "natively without the file's axes");
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, JsonRoute, testing::ValuesIn(json_cases), [](const auto& info) {
    std::string name = info.param.path;
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

// ---------------------------------------------------------------------------
// Recognising the form, and what `assimp export` writes.

TEST(AssimpJson, IsRecognisedByItsContentAlone) {
    const std::string metadata = R"("__metadata__":{"format":"assimp2json","version":100})";
    const struct {
        const char* what;
        std::string text;
        bool taken;
    } cases[] = {
        {"compact, as assimpjs writes it", "{" + metadata + ",\"rootnode\":{}}", true},
        {"indented, as assimp export writes it", "{\n\t \"__metadata__\": {\n\t\t \"format\": \"assimp2json\"\n", true},
        {"after a byte order mark and blank lines", "\xEF\xBB\xBF\r\n  {" + metadata + "}", true},
        {"a glTF file", R"({"asset":{"version":"2.0","generator":"assimp2json"},"scenes":[]})", false},
        {"metadata of another format", R"({"__metadata__":{"format":"other"}})", false},
        {"metadata past the first 4 KiB", "{\"pad\":\"" + std::string(5000, ' ') + "\"," + metadata + "}", false},
        {"a list", "[" + metadata + "]", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size());
        EXPECT_EQ(import::is_assimp_json(bytes), c.taken) << c.what;
    }
}

// `mode13-tool import` takes the JSON whatever the file is called, and
// the form `assimp export MODEL out.json -fassjson` writes: indented, no
// step run on the scene, so quads stay quads and no vertex is shared.
// Quads, convex or not, are cut as assimp cuts them.
TEST(AssimpJson, TheToolReadsWhatAssimpExportWritesUnderAnyName) {
    test::TempDir scratch;
    // A closed box of quads, and a concave quad (an arrowhead) whose cut
    // must run from its concave corner.
    const auto obj = scratch.path / "quads.obj";
    test::write_text(obj,
                     "v 0 0 0\nv 2 0 0\nv 2 3 0\nv 0 3 0\nv 0 0 1\nv 2 0 1\nv 2 3 1\nv 0 3 1\n"
                     "o box\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n"
                     "v 4 0 0\nv 5 1 0\nv 6 0 0\nv 5 3 0\n"
                     "o arrow\nf 9 10 11 12\n");
    const auto json = scratch.path / "quads.scene";
    test::write_text(json, assimp_json(obj, 0, false));
    ASSERT_NE(test::read_text(json).find("\n"), std::string::npos);

    const auto out = scratch.path / "out";
    const test::ToolRun run = test::run_tool_output({"import", json.string(), out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find(json.string() + ": assimp's JSON form does not carry the file's axes"), std::string::npos)
        << run.err;
    EXPECT_NE(run.out.find("2 objects, 14 faces"), std::string::npos) << run.out;

    const Imported native = import_model(obj);
    Imported from_json = import_model(json);
    ASSERT_FALSE(native.fault);
    ASSERT_FALSE(from_json.fault);
    expect_agreement(native, from_json, "quads");
}

// Names as assimp writes them into the JSON: a single quote escaped as
// \', a control character raw, bytes that are not UTF-8 as they are. The
// objects are named as natively.
TEST(AssimpJson, NamesComeThroughAsNatively) {
    test::TempDir scratch;
    const auto obj = scratch.path / "names.obj";
    std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n";
    for (const std::string name : {"it's", "say\"hi\"", "back\\slash", "caf\xE9", "bell\x07", "\xC3\xA9t\xC3\xA9"}) {
        text += "o " + name + "\nf 1 2 3\nf 1 3 4\n";
    }
    test::write_text(obj, text);
    const auto json = scratch.path / "names.json";
    const std::string exported = assimp_json(obj, assimpjs_steps, true);
    ASSERT_NE(exported.find("it\\'s"), std::string::npos);  // the escape JSON lacks
    test::write_text(json, exported);

    const Imported native = import_model(obj);
    const Imported from_json = import_model(json);
    ASSERT_FALSE(native.fault) << format_fault(*native.fault);
    ASSERT_FALSE(from_json.fault) << format_fault(*from_json.fault);
    std::vector<std::string> ours, theirs;
    for (const MeshObject* o : objects_of(native.scene)) {
        ours.push_back(o->name);
    }
    for (const MeshObject* o : objects_of(from_json.scene)) {
        theirs.push_back(o->name);
    }
    ASSERT_EQ(ours.size(), 6u);
    EXPECT_EQ(ours, theirs);
}

}  // namespace
}  // namespace mode13
