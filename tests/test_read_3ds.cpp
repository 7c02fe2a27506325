/*
 * Builds 3DS files in memory from chunks, runs them through the reader, and compares the resulting
 * object list, or the fault, with exact expected values. parse keeps both scene and fault, and
 * objects_of turns the linked scene into a list that can be indexed. The tests pin down a flat
 * walk: chunks are met in file order, lists go to the most recent named object, and face corners
 * are checked after the walk has ended. Later tests move on to randomly edited bytes, files from
 * modelling programs and a round trip through assimp, with expect_drawable stating what an
 * accepted scene must satisfy.
 */
#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <regex>

#include "assets/read_3ds.h"
#include "tests/fixture_3ds.h"
#include "tests/test_support.h"

namespace mode13 {
namespace {

using namespace test;

// The outcome of one parse. An empty error means the file was accepted. The scene owns the
// objects, so a Read has to outlive the pointers objects_of takes from it.
struct Read {
    Scene scene;
    std::optional<Fault> error;
};

// The name "m.3ds" is just a label handed to the reader, and no such file is opened. It comes back
// in the fault, which is why the expected messages below start with it.
Read parse(const Bytes& bytes) {
    Read read;
    read.error = parse_3ds_mesh(bytes, "m.3ds", read.scene);
    return read;
}

// Follows the next links from the head, so the order is the order of the list and an empty scene
// gives an empty vector. The pointers are borrowed: they dangle once the scene is destroyed or
// replaced.
std::vector<MeshObject*> objects_of(const Scene& scene) {
    std::vector<MeshObject*> list;
    for (MeshObject* object = scene.get(); object; object = object->next.get()) {
        list.push_back(object);
    }
    return list;
}

std::vector<std::string> names_of(const Scene& scene) {
    std::vector<std::string> names;
    for (MeshObject* object : objects_of(scene)) {
        names.emplace_back(object->name);
    }
    return names;
}

// Compares exactly, without a tolerance, so expected values must be what the reader's rounding
// gives. Zero and minus zero count as equal here; a test that cares about the bits has to compare
// them itself.
void expect_vertex(const Vertex& v, float x, float y, float z, const char* what) {
    EXPECT_EQ(v.x, x) << what;
    EXPECT_EQ(v.y, y) << what;
    EXPECT_EQ(v.z, z) << what;
}

// The size is asserted first because the loop indexes entry 0. A failed assert leaves this helper
// alone, and the calling test carries on with its next line.
void expect_matrix(const MeshObject& object, std::array<float, 12> m, const char* what) {
    ASSERT_EQ(object.matrices.size(), 1u) << what;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(object.matrices[0].m[i], m[i]) << what << " m" << i;
    }
}

// The two faces of "body" carry the flags 0xFFFF and 0, and their corners run in opposite
// directions. A reader that let the flags reorder corners, or that normalised the winding, would
// fail on one of them.
TEST(Mesh3ds, ObjectsInFileOrderWithTheirVerticesAndFacesAsRead) {
    const auto file = main_chunk(mesh_data(cat({
        named_object("body", triangle_mesh(cat({vertex_list({{1.5f, -2, 3}, {4, 5, 6.25f}, {7, 8, 9}}),
                                                face_list({{0, 1, 2, 0xFFFF}, {2, 1, 0, 0}})}))),
        named_object("arm", triangle_mesh(cat({vertex_list({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}}),
                                               face_list({{3, 2, 1, 6}})}))),
    })));
    const auto read = parse(file);
    // The streamed message is evaluated only when the assertion fails, that is, when error holds a
    // fault, so dereferencing the optional here is not done on an empty one. The same pattern
    // recurs in the tests below.
    ASSERT_FALSE(read.error) << format_fault(*read.error);
    const auto objects = objects_of(read.scene);
    ASSERT_EQ(names_of(read.scene), (std::vector<std::string>{"body", "arm"}));

    const MeshObject& body = *objects[0];
    ASSERT_EQ(body.vertex_count(), 3);
    expect_vertex(body.vertices[0], 1.5f, -2, 3, "body 0");
    expect_vertex(body.vertices[1], 4, 5, 6.25f, "body 1");
    expect_vertex(body.vertices[2], 7, 8, 9, "body 2");
    // One screen point stands ready for each vertex as soon as the file is read, before anything
    // is drawn.
    EXPECT_EQ(body.screen_points.size(), 3u);
    ASSERT_EQ(body.face_count(), 2);
    // The corners in file order; the flags value changes nothing.
    EXPECT_EQ((std::array{body.faces[0].a, body.faces[0].b, body.faces[0].c}), (std::array<int16_t, 3>{0, 1, 2}));
    EXPECT_EQ((std::array{body.faces[1].a, body.faces[1].b, body.faces[1].c}), (std::array<int16_t, 3>{2, 1, 0}));
    // Without local axes there is no matrix.
    EXPECT_TRUE(body.matrices.empty());

    const MeshObject& arm = *objects[1];
    EXPECT_EQ(arm.vertex_count(), 4);
    EXPECT_EQ(arm.screen_points.size(), 4u);
    ASSERT_EQ(arm.face_count(), 1);
    EXPECT_EQ(arm.faces[0].a, 3);
    EXPECT_EQ(arm.faces[0].c, 1);
    EXPECT_EQ(arm.next, nullptr);
}

TEST(Mesh3ds, TheWalkIsFlat) {
    // A vertex list standing inside a face list's length, after the face
    // data, is met as a chunk of its own and replaces the vertices; a named
    // object inside a skipped chunk is never seen; an entered chunk's length
    // is not used; and the file need not begin with the main chunk.
    const auto inner_vertices = vertex_list({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}});
    // The length 0 on 0x3D3D passes because that chunk is entered and its length ignored. On a
    // chunk that is skipped, such as 0x0002, the length decides where the walk resumes, and 0 is
    // refused there (see the "zero chunk length" case below). The 0x4150 chunk is skipped by its
    // own length, which brings the walk to the inner vertex list.
    const auto file = cat({
        chunk(0x0002, {3, 0, 0, 0}),
        chunk_with_length(0x3D3D, 0),  // wrong length: the walk goes on right after the header
        named_object("a", triangle_mesh(cat({vertex_list({{9, 9, 9}}),
                                             face_list({{0, 0, 0, 0}}, cat({chunk(0x4150, {1, 0, 0, 0}),
                                                                            inner_vertices}))}))),
        chunk(0xB000, cat({named_object("hidden", triangle_mesh(vertex_list({{5, 5, 5}}))),
                           chunk(0xB00A, {1, 2, 3})})),
    });
    const auto read = parse(file);
    ASSERT_FALSE(read.error) << format_fault(*read.error);
    ASSERT_EQ(names_of(read.scene), std::vector<std::string>{"a"});
    const MeshObject& a = *read.scene;
    // Four vertices rather than one: the inner list replaced the first list and was not appended
    // to it, which would have given five.
    ASSERT_EQ(a.vertex_count(), 4);
    expect_vertex(a.vertices[3], 4, 4, 4, "vertex list inside the face list");
    EXPECT_EQ(a.screen_points.size(), 4u);
    EXPECT_EQ(a.face_count(), 1);
}

TEST(Mesh3ds, ARecordWithoutVerticesIsTakenOverByTheNextNamedObject) {
    // Six named objects end as three records. Camera01 has no vertices, so the first box takes its
    // record. "empty" then gets a new record, which passes to "nothing" and on to the second box,
    // since a list of count 0 leaves it without vertices too. Light01 gets a third record, and no
    // later object comes to take it.
    const auto file = main_chunk(mesh_data(cat({
        named_object("Camera01", chunk(0x4700, Bytes(32, 0))),  // a camera: no vertex list
        triangle_object("box"),
        named_object("empty", triangle_mesh({})),            // an empty triangle mesh
        named_object("nothing", triangle_mesh(vertex_list({}))),  // a vertex list of count 0
        triangle_object("box"),
        named_object("Light01", chunk(0x4600, Bytes(12, 0))),  // the last stays, without vertices
    })));
    const auto read = parse(file);
    ASSERT_FALSE(read.error) << format_fault(*read.error);
    // The camera's record became the head and is the first box's.
    ASSERT_EQ(names_of(read.scene), (std::vector<std::string>{"box", "box", "Light01"}));
    // The two boxes share a name and stay separate objects: records are taken over for lack of
    // vertices, not because names match.
    const auto objects = objects_of(read.scene);
    EXPECT_EQ(objects[1]->vertex_count(), 3);
    EXPECT_EQ(objects[1]->face_count(), 1);
    EXPECT_EQ(objects[2]->vertex_count(), 0);
    EXPECT_EQ(objects[2]->face_count(), 0);
    EXPECT_TRUE(objects[2]->matrices.empty());
}

// 31 characters is the longest name accepted; the refusal test below shows 32 failing. The file
// also starts straight with the named object, with no main chunk around it.
TEST(Mesh3ds, NameOf31CharactersIsStoredWithItsTerminator) {
    const std::string name(31, 'n');
    const auto read = parse(triangle_object(name));
    ASSERT_FALSE(read.error) << format_fault(*read.error);
    ASSERT_TRUE(read.scene);
    EXPECT_EQ(std::string(read.scene->name), name);
    EXPECT_EQ(read.scene->name[31], '\0');
}

TEST(Mesh3ds, ASecondVertexListOrFaceListReplacesTheFirst) {
    // The first face list uses corner 2, which does not exist among the two final vertices. That
    // is no fault because the list is replaced before corners are checked. The surviving face (1,
    // 0, 1) repeats a corner, which the reader accepts.
    const auto file = named_object(
        "a", triangle_mesh(cat({vertex_list({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}), face_list({{0, 1, 2, 0}, {2, 1, 0, 0}}),
                                vertex_list({{6, 6, 6}, {7, 7, 7}}), face_list({{1, 0, 1, 0}})})));
    const auto read = parse(file);
    ASSERT_FALSE(read.error) << format_fault(*read.error);
    ASSERT_TRUE(read.scene);
    const MeshObject& a = *read.scene;
    ASSERT_EQ(a.vertex_count(), 2);
    EXPECT_EQ(a.screen_points.size(), 2u);
    expect_vertex(a.vertices[0], 6, 6, 6, "second list");
    ASSERT_EQ(a.face_count(), 1);
    EXPECT_EQ(a.faces[0].a, 1);
}

TEST(Mesh3ds, LocalAxesMoveTheVerticesReadSoFarAndSetTheOneEntryMatrix) {
    // Axes turned a quarter about z with the origin at (10, 20, 30).
    const std::array<float, 12> turned = {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 20, 30};
    const std::array<float, 12> shifted = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    // Three objects separate three rules: "twice" shows that moves accumulate while the matrix is
    // replaced, "before" that axes touch just the vertices already read, and "order" uses twelve
    // different numbers so that a swapped element cannot go unnoticed.
    const auto file = cat({
        // A second local-axes chunk moves the vertices again and replaces the matrix.
        named_object("twice", triangle_mesh(cat({vertex_list({{11, 22, 33}}), local_axes(turned),
                                                 local_axes(shifted)}))),
        // Axes before the vertex list move nothing.
        named_object("before", triangle_mesh(cat({local_axes(turned), vertex_list({{11, 22, 33}})}))),
        // Elements in matrix order: the axes are the columns of the rotation.
        named_object("order", triangle_mesh(cat({vertex_list({{0, 0, 0}}),
                                                 local_axes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})}))),
    });
    const auto read = parse(file);
    ASSERT_FALSE(read.error) << format_fault(*read.error);
    const auto objects = objects_of(read.scene);
    ASSERT_EQ(objects.size(), 3u);

    // (11, 22, 33) - origin = (1, 2, 3), measured along the axes: (2, -1, 3);
    // then shifted by (1, 1, 1).
    expect_vertex(objects[0]->vertices.at(0), 1, -2, 2, "twice");
    // The matrix is the second one alone, not the product of both, although the vertex above has
    // gone through both moves.
    expect_matrix(*objects[0], {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1}, "twice");
    expect_vertex(objects[1]->vertices.at(0), 11, 22, 33, "before");
    // The nine rotation elements are stored transposed: the file's first axis (0, 1, 0) becomes
    // elements 0, 3 and 6. The origin keeps its place in elements 9 to 11.
    expect_matrix(*objects[1], {0, -1, 0, 1, 0, 0, 0, 0, 1, 10, 20, 30}, "before");
    expect_matrix(*objects[2], {1, 4, 7, 2, 5, 8, 3, 6, 9, 10, 11, 12}, "order");
    // The mesh file writes no frame: these entries are not the script's.
    EXPECT_EQ(objects[2]->matrix_written, std::vector<uint8_t>{0});
}

TEST(Mesh3ds, LocalAxesRoundEachCoordinateOnceFromDouble) {
    // x' = (dx L0 + dy L1) + dz L2 with dx = 1 + 2^-23, L0 = 1 + 2^-22,
    // dy = 1, L1 = -1: in double the sum keeps the 2^-45 of the product,
    // which rounding the product to float first would lose.
    const float dx = 1.0f + std::ldexp(1.0f, -23);
    // The exact product dx * l0 is 1 + 2^-22 + 2^-23 + 2^-45. Adding dy * L1 = -1 cancels the
    // leading 1, so the tiny last term becomes significant in the result.
    const float l0 = 1.0f + std::ldexp(1.0f, -22);
    const auto file = named_object(
        "a", triangle_mesh(cat({vertex_list({{dx, 1, 0}}), local_axes({l0, -1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})})));
    const auto read = parse(file);
    ASSERT_FALSE(read.error) << format_fault(*read.error);
    ASSERT_TRUE(read.scene);
    // The three terms span 2^-22 down to 2^-45, which is 24 binary digits, exactly what a float
    // holds. The expected value is therefore free of rounding, and comparing bit patterns is fair.
    const float expected = std::ldexp(1.0f, -22) + std::ldexp(1.0f, -23) + std::ldexp(1.0f, -45);
    EXPECT_EQ(std::bit_cast<uint32_t>(read.scene->vertices.at(0).x), std::bit_cast<uint32_t>(expected));
    // The difference from the origin is rounded to float before it is used:
    // 2^24 + 1 - 0 cannot be held, and becomes 2^24.
    const auto shifted = named_object(
        "b", triangle_mesh(cat({vertex_list({{16777216.0f, 0, 0}}),
                                local_axes({1, 0, 0, 0, 1, 0, 0, 0, 1, -1, 0, 0})})));
    const auto moved = parse(shifted);
    ASSERT_FALSE(moved.error);
    ASSERT_TRUE(moved.scene);
    EXPECT_EQ(moved.scene->vertices.at(0).x, 16777216.0f);
}

TEST(Mesh3ds, EndingsThatAreNoFault) {
    // names lists the objects that must survive, so a case checks both that no fault is raised and
    // that the objects read before the ending are kept.
    struct Case {
        const char* what;
        Bytes file;
        std::vector<std::string> names;
    };
    // A header takes 6 bytes, so the 5-byte file and the 3 trailing bytes end the walk instead of
    // faulting. With length 0xFFFFFFFF the skipped chunk starts at byte 74, and 74 + 4294967295
    // does not fit in 32 bits; a wrapped sum would send the walk back to byte 73.
    const Case cases[] = {
        {"empty file", {}, {}},
        {"shorter than a header", {0x4D, 0x4D, 0, 0, 0}, {}},
        {"no named object", main_chunk(mesh_data(chunk(0x0100, {0, 0, 0x80, 0x3F}))), {}},
        // The walk ends at the next header read; what was built stays.
        {"skipped chunk past the end", cat({triangle_object("a"), chunk_with_length(0xB000, 1000, {1, 2})}), {"a"}},
        {"skipped chunk to the last byte", cat({triangle_object("a"), chunk_with_length(0xB000, 0xFFFFFFFF)}), {"a"}},
        {"part of a header at the end", cat({triangle_object("a"), Bytes{0x00, 0x40, 7}}), {"a"}},
    };
    for (const Case& c : cases) {
        const auto read = parse(c.file);
        EXPECT_FALSE(read.error) << c.what << ": " << format_fault(*read.error);
        EXPECT_EQ(names_of(read.scene), c.names) << c.what;
    }

    // A file that is not there gives an empty scene; one that is there but
    // cannot be read, the fault.
    TempDir dir;
    Scene scene;
    // The scene is filled beforehand so that the null check proves the reader emptied it, rather
    // than that it was empty all along.
    scene = std::make_unique<MeshObject>();
    EXPECT_FALSE(read_3ds_mesh(dir.path / "zembrolt.3ds", scene));
    EXPECT_EQ(scene, nullptr);
    // A directory with the file's name is present but cannot be read as a file, which gives a
    // dependable failure without touching permissions.
    std::filesystem::create_directory(dir.path / "zembrolt.3ds");
    // Filled again because the previous call emptied it; this time the fault path has to clear it.
    scene = std::make_unique<MeshObject>();
    const auto error = read_3ds_mesh(dir.path / "zembrolt.3ds", scene);
    ASSERT_TRUE(error);
    EXPECT_EQ(format_fault(*error), (dir.path / "zembrolt.3ds").string() + ": cannot be opened: Is a directory");
    EXPECT_EQ(scene, nullptr);
}

// Each case pins the byte at which the fault is reported as well as its wording. For a bad chunk
// that is the start of its header, and for a bad corner it is the corner's own two bytes.
TEST(Mesh3ds, RefusesWhatItCannotDrawCorrectly) {
    struct Case {
        const char* what;
        Bytes file;
        const char* place;
        const char* fault;
    };
    // This list takes 44 bytes: 6 of header, 2 of count and 3 * 12 of coordinates. Placed at byte
    // 14 it puts the next chunk at 58; placed directly after the 8-byte named object it puts it at
    // 52.
    const auto three = vertex_list({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    Bytes cut_vertices = named_object("a", triangle_mesh(vertex_list({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})));
    // Cutting 4 bytes drops the last z, leaving 32 of the 36 coordinate bytes. The chunk lengths
    // still claim the full size, so the shortage shows only against the end of the file.
    cut_vertices.resize(cut_vertices.size() - 4);
    Bytes cut_faces = named_object("a", triangle_mesh(cat({three, face_list({{0, 1, 2, 0}, {0, 1, 2, 0}})})));
    cut_faces.resize(cut_faces.size() - 1);
    Bytes cut_axes = named_object("a", triangle_mesh(cat({three, local_axes({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0})})));
    cut_axes.resize(cut_axes.size() - 8);
    // One byte stands where the two-byte count belongs, so the count itself cannot be read, unlike
    // the cases where a count is read and its entries are missing.
    Bytes count_cut = cat({named_object("a"), chunk_with_length(0x4110, 100), Bytes{3}});
    // Written field by field because the count and the length must promise 32767 vertices, 393204
    // bytes, while one vertex follows. The count is within its limit, so the refusal has to come
    // from comparing the need with the bytes left.
    Bytes huge_count = named_object("a");
    put_u16(huge_count, 0x4110);
    put_u32(huge_count, 6 + 2 + 12 * 32767);
    put_u16(huge_count, 32767);  // the largest count, with 12 bytes behind it
    put_f32(huge_count, 1);
    put_f32(huge_count, 2);
    put_f32(huge_count, 3);

    // The corner bytes follow from the layout: the face list at 58 has its first face at 66, each
    // face takes 8 bytes and each corner 2. Corner 1 of face 1 is thus at 74 + 2 = 76, and corner
    // 2 of face 0 at 66 + 4 = 70.
    const Case cases[] = {
        // named object "a" is 8 bytes, its triangle mesh header 6: lists start at byte 14.
        {"zero chunk length", cat({triangle_object("a"), chunk_with_length(0x0002, 0)}), "byte 74",
         "m.3ds: byte 74: chunk length 0 is below the 6 bytes of its header"},
        {"chunk length 5", cat({chunk(0x0002, {1, 2, 3}), chunk_with_length(0xAFFF, 5)}), "byte 9",
         "m.3ds: byte 9: chunk length 5 is below the 6 bytes of its header"},
        {"name without its zero byte", chunk_with_length(0x4000, 20, bytes_of("abc")), "byte 0",
         "m.3ds: byte 0: object name runs to the end of the file without its zero byte"},
        {"name of 32 characters", triangle_object(std::string(32, 'x')), "byte 0",
         "m.3ds: byte 0: object name is longer than 31 characters"},
        {"vertex count above 32767",
         cat({named_object("a"), chunk_with_length(0x4110, 8, {0x00, 0x80}), Bytes(64, 0)}), "byte 8",
         "m.3ds: byte 8: vertex list count 32768 is above 32767"},
        {"face count above 32767",
         cat({named_object("a"), three, chunk_with_length(0x4120, 8, {0x40, 0x9C}), Bytes(64, 0)}), "byte 52",
         "m.3ds: byte 52: face list count 40000 is above 32767"},
        {"vertex list cut short", cut_vertices, "byte 14",
         "m.3ds: byte 14: vertex list of 3 entries needs 36 bytes, the file has 32 left"},
        {"count larger than the file", huge_count, "byte 8",
         "m.3ds: byte 8: vertex list of 32767 entries needs 393204 bytes, the file has 12 left"},
        {"face list cut short", cut_faces, "byte 58",
         "m.3ds: byte 58: face list of 2 entries needs 16 bytes, the file has 15 left"},
        {"count cut short", count_cut, "byte 8", "m.3ds: byte 8: vertex list count cut short by the end of the file"},
        {"local axes cut short", cut_axes, "byte 58", "m.3ds: byte 58: local axes need 48 bytes, the file has 40 left"},
        {"vertex list before any named object", main_chunk(three), "byte 6",
         "m.3ds: byte 6: vertex list before the first named object"},
        {"face list before any named object", face_list({{0, 0, 0, 0}}), "byte 0",
         "m.3ds: byte 0: face list before the first named object"},
        {"local axes before any named object", cat({local_axes({}), triangle_object("a")}), "byte 0",
         "m.3ds: byte 0: local axes before the first named object"},
        // Corners are checked after the walk, against the final vertex count:
        // faces 0 and 1 start at bytes 66 and 74.
        {"corner at the vertex count", named_object("a", triangle_mesh(cat({three, face_list({{0, 1, 2, 0}, {0, 3, 2, 0}})}))),
         "byte 76", "m.3ds: byte 76: face 1 of object 'a' has corner 3, not below the vertex count 3"},
        {"corner 65535", named_object("a", triangle_mesh(cat({three, face_list({{0, 1, 0xFFFF, 0}})}))), "byte 70",
         "m.3ds: byte 70: face 0 of object 'a' has corner 65535, not below the vertex count 3"},
        {"vertex list shrunk after the faces",
         named_object("a", triangle_mesh(cat({three, face_list({{0, 1, 2, 0}}), vertex_list({{0, 0, 0}})}))),
         "byte 68", "m.3ds: byte 68: face 0 of object 'a' has corner 1, not below the vertex count 1"},
    };
    for (const Case& c : cases) {
        const auto read = parse(c.file);
        ASSERT_TRUE(read.error) << c.what;
        EXPECT_EQ(read.error->file, "m.3ds") << c.what;
        // The place is checked as a separate field as well as inside the formatted text, so a
        // failure tells a wrong position from wrong wording.
        EXPECT_EQ(read.error->place, c.place) << c.what;
        EXPECT_EQ(format_fault(*read.error), c.fault) << c.what;
    }

    // A face list before its vertex list is fine once the vertices come.
    const auto later = parse(named_object("a", triangle_mesh(cat({face_list({{0, 1, 2, 0}}), three}))));
    // When the face list is met the object has no vertices yet, so checking corners at that moment
    // would refuse this file.
    EXPECT_FALSE(later.error);
}

// Checks what the renderer relies on in any scene the reader accepts.
void expect_drawable(const Scene& scene) {
    // The asserts below return from this function only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. An empty scene passes.
    for (const MeshObject* object = scene.get(); object; object = object->next.get()) {
        ASSERT_LE(object->vertex_count(), max_mesh_count);
        ASSERT_LE(object->face_count(), max_mesh_count);
        // Drawing stores the screen point of vertex i at index i, so the two lists must have the
        // same length even after a vertex list has been replaced.
        ASSERT_EQ(object->screen_points.size(), object->vertices.size());
        ASSERT_EQ(object->name[mesh_name_size - 1], '\0');
        ASSERT_EQ(object->matrices.size(), object->matrix_written.size());
        for (const Face& face : object->faces) {
            for (int16_t corner : {face.a, face.b, face.c}) {
                // Corners are signed 16-bit here while the file's are unsigned: 65535 would arrive
                // as -1, below the vertex count yet no valid index. Both bounds are needed.
                ASSERT_GE(corner, 0);
                ASSERT_LT(corner, object->vertex_count());
            }
        }
    }
}

TEST(Mesh3ds, MutatedFilesAreReadOrRefusedButNeverBreakTheReader) {
    // The starting file mixes a camera without vertices, local axes between the lists, and a chunk
    // nested in the face list, so that edits land in differing parts of the walk.
    const auto good = main_chunk(mesh_data(cat({
        named_object("Camera01", chunk(0x4700, Bytes(20, 0))),
        named_object("body", triangle_mesh(cat({vertex_list({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, 1, 1}}),
                                                local_axes({0, 1, 0, -1, 0, 0, 0, 0, 1, 1, 2, 3}),
                                                face_list({{0, 1, 2, 0}, {1, 2, 3, 0}}, chunk(0x4150, Bytes(8, 0)))}))),
        triangle_object("arm"),
    })));
    // The seed is fixed, so the round number printed on a failure leads back to the same bytes on
    // the next run.
    std::mt19937 random(20240613);
    int accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        Bytes file = good;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            const size_t at = random() % file.size();
            switch (random() % 4) {
            case 0:
                file[at] = static_cast<uint8_t>(random());
                break;
            case 1:
                // The extreme byte values tend to turn lengths, counts and corners into very small
                // or very large ones, which a uniformly random byte seldom does.
                file[at] = (random() % 2) ? 0x00 : 0xFF;
                break;
            case 2:
                file.resize(at);
                break;
            default:
                // An inserted byte shifts what follows it, so the later headers are read out of
                // step.
                file.insert(file.begin() + static_cast<long>(at), static_cast<uint8_t>(random()));
                break;
            }
            // A cut at position 0 leaves nothing to edit, and the next round of this loop would
            // take a remainder by size 0. The empty file is still parsed.
            if (file.empty()) {
                break;
            }
        }
        const auto read = parse(file);
        // A refusal needs no further check, since returning a fault is a proper outcome. An
        // accepted scene must hold up to what drawing relies on.
        if (!read.error) {
            ++accepted;
            ASSERT_NO_FATAL_FAILURE(expect_drawable(read.scene)) << "round " << round;
        }
    }
    // Guards against a test that proves nothing because all the edited files were refused.
    EXPECT_GT(accepted, 0);
}

// The fourth section of a summary file, the scene list the flat walk builds:
// " 0. 'name'   vertex_count=V face_count=F local_axes_read=A".
struct ExpectedObject {
    std::string name;
    int vertices, faces;
    bool axes;
};

// Reads the section headed "== 4." and ignores the rest. listed receives the count the summary
// itself states, or -1 if there is no such line, which can never equal a list size. A summary that
// cannot be opened yields an empty list, and the caller asserts against that.
std::vector<ExpectedObject> expected_objects(const std::filesystem::path& summary, int& listed) {
    std::ifstream in(summary);
    std::string line;
    bool in_section = false;
    std::vector<ExpectedObject> objects;
    // The name group is greedy and ends at the last quote before vertex_count, so a name that
    // itself contains an apostrophe is captured whole.
    const std::regex object_line(R"(^\s*\d+\. '(.*)'\s+vertex_count=(\d+) face_count=(\d+) local_axes_read=(\d))");
    const std::regex count_line(R"(builds: (\d+) objects)");
    listed = -1;
    while (std::getline(in, line)) {
        if (line.starts_with("== ")) {
            in_section = line.starts_with("== 4.");
            continue;
        }
        std::smatch match;
        if (!in_section) {
            continue;
        }
        if (std::regex_search(line, match, count_line)) {
            listed = std::stoi(match[1]);
        } else if (std::regex_search(line, match, object_line)) {
            objects.push_back({match[1], std::stoi(match[2]), std::stoi(match[3]), match[4] == "1"});
        }
    }
    return objects;
}

TEST(Mesh3dsRealFiles, FilesFromModellingProgramsGiveTheObjectsOfTheFlatWalk) {
    const auto dir = real_fixtures();
    // The real files are optional: without their directory the test is reported as skipped, not as
    // passed.
    if (dir.empty()) {
        GTEST_SKIP() << "MODE13_REAL_FIXTURES is not set";
    }
    int files = 0;
    for (const auto& item : std::filesystem::directory_iterator(dir / "3ds")) {
        // The summaries lie in the same directory as the meshes, so entries are filtered by
        // extension and then paired with their summary by stem.
        if (item.path().extension() != ".3ds") {
            continue;
        }
        ++files;
        const std::string stem = item.path().stem().string();
        int listed = 0;
        const auto expected = expected_objects(dir / "3ds" / (stem + ".summary.txt"), listed);
        ASSERT_FALSE(expected.empty()) << stem;
        // Compares the parsed lines with the summary's own count, so an object line the pattern
        // failed to match shows up here and is not blamed on the reader.
        ASSERT_EQ(static_cast<int>(expected.size()), listed) << stem;

        Scene scene;
        const auto error = read_3ds_mesh(item.path(), scene);
        ASSERT_FALSE(error) << format_fault(*error);
        ASSERT_NO_FATAL_FAILURE(expect_drawable(scene)) << stem;
        const auto objects = objects_of(scene);
        ASSERT_EQ(objects.size(), expected.size()) << stem;
        for (size_t i = 0; i < objects.size(); ++i) {
            EXPECT_EQ(std::string(objects[i]->name), expected[i].name) << stem << " object " << i;
            EXPECT_EQ(objects[i]->vertex_count(), expected[i].vertices) << stem << " object " << i;
            EXPECT_EQ(objects[i]->face_count(), expected[i].faces) << stem << " object " << i;
            // An object has one matrix exactly when local axes were read for it, and none
            // otherwise.
            EXPECT_EQ(objects[i]->matrices.size() == 1, expected[i].axes) << stem << " object " << i;
        }
    }
    // Keeps an empty or half-copied directory from passing with little or nothing compared.
    EXPECT_GE(files, 8);
}

// A DirectX text scene with two meshes below a root frame; "Arm" stands
// turned a quarter and moved, so that the exporter writes local axes that
// are not the identity.
constexpr const char* directx_scene = R"(xof 0302txt 0032
Frame Root {
  FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }
  Frame Arm {
    FrameTransformMatrix { 0.0,1.0,0.0,0.0,-1.0,0.0,0.0,0.0,0.0,0.0,1.0,0.0,10.0,20.0,30.0,1.0;; }
    Mesh ArmMesh {
      4;
      0.0;0.0;0.0;, 2.0;0.0;0.0;, 2.0;3.0;0.0;, 0.0;3.0;5.0;;
      2;
      3;0,1,2;, 3;0,2,3;;
    }
  }
  Frame Base {
    FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.5,-4.0,7.0,1.0;; }
    Mesh BaseMesh {
      5;
      -1.0;-1.0;0.0;, 1.0;-1.0;0.0;, 1.0;1.0;0.0;, -1.0;1.0;0.0;, 0.0;0.0;2.25;;
      4;
      3;0,1,4;, 3;1,2,4;, 3;2,3,4;, 3;3,0,4;;
    }
  }
}
)";

// Maps a node's name to its mesh index, through the whole tree. A node with several meshes, or a
// repeated name, would keep just the last index, so the caller checks that the map holds two
// entries before relying on it.
void collect_mesh_nodes(const aiNode* node, std::map<std::string, unsigned>& meshes) {
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        meshes[node->mName.C_Str()] = node->mMeshes[i];
    }
    for (unsigned i = 0; i < node->mNumChildren; ++i) {
        collect_mesh_nodes(node->mChildren[i], meshes);
    }
}

TEST(Mesh3dsRealExporter, FilesWrittenByAssimpReadAsAssimpReadsThem) {
    // Written by assimp's 3DS exporter from a scene assimp imported.
    Assimp::Importer source_importer;
    // Memory has no file extension, so the hint "x" tells assimp which format to try. The returned
    // scene belongs to source_importer and lives as long as it does.
    const aiScene* source = source_importer.ReadFileFromMemory(directx_scene, std::strlen(directx_scene), 0, "x");
    ASSERT_NE(source, nullptr) << source_importer.GetErrorString();
    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = exporter.ExportToBlob(source, "3ds");
    ASSERT_NE(blob, nullptr) << exporter.GetErrorString();
    // The blob stays the exporter's property, so its bytes are copied into a buffer of the test's
    // own.
    const Bytes file(static_cast<const uint8_t*>(blob->data), static_cast<const uint8_t*>(blob->data) + blob->size);

    const auto read = parse(file);
    ASSERT_FALSE(read.error) << format_fault(*read.error);
    ASSERT_NO_FATAL_FAILURE(expect_drawable(read.scene));

    // Read independently by assimp's 3DS importer, which moves the vertices
    // into the object's axes by the inverse of the mesh matrix.
    Assimp::Importer importer;
    // A second importer is used because reading again with the first would free the source scene.
    // The flags are 0, so no post-processing step merges vertices or reorders faces before the
    // comparison.
    const aiScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "3ds");
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::map<std::string, unsigned> meshes;
    collect_mesh_nodes(scene->mRootNode, meshes);

    const auto objects = objects_of(read.scene);
    ASSERT_EQ(objects.size(), 2u);
    ASSERT_EQ(meshes.size(), 2u);
    int turned = 0;
    for (const MeshObject* object : objects) {
        SCOPED_TRACE(object->name);
        ASSERT_TRUE(meshes.contains(object->name));
        const aiMesh& mesh = *scene->mMeshes[meshes[object->name]];
        ASSERT_EQ(static_cast<unsigned>(object->face_count()), mesh.mNumFaces);
        // assimp gives each face corner a vertex of its own.
        EXPECT_EQ(mesh.mNumVertices, 3u * mesh.mNumFaces);
        // The meshes were written with 4 and 5 vertices and must come back so, while assimp
        // reports 6 and 12 for their 2 and 4 faces.
        EXPECT_EQ(object->vertex_count(), std::string_view(object->name).starts_with("Arm") ? 4 : 5);
        ASSERT_EQ(object->matrices.size(), 1u);
        // A quarter turn about z puts 0 in element 0, and the unturned base has 1 there. The count
        // must end at 1, or the exporter wrote plain axes and the move into local axes went
        // untested.
        turned += object->matrices[0].m[0] == 0.0f;
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const Face& face = object->faces[f];
            const int16_t corners[3] = {face.a, face.b, face.c};
            ASSERT_EQ(mesh.mFaces[f].mNumIndices, 3u);
            for (int k = 0; k < 3; ++k) {
                // Vertices are matched through face corners because the two readers number them
                // differently. The comparison can be exact since the scene uses whole numbers,
                // halves and quarters, which a float holds without rounding.
                const aiVector3D& theirs = mesh.mVertices[mesh.mFaces[f].mIndices[k]];
                const Vertex& ours = object->vertices[static_cast<size_t>(corners[k])];
                EXPECT_EQ(ours.x, theirs.x) << "face " << f << " corner " << k;
                EXPECT_EQ(ours.y, theirs.y) << "face " << f << " corner " << k;
                EXPECT_EQ(ours.z, theirs.z) << "face " << f << " corner " << k;
            }
        }
    }
    EXPECT_EQ(turned, 1) << "the exporter wrote the arm's turned axes";
}

}  // namespace
}  // namespace mode13
