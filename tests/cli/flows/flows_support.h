/*
 * Shared fixtures for the flow command tests: the harness names are pulled into the flowstest
 * namespace so the test files use them unqualified, next to the exact GraphQL documents and canned
 * reply bodies. Documents are compared as text, so whitespace and variable order in these strings
 * count. Reply bodies are plain JSON text, built by string concatenation where a value varies.
 */
#pragma once
// What the flow command tests share beside the common case runner: the documents the
// platform must receive and canned replies.
#include <gtest/gtest.h>

#include <string>

#include "support/cases.h"

namespace zarnik::cli::flowstest {

using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::RunResult;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::documentOf;
using zarnik::testing::expectVariables;
using zarnik::testing::operations;
using zarnik::testing::withEndpoint;
using zarnik::testing::withEnv;
using zarnik::testing::withStdin;

// The documents exactly as the platform expects them.
inline const std::string kLookupDoc = "query ZarnikFlowDoc($slug: String!) {\n  flowDoc(slug: $slug) { slug }\n}";
// Every variable, even the slug, may be null, so a create may leave out any option.
inline const std::string kCreateDoc =
    "mutation ZarnikCreateFlow($slug: String, $name: String, $enabled_cors: Boolean, $allowed_origins: "
    "[String!], $accept_files: Boolean, $file_mode: String, $on_get_mode: String, $on_get_params: [String!]) "
    "{\n  createFlow(slug: $slug, name: $name, enabled_cors: $enabled_cors, allowed_origins: $allowed_origins, "
    "accept_files: $accept_files, file_mode: $file_mode, on_get_mode: $on_get_mode, on_get_params: "
    "$on_get_params) { slug }\n}";
// A separate query from the one `flow list` sends, reading each flow's id and GET-handling
// settings.
inline const std::string kListDoc = "query ZarnikHandleMeta {\n  flows { id slug on_get_mode on_get_params }\n}";
// Only the id is required, and there is no slug or name variable, so an update changes handle
// options alone.
inline const std::string kPatchDoc =
    "mutation ZarnikUpdateHandle($id: ID!, $enabled_cors: Boolean, $allowed_origins: [String!], $accept_files: "
    "Boolean, $file_mode: String, $on_get_mode: String, $on_get_params: [String!]) {\n  updateFlow(id: $id, "
    "enabled_cors: $enabled_cors, allowed_origins: $allowed_origins, accept_files: $accept_files, file_mode: "
    "$file_mode, on_get_mode: $on_get_mode, on_get_params: $on_get_params) { id slug }\n}";
// The document goes as a string in flow, not as a nested object.
inline const std::string kSaveDoc =
    "mutation ZarnikSaveFlowDoc($slug: String!, $flow: String!) {\n  saveFlowDoc(slug: $slug, flow: $flow) { "
    "slug }\n}";
// Success is read from the published field; its counterpart below answers with unpublished.
inline const std::string kPublishDoc =
    "mutation ZarnikPublishFlowDoc($slug: String!) {\n  publishFlowDoc(slug: $slug) { slug published }\n}";
inline const std::string kUnpublishDoc =
    "mutation ZarnikUnpublishFlowDoc($slug: String!) {\n  unpublishFlowDoc(slug: $slug) { slug unpublished }\n}";

// A null flowDoc, which get-doc reports as no flow document for the slug.
inline const std::string kNoHandle = R"({"data":{"flowDoc":null}})";
// The slug is inserted into the text as it is, so callers pass slugs that need no JSON escaping.
inline std::string handleFound(const std::string& slug) {
    return R"({"data":{"flowDoc":{"slug":")" + slug + R"("}}})";
}
// Fixed success bodies with slug "x" and id "7", whatever slug the command sent.
inline const std::string kCreated = R"({"data":{"createFlow":{"slug":"x"}}})";
inline const std::string kPatched = R"({"data":{"updateFlow":{"id":"7","slug":"x"}}})";
inline const std::string kSaved = R"({"data":{"saveFlowDoc":{"slug":"x"}}})";
// Carries an error code in extensions, unlike kBoomPlain below.
inline const std::string kBoom = R"({"errors":[{"message":"boom","extensions":{"code":"E1"}}]})";

// A GraphQL error without a code, as most servers answer.
inline const std::string kBoomPlain = R"({"errors":[{"message":"boom"}]})";

}  // namespace zarnik::cli::flowstest
