#pragma once
// Promoting one path of the draft route table, and what to say when the platform sees no
// draft for it.
#include <string>

#include "base/context.h"
#include "base/errors.h"
#include "cli/platform.h"

namespace zarnik::cli::site {

// Promotes one path's draft row. One retry 1.5 s after any failure, a reply that does not
// confirm the publish included (slept through the Context); only the second attempt's
// outcome is returned.
Status publishRouteWithRetry(Context& ctx, PlatformClient& client, const std::string& path);

// The platform's answer to publishing a path that has no draft row.
bool isRouteNotInDraft(const Status& result);
bool isRouteNotInDraft(const Error& err);

// For a SITE_ROUTE_NOT_IN_DRAFT failure, three lines on stderr that say what publish can
// see and what to run instead; nothing for any other result. Callers print their own
// failure line first.
void printPublishHint(Context& ctx, const Status& result);
void printPublishHint(Context& ctx, const Error& err);

}  // namespace zarnik::cli::site
