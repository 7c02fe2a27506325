/*
 * Each check hands the raw bytes to a parser and stops at once, with nothing to report, if the
 * parser refuses them. Otherwise it walks the parsed result and returns a text for the first
 * broken rule, or an empty string. The scene check follows indices from nodes to meshes to points;
 * the reply check puts the lines of a fault or of a character through line_fault, then encodes the
 * reply again.
 */
#include "fuzz/import_targets.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "import/from_json.h"
#include "import/worker_protocol.h"

namespace mode13::fuzz {

// The answer of is_assimp_json is dropped: it is called so that it too runs over every input, and
// the parse goes ahead whatever it said.
std::string read_json_input(Input bytes) {
    import::is_assimp_json(bytes);
    import::Model model;
    if (import::read_assimp_json(bytes, "model.json", model)) {
        return "";
    }
    if (model.nodes.empty() || model.nodes[0].parent != -1) {
        return "no root node first";
    }
    for (size_t n = 0; n < model.nodes.size(); ++n) {
        const import::ModelNode& node = model.nodes[n];
        // Node 2 may have parent 0 or 1, but not 2 or 3. Parents that always come earlier rule out
        // cycles and let one forward pass carry transforms down the tree.
        if (n > 0 && (node.parent < 0 || static_cast<size_t>(node.parent) >= n)) {
            return "node " + std::to_string(n) + " has parent " + std::to_string(node.parent);
        }
        for (const uint32_t mesh : node.meshes) {
            if (mesh >= model.meshes.size()) {
                return "node " + std::to_string(n) + " names mesh " + std::to_string(mesh);
            }
        }
    }
    for (size_t m = 0; m < model.meshes.size(); ++m) {
        const import::ModelMesh& mesh = model.meshes[m];
        const std::string where = "mesh " + std::to_string(m) + ": ";
        for (const auto& triangle : mesh.triangles) {
            for (const uint32_t corner : triangle) {
                if (corner >= mesh.points.size()) {
                    return where + "corner " + std::to_string(corner) + " of " +
                           std::to_string(mesh.points.size());
                }
            }
        }
        for (const import::ModelBone& bone : mesh.bones) {
            for (const import::BoneWeight& weight : bone.weights) {
                if (weight.vertex >= mesh.points.size()) {
                    return where + "bone '" + bone.name + "' weighs vertex " + std::to_string(weight.vertex);
                }
            }
        }
    }
    return "";
}

namespace {

std::string line_fault(const std::string& line, const char* what) {
    if (line.size() > import::largest_reply_line) {
        return std::string(what) + " above its bound";
    }
    for (size_t i = 0; i < line.size(); ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and count as below 0x20
        // without this cast.
        const auto byte = static_cast<uint8_t>(line[i]);
        // U+0080 to U+009F are control characters too, in UTF-8 the byte C2 and then 80 to 9F: C2
        // 85 is reported, C3 A9 (é) passes.
        const bool c1 = byte == 0xC2 && i + 1 < line.size() && static_cast<uint8_t>(line[i + 1]) >= 0x80 &&
                        static_cast<uint8_t>(line[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) {
            return std::string("a control character in ") + what;
        }
    }
    return "";
}

}  // namespace

std::string decode_reply_input(Input bytes) {
    import::WorkerReply reply;
    if (import::decode_reply(bytes, reply)) {
        return "";
    }
    // The pointers lead into reply, which must stay unchanged until the loop below has read them.
    std::vector<std::pair<const std::string*, const char*>> lines;
    if (reply.fault) {
        lines = {{&reply.fault->file, "the fault's file"},
                 {&reply.fault->place, "the fault's place"},
                 {&reply.fault->fault, "the fault"}};
    } else {
        const import::ImportedCharacter& c = reply.character;
        for (const size_t size : {c.mesh.size(), c.script.size(), c.picture.size()}) {
            if (size > import::largest_reply_file) {
                return "a file above its bound";
            }
        }
        if (c.notes.size() > import::most_reply_notes) {
            return "more notes than may be";
        }
        for (const std::string& note : c.notes) {
            lines.push_back({&note, "a note"});
        }
        lines.push_back({&c.clip_name, "the clip's name"});
        lines.push_back({&c.rate_line, "the rate's line"});
        // A rate of 0 passes as no rate. The range is negated as a whole so that NaN, which fails
        // both comparisons, is reported.
        if (c.rate != 0.0 && !(c.rate >= import::lowest_rate && c.rate <= import::highest_rate)) {
            return "a rate of " + std::to_string(c.rate);
        }
    }
    for (const auto& [line, what] : lines) {
        if (std::string fault = line_fault(*line, what); !fault.empty()) {
            return fault;
        }
    }
    const std::vector<uint8_t> again = import::encode_reply(reply);
    // Given both ends, equal compares the lengths as well, so bytes left over after the reply
    // count as a difference.
    if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) {
        return "the reply encodes to other bytes than it was read from";
    }
    return "";
}

}  // namespace mode13::fuzz
