#pragma once
// Shared fixtures of the entity command tests.
#include <string>
#include <vector>

#include "base/json_value.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"
#include "support/json_text.h"

namespace zarnik::cli::entity::test {

using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runZarnik;
using Json = zarnik::base::json::Value;

using zarnik::testing::dataReply;
using zarnik::testing::documentOf;
using zarnik::testing::errorReply;
using zarnik::testing::withEndpoint;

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
