// What the family makes of the server's replies: server text inside a line of the
// program's own stays on that line, a result the command needs is never read from zero
// values, and the refused change sets of a publish decide its status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;
using zarnik::testing::withStdin;

const std::string kForged = "x\n9\tforged\r";
const std::string kEscaped = "x\\n9\\tforged\\r";

// Builds the reply to the staged-drafts query with one draft under the given slug, so
// stage-publish has exactly one change set to list before it publishes; that is where every
// publish case's "publishing 1 staged schema change(s)" head comes from.
std::string drafts(const std::string& slug) {
    return dataReply(Json{{"entityDefinitionDrafts", Json::array({Json{{"slug", slug}}})}});
}

// Wraps a publish result under publishEntityDefinitionDrafts; each case fills only the published,
// gone, failed or conflicts lists it tests and leaves the rest absent, so absent lists must read
// as empty.
std::string published(Json result) { return dataReply(Json{{"publishEntityDefinitionDrafts", std::move(result)}}); }

// One row per kind of printer: a listing, a batch row, a "✓" line, a "label: value" head
// line, a detail view, an error line and a refused change set.
TEST(EntityReplies, ServerTextStaysOnItsLine) {
    // A schema lookup whose entity is null: the items case still lists its row and the requested
    // field, so a type the server does not know does not stop the listing.
    const std::string noSchema = dataReply(Json{{"entity", nullptr}});
    // Each printer gets server text with control characters in it and must escape them. In the
    // error case the server's message carries a newline followed by a check-mark success line;
    // escaped, the forged line stays inside the "✗ GraphQL error" line. In the refused change set,
    // the failed error text forges a "✓ published" line and the gone slug is kForged; both stay
    // escaped on stderr, and the single failure makes the status 1.
    runCommandCases(std::vector<CommandCase>{
        {.label = "types listing",
         .args = {"entity", "types"},
         .operation = "EntityTypes",
         .reply = dataReply(Json{{"entities", Json::array({Json{{"name", kForged}, {"slug", "s"}, {"description", kForged}}})}}),
         .out = "entity types: 1\n  s                        " + kEscaped + "  \u2014 " + kEscaped + "\n",
         .variables = R"(null)"},
        {.label = "items row with a field",
         .args = {"entity", "items", "post", "--fields", "t"},
         .operation = "EntitySchema",
         .reply = noSchema,
         .out = "post: 1 item(s)\n  " + kEscaped + "  t=a\\nb\n",
         .variables = R"({"slug":"post"})",
         .replies = {{"Items", dataReply(Json{{"posts", Json::array({Json{{"id", kForged}, {"t", "a\nb"}}})}})}}},
        {.label = "batch row",
         .args = {"entity", "create-batch", "post", "-"},
         .operation = "Create",
         .reply = dataReply(Json{{"createPost", {{"id", kForged}}}}),
         .out = "0\t" + kEscaped + "\n1/1 item(s) created\n",
         .variables = R"({"input":{"a":1}})",
         .options = withStdin(R"([{"a":1}])")},
        {.label = "created line",
         .args = {"entity", "create", "post", "-"},
         .operation = "Create",
         .reply = dataReply(Json{{"createPost", {{"id", kForged}}}}),
         .out = "\u2713 create post id=" + kEscaped + "\n",
         .variables = R"({"input":{"a":1}})",
         .options = withStdin(R"({"a":1})")},
        {.label = "the id alone",
         .args = {"entity", "create", "post", "-", "--quiet"},
         .operation = "Create",
         .reply = dataReply(Json{{"createPost", {{"id", kForged}}}}),
         .out = kEscaped + "\n",
         .variables = R"({"input":{"a":1}})",
         .options = withStdin(R"({"a":1})")},
        {.label = "head line before a delete",
         .args = {"entity", "delete-type", "post", "--yes"},
         .operation = "EntitySchema",
         .reply = dataReply(Json{{"entity", {{"name", kForged}, {"slug", "post"}, {"properties", Json::array()}}}}),
         .out = "entity type \"post\" (" + kEscaped + "), 0 propert(ies) \u2014 deleting it also deletes EVERY data row of this type\n"
                "\u2713 entity type deleted: post (its data went with it)\n",
         .variables = R"({"slug":"post"})",
         .replies = {{"DeleteType", dataReply(Json{{"deleteEntity", true}})}}},
        {.label = "schema detail view",
         .args = {"entity", "schema", "post"},
         .operation = "EntitySchema",
         .reply = dataReply(Json{{"entity",
                                  {{"name", "P\nQ"},
                                   {"slug", "post"},
                                   {"properties", Json::array({Json{{"name", "ti\ttle"}, {"type_slug", "str\ning"}}})}}}}),
         .out = "P\\nQ (post) \u2014 1 properties; plural query field: posts\n  ti\\ttle                  str\\ning      \n",
         .variables = R"({"slug":"post"})"},
        {.label = "error line",
         .args = {"entity", "delete", "post", "7"},
         .operation = "Delete",
         .reply = errorReply("no\n\u2713 deleted post 7"),
         .status = 1,
         .err = "\u2717 GraphQL error: no\\n\u2713 deleted post 7\n",
         .variables = R"({"id":"7"})"},
        {.label = "refused change set",
         .args = {"entity", "stage-publish", "--yes"},
         .operation = "StagedSchemaDrafts",
         .reply = drafts("p"),
         .status = 1,
         .out = "publishing 1 staged schema change(s):\n  p\n",
         .err = "\u2717 p: bad\\n\u2713 published: p\n! " + kEscaped + ": nothing staged (or the type no longer exists) \u2014 nothing published\n",
         .variables = R"(null)",
         .replies = {{"PublishStagedSchema",
                      published({{"published", Json::array()},
                                 {"gone", Json::array({kForged})},
                                 {"failed", Json::array({Json{{"slug", "p"}, {"error", "bad\n\u2713 published: p"}}})}})}}},
    });
}

// What is printed whole keeps its lines.
TEST(EntityReplies, ValuesPrintedWholeKeepTheirLines) {
    // Unlike the one-line printers, --field prints the bare value raw and without a trailing
    // newline. --fields prints the row as indented JSON, where the newline appears only as JSON's
    // own \n escape; the members come out in byte order, body before id, whatever the reply's
    // order.
    runCommandCases(std::vector<CommandCase>{
        {.label = "one text property",
         .args = {"entity", "get", "post", "7", "--field", "body"},
         .operation = "EntitySchema",
         .reply = dataReply(Json{{"entity", nullptr}}),
         .out = "a\nb\tc",
         .variables = R"({"slug":"post"})",
         .replies = {{"Get", dataReply(Json{{"post", {{"id", "7"}, {"body", "a\nb\tc"}}}})}}},
        {.label = "the row as JSON",
         .args = {"entity", "get", "post", "7", "--fields", "body"},
         .operation = "EntitySchema",
         .reply = dataReply(Json{{"entity", nullptr}}),
         .out = "{\n  \"body\": \"a\\nb\",\n  \"id\": \"7\"\n}\n",
         .variables = R"({"slug":"post"})",
         .replies = {{"Get", dataReply(Json{{"post", {{"id", "7"}, {"body", "a\nb"}}}})}}},
    });
}

// A null result of a write is no success; where null has a reading of its own (a create
// without an id) that reading holds.
TEST(EntityReplies, NullResultsAreNoSuccess) {
    // A found type with an empty property list, for cases that must get past the schema lookup so
    // that the write's own null result is what gets judged; the delete-type head line reads "0
    // propert(ies)" from it.
    const std::string typeSchema = dataReply(Json{{"entity", {{"name", "Post"}, {"slug", "post"}, {"properties", Json::array()}}}});
    // Every write here answers null. update-batch counts item 0 as failed and prints 0/1. A quiet
    // create fails because the id is all it would print, while a plain create prints the check
    // line without an id. A null restore result reads as 0 restored of 1, a null count is never
    // read as zero, and a null deletePost is a decode error. In "delete-type without data" the
    // bare {"data":null} fails at the schema lookup, so no head line is printed and no DeleteType
    // reply is needed.
    runCommandCases(std::vector<CommandCase>{
        {.label = "batch item",
         .args = {"entity", "update-batch", "post", "-"},
         .operation = "Update",
         .reply = dataReply(Json{{"updatePost", nullptr}}),
         .status = 1,
         .out = "0/1 item(s) updated\n",
         .err = "\u2717 #0: mutation returned no id\n1 item(s) failed\n",
         .variables = R"({"id":"7","input":{"a":1}})",
         .options = withStdin(R"([{"id":"7","a":1}])")},
        {.label = "quiet create",
         .args = {"entity", "create", "post", "-", "--quiet"},
         .operation = "Create",
         .reply = dataReply(Json{{"createPost", nullptr}}),
         .status = 1,
         .err = "\u2717 mutation returned no id\n",
         .variables = R"({"input":{}})",
         .options = withStdin("{}")},
        {.label = "create without an id reads as done",
         .args = {"entity", "create", "post", "-"},
         .operation = "Create",
         .reply = dataReply(Json{{"createPost", nullptr}}),
         .out = "\u2713 create post\n",
         .variables = R"({"input":{}})",
         .options = withStdin("{}")},
        {.label = "create-type",
         .args = {"entity", "create-type", "post", "--name", "Post"},
         .operation = "CreateType",
         .reply = dataReply(Json{{"createEntity", nullptr}}),
         .status = 1,
         .err = "\u2717 server did not confirm the create\n",
         .variables = R"({"input":{"name":"Post","slug":"post"}})"},
        {.label = "set-display-field",
         .args = {"entity", "set-display-field", "post", "title"},
         .operation = "SetDisplayField",
         .reply = dataReply(Json{{"updateEntity", nullptr}}),
         .status = 1,
         .err = "\u2717 server did not confirm the change\n",
         .variables = R"({"slug":"post","input":{"display_field":"title"}})"},
        {.label = "delete-type",
         .args = {"entity", "delete-type", "post", "--yes"},
         .operation = "EntitySchema",
         .reply = typeSchema,
         .status = 1,
         .out = "entity type \"post\" (Post), 0 propert(ies) \u2014 deleting it also deletes EVERY data row of this type\n",
         .err = "\u2717 server did not confirm the delete\n",
         .variables = R"({"slug":"post"})",
         .replies = {{"DeleteType", dataReply(Json{{"deleteEntity", nullptr}})}}},
        {.label = "delete-type without data",
         .args = {"entity", "delete-type", "post", "--yes"},
         .operation = "EntitySchema",
         .reply = R"({"data":null})",
         .status = 1,
         .err = "\u2717 decode: the reply carried no data\n",
         .variables = R"({"slug":"post"})"},
        {.label = "restore",
         .args = {"entity", "restore", "post", R"({"id":"7"})"},
         .operation = "EntitySchema",
         .reply = typeSchema,
         .status = 1,
         .err = "\u2717 server restored 0 of 1 row(s) \u2014 the batch was NOT fully applied\n",
         .variables = R"({"slug":"post"})",
         .replies = {{"RestoreEntityRecords", dataReply(Json{{"restoreEntityRecords", nullptr}})}}},
        {.label = "count",
         .args = {"entity", "count", "post"},
         .operation = "Count",
         .reply = dataReply(Json{{"count", nullptr}}),
         .status = 1,
         .err = "\u2717 count field returned no number\n",
         .variables = R"({"search":"","where":null})"},
        {.label = "delete",
         .args = {"entity", "delete", "post", "7"},
         .operation = "Delete",
         .reply = dataReply(Json{{"deletePost", nullptr}}),
         .status = 1,
         .err = "\u2717 decode: deletePost: the reply carried no result\n",
         .variables = R"({"id":"7"})"},
    });
}

// A change set the server refuses, as a failure or a conflict, makes the publish fail; one
// that was published or is gone does not.
TEST(EntityReplies, RefusedChangeSetsDecideThePublishStatus) {
    // Every case shares this stdout: the staged drafts are listed before the publish request,
    // whatever its outcome.
    const std::string head = "publishing 1 staged schema change(s):\n  p\n";
    // An empty list, for members that are present but hold nothing.
    const Json none = Json::array();
    // Status 1 follows only a non-empty failed or conflicts list. A conflict names the staged base
    // and the live time and suggests --force. A gone slug gets a "!" warning on stderr but leaves
    // status 0. In the last case q is reported published although only p was staged, because the
    // printer reads the server's lists rather than the draft listing; p's failure still makes the
    // run fail.
    runCommandCases(std::vector<CommandCase>{
        {.label = "published",
         .args = {"entity", "stage-publish", "--yes"},
         .operation = "StagedSchemaDrafts",
         .reply = drafts("p"),
         .out = head + "\u2713 published: p \u2014 schema rebuild fires server-side\n",
         .variables = R"(null)",
         .replies = {{"PublishStagedSchema", published({{"published", {"p"}}, {"gone", none}})}}},
        {.label = "failed",
         .args = {"entity", "stage-publish", "--yes"},
         .operation = "StagedSchemaDrafts",
         .reply = drafts("p"),
         .status = 1,
         .out = head,
         .err = "\u2717 p: unique violation\n",
         .variables = R"(null)",
         .replies = {{"PublishStagedSchema",
                      published({{"published", none}, {"failed", Json::array({Json{{"slug", "p"}, {"error", "unique violation"}}})}})}}},
        {.label = "conflict",
         .args = {"entity", "stage-publish", "--yes"},
         .operation = "StagedSchemaDrafts",
         .reply = drafts("p"),
         .status = 1,
         .out = head,
         .err = "\u2717 p: the type changed after staging (staged at a, live b) \u2014 re-stage it or pass --force\n",
         .variables = R"(null)",
         .replies = {{"PublishStagedSchema",
                      published({{"conflicts", Json::array({Json{{"slug", "p"}, {"staged_base", "a"}, {"live_updated_at", "b"}}})}})}}},
        {.label = "gone",
         .args = {"entity", "stage-publish", "--yes"},
         .operation = "StagedSchemaDrafts",
         .reply = drafts("p"),
         .out = head,
         .err = "! p: nothing staged (or the type no longer exists) \u2014 nothing published\n",
         .variables = R"(null)",
         .replies = {{"PublishStagedSchema", published({{"gone", {"p"}}})}}},
        {.label = "published beside a failure",
         .args = {"entity", "stage-publish", "--yes"},
         .operation = "StagedSchemaDrafts",
         .reply = drafts("p"),
         .status = 1,
         .out = head + "\u2713 published: q \u2014 schema rebuild fires server-side\n",
         .err = "\u2717 p: cast failed\n",
         .variables = R"(null)",
         .replies = {{"PublishStagedSchema",
                      published({{"published", {"q"}}, {"failed", Json::array({Json{{"slug", "p"}, {"error", "cast failed"}}})}})}}},
    });
}

}  // namespace
}  // namespace zarnik::cli::entity::test
