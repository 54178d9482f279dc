#pragma once
// The flow document: the JSON graph that the platform stores for a flow handle (format
// version 2: nodes and edges), decoded with the platform's rules. Member names match
// without regard to case, unknown members are ignored, null leaves the zero value, and a
// value of the wrong kind fails the whole decode.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/json_value.h"

namespace zarnik::base::json {
struct RawMember;  // base/json_raw.h
}  // namespace zarnik::base::json

namespace zarnik::formactions {

// "entry", "action", "condition" or "terminal"; anything else is refused by the validator.
using NodeType = std::string;
// "then", "else" or empty.
using EdgeBranch = std::string;

struct Clause {
    std::string field;
    std::string op;  // "operator" in JSON
    std::string value;
};

struct Predicate {
    std::string combinator;
    std::vector<Clause> clauses;
};

struct EntryGate {
    std::string cookie;
    std::string redirect;
};

struct NodeData {
    std::string actionType;
    // Always an object (absent and null give an empty one). Its keys are map keys, matched
    // exactly; the rules read its numbers as doubles.
    base::json::Value config = base::json::Value::object();
    std::string onError;
    // Present even as an empty object: `gate: {}` is a gate, `gate: null` is none.
    std::optional<Predicate> predicate;
    std::string predicateExpr;
    std::optional<EntryGate> gate;
    bool async = false;
};

struct FlowNode {
    std::string id;
    NodeType type;
    NodeData data;
};

struct FlowEdge {
    std::string from;
    std::string to;
    EdgeBranch branch;
};

struct FlowDoc {
    std::int64_t version = 0;
    std::vector<FlowNode> nodes;
    std::vector<FlowEdge> edges;
};

// Reads and decodes the JSON text of a flow document. The errors are the reader's or the
// decoder's, unprefixed; callers say what they were reading. A syntax error anywhere comes
// first; then a refused value names its member and the value as written
// ("nodes[0].data.predicate.clauses[1].value: cannot decode number 5.0 as string").
// Members that no field reads are stepped over unread, whatever they hold; the config is
// read whole, each number kept as written, and one there beyond a double's range fails as
// it fails on the platform, which reads it through a double ("number 1e999 is out of range").
// The text is read once: the syntax is checked in the same pass as the decoding.
// When `top` is given it receives the members of the top-level object as objectMembers
// lists them (each key decoded, each value as its exact bytes), so that a reader of the
// input's shape needs no pass of its own; it is complete only when the decoding succeeds.
Result<FlowDoc> parseFlowDoc(std::string_view text, std::vector<base::json::RawMember>* top = nullptr);

}  // namespace zarnik::formactions
