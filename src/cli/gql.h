#pragma once
// The one GraphQL request format: {"query","variables"} posted with the API key, answered
// by {"errors","data"}; and the two texts every server-side failure is turned into.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "base/http.h"
#include "base/json_value.h"

namespace zarnik::cli {

inline constexpr std::size_t kGraphQLReplyCap = 4 * 1024 * 1024;

struct GqlErrorItem {
    std::string message;
    std::optional<base::json::Value> path;        // list of texts and numbers
    std::optional<base::json::Value> extensions;  // object
};

// A variable whose value is JSON text of the user's own, sent as written: its bytes go
// into the request unchanged, so no number, key order or digit is re-encoded.
struct RawVariable {
    std::string name;
    std::string json;  // one JSON value, insignificant white space already removed
};

// The request body: sorted keys, variables null when absent, no trailing line feed. Raw
// variables join the others in key order; with raw variables the variables are an object
// even when `variables` is absent.
Result<std::string> encodeGraphQLRequest(std::string_view query,
                                         const std::optional<base::json::Value>& variables,
                                         std::span<const RawVariable> rawVariables = {});

// The POST with Content-Type and X-API-Key, and nothing else besides asking for a gzip
// reply; it follows a redirect only to its own origin and only with its body (307, 308).
base::http::Request graphQLRequest(const std::string& endpoint, const std::string& apiKey,
                                   std::string body);

// "HTTP <status>: <text>" of a reply whose status is not 200, with when to try again where a 429 or
// a 503 says so ("(the server asks to retry after 30 s)"), the URL that answered when a
// redirect led there ("(from http://cms/moved/graphql after a redirect)") and the proxy the
// request went through (" via proxy http://127.0.0.1:3129"). A reply that the proxy marks as
// its own (a Proxy-Status header with an error, or X-Squid-Error) is the proxy's answer
// instead: "the proxy http://127.0.0.1:3129 answered 403 (ERR_ACCESS_DENIED)".
std::string httpStatusText(const base::http::Response& response, std::string_view text);

// The proxy's answer of a reply that its proxy marks as its own, as httpStatusText words it;
// nullopt for any other reply.
std::optional<std::string> proxyOwnAnswer(const base::http::Response& reply);

// httpStatusText of a reply whose status is not success, with what its body says: the
// GraphQL errors of a JSON object holding an "errors" list, as a status-200 reply words them
// ("GraphQL error: …"), the title of an HTML page (htmlPageText), or errBodyText. `body` is
// the reply's body as read (a streamed reply keeps it apart).
std::string replyStatusText(const base::http::Response& reply, std::string_view body, std::string_view apiKey);

// Whether a reply is a web page: its Content-Type (text/html, application/xhtml+xml), or a
// body that opens with <!DOCTYPE or <html.
bool isHtmlPage(std::string_view mediaType, std::string_view body);

// What a page says it is, on one line and never as markup: its title, else its first
// heading, with its character references decoded, its tags dropped and its white space one
// blank, then its type and size: "502 Bad Gateway (an HTML page, 157 bytes)"; "an HTML page
// of 157 bytes, without a title" when it has neither. `truncated`: the body was cut at a cap.
std::string htmlPageText(std::string_view body, std::string_view apiKey, bool truncated = false);
// The title (else first heading) alone, as htmlPageText shows it, uncut; "" when none.
std::string htmlPageTitle(std::string_view body);

// A reply body seen without the UTF-8 byte order mark a server may put in front of its JSON.
std::string_view withoutByteOrderMark(std::string_view body);

// Decodes a status-200 reply body: the raw data, or the GraphQL errors as an error.
Result<std::string> decodeGraphQLReply(std::string_view body);

// decodeGraphQLReply for a reply already read whole as a value (an object): its data
// member, nullptr when absent or null, or the failure that decodeGraphQLReply gives.
Result<const base::json::Value*> graphQLReplyData(const base::json::Value& reply);

struct GraphQLReply {
    std::vector<GqlErrorItem> errors;
    std::string data;  // raw JSON text, "" when absent or null
};
Result<GraphQLReply> parseGraphQLReply(std::string_view body);

// parseGraphQLReply with the data as a view into the body.
struct GraphQLReplyView {
    std::vector<GqlErrorItem> errors;
    std::string_view data;  // "" when absent or null
};
Result<GraphQLReplyView> parseGraphQLReplyView(std::string_view body);

// decodeGraphQLReply of a body that the caller gives up: the data is the body itself, cut
// down to the data member's bytes where they stand.
Result<std::string> decodeGraphQLReplyBody(std::string body);

// The media type of a reply's Content-Type as the server wrote it, parameters and blanks
// dropped ("text/html" for "text/html; charset=utf-8"); "" when there is none.
std::string replyMediaType(const base::http::Response& reply);

// A status-200 reply that failed as "decode response: ..." and is a web page (Content-Type
// text/html or application/xhtml+xml) fails as "decode response: the reply is an HTML page
// (<type>), not the GraphQL endpoint's JSON: --url takes …/cms/graphql", since --url then
// names the site rather than its endpoint; `setting` names where the endpoint came from
// (PlatformClient::urlSetting). Any other failure, an explained one included, comes back
// unchanged.
Error explainUndecodedReply(const base::http::Response& reply, Error failure, std::string_view setting = "--url");

// The useful text of an HTTP error body, with `apiKey` masked, cut at 2000 characters for
// display (displayCut). A body that holds GraphQL errors or opens as a page reads as
// replyStatusText reads it; a byte order mark in front is passed over.
std::string errBodyText(std::string_view body, std::string_view apiKey);
// The errors on one line; the members of "extensions" that carry the server's internals
// (stacktrace, exception) are left out.
std::string formatGQLErrors(const std::vector<GqlErrorItem>& errors);

// GqlErrorItem as printed with --json: message, then path and extensions when not empty.
base::json::Value gqlErrorJSON(const GqlErrorItem& e);

}  // namespace zarnik::cli
