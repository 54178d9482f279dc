#pragma once
// The graph rules of a flow document. The validator is a pure function of the decoded
// document: it stops at the first violation and returns its message.
#include "base/errors.h"
#include "formactions/flow_doc.h"

namespace zarnik::formactions {

// Checks, in order: the version, the entry count, each node and its data, the edges, the
// out-edges per node type, cycles reachable from the entry, the one session cookie and the
// upload rule.
Status validateFlow(const FlowDoc& doc);

// Fails with "cycle detected at node <id>" when a walk from the first entry node comes back
// to a node on its current path. Nodes the entry cannot reach are not examined. Expects what
// validateFlow has checked before it (node ids unique); edges to unknown nodes are skipped.
Status detectCycle(const FlowDoc& doc);

}  // namespace zarnik::formactions
