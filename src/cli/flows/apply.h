#pragma once
// The full import of a single-flow export or a site bundle: every flow with its templates,
// routes and library queries saved as drafts, and on request everything imported published,
// routes last, so that a page is reachable once the command ends.
#include <map>
#include <span>
#include <string>

#include "base/context.h"
#include "base/json_value.h"
#include "cli/bundle.h"
#include "cli/command.h"

namespace zarnik::cli::flows {

extern const Command kApplyCommand;


// Member names of exported route objects (and of their flow bindings) that the platform's
// route input spells differently; a name not in the table passes unchanged. Names are
// compared exactly.
const std::map<std::string, std::string, std::less<>>& routeInputKeyMap();

struct RouteInput {
    base::json::Value input = base::json::Value::object();  // keys in byte order, at every depth
    std::string path;                                       // "" when the route has no text path
};

// The platform's route input for one exported route. The input is not checked here: the
// server validates it. A "flows" list of binding objects has its binding member names
// translated too (an empty or null list is sent as null); anything else passes as written.
RouteInput routeToInput(const velflowRoute& route);

}  // namespace zarnik::cli::flows
