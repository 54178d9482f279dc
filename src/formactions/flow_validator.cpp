/*
 * Checks the graph rules of a decoded flow document and stops at the first violation. validateFlow
 * indexes node ids, resolves both ends of each edge to node positions, and builds a compact
 * out-edge table (Graph) once. It then runs the per-type out-edge rules and the cycle walk over
 * that table, followed by the session-cookie and upload checks across all nodes. detectCycle
 * builds the same table without refusing unknown ids, so edges whose ends name no node are left
 * out of the walk. Node positions index doc.nodes and edge positions index doc.edges throughout,
 * and kNone marks an end that resolved to no node.
 */
#include "formactions/flow_validator.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text_format.h"
#include "formactions/actions.h"

namespace zarnik::formactions {
namespace {

// Marks an edge end that names no node. As the largest size_t it can never equal a real node
// position.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

using NodeIndex = std::unordered_map<std::string_view, std::size_t>;

// The out-edges of each node in document order, as arrays, so that the later steps walk
// arrays instead of looking ids up.
struct Graph {
    std::vector<std::size_t> target;    // per edge: the node of `to`, or kNone
    std::vector<std::size_t> outStart;  // node i's out-edges are outEdges[outStart[i] .. outStart[i+1])
    std::vector<std::size_t> outEdges;  // edge positions
};

// `source` and `target` give each edge's end nodes (kNone for an id that names no node).
Graph buildGraph(std::size_t nodes, const std::vector<std::size_t>& source, std::vector<std::size_t> target) {
    // A counting sort of edge positions by source node. Count each source, turn the counts into
    // prefix sums, then place each edge. With 3 nodes and sources [0, 2, 0], the counts give
    // outStart = [0, 2, 0, 1] and the prefix sums [0, 2, 2, 3], so node 0 owns outEdges[0..2),
    // node 1 owns none and node 2 owns outEdges[2..3).
    Graph g;
    g.target = std::move(target);
    g.outStart.assign(nodes + 1, 0);
    // An edge whose source is kNone gets no slot, so it belongs to no node and is never followed.
    for (std::size_t s : source)
        if (s != kNone) ++g.outStart[s + 1];
    for (std::size_t i = 0; i < nodes; ++i) g.outStart[i + 1] += g.outStart[i];
    g.outEdges.resize(g.outStart[nodes]);
    // fill[i] is the next free slot of node i. Placing the edges in ascending position keeps each
    // node's out-edges in document order: for the sources above, outEdges ends as [0, 2, 1]. That
    // order decides which bad edge checkBranches reports first.
    std::vector<std::size_t> fill(g.outStart.begin(), g.outStart.end() - 1);
    for (std::size_t e = 0; e < source.size(); ++e)
        if (source[e] != kNone) g.outEdges[fill[source[e]]++] = e;
    return g;
}

// The index keys are views of the ids inside doc.nodes, so the index must not outlive the document
// it was built from.
std::size_t find(const NodeIndex& index, const std::string& id) {
    auto it = index.find(id);
    return it == index.end() ? kNone : it->second;
}

// An iterative depth-first walk from the first entry node, with three states per node. A node is
// kOnPath while its frame is on `path`, and reaching such a node again through an edge closes a
// cycle. kFinished nodes are never entered again, so each edge is followed at most once. With no
// entry node there is nothing to walk, and the result is success.
Status findCycle(const FlowDoc& doc, const Graph& g) {
    std::size_t start = kNone;
    for (std::size_t i = 0; i < doc.nodes.size() && start == kNone; ++i)
        if (std::string_view(doc.nodes[i].type) == "entry") start = i;
    if (start == kNone) return {};

    enum : std::uint8_t { kUnseen, kOnPath, kFinished };
    std::vector<std::uint8_t> state(doc.nodes.size(), kUnseen);
    struct Frame {
        std::size_t node;
        std::size_t next;  // position in outEdges of the next edge to follow
    };
    // The walk keeps its path here, not on the native stack: a chain can be as long as the
    // document.
    std::vector<Frame> path;
    // The start is marked before its frame is pushed, so a self-loop on the entry (an edge x to x)
    // is caught on its first edge.
    state[start] = kOnPath;
    path.push_back({start, g.outStart[start]});
    while (!path.empty()) {
        // f refers into `path`. It is used only before the push further down, which may reallocate
        // the vector and move the frame.
        Frame& f = path.back();
        // All of this node's out-edges have been followed, so it leaves the path. Meeting it again
        // later is not a cycle: in a diamond a to b, a to c, b to d, c to d, node d is already
        // finished when reached the second time.
        if (f.next == g.outStart[f.node + 1]) {
            state[f.node] = kFinished;
            path.pop_back();
            continue;
        }
        std::size_t to = g.target[g.outEdges[f.next++]];
        // Only the graph built by detectCycle can hold kNone targets; validateFlow refuses such
        // edges before building its graph.
        if (to == kNone) continue;
        // For edges a to b and b to a, walked from a: b is pushed, its edge back finds a still
        // kOnPath, and the message names a.
        if (state[to] == kOnPath) return failure("cycle detected at node " + doc.nodes[to].id);
        if (state[to] == kUnseen) {
            state[to] = kOnPath;
            path.push_back({to, g.outStart[to]});
        }
    }
    return {};
}

// The rules shared by a gated entry and a condition node: every out-edge labelled "then" or
// "else", exactly one "then", at most one "else". `what` opens each message.
Status checkBranches(const FlowDoc& doc, const Graph& g, std::size_t node, std::string_view what) {
    const std::string& id = doc.nodes[node].id;
    // Branch labels are counted before the totals are judged. An empty or unknown label is
    // therefore reported ahead of a wrong count, even when it comes after two 'then' edges.
    int thens = 0, elses = 0;
    for (std::size_t k = g.outStart[node]; k < g.outStart[node + 1]; ++k) {
        const std::string_view branch = doc.edges[g.outEdges[k]].branch;
        if (branch.empty()) return failure(fmt::format("{} {} has an unbranched outgoing edge", what, id));
        if (branch == "then")
            ++thens;
        else if (branch == "else")
            ++elses;
        else
            return failure(fmt::format("{} {} has an unknown branch label {}", what, id, base::quote(branch)));
    }
    // A node with no out-edge fails here with (got 0), so a condition or gated entry must have a
    // 'then' edge.
    if (thens != 1) return failure(fmt::format("{} {} must have exactly one 'then' edge (got {})", what, id, thens));
    if (elses > 1) return failure(fmt::format("{} {} must have at most one 'else' edge (got {})", what, id, elses));
    return {};
}

// Applies one rule set per node, in document order. A gated entry and a condition node use the
// branch rules. Every other node, an ungated entry included, may have at most one out-edge, and an
// entry's edge must carry no label.
Status checkOutEdges(const FlowDoc& doc, const Graph& g) {
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const FlowNode& node = doc.nodes[i];
        const std::string_view type = node.type;
        const std::size_t count = g.outStart[i + 1] - g.outStart[i];
        if (type == "entry" && node.data.gate) {
            // A gate given as {} decodes to a present gate with an empty cookie. It fails here
            // instead of passing as an ungated entry.
            if (node.data.gate->cookie.empty())
                return failure(fmt::format("entry node {}: gate requires a cookie name", node.id));
            if (auto st = checkBranches(doc, g, i, "gated entry node"); !st) return st;
        } else if (type == "condition") {
            if (auto st = checkBranches(doc, g, i, "condition node"); !st) return st;
        } else {
            if (count > 1)
                return failure(fmt::format("node {} of type {} must have at most one outgoing edge (got {})", node.id,
                                        node.type, count));
            // With count 1, the node's only edge is outEdges[outStart[i]]. Only the entry is held
            // to an unlabelled edge; other non-branching nodes are not checked for labels here.
            if (type == "entry" && count == 1 && !doc.edges[g.outEdges[g.outStart[i]]].branch.empty())
                return failure(fmt::format("entry node {} has a branched edge without a gate", node.id));
        }
    }
    return {};
}

// True only for an action node of type set_cookie whose config member `session` is the JSON
// boolean true. A string "true" or the number 1 does not count.
bool isSessionCookie(const FlowNode& node) {
    if (std::string_view(node.type) != "action" || std::string_view(node.data.actionType) != "set_cookie") return false;
    auto it = node.data.config.find("session");
    return it != node.data.config.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

// Each stage relies on the ones before it. Ids are unique and non-empty before edges resolve,
// every edge end resolves before the graph is built, and the out-edge rules run before the cycle
// walk. So a flow with both a bad branch and a cycle reports the branch.
Status validateFlow(const FlowDoc& doc) {
    if (doc.version != 2) return failure(fmt::format("unsupported flow version {} (want 2)", doc.version));

    std::size_t entries = 0;
    for (const FlowNode& n : doc.nodes)
        if (std::string_view(n.type) == "entry") ++entries;
    // Zero entries and two entries both fail here, so findCycle later always starts from the one
    // entry.
    if (entries != 1) return failure(fmt::format("flow must have exactly one entry node (got {})", entries));

    NodeIndex index;
    index.reserve(doc.nodes.size());
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const FlowNode& n = doc.nodes[i];
        if (n.id.empty()) return failure("node with empty id");
        // emplace keeps the first position and reports false on a repeat, so the message names the
        // id of the later duplicate. The nodes before it have already had their data checked.
        if (!index.emplace(n.id, i).second) return failure("duplicate node id: " + n.id);
        // The node-data error is wrapped with "node <id>" as context.
        if (auto st = validateNodeData(n.id, n.type, n.data); !st) return std::unexpected(wrap("node " + n.id, st.error()));
    }

    std::vector<std::size_t> source(doc.edges.size()), target(doc.edges.size());
    for (std::size_t e = 0; e < doc.edges.size(); ++e) {
        source[e] = find(index, doc.edges[e].from);
        // The source is resolved before the target, so an edge with both ends missing is reported
        // by its `from`.
        if (source[e] == kNone) return failure("edge from missing node: " + doc.edges[e].from);
        target[e] = find(index, doc.edges[e].to);
        if (target[e] == kNone) return failure("edge references missing node: " + doc.edges[e].to);
    }

    const Graph g = buildGraph(doc.nodes.size(), source, std::move(target));
    if (auto st = checkOutEdges(doc, g); !st) return st;
    if (auto st = findCycle(doc, g); !st) return st;

    // Counts across all nodes, reachable or not; the message names the second such node in
    // document order.
    bool sessionSeen = false;
    for (const FlowNode& n : doc.nodes) {
        if (!isSessionCookie(n)) continue;
        if (sessionSeen) return failure(fmt::format("node {}: at most one set_cookie with session:true per flow", n.id));
        sessionSeen = true;
    }

    // Like the session rule, this looks at every action node regardless of reachability or branch.
    // One responding node anywhere in the flow satisfies it.
    bool upload = false, responds = false;
    for (const FlowNode& n : doc.nodes) {
        if (std::string_view(n.type) != "action") continue;
        const std::string_view a = n.data.actionType;
        upload = upload || a == "upload_file";
        responds = responds || a == "respond_json" || a == "render" || a == "redirect" || a == "set_cookie";
    }
    if (upload && !responds)
        return failure(
            "upload_file requires a synchronous flow: add a respond_json, render, redirect or set_cookie node "
            "(staged files only live for the request)");
    return {};
}

// Builds the same graph without validateFlow's refusals. A duplicate id keeps its first position,
// an unknown source drops the edge in buildGraph, and an unknown target is skipped by the walk.
Status detectCycle(const FlowDoc& doc) {
    NodeIndex index;
    index.reserve(doc.nodes.size());
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) index.emplace(doc.nodes[i].id, i);
    std::vector<std::size_t> source(doc.edges.size()), target(doc.edges.size());
    for (std::size_t e = 0; e < doc.edges.size(); ++e) {
        source[e] = find(index, doc.edges[e].from);
        target[e] = find(index, doc.edges[e].to);
    }
    return findCycle(doc, buildGraph(doc.nodes.size(), source, std::move(target)));
}

}  // namespace zarnik::formactions
