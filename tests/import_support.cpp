/*
 * Builds small models, runs the tool on them and measures what comes back. A ball goes through
 * collada to become model text, import turns a model file into a character folder, and render
 * plays that folder into raw frames that drawn_area compares with the picture behind them. The
 * extent and volume measures work on loaded objects instead, with each vertex first put through
 * the chosen frame's matrix. In render, failed expectations are recorded but the function still
 * returns buffers of full size, so the pixel helpers can index them.
 */
#include "tests/import_support.h"

#include <map>
#include <numbers>
#include <sstream>

#include "assets/pcx.h"

namespace mode13::test {

// With no vertices the box stays inverted, low at 1e30 and high at -1e30. Otherwise the object
// must have a matrix for this frame, since drawn indexes the list unchecked.
Extent object_extent(const MeshObject& object, int frame) {
    Extent e;
    for (const Vertex& v : object.vertices) {
        e.add(drawn(object, frame, v));
    }
    return e;
}

Extent figure_extent(const MeshObject* head, int frame) {
    Extent e;
    for (const MeshObject* o = head; o; o = o->next.get()) {
        // Two opposite corners are enough to join a box, because add takes the minimum and maximum
        // of each axis separately.
        e.add(object_extent(*o, frame).low);
        e.add(object_extent(*o, frame).high);
    }
    return e;
}

// Walks the list from head and returns the first match, or null if there is none. The pointer is
// borrowed: it lasts only as long as the list that owns the object.
const MeshObject* object_named(const MeshObject* head, const std::string& name) {
    for (const MeshObject* o = head; o; o = o->next.get()) {
        if (name == o->name) {
            return o;
        }
    }
    return nullptr;
}

double signed_volume(const MeshObject& object, int frame) {
    double volume = 0.0;
    for (const Face& face : object.faces) {
        const Vec a = drawn(object, frame, object.vertices[static_cast<size_t>(face.a)]);
        const Vec b = drawn(object, frame, object.vertices[static_cast<size_t>(face.b)]);
        const Vec c = drawn(object, frame, object.vertices[static_cast<size_t>(face.c)]);
        // Each face spans a tetrahedron with the origin, of volume a . (b x c) / 6: the unit
        // points on x, y and z give 1/6. Over a closed mesh the parts outside the body cancel, so
        // the origin may lie anywhere.
        volume += dot(a, cross(b, c)) / 6.0;
    }
    return volume;
}

bool closed(const MeshObject& object) {
    // Counts directed edges by vertex index, not by position, so a seam of doubled vertices counts
    // as open. A mesh without faces passes.
    std::map<std::pair<int, int>, int> edges;
    for (const Face& f : object.faces) {
        ++edges[{f.a, f.b}], ++edges[{f.b, f.c}], ++edges[{f.c, f.a}];
    }
    for (const auto& [edge, count] : edges) {
        // A count of 2 means two faces run the edge the same way, as when one neighbour is turned
        // over. A missing reverse edge means a border: a lone triangle 0, 1, 2 has 0-1 but no 1-0.
        if (count != 1 || !edges.contains({edge.second, edge.first})) {
            return false;
        }
    }
    return true;
}


ImportRun import(const std::vector<std::string>& args) {
    std::vector<std::string> all{"import"};
    all.insert(all.end(), args.begin(), args.end());
    const ToolRun run = run_tool_output(all);
    // Filled by position, with errors before output. Both are strings, so a swap would still
    // compile.
    return {run.status, run.err, run.out};
}

// A closing newline adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}


Rendered render(const std::filesystem::path& dir, int passes) {
    Rendered r;
    const auto raw = dir / "frames.raw";
    EXPECT_EQ(run_tool({"render", dir.string(), "--passes", std::to_string(passes), "--raw", raw.string()}), 0);
    r.frames = read_file(raw);
    std::filesystem::remove(raw);
    EXPECT_EQ(r.frames.size(), static_cast<size_t>(passes) * 64000u);
    // A short file is padded with zeros after the size check has reported it, so frame(pass) stays
    // inside the buffer for passes 1 to passes.
    r.frames.resize(static_cast<size_t>(passes) * 64000u);
    std::optional<PcxPicture> picture;
    EXPECT_FALSE(read_pcx_picture(dir / "title2.pcx", picture));
    if (picture) {
        decode_pcx_pixels(*picture, r.background);
    }
    r.background.resize(64000);
    return r;
}


// Compares palette indexes, so a pixel drawn in the picture's own index goes unnoticed. If nothing
// differs, bottom stays below top and rows() gives 0.
Drawn drawn_area(const Rendered& r, int pass) {
    Drawn d;
    const uint8_t* frame = r.frame(pass);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            if (frame[y * 320 + x] != r.background[static_cast<size_t>(y * 320 + x)]) {
                d.top = std::min(d.top, y), d.bottom = std::max(d.bottom, y);
                d.left = std::min(d.left, x), d.right = std::max(d.right, x);
            }
        }
    }
    return d;
}

int differing_pixels(const uint8_t* a, const uint8_t* b) {
    int n = 0;
    for (int i = 0; i < 64000; ++i) {
        n += a[i] != b[i];
    }
    return n;
}



// Point 0 is the upper pole, then come rings - 1 circles of segments points, then the lower pole.
// The defaults give 1 + 7 * 12 + 1 = 86 points and 24 + 144 = 168 triangles. It needs at least 2
// rings and 3 segments.
Mesh ball(const std::string& id, int segments, int rings) {
    Mesh m{id, {}, {}};
    m.points.push_back({0, 1, 0});
    for (int i = 1; i < rings; ++i) {
        const double t = std::numbers::pi * i / rings;
        for (int j = 0; j < segments; ++j) {
            const double a = 2 * std::numbers::pi * j / segments;
            m.points.push_back({std::sin(t) * std::cos(a), std::cos(t), std::sin(t) * std::sin(a)});
        }
    }
    m.points.push_back({0, -1, 0});
    // Circle i counts from 0 here. The remainder joins the last segment to the first by index,
    // ring(0, 12) being ring(0, 0) = 1 for 12 segments, which closed relies on.
    const auto ring = [&](int i, int j) { return 1 + i * segments + (j % segments); };
    const int last = static_cast<int>(m.points.size()) - 1;
    for (int j = 0; j < segments; ++j) {
        // The angle grows from x towards z, clockwise seen from above, so j + 1 comes before j
        // here and after it at the lower pole.
        m.triangles.push_back({0, ring(0, j + 1), ring(0, j)});
        m.triangles.push_back({last, ring(rings - 2, j), ring(rings - 2, j + 1)});
    }
    for (int i = 0; i + 2 < rings; ++i) {
        for (int j = 0; j < segments; ++j) {
            m.triangles.push_back({ring(i, j), ring(i, j + 1), ring(i + 1, j)});
            m.triangles.push_back({ring(i, j + 1), ring(i + 1, j + 1), ring(i + 1, j)});
        }
    }
    return m;
}



std::string numbers(const std::vector<double>& v) {
    std::ostringstream out;
    // 17 significant digits bring a double back exactly when it is read again.
    out.precision(17);
    for (size_t i = 0; i < v.size(); ++i) {
        out << (i ? " " : "") << v[i];
    }
    return out.str();
}

// Ids and transforms are written unescaped, so they must already be valid XML text.
std::string collada(const std::vector<Mesh>& meshes, const std::vector<Node>& nodes,
                    const std::vector<Channel>& channels) {
    std::ostringstream x;
    x << R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><up_axis>Y_UP</up_axis></asset>
<library_geometries>
)";
    for (const Mesh& m : meshes) {
        std::vector<double> p;
        for (const Vec& v : m.points) {
            p.insert(p.end(), {v.x, v.y, v.z});
        }
        std::ostringstream t;
        for (const auto& tri : m.triangles) {
            t << tri[0] << " " << tri[1] << " " << tri[2] << " ";
        }
        x << "<geometry id=\"" << m.id << "\"><mesh><source id=\"" << m.id << "-p\"><float_array id=\"" << m.id
          << "-pa\" count=\"" << p.size() << "\">" << numbers(p)
          << "</float_array><technique_common><accessor source=\"#" << m.id << "-pa\" count=\"" << m.points.size()
          << "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
             "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
          << "<vertices id=\"" << m.id << "-v\"><input semantic=\"POSITION\" source=\"#" << m.id
          << "-p\"/></vertices><triangles count=\"" << m.triangles.size()
          << "\"><input semantic=\"VERTEX\" source=\"#" << m.id << "-v\" offset=\"0\"/><p>" << t.str()
          << "</p></triangles></mesh></geometry>\n";
    }
    x << "</library_geometries>\n";
    if (!channels.empty()) {
        x << "<library_animations>\n";
        for (size_t c = 0; c < channels.size(); ++c) {
            const Channel& ch = channels[c];
            const std::string id = "a" + std::to_string(c);
            std::vector<double> out;
            for (const auto& v : ch.values) {
                out.insert(out.end(), v.begin(), v.end());
            }
            // The first key sets the stride for the whole channel, so values must not be empty,
            // its keys must have equal length, and there must be one per time. Three keys of x, y,
            // z give 9 floats, count 3 and stride 3.
            const size_t stride = ch.values.front().size();
            x << "<animation id=\"" << id << "\"><source id=\"" << id << "-i\"><float_array id=\"" << id
              << "-ia\" count=\"" << ch.times.size() << "\">" << numbers(ch.times)
              << "</float_array><technique_common><accessor source=\"#" << id << "-ia\" count=\"" << ch.times.size()
              << "\" stride=\"1\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common></source>"
              << "<source id=\"" << id << "-o\"><float_array id=\"" << id << "-oa\" count=\"" << out.size() << "\">"
              << numbers(out) << "</float_array><technique_common><accessor source=\"#" << id << "-oa\" count=\""
              << ch.times.size() << "\" stride=\"" << stride << "\">";
            for (size_t k = 0; k < stride; ++k) {
                x << "<param name=\"" << (stride == 1 ? "ANGLE" : k == 0 ? "X" : k == 1 ? "Y" : "Z")
                  << "\" type=\"float\"/>";
            }
            x << "</accessor></technique_common></source><sampler id=\"" << id
              << "-s\"><input semantic=\"INPUT\" source=\"#" << id << "-i\"/><input semantic=\"OUTPUT\" source=\"#"
              << id << "-o\"/></sampler><channel source=\"#" << id << "-s\" target=\"" << ch.target
              << "\"/></animation>\n";
        }
        x << "</library_animations>\n";
    }
    x << "<library_visual_scenes><visual_scene id=\"scene\">\n";
    for (const Node& n : nodes) {
        x << "<node id=\"" << n.id << "\" name=\"" << n.id << "\">" << n.transforms;
        if (!n.mesh.empty()) {
            x << "<instance_geometry url=\"#" << n.mesh << "\"/>";
        }
        x << "</node>\n";
    }
    x << "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#scene\"/></scene>\n"
         "</COLLADA>\n";
    return x.str();
}

std::vector<uint8_t> tga_image(int width, int height, const std::function<Rgb(int x, int y)>& colour_of) {
    // The zeroed header bytes mean no id text and no colour map, so pixels start right at byte 18.
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2;  // uncompressed true colour
    // Sizes are stored low byte first: a width of 320 becomes 0x40, 0x01.
    tga[12] = static_cast<uint8_t>(width & 0xFF), tga[13] = static_cast<uint8_t>(width >> 8);
    tga[14] = static_cast<uint8_t>(height & 0xFF), tga[15] = static_cast<uint8_t>(height >> 8);
    tga[16] = 24;
    tga[17] = 0x20;  // rows top first
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour_of(x, y);
            tga.insert(tga.end(), {c.b, c.g, c.r});
        }
    }
    return tga;
}

}  // namespace mode13::test
