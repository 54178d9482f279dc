#pragma once
// Shared fixtures of the entity command tests.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::entity::test {

using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runZarnik;
using Json = nlohmann::ordered_json;

inline std::vector<std::string> withEndpoint(const FakePlatform& api, std::vector<std::string> args) {
    args.insert(args.end(), {"--url", api.url(), "--key", "vmr_k"});
    return args;
}

inline std::string dataReply(const Json& data) { return Json{{"data", data}}.dump(); }

inline std::string errorReply(const std::string& message) {
    return Json{{"errors", Json::array({Json{{"message", message}}})}}.dump();
}

// The query text of a request.
inline std::string documentOf(const RecordedRequest& r) { return r.json.value("query", std::string()); }

// A schema reply for blog-post with a plain title, a relation author and a localized body.
inline std::string blogPostSchema() {
    return dataReply(Json{{"entity",
                           {{"name", "Blog post"},
                            {"slug", "blog-post"},
                            {"properties",
                             Json::array({Json{{"name", "title"}, {"type_slug", "string"}},
                                          Json{{"name", "author"}, {"type_slug", "entity"}, {"entity_ref", "person"}},
                                          Json{{"name", "body"}, {"type_slug", "text"}, {"localized", true}}})}}}});
}

}  // namespace zarnik::cli::entity::test
