#pragma once
// The wizard API: a small JSON-over-HTTP API of the platform beside the GraphQL endpoint,
// reached with the same X-API-Key header. These are the pieces every wizard request shares:
// the base address, the plain request, and the texts its answers are reported with.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/errors.h"
#include "base/http.h"
#include "cli/platform.h"

namespace zarnik::cli::tenant {

// Reads of plain wizard answers keep this much of the body; the rest is cut silently.
inline constexpr std::size_t kWizardReplyCap = 8 * 1024 * 1024;

// The endpoint with every trailing "/" removed, then without a final "/graphql": an
// endpoint ending in "/cms/graphql" gives a base ending in "/cms". Any other endpoint is
// the base unchanged.
std::string wizardsBase(std::string_view endpoint);

// A plain request to wizardsBase(endpoint) + path through the run's client (its API key and
// time-out), the answer read through kWizardReplyCap (of decoded bytes: a gzip reply is asked
// for). Building and transport failures are the error, and so is a redirect other than a
// 307 or 308 within the origin; any status is a reply.
Result<base::http::Response> wizardHTTP(PlatformClient& client, std::string_view method, std::string_view path);

// The body trimmed of white space, with `apiKey` masked; beyond 300 bytes it is cut and "…"
// appended. The cut backs off to the start of a UTF-8 character so that the text stays
// valid, and of a "***" of the mask (displayCutBytes).
std::string snippet(std::string_view body, std::string_view apiKey);

// "HTTP <status>: <text>" of an answer whose status is not 200 (httpStatusText): the snippet of its
// body, or the title of a page (htmlPageText), never its markup.
std::string wizardStatusText(const base::http::Response& reply, std::string_view apiKey);

// Trimmed raw JSON in compact form: nothing for an empty value or exactly null, the
// trimmed bytes unchanged when they are not valid JSON.
std::optional<std::string> compactJSON(std::string_view raw);

// The arguments that are not blank after trimming, unchanged and in order.
std::vector<std::string> nonEmpty(std::span<const std::string> args);

// One URL path segment: unreserved characters and $ & + : = @ stay, every other byte
// (the slash included) is written %XX.
std::string escapePathSegment(std::string_view s);

// Whether a Content-Type names a stream of JSON lines ("ndjson", "json-seq", "jsonlines"),
// or any JSON at all; both compare lower-cased.
bool isNDJSONContentType(std::string_view contentType);
bool isJSONContentType(std::string_view contentType);

}  // namespace zarnik::cli::tenant
