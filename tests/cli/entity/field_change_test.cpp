/*
 * Tests the `entity rename-field` and `entity remove-field` commands against a fake platform that
 * answers GraphQL operations by name. Each command first sends EntityOwnSchema for the type slug,
 * prints a summary of the change, and may ask for confirmation. It then sends either ChangeFields
 * for a live change or StageSchema when `--stage` is passed. The shared fixtures hold the canned
 * schema reply, the expected summary header and the expected renamed title definition, and the
 * cases compare stdout, stderr, exit status, the operation order and the exact variables sent.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;
using zarnik::testing::withStdin;

// Printed only when the command stops to ask, so it is absent from every `--yes` and `--stage`
// case. Because the answer is read from stdin, the next expected output follows on the same line
// with no newline in between.
const std::string kChangePrompt = "apply this schema change? type y to confirm: ";
// Success reply for ChangeFields with a non-null updateEntity. The "not confirmed" case shows that
// a null updateEntity counts as failure even when there is no GraphQL error.
const std::string kChangeOk = dataReply(Json{{"updateEntity", {{"slug", "post"}}}});

// post: own title (config, a condition, a rule), a localized body, a computed word count;
// inherited: headline from the parent.
std::string ownSchema() {
    // The config values are JSON carried inside strings and take three forms: an object, the
    // literal "null", and unparsable text. The rename cases show that only the object survives
    // into the sent definition. The "null" and "not json" configs are dropped without an error,
    // and so is the null computed path.
    Json own{{"name", "Post"},
             {"slug", "post"},
             {"properties",
              Json::array({Json{{"name", "title"},
                                {"type_slug", "string"},
                                {"required", true},
                                {"config", R"({"label":"Title","options":[{"label":"A","value":"a"}]})"},
                                {"conditions", Json::array({{{"field", "kind"}, {"operator", "eq"}, {"value", "news"}}})},
                                {"validation", Json::array({{{"type", "max"}, {"value", "80"}, {"message", "too long"}, {"expression", ""}}})}},
                           Json{{"name", "body"}, {"type_slug", "text"}, {"localized", true}, {"config", "null"}},
                           Json{{"name", "words"},
                                {"type_slug", "int"},
                                {"config", "not json"},
                                {"computed", {{"kind", "rollup"}, {"aggregate", "count"}, {"relation", "tags"}, {"path", nullptr}}}}})}};
    // The full property list, own plus inherited. Headline appears here but not in own, which is
    // what makes it count as inherited in the "rename onto inherited" and "remove inherited"
    // cases.
    Json all{{"properties", Json::array({{{"name", "headline"}}, {{"name", "title"}}, {{"name", "body"}}, {{"name", "words"}}})}};
    // One reply carries both lists, so a single EntityOwnSchema request is enough for the command
    // to tell own fields from inherited ones.
    return dataReply(Json{{"own", own}, {"all", all}});
}

// First stdout line of every case that decodes a schema. The count of 3 comes from own properties
// only (title, body, words), not from the 4 names in the full list.
const std::string kHead = "entity type \"post\" (Post), 3 own propert(ies)\n";

// Expected definition sent when title is renamed to heading. The name is replaced, type_slug
// becomes type, and the config string is decoded into an object. Required, conditions and
// validation are copied unchanged. It is reused by the live test and by both staged title renames.
const Json kTitleAsHeading{{"name", "heading"},
                           {"type", "string"},
                           {"required", true},
                           {"config", {{"label", "Title"}, {"options", Json::array({{{"label", "A"}, {"value", "a"}}})}}},
                           {"conditions", Json::array({{{"field", "kind"}, {"operator", "eq"}, {"value", "news"}}})},
                           {"validation", Json::array({{{"type", "max"}, {"value", "80"}, {"message", "too long"}, {"expression", ""}}})}};

// What both commands ask first: the type's own schema.
const std::string kAskPost = R"({"slug":"post"})";

// The live path: a prompt or `--yes`, then ChangeFields. Argument errors exit with status 2 and
// list no replies or operations, so they fail before the schema is fetched. Failures found after
// the schema arrives exit with status 1.
TEST(EntityFieldChange, RenameAndRemove) {
    // Warning for renaming a stored field without copying values. It appears in every live rename
    // of a non-computed field and in the staged `--no-move-values` case, but not for computed
    // fields.
    const std::string notMigrated = "  \u26a0 existing row values under \"title\" are NOT migrated \u2014 \"heading\" starts empty and the old key stays in the raw JSON\n";
    // Printed for every rename, live or staged, because sending the definition under its new name
    // puts it last in the property list.
    const std::string moves = "  the renamed property moves to the END of the property list (upsert-by-name order)\n";
    // Expected operation order whenever the change reaches the server. Cases that stop earlier
    // (abort, name clash, missing field, decode error) expect EntityOwnSchema alone.
    const std::vector<std::string> both = {"EntityOwnSchema", "ChangeFields"};
    // Each case fixes the stdout, stderr and status, along with canned replies keyed by operation
    // name, the operations that must be requested in order, and the serialized variables of each
    // request. Confirmation comes three ways: withStdin("y\n") accepts, "n\n" aborts, and no stdin
    // ends input and aborts with a hint to pass `--yes`. The "rename to Title" case expects status
    // 1 because the answer is "n": the capitalized name passes the identifier check and reaches
    // the prompt, then ChangeFields is never sent. A type whose own properties and full list are
    // both null lists its own fields as "(none)", while a null own object means the type was not
    // found.
    runCommandCases(std::vector<CommandCase>{
        {.label = "rename carries the definition", .args = {"entity", "rename-field", "post", "--from", "title", "--to", "heading"},
         .status = 0, .out = kHead + "  renames field \"title\" \u2192 \"heading\" (string *); the renamed definition keeps config/conditions/validation\n" +
             notMigrated + moves + kChangePrompt + "✓ field renamed: post.title \u2192 post.heading \u2014 schema rebuild fires server-side\n",
         .options = withStdin("y\n"), .replies = {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", kChangeOk}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"}, {"input", {{"properties", Json::array({kTitleAsHeading})}, {"remove_properties", {"title"}}}}}.dump()}},
        {.label = "rename localized", .args = {"entity", "rename-field", "post", "--from", "body", "--to", "text", "--yes"},
         .status = 0, .out = kHead + "  renames field \"body\" \u2192 \"text\" (text (localized)); the renamed definition keeps config/conditions/validation\n"
             "  \u26a0 existing row values under \"body\" are NOT migrated \u2014 \"text\" starts empty and the old key stays in the raw JSON\n" +
             moves + "✓ field renamed: post.body \u2192 post.text \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", kChangeOk}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"},
              {"input", {{"properties", Json::array({{{"name", "text"}, {"type", "text"}, {"localized", true}}})}, {"remove_properties", {"body"}}}}}.dump()}},
        {.label = "rename computed stays computed", .args = {"entity", "rename-field", "post", "--from", "words", "--to", "word_count", "--yes"},
         .status = 0, .out = kHead + "  renames field \"words\" \u2192 \"word_count\" (int); the renamed definition keeps config/conditions/validation\n"
             "  \"words\" is computed: \"word_count\" derives the same values, nothing is stored to move\n" +
             moves + "✓ field renamed: post.words \u2192 post.word_count \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", kChangeOk}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"},
              {"input", {{"properties", Json::array({{{"name", "word_count"}, {"type", "int"},
                                                      {"computed", {{"kind", "rollup"}, {"aggregate", "count"}, {"relation", "tags"}}}}})},
                         {"remove_properties", {"words"}}}}}.dump()}},
        {.label = "rename to Title is accepted", .args = {"entity", "rename-field", "post", "--from", "title", "--to", "Title"},
         .status = 1, .out = kHead + "  renames field \"title\" \u2192 \"Title\" (string *); the renamed definition keeps config/conditions/validation\n"
             "  \u26a0 existing row values under \"title\" are NOT migrated \u2014 \"Title\" starts empty and the old key stays in the raw JSON\n" +
             moves + kChangePrompt,
         .err = "✗ aborted \u2014 nothing changed\n",
         .options = withStdin("n\n"), .replies = {{"EntityOwnSchema", ownSchema()}},
         .operations = {"EntityOwnSchema"}, .sent = {kAskPost}},
        {.label = "rename at end of input", .args = {"entity", "rename-field", "post", "--from", "title", "--to", "heading"},
         .status = 1, .out = kHead + "  renames field \"title\" \u2192 \"heading\" (string *); the renamed definition keeps config/conditions/validation\n" +
             notMigrated + moves + kChangePrompt,
         .err = "\n✗ aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)\n",
         .replies = {{"EntityOwnSchema", ownSchema()}},
         .operations = {"EntityOwnSchema"}, .sent = {kAskPost}},
        {.label = "rename onto inherited", .args = {"entity", "rename-field", "post", "--from", "title", "--to", "headline"},
         .status = 1, .err = "✗ field \"headline\" already exists on post (own or inherited) \u2014 pick another name\n",
         .replies = {{"EntityOwnSchema", ownSchema()}},
         .operations = {"EntityOwnSchema"}, .sent = {kAskPost}},
        {.label = "rename missing", .args = {"entity", "rename-field", "post", "--from", "nope", "--to", "x"},
         .status = 1, .err = "✗ post has no own field \"nope\" (own fields: title, body, words)\n",
         .replies = {{"EntityOwnSchema", ownSchema()}},
         .operations = {"EntityOwnSchema"}, .sent = {kAskPost}},
        {.label = "rename same", .args = {"entity", "rename-field", "post", "--from", "a", "--to", "a"},
         .status = 2, .err = "✗ --from and --to are the same name \u2014 nothing to rename\n"},
        {.label = "rename bad name", .args = {"entity", "rename-field", "post", "--from", "a", "--to", "2b"},
         .status = 2, .err = "✗ --from/--to must be plain identifiers (letters/digits/underscore, not starting with a digit)\n"},
        {.label = "rename usage", .args = {"entity", "rename-field", "--from", "a", "--to", "b"},
         .status = 2, .err = "usage: zarnik entity rename-field <type-slug> --from <a> --to <b> [--yes] --url \u2026 --key \u2026\n"},
        {.label = "remove", .args = {"entity", "remove-field", "post", "--name", "body", "--yes"},
         .status = 0, .out = kHead + "  removes field \"body\" (text (localized))\n"
             "  row JSON keeps the stored values under \"body\" but they stop being exposed; `entity add-field post --name body --type text` restores the definition\n"
             "✓ field removed: post.body \u2014 schema rebuild fires server-side\n",
         .replies = {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", kChangeOk}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"}, {"input", {{"remove_properties", {"body"}}}}}.dump()}},
        {.label = "remove inherited", .args = {"entity", "remove-field", "post", "--name", "headline"},
         .status = 1, .err = "✗ field \"headline\" is INHERITED from the parent type \u2014 remove it on the parent, not on post\n",
         .replies = {{"EntityOwnSchema", ownSchema()}},
         .operations = {"EntityOwnSchema"}, .sent = {kAskPost}},
        {.label = "remove from empty type", .args = {"entity", "remove-field", "post", "--name", "x"},
         .status = 1, .err = "✗ post has no own field \"x\" (own fields: (none))\n",
         .replies = {{"EntityOwnSchema", dataReply(Json{{"own", {{"name", "Post"}, {"slug", "post"}, {"properties", nullptr}}}, {"all", nullptr}})}},
         .operations = {"EntityOwnSchema"}, .sent = {kAskPost}},
        {.label = "remove bad name", .args = {"entity", "remove-field", "post", "--name", "a-b"},
         .status = 2, .err = "✗ --name \"a-b\" must be a plain identifier (letters/digits/underscore, not starting with a digit)\n"},
        {.label = "not found", .args = {"entity", "remove-field", "post", "--name", "x"},
         .status = 1, .err = "✗ entity \"post\" not found (zarnik entity types lists what exists)\n",
         .replies = {{"EntityOwnSchema", dataReply(Json{{"own", nullptr}, {"all", nullptr}})}},
         .operations = {"EntityOwnSchema"}, .sent = {kAskPost}},
        {.label = "schema decode", .args = {"entity", "remove-field", "post", "--name", "x"},
         .status = 1, .err = "✗ decode schema: own: cannot decode number 5 as object\n",
         .replies = {{"EntityOwnSchema", dataReply(Json{{"own", 5}})}},
         .operations = {"EntityOwnSchema"}, .sent = {kAskPost}},
        {.label = "server refuses", .args = {"entity", "remove-field", "post", "--name", "body", "--yes"},
         .status = 1, .out = kHead + "  removes field \"body\" (text (localized))\n"
             "  row JSON keeps the stored values under \"body\" but they stop being exposed; `entity add-field post --name body --type text` restores the definition\n",
         .err = "✗ GraphQL error: no\n",
         .replies = {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", errorReply("no")}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"}, {"input", {{"remove_properties", {"body"}}}}}.dump()}},
        {.label = "not confirmed", .args = {"entity", "remove-field", "post", "--name", "body", "--yes"},
         .status = 1, .out = kHead + "  removes field \"body\" (text (localized))\n"
             "  row JSON keeps the stored values under \"body\" but they stop being exposed; `entity add-field post --name body --type text` restores the definition\n",
         .err = "✗ server did not confirm the schema change\n",
         .replies = {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", dataReply(Json{{"updateEntity", nullptr}})}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"}, {"input", {{"remove_properties", {"body"}}}}}.dump()}},
    });
}

// Both commands read the own schema with its computed descriptors, which a rename carries over
// to the new name.
TEST(EntityFieldChange, SchemaReadAsksForComputedDescriptors) {
    // One rename of a computed field and one remove, both with `--yes` so that neither blocks on
    // stdin.
    const std::vector<std::string> commands[] = {{"entity", "rename-field", "post", "--from", "words", "--to", "n", "--yes"},
                                                 {"entity", "remove-field", "post", "--name", "body", "--yes"}};
    // Loops over both commands because each reads the schema through the same EntityOwnSchema
    // request.
    for (const std::vector<std::string>& args : commands) {
        // Tags any failure with the subcommand name (rename-field or remove-field), since both
        // iterations run the same assertions.
        SCOPED_TRACE(args[1]);
        // A new fake per iteration keeps requests from the first command out of the second
        // command's request list.
        FakePlatform api;
        // The full schema is needed: the rename targets words, which only this reply defines as
        // computed.
        api.on("EntityOwnSchema", ownSchema());
        // Without a confirming ChangeFields reply the command would exit with status 1 and the
        // status check below would fail.
        api.on("ChangeFields", kChangeOk);
        // Points the command at the fake through the args and captures its status and output
        // streams.
        auto r = runZarnik(withEndpoint(api, args));
        // Prints stderr on failure, so a schema or argument error shows up directly in the test
        // log.
        EXPECT_EQ(r.status, 0) << r.err;
        // Captures every request the fake received, in the order they arrived.
        auto reqs = api.requests();
        // ASSERT, not EXPECT, so the indexing below never runs on an empty list.
        ASSERT_FALSE(reqs.empty());
        // The schema read must be the first request, before any change is sent.
        EXPECT_EQ(reqs[0].operationName, "EntityOwnSchema");
        // Checks the query text, not just the operation name. Without this selection set the
        // computed descriptor would come back empty, and a rename could not carry the kind,
        // aggregate and relation over to the new name.
        EXPECT_NE(documentOf(reqs[0]).find("computed { kind path source aggregate relation property expression }"), std::string::npos)
            << documentOf(reqs[0]);
    }
}

// Staged changes ask nothing and go out as a change set; a rename copies the stored values
// unless --no-move-values, and a computed field, which stores none, copies nothing.
TEST(EntityFieldChange, StagedRenameAndRemove) {
    // Staging reply. Only the slug and timestamp are present, so the success output cannot depend
    // on anything else in it.
    const std::string kStaged = dataReply(Json{{"stageEntityDefinition", {{"slug", "post"}, {"updated_at", "2026-12-01T10:00:00Z"}}}});
    // Same line as in the live test: staged renames also move the property to the end of the list.
    const std::string moves = "  the renamed property moves to the END of the property list (upsert-by-name order)\n";
    // Appended to each staged success line, because a staged change does not take effect until it
    // is published.
    const std::string tail = " \u2014 NOT live yet; inspect with `entity stage-list`, apply with `entity stage-publish`\n";
    // Staged cases send StageSchema in place of ChangeFields, and the schema read still comes
    // first.
    const std::vector<std::string> both = {"EntityOwnSchema", "StageSchema"};
    // The same input is shared by the copying and the non-copying rename; only the presence of
    // migrations tells them apart.
    const Json renameInput{{"properties", Json::array({kTitleAsHeading})}, {"remove_properties", {"title"}}};
    // No case gives stdin or `--yes` and none prints the prompt, which shows that `--stage` skips
    // confirmation. A default title rename adds a single from/to entry under migrations and prints
    // the COPIES line. With `--no-move-values`, migrations is left out and the NOT migrated
    // warning returns. A computed rename sends no migrations even without that flag, and a remove
    // sends only remove_properties. A GraphQL error during staging still prints the summary, then
    // exits with status 1.
    runCommandCases(std::vector<CommandCase>{
        {.label = "rename copies the values", .args = {"entity", "rename-field", "post", "--from", "title", "--to", "heading", "--stage"},
         .status = 0, .out = kHead + "  renames field \"title\" \u2192 \"heading\" (string *); the renamed definition keeps config/conditions/validation\n"
             "  staged rename COPIES every stored value from \"title\" to \"heading\" in the same publish (pass --no-move-values to skip)\n" +
             moves + "✓ staged: post.title \u2192 post.heading" + tail,
         .replies = {{"EntityOwnSchema", ownSchema()}, {"StageSchema", kStaged}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"}, {"input", renameInput}, {"migrations", Json::array({{{"from", "title"}, {"to", "heading"}}})}}.dump()}},
        {.label = "rename without moving values", .args = {"entity", "rename-field", "post", "--from", "title", "--to", "heading", "--stage", "--no-move-values"},
         .status = 0, .out = kHead + "  renames field \"title\" \u2192 \"heading\" (string *); the renamed definition keeps config/conditions/validation\n"
             "  \u26a0 existing row values under \"title\" are NOT migrated \u2014 \"heading\" starts empty and the old key stays in the raw JSON\n" +
             moves + "✓ staged: post.title \u2192 post.heading" + tail,
         .replies = {{"EntityOwnSchema", ownSchema()}, {"StageSchema", kStaged}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"}, {"input", renameInput}}.dump()}},
        {.label = "computed rename copies nothing", .args = {"entity", "rename-field", "post", "--from", "words", "--to", "word_count", "--stage"},
         .status = 0, .out = kHead + "  renames field \"words\" \u2192 \"word_count\" (int); the renamed definition keeps config/conditions/validation\n"
             "  \"words\" is computed: \"word_count\" derives the same values, nothing is stored to move\n" +
             moves + "✓ staged: post.words \u2192 post.word_count" + tail,
         .replies = {{"EntityOwnSchema", ownSchema()}, {"StageSchema", kStaged}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"},
              {"input", {{"properties", Json::array({{{"name", "word_count"}, {"type", "int"},
                                                      {"computed", {{"kind", "rollup"}, {"aggregate", "count"}, {"relation", "tags"}}}}})},
                         {"remove_properties", {"words"}}}}}.dump()}},
        {.label = "remove", .args = {"entity", "remove-field", "post", "--name", "body", "--stage"},
         .status = 0, .out = kHead + "  removes field \"body\" (text (localized))\n"
             "  row JSON keeps the stored values under \"body\" but they stop being exposed; `entity add-field post --name body --type text` restores the definition\n"
             "✓ staged: post.body removed" + tail,
         .replies = {{"EntityOwnSchema", ownSchema()}, {"StageSchema", kStaged}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"}, {"input", {{"remove_properties", {"body"}}}}}.dump()}},
        {.label = "staging refused", .args = {"entity", "remove-field", "post", "--name", "body", "--stage"},
         .status = 1, .out = kHead + "  removes field \"body\" (text (localized))\n"
             "  row JSON keeps the stored values under \"body\" but they stop being exposed; `entity add-field post --name body --type text` restores the definition\n",
         .err = "✗ GraphQL error: locked\n",
         .replies = {{"EntityOwnSchema", ownSchema()}, {"StageSchema", errorReply("locked")}},
         .operations = both, .sent = {kAskPost, Json{{"slug", "post"}, {"input", {{"remove_properties", {"body"}}}}}.dump()}},
    });
}

}  // namespace
}  // namespace zarnik::cli::entity::test
