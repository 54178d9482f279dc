// A write of the family reports success only when its reply says the write happened: every
// mutation, answered with a null result, a reply without data, data without the result and
// a result that says "not done".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;
using zarnik::testing::withStdin;

// Canned reply to the EntitySchema read: type "post" named "Post" with one string property
// "title". Its single property is why the previews read "1 propert(ies)".
const std::string kTypeSchema =
    dataReply(Json{{"entity", {{"name", "Post"}, {"slug", "post"}, {"properties", Json::array({Json{{"name", "title"}, {"type_slug", "string"}}})}}}});
// Canned reply to the EntityOwnSchema read that remove-field makes. "own" gives "title" with its
// type_slug, which is where removeHead's "(string)" comes from, and "all" lists it as well.
const std::string kOwnSchema = dataReply(Json{{"own", {{"name", "Post"}, {"slug", "post"}, {"properties", Json::array({Json{{"name", "title"}, {"type_slug", "string"}}})}}},
                                              {"all", {{"properties", Json::array({Json{{"name", "title"}}})}}}});
// Canned EntityDefinition reply with no properties, read by restore-type before its write.
const std::string kDefinition =
    dataReply(Json{{"own", {{"name", "Post"}, {"slug", "post"}, {"properties", Json::array()}}}, {"all", {{"properties", Json::array()}}}});
// One staged draft for slug "post", which stage-publish lists as "  post" in its preview before
// publishing.
const std::string kDrafts = dataReply(Json{{"entityDefinitionDrafts", Json::array({Json{{"slug", "post"}}})}});

// One write command: its command line, what it reads before the write, the write's
// operation and result member, and what it prints for each reply that does not confirm it.
struct WriteCommand {
    // Prefix of each expanded case's label; expand appends ": " and the reply kind, e.g. "restore:
    // no result".
    std::string label = {};
    // The command line after the program name.
    std::vector<std::string> args = {};
    // Passed through unchanged; the commands that read a payload from "-" set their stdin here.
    zarnik::testing::RunOptions options = {};
    // When `before` is non-empty this holds a read's variables, not the write's, e.g.
    // {"slug":"post"} for delete-type.
    std::string firstVariables = {};                                // of the first request
    // Each pair is an operation name and the reply the fake gives it, in the order the command
    // issues them; the write always comes after all of them.
    std::vector<std::pair<std::string, std::string>> before = {};  // the reads before the write
    // `operation` is the name the write request is matched by. `result` is the member of data that
    // expand puts null, false or nothing under to build the four replies.
    std::string operation = {}, result = {};
    // Part of the expected stdout in all four cases, failures included, because the command prints
    // it before it learns how the write went.
    std::string out = {};  // what is printed before the write
    // A null result fails by default; only create and update set 0, where a null result still
    // counts as done.
    int nullStatus = 1;
    // Appended to `out` only in the null-result case.
    std::string nullOut = {};  // what a null result prints when it is no failure
    // What each reply that does not confirm the write prints on stderr.
    std::string nullErr = {}, noData = {}, noResult = {}, refused = {};
};

// Turns each WriteCommand into four CommandCases, in the order null result, no data, no result and
// false. The 18 commands listed below therefore yield 72 cases.
std::vector<CommandCase> expand(const std::vector<WriteCommand>& commands) {
    std::vector<CommandCase> cases;
    for (const WriteCommand& w : commands) {
        // Only the null-result row takes the command's nullStatus and nullOut; the other three
        // always expect exit 1. "no data" is a literal body with data null, "no result" is an
        // empty data object, and "false" puts false under the result member.
        const struct {
            std::string kind, reply;
            int status;
            std::string out, err;
        } replies[] = {
            {"null result", dataReply(Json{{w.result, nullptr}}), w.nullStatus, w.out + w.nullOut, w.nullErr},
            {"no data", R"({"data":null})", 1, w.out, w.noData},
            {"no result", dataReply(Json::object()), 1, w.out, w.noResult},
            {"false", dataReply(Json{{w.result, false}}), 1, w.out, w.refused},
        };
        for (const auto& r : replies) {
            // The case expects exactly the reads plus the write, e.g. restore with its one
            // EntitySchema read expects 2 requests.
            CommandCase c{.label = w.label + ": " + r.kind,
                          .args = w.args,
                          .status = r.status,
                          .out = r.out,
                          .err = r.err,
                          .variables = w.firstVariables,
                          .options = w.options,
                          .requests = w.before.size() + 1};
            // The queue is the reads followed by the write. Its head becomes the case's own
            // operation and reply, and the rest go to `replies` in order. For create the queue
            // holds only ("Create", reply), so `replies` ends empty; for restore the head is
            // EntitySchema and `replies` holds the RestoreEntityRecords answer.
            std::vector<std::pair<std::string, std::string>> queue = w.before;
            queue.emplace_back(w.operation, r.reply);
            c.operation = queue.front().first;
            c.reply = queue.front().second;
            c.replies.assign(queue.begin() + 1, queue.end());
            cases.push_back(std::move(c));
        }
    }
    return cases;
}

// Each command's expected texts below show that the message depends on the command and, for some,
// on the reply kind. For example, delete-type reports a reply without data as a decode error but
// every other kind as "did not confirm".
TEST(EntityWriteResults, AWriteTheReplyDoesNotConfirmFails) {
    // Shared stderr for single writes whose reply carried data null.
    const std::string noData = "\u2717 decode: the reply carried no data\n";
    // Preview printed before an add-field write, built from kTypeSchema.
    const std::string schemaHead = "entity type \"post\" (Post), 1 propert(ies)\n";
    // Preview printed before a remove-field write, built from kOwnSchema. It ends with the
    // add-field command line that would put the removed field back.
    const std::string removeHead =
        "entity type \"post\" (Post), 1 own propert(ies)\n  removes field \"title\" (string)\n"
        "  row JSON keeps the stored values under \"title\" but they stop being exposed; `entity add-field post --name "
        "title --type string` restores the definition\n";
    // Copies w, sets all four stderr texts to one message and returns the copy, for commands that
    // print the same line whatever unconfirming reply they get.
    auto same = [](WriteCommand w, const std::string& err) {
        w.nullErr = w.noData = w.noResult = w.refused = err;
        return w;
    };
    // The batch commands differ from single create and update: a null result fails the item with
    // "mutation returned no id". Their "0/1 item(s) ..." summary goes to stdout even on failure,
    // with each failure and the failed count on stderr. Restores decode an object with a row
    // count, so a null or missing result reads as "restored 0 of 1" and false as an undecodable
    // boolean. The preview-printing writes (delete-type, add-field, remove-field, stage-publish)
    // carry their preview in `out`.
    const std::vector<WriteCommand> commands = {
        // A create or update whose mutation returns null is done without an id.
        {.label = "create",
         .args = {"entity", "create", "post", "-"},
         .options = withStdin("{}"),
         .firstVariables = R"({"input":{}})",
         .operation = "Create",
         .result = "createPost",
         .nullStatus = 0,
         .nullOut = "\u2713 create post\n",
         .noData = noData,
         .noResult = "\u2717 decode: createPost: the reply carried no result\n",
         .refused = "\u2717 post was not created (server answered false)\n"},
        {.label = "update",
         .args = {"entity", "update", "post", "7", "-"},
         .options = withStdin("{}"),
         .firstVariables = R"({"id":"7","input":{}})",
         .operation = "Update",
         .result = "updatePost",
         .nullStatus = 0,
         .nullOut = "\u2713 update post\n",
         .noData = noData,
         .noResult = "\u2717 decode: updatePost: the reply carried no result\n",
         .refused = "\u2717 post 7 was not updated (server answered false)\n"},
        {.label = "create-batch",
         .args = {"entity", "create-batch", "post", "-"},
         .options = withStdin(R"([{"a":1}])"),
         .firstVariables = R"({"input":{"a":1}})",
         .operation = "Create",
         .result = "createPost",
         .out = "0/1 item(s) created\n",
         .nullErr = "\u2717 #0: mutation returned no id\n1 item(s) failed\n",
         .noData = "\u2717 #0: decode: the reply carried no data\n1 item(s) failed\n",
         .noResult = "\u2717 #0: decode: createPost: the reply carried no result\n1 item(s) failed\n",
         .refused = "\u2717 #0: post was not created (server answered false)\n1 item(s) failed\n"},
        {.label = "update-batch",
         .args = {"entity", "update-batch", "post", "-"},
         .options = withStdin(R"([{"id":"7","a":1}])"),
         .firstVariables = R"({"id":"7","input":{"a":1}})",
         .operation = "Update",
         .result = "updatePost",
         .out = "0/1 item(s) updated\n",
         .nullErr = "\u2717 #0: mutation returned no id\n1 item(s) failed\n",
         .noData = "\u2717 #0: decode: the reply carried no data\n1 item(s) failed\n",
         .noResult = "\u2717 #0: decode: updatePost: the reply carried no result\n1 item(s) failed\n",
         .refused = "\u2717 #0: post 7 was not updated (server answered false)\n1 item(s) failed\n"},
        {.label = "delete",
         .args = {"entity", "delete", "post", "7"},
         .firstVariables = R"({"id":"7"})",
         .operation = "Delete",
         .result = "deletePost",
         .nullErr = "\u2717 decode: deletePost: the reply carried no result\n",
         .noData = noData,
         .noResult = "\u2717 decode: deletePost: the reply carried no result\n",
         .refused = "\u2717 post 7 was not deleted (server answered false)\n"},
        // A restore counts the rows the server restored: none is a shortfall.
        {.label = "restore",
         .args = {"entity", "restore", "post", R"({"id":"7"})"},
         .firstVariables = R"({"slug":"post"})",
         .before = {{"EntitySchema", kTypeSchema}},
         .operation = "RestoreEntityRecords",
         .result = "restoreEntityRecords",
         .nullErr = "\u2717 server restored 0 of 1 row(s) \u2014 the batch was NOT fully applied\n",
         .noData = "\u2717 decode restore result: the reply carried no data\n",
         .noResult = "\u2717 server restored 0 of 1 row(s) \u2014 the batch was NOT fully applied\n",
         .refused = "\u2717 decode restore result: restoreEntityRecords: cannot decode boolean as object\n"},
        {.label = "restore-batch",
         .args = {"entity", "restore-batch", "post", R"([{"id":"7"}])"},
         .firstVariables = R"({"slug":"post"})",
         .before = {{"EntitySchema", kTypeSchema}},
         .operation = "RestoreEntityRecords",
         .result = "restoreEntityRecords",
         .nullErr = "\u2717 server restored 0 of 1 row(s) \u2014 the batch was NOT fully applied\n",
         .noData = "\u2717 decode restore result: the reply carried no data\n",
         .noResult = "\u2717 server restored 0 of 1 row(s) \u2014 the batch was NOT fully applied\n",
         .refused = "\u2717 decode restore result: restoreEntityRecords: cannot decode boolean as object\n"},
        same({.label = "create-type",
              .args = {"entity", "create-type", "post", "--name", "Post"},
              .firstVariables = R"({"input":{"name":"Post","slug":"post"}})",
              .operation = "CreateType",
              .result = "createEntity"},
             "\u2717 server did not confirm the create\n"),
        same({.label = "create-type --from",
              .args = {"entity", "create-type", "--from", R"({"slug":"post","name":"Post"})"},
              .firstVariables = R"({"input":{"name":"Post","slug":"post"}})",
              .operation = "CreateType",
              .result = "createEntity"},
             "\u2717 server did not confirm the create\n"),
        same({.label = "restore-type",
              .args = {"entity", "restore-type", "post", R"({"name":"Post"})"},
              .firstVariables = R"({"slug":"post"})",
              .before = {{"EntityDefinition", kDefinition}},
              .operation = "RestoreType",
              .result = "updateEntity"},
             "\u2717 server did not confirm the definition restore\n"),
        same({.label = "set-display-field",
              .args = {"entity", "set-display-field", "post", "title"},
              .firstVariables = R"({"slug":"post","input":{"display_field":"title"}})",
              .operation = "SetDisplayField",
              .result = "updateEntity"},
             "\u2717 server did not confirm the change\n"),
        {.label = "delete-type",
         .args = {"entity", "delete-type", "post", "--yes"},
         .firstVariables = R"({"slug":"post"})",
         .before = {{"EntitySchema", kTypeSchema}},
         .operation = "DeleteType",
         .result = "deleteEntity",
         .out = "entity type \"post\" (Post), 1 propert(ies) \u2014 deleting it also deletes EVERY data row of this type\n",
         .nullErr = "\u2717 server did not confirm the delete\n",
         .noData = "\u2717 decode delete result: the reply carried no data\n",
         .noResult = "\u2717 server did not confirm the delete\n",
         .refused = "\u2717 server did not confirm the delete\n"},
        same({.label = "add-field",
              .args = {"entity", "add-field", "post", "--name", "t", "--type", "string", "--yes"},
              .firstVariables = R"({"slug":"post"})",
              .before = {{"EntitySchema", kTypeSchema}},
              .operation = "AddField",
              .result = "updateEntity",
              .out = schemaHead + "appends field \"t\" (string)\n"},
             "\u2717 server did not confirm the schema change\n"),
        same({.label = "add-field --stage",
              .args = {"entity", "add-field", "post", "--name", "t", "--type", "string", "--stage"},
              .firstVariables = R"({"slug":"post"})",
              .before = {{"EntitySchema", kTypeSchema}},
              .operation = "StageSchema",
              .result = "stageEntityDefinition",
              .out = schemaHead + "appends field \"t\" (string)\n"},
             "\u2717 server did not confirm the staged change\n"),
        same({.label = "remove-field",
              .args = {"entity", "remove-field", "post", "--name", "title", "--yes"},
              .firstVariables = R"({"slug":"post"})",
              .before = {{"EntityOwnSchema", kOwnSchema}},
              .operation = "ChangeFields",
              .result = "updateEntity",
              .out = removeHead},
             "\u2717 server did not confirm the schema change\n"),
        same({.label = "remove-field --stage",
              .args = {"entity", "remove-field", "post", "--name", "title", "--stage"},
              .firstVariables = R"({"slug":"post"})",
              .before = {{"EntityOwnSchema", kOwnSchema}},
              .operation = "StageSchema",
              .result = "stageEntityDefinition",
              .out = removeHead},
             "\u2717 server did not confirm the staged change\n"),
        same({.label = "stage-publish",
              .args = {"entity", "stage-publish", "--yes"},
              .firstVariables = "null",
              .before = {{"StagedSchemaDrafts", kDrafts}},
              .operation = "PublishStagedSchema",
              .result = "publishEntityDefinitionDrafts",
              .out = "publishing 1 staged schema change(s):\n  post\n"},
             "\u2717 server did not confirm the publish\n"),
        {.label = "stage-discard",
         .args = {"entity", "stage-discard", "post"},
         .firstVariables = R"({"slug":"post"})",
         .operation = "DiscardStagedSchema",
         .result = "discardEntityDefinitionDraft",
         .nullErr = "\u2717 decode: discardEntityDefinitionDraft: the reply carried no result\n",
         .noData = noData,
         .noResult = "\u2717 decode: discardEntityDefinitionDraft: the reply carried no result\n",
         .refused = "\u2717 staged change post was not discarded (server answered false)\n"},
    };
    // All 72 expanded cases run through the shared runner, which matches each request against the
    // case's queued operations.
    runCommandCases(expand(commands));
}

// A result object that says the write did not happen is no confirmation either; one that
// says it did, in another member's words, is.
TEST(EntityWriteResults, AResultThatSaysNotDoneFails) {
    // Built directly, one request each. The deleted, ok and success members each count as a
    // refusal when false, and for create this holds even though the reply carries id "9". A string
    // result is enough to confirm a discard and is echoed. The last case shows a GraphQL error
    // reply prints as such, with its code, rather than as the "did not confirm the change" message
    // set-display-field gives for an unconfirming reply.
    runCommandCases(std::vector<CommandCase>{
        {.label = "delete answered deleted false",
         .args = {"entity", "delete", "post", "7"},
         .operation = "Delete",
         .reply = dataReply(Json{{"deletePost", {{"id", "7"}, {"deleted", false}}}}),
         .status = 1,
         .err = "\u2717 post 7 was not deleted (server answered false)\n",
         .variables = R"({"id":"7"})"},
        {.label = "create answered ok false",
         .args = {"entity", "create", "post", "-"},
         .operation = "Create",
         .reply = dataReply(Json{{"createPost", {{"id", "9"}, {"ok", false}}}}),
         .status = 1,
         .err = "\u2717 post was not created (server answered false)\n",
         .variables = R"({"input":{}})",
         .options = withStdin("{}")},
        {.label = "create-type answered success false",
         .args = {"entity", "create-type", "post", "--name", "Post"},
         .operation = "CreateType",
         .reply = dataReply(Json{{"createEntity", {{"slug", "post"}, {"success", false}}}}),
         .status = 1,
         .err = "\u2717 server did not confirm the create\n",
         .variables = R"({"input":{"name":"Post","slug":"post"}})"},
        {.label = "discard answered with the slug",
         .args = {"entity", "stage-discard", "post"},
         .operation = "DiscardStagedSchema",
         .reply = dataReply(Json{{"discardEntityDefinitionDraft", "post"}}),
         .out = "\u2713 staged change discarded: post\n",
         .variables = R"({"slug":"post"})"},
        {.label = "a request error is the request's own",
         .args = {"entity", "set-display-field", "post", "title"},
         .operation = "SetDisplayField",
         .reply = errorReply("DISPLAY_FIELD_INVALID"),
         .status = 1,
         .err = "\u2717 GraphQL error: DISPLAY_FIELD_INVALID\n",
         .variables = R"({"slug":"post","input":{"display_field":"title"}})"},
    });
}

}  // namespace
}  // namespace zarnik::cli::entity::test
