#pragma once
// The three documents that the flow commands accept: a single-flow export (format
// "velmora-flow"), a site bundle of exports (format "velmora-flows") and a bare flow
// document. The flow document itself travels as the raw bytes of the input, so what is
// saved or dry-run is exactly what the file holds.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"

namespace zarnik::base::json {
struct RawMember;  // base/json_raw.h
}  // namespace zarnik::base::json

namespace zarnik::cli {

// The flow handle of an export. A metadata member that is absent or null is not given,
// and the commands send only what is given.
struct VelflowHandle {
    std::string slug;
    std::string name;
    std::optional<bool> enabledCors;
    std::optional<std::vector<std::string>> allowedOrigins;
    std::optional<bool> acceptFiles;
    std::optional<std::string> fileMode;
    std::optional<std::string> onGetMode;
    std::optional<std::vector<std::string>> onGetParams;
};

// Whether any member but slug and name is given.
bool hasMetadata(const VelflowHandle& h);

// A route object of an export: member name -> the member's raw JSON. Names are map keys,
// kept as written; a repeated name keeps its last value.
using velflowRoute = std::map<std::string, std::string>;

struct VelflowTemplate {
    std::string path;
    std::string content;
};

// The decoded export. For a bare document only `flow` is set (the whole input).
struct VelflowFile {
    std::string format;
    std::int64_t version = 0;
    std::optional<VelflowHandle> handle;
    // "route" folded in when "routes" is absent or empty.
    std::vector<velflowRoute> routes;
    std::optional<velflowRoute> route;
    std::string flow;  // raw JSON, byte for byte as in the input
    std::vector<std::string> queries;  // raw JSON of each entry
    std::vector<VelflowTemplate> templates;
};

enum class FlowInputKind { Bare = 0, Export = 1, Bundle = 2 };
// The former spelling, kept while validate still names it.
using flowInputKind = FlowInputKind;

struct FlowEntry {
    int index = 1;     // 1-based position in the input
    std::string slug;  // the handle's slug; empty when missing, always for a bare document
    VelflowFile file;
};

struct FlowInput {
    FlowInputKind kind = FlowInputKind::Bare;
    std::vector<FlowEntry> entries;  // never empty
};

// The slug, or "#" and the index when there is none ("#1", "#3").
std::string label(const FlowEntry& e);
// The labels of all entries in input order.
std::vector<std::string> slugs(const FlowInput& in);

// Recognises and decodes the document. `source` is the path as the user gave it ("-" for
// standard input); every error names it.
Result<FlowInput> parseFlowInput(std::string_view raw, std::string_view source);

// parseFlowInput for a caller that has listed the top-level members of `raw` (as
// objectMembers lists them) in a pass of its own, so that the input is not walked again.
Result<FlowInput> parseFlowInputMembers(std::string_view raw, std::span<const base::json::RawMember> members,
                                        std::string_view source);

// The kind of input that parseFlowInput recognises in a document with these top-level
// members, or its failure of the shape itself, worded as parseFlowInput words it ("parse
// <source>: <cause>" for a member of the wrong kind, or the neither-nor failure). The entries of an
// export or a bundle are not decoded here: parseFlowInputMembers does that, with their
// own failures.
Result<FlowInputKind> recogniseFlowInput(std::span<const base::json::RawMember> members, std::string_view source);

// Reads the input (a standard-input marker or a file) and parses it, for a command that
// sends it. Read errors are returned unchanged; bytes that are not UTF-8 are refused before
// the parse: "<stdin or the path> is not valid UTF-8 (byte offset N)".
Result<FlowInput> loadFlowInput(Context& ctx, const std::string& path);

// The entry named by --flow. A one-flow input takes an empty slug or its own; a bundle
// needs a slug of one of its entries. The messages span two lines for a bundle.
Result<FlowEntry> selectFlowEntry(const FlowInput& in, std::string_view slug);

}  // namespace zarnik::cli
