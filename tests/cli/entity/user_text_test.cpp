// What the user gives the family's commands: a word of the command line or a value of the
// user's file placed in a line of the program's own stays on that line, a word that names a
// local file is no text to check, and a file's bytes that are not UTF-8 are never sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;
using zarnik::testing::TempDir;
using zarnik::testing::withStdin;

// A slug of the user's that breaks a line and one that reverses the rest of it.
const std::string kSlug = "po\nst";
// How kSlug must appear in printed lines: the newline is shown as a backslash and n, so the
// message stays on one line.
const std::string kSlugShown = "po\\nst";
// A digit followed by the character that reverses the rest of a line.
const std::string kBidi = "7\u202e";
// The escape under which kBidi must appear in output; request variables still carry the raw
// character.
const std::string kBidiShown = "7\\u202e";

// EntitySchema answer with a null entity. get and restore still succeed after it, so these
// commands go on without a schema.
const std::string kNoType = dataReply(Json{{"entity", nullptr}});
// A type with no properties, so delete-type and add-field heads read "0 propert(ies)"; the slug is
// echoed so heads show it escaped.
std::string typeSchema(const std::string& slug) {
    return dataReply(Json{{"entity", {{"name", "Post"}, {"slug", slug}, {"properties", Json::array()}}}});
}
// EntityOwnSchema answer with one own string property "title", which remove-field and rename-field
// act on, giving "1 own propert(ies)" in their head.
std::string ownSchema(const std::string& slug) {
    return dataReply(Json{{"own", {{"name", "Post"}, {"slug", slug}, {"properties", Json::array({Json{{"name", "title"}, {"type_slug", "string"}}})}}},
                          {"all", {{"properties", Json::array({Json{{"name", "title"}}})}}}});
}
// updateEntity confirmation echoing the raw slug, shared by restore-type, add-field and
// rename-field.
const std::string kUpdated = dataReply(Json{{"updateEntity", {{"slug", kSlug}}}});
// Confirmation of a staged definition change, used by the --stage cases of add-field and
// remove-field.
const std::string kStaged = dataReply(Json{{"stageEntityDefinition", {{"slug", kSlug}, {"updated_at", "2026-03-05T14:07:00Z"}}}});

// In every case, the request variables carry the user's text raw, with JSON escaping only, while
// stdout and stderr show newlines and reversing characters escaped so each message stays one line.
TEST(EntityUserText, WordsOfTheCommandLineStayOnTheirLine) {
    TempDir dir;
    // The file is written under this raw name while the message shows outShown; the name itself is
    // a path, not text to refuse.
    const std::string out = dir.path() + "/row\n\u202e.json";
    const std::string outShown = dir.path() + "/row\\n\\u202e.json";
    // What get --fields title writes to --out: indented JSON with a trailing newline. Its size is
    // the byte count the message reports, while the single-field case writes just "T" and reports
    // 1 byte.
    const std::string row = "{\n  \"id\": \"7\",\n  \"title\": \"T\"\n}\n";
    // Shared end of the --stage success lines; the staged change is not applied until
    // stage-publish.
    const std::string stagedTail = " \u2014 NOT live yet; inspect with `entity stage-list`, apply with `entity stage-publish`\n";
    // Head of remove-field and rename-field, counting the own properties of ownSchema with the
    // slug escaped.
    const std::string removeHead = "entity type \"po\\nst\" (Post), 1 own propert(ies)\n";
    // The "delete" id "9\n" is sent as "9\n" in JSON and shown as "9\\n". In the create-type case,
    // the slug with a reversing character appended is sent whole. Names from a --from document,
    // including a line separator, are escaped the same way as flags. "stage-publish" on an unknown
    // slug sends null variables, prints a "!" warning on stderr and still exits 0.
    runCommandCases(std::vector<CommandCase>{
        {.label = "delete: an id that breaks the line",
         .args = {"entity", "delete", "blog-post", "9\n"},
         .operation = "Delete",
         .reply = dataReply(Json{{"deleteBlogPost", true}}),
         .out = "\u2713 deleted blog-post 9\\n\n",
         .variables = R"({"id":"9\n"})"},
        {.label = "delete: an id that reverses the line",
         .args = {"entity", "delete", "blog-post", kBidi},
         .operation = "Delete",
         .reply = dataReply(Json{{"deleteBlogPost", true}}),
         .out = "\u2713 deleted blog-post " + kBidiShown + "\n",
         .variables = R"({"id":"7\u202e"})"},
        {.label = "create-type from flags: the slug and the name",
         .args = {"entity", "create-type", kSlug + "\u202e", "--name", "P\nQ", "--field", "title:string"},
         .operation = "CreateType",
         .reply = dataReply(Json{{"createEntity", {{"slug", "post"}}}}),
         .out = "\u2713 entity type created: po\\nst\\u202e (P\\nQ), 1 propert(ies) \u2014 schema rebuild fires server-side; "
                "add rows with entity create po\\nst\\u202e <data.json>\n",
         .variables = R"({"input":{"name":"P\nQ","slug":"po\nst\u202e","properties":[{"name":"title","type":"string"}]}})"},
        {.label = "create-type from a document: a name of the user's file",
         .args = {"entity", "create-type", "--from", R"({"slug":"post","name":"N\u2028\u202e"})"},
         .operation = "CreateType",
         .reply = dataReply(Json{{"createEntity", {{"slug", "post"}}}}),
         .out = "\u2713 entity type created: post (N\\u2028\\u202e), 0 propert(ies)\n",
         .variables = R"({"input":{"name":"N\u2028\u202e","slug":"post"}})"},
        {.label = "get: the id and the --out path",
         .args = {"entity", "get", "post", "7\n", "--fields", "title", "--out", out},
         .operation = "EntitySchema",
         .reply = kNoType,
         .out = "\u2713 post 7\\n \u2192 " + outShown + " (" + std::to_string(row.size()) + " bytes)\n",
         .variables = R"({"slug":"post"})",
         .replies = {{"Get", dataReply(Json{{"post", {{"id", "7"}, {"title", "T"}}}})}}},
        {.label = "get one field into --out",
         .args = {"entity", "get", "post", kBidi, "--field", "title", "--out", out},
         .operation = "EntitySchema",
         .reply = kNoType,
         .out = "\u2713 post " + kBidiShown + ".title \u2192 " + outShown + " (1 bytes)\n",
         .variables = R"({"slug":"post"})",
         .replies = {{"Get", dataReply(Json{{"post", {{"id", "7"}, {"title", "T"}}}})}}},
        {.label = "restore: the type slug and the record's id",
         .args = {"entity", "restore", kSlug, R"({"id":"7\u202e"})"},
         .operation = "EntitySchema",
         .reply = kNoType,
         .out = "\u2713 restored " + kSlugShown + " " + kBidiShown + "\n",
         .variables = R"({"slug":"po\nst"})",
         .replies = {{"RestoreEntityRecords", dataReply(Json{{"restoreEntityRecords", {{"restored", 1}}}})}}},
        {.label = "restore-batch",
         .args = {"entity", "restore-batch", kSlug, R"([{"id":"7"}])"},
         .operation = "EntitySchema",
         .reply = kNoType,
         .out = "\u2713 restored 1 " + kSlugShown + " row(s)\n",
         .variables = R"({"slug":"po\nst"})",
         .replies = {{"RestoreEntityRecords", dataReply(Json{{"restoreEntityRecords", {{"restored", 1}}}})}}},
        {.label = "restore-type",
         .args = {"entity", "restore-type", kSlug, R"({"name":"Post"})"},
         .operation = "EntityDefinition",
         .reply = dataReply(Json{{"own", {{"name", "Post"}, {"slug", kSlug}, {"properties", Json::array()}}}, {"all", nullptr}}),
         .out = "\u2713 restored type " + kSlugShown + "\n",
         .variables = R"({"slug":"po\nst"})",
         .replies = {{"RestoreType", kUpdated}}},
        {.label = "set-display-field",
         .args = {"entity", "set-display-field", kSlug, "title"},
         .operation = "SetDisplayField",
         .reply = dataReply(Json{{"updateEntity", {{"slug", kSlug}, {"displayField", "title"}}}}),
         .out = "\u2713 display field for " + kSlugShown + " set to \"title\"\n",
         .variables = R"({"slug":"po\nst","input":{"display_field":"title"}})"},
        {.label = "set-display-field answered another field",
         .args = {"entity", "set-display-field", kSlug, "title"},
         .operation = "SetDisplayField",
         .reply = dataReply(Json{{"updateEntity", {{"slug", kSlug}, {"displayField", "ti\ntle"}}}}),
         .status = 1,
         .err = "\u2717 the display field of " + kSlugShown +
                " was not set to \"title\" (server answered displayField \"ti\\ntle\")\n",
         .variables = R"({"slug":"po\nst","input":{"display_field":"title"}})"},
        {.label = "set-display-field --clear",
         .args = {"entity", "set-display-field", kSlug, "--clear"},
         .operation = "SetDisplayField",
         .reply = dataReply(Json{{"updateEntity", {{"slug", kSlug}, {"displayField", ""}}}}),
         .out = "\u2713 display field cleared for " + kSlugShown + " (default chain: user choice \u2192 slug \u2192 id)\n",
         .variables = R"({"slug":"po\nst","input":{"display_field":""}})"},
        {.label = "delete-type",
         .args = {"entity", "delete-type", kSlug, "--yes"},
         .operation = "EntitySchema",
         .reply = typeSchema(kSlug),
         .out = "entity type \"po\\nst\" (Post), 0 propert(ies) \u2014 deleting it also deletes EVERY data row of this type\n"
                "\u2713 entity type deleted: " + kSlugShown + " (its data went with it)\n",
         .variables = R"({"slug":"po\nst"})",
         .replies = {{"DeleteType", dataReply(Json{{"deleteEntity", true}})}}},
        {.label = "add-field: the slug and the --entity-ref",
         .args = {"entity", "add-field", kSlug, "--name", "t", "--type", "entity", "--entity-ref", "pa\u202ege", "--yes"},
         .operation = "EntitySchema",
         .reply = typeSchema(kSlug),
         .out = "entity type \"po\\nst\" (Post), 0 propert(ies)\nappends field \"t\" (entity \u2192pa\\u202ege)\n"
                "\u2713 field appended: po\\nst.t (entity \u2192pa\\u202ege) \u2014 schema rebuild fires server-side\n",
         .variables = R"({"slug":"po\nst"})",
         .replies = {{"AddField", kUpdated}}},
        {.label = "add-field: a formula of the user's",
         .args = {"entity", "add-field", "post", "--name", "t", "--computed",
                  R"({"kind":"formula","expression":"a\nb\u202e","type":"number"})", "--stage"},
         .operation = "EntitySchema",
         .reply = typeSchema("post"),
         .out = "entity type \"post\" (Post), 0 propert(ies)\nappends computed field \"t\" (number) \u2014 formula a\\nb\\u202e "
                "\u2192 number\n\u2713 staged: post.t (number)" + stagedTail,
         .variables = R"({"slug":"post"})",
         .replies = {{"StageSchema", kStaged}}},
        {.label = "remove-field --stage",
         .args = {"entity", "remove-field", kSlug, "--name", "title", "--stage"},
         .operation = "EntityOwnSchema",
         .reply = ownSchema(kSlug),
         .out = removeHead + "  removes field \"title\" (string)\n  row JSON keeps the stored values under \"title\" but they "
                "stop being exposed; `entity add-field po\\nst --name title --type string` restores the definition\n"
                "\u2713 staged: po\\nst.title removed" + stagedTail,
         .variables = R"({"slug":"po\nst"})",
         .replies = {{"StageSchema", kStaged}}},
        {.label = "rename-field",
         .args = {"entity", "rename-field", kSlug, "--from", "title", "--to", "headline", "--yes"},
         .operation = "EntityOwnSchema",
         .reply = ownSchema(kSlug),
         .out = removeHead +
                "  renames field \"title\" \u2192 \"headline\" (string); the renamed definition keeps "
                "config/conditions/validation\n"
                "  \u26a0 existing row values under \"title\" are NOT migrated \u2014 \"headline\" starts empty and the old key "
                "stays in the raw JSON\n"
                "  the renamed property moves to the END of the property list (upsert-by-name order)\n"
                "\u2713 field renamed: po\\nst.title \u2192 po\\nst.headline \u2014 schema rebuild fires server-side\n",
         .variables = R"({"slug":"po\nst"})",
         .replies = {{"ChangeFields", kUpdated}}},
        {.label = "stage-discard",
         .args = {"entity", "stage-discard", kSlug + "\u202e"},
         .operation = "DiscardStagedSchema",
         .reply = dataReply(Json{{"discardEntityDefinitionDraft", true}}),
         .out = "\u2713 staged change discarded: po\\nst\\u202e\n",
         .variables = R"({"slug":"po\nst\u202e"})"},
        {.label = "stage-publish: a slug with nothing staged",
         .args = {"entity", "stage-publish", "a\u202eb", "--yes"},
         .operation = "StagedSchemaDrafts",
         .reply = dataReply(Json{{"entityDefinitionDrafts", Json::array()}}),
         .out = "nothing to publish\n",
         .err = "! a\\u202eb: no staged change\n",
         .variables = "null"},
    });
}

// Server values that reverse or break a line, in the rows and lines the family prints.
TEST(EntityUserText, ServerValuesThatReverseALineAreShownEscaped) {
    // Values from the server are escaped the same way as the user's. items with no paging flags
    // asks for limit 20 and offset 0.
    runCommandCases(std::vector<CommandCase>{
        {.label = "an items row",
         .args = {"entity", "items", "post"},
         .operation = "Items",
         .reply = dataReply(Json{{"posts", Json::array({Json{{"id", "1\u202e\n2"}}})}}),
         .out = "post: 1 item(s)\n  1\\u202e\\n2\n",
         .variables = R"({"limit":20,"offset":0})"},
        {.label = "a change set",
         .args = {"entity", "stage-list"},
         .operation = "StagedSchemaDrafts",
         .reply = dataReply(Json{{"entityDefinitionDrafts",
                                  Json::array({Json{{"slug", "p\u202e"},
                                                    {"impact", {{"added_fields", Json::array({"a\nb\u2066"})}}}}})}}),
         .out = "staged: p\\u202e  (updated 0001-01-01 00:00)\n  + a\\nb\\u2066 added\n",
         .variables = R"({"withImpact":true})"},
        {.label = "a created row's id",
         .args = {"entity", "update", "post", "7", "-"},
         .operation = "Update",
         .reply = dataReply(Json{{"updatePost", {{"id", "7\u202e\n"}}}}),
         .out = "\u2713 update post id=7\\u202e\\n\n",
         .variables = R"({"id":"7","input":{}})",
         .options = withStdin("{}")},
    });
}

// A word that names a local file is not text the command sends, so a name that is not UTF-8
// is taken as it is; a word that is sent as text is refused, and a file whose bytes are not
// UTF-8 is refused before any request.
TEST(EntityUserText, LocalPathsAreNoTextButTheirBytesAreChecked) {
    TempDir dir;
    // A file name holding a byte that is not valid UTF-8; create and update read it as a path and
    // send only its contents.
    const std::string payload = dir.write("p\xff.json", R"({"a":1})");
    // Another file name that is not valid UTF-8, for update-batch, which prints each item's index
    // and id, tab-separated, then a total.
    const std::string batch = dir.write("b\xc0\xaf.json", R"([{"id":"7","a":1}])");
    // --out target with a byte that is not UTF-8, shown in the message as the escape "\xfe".
    const std::string out = dir.path() + "/o\xfe.json";
    // The file content is not UTF-8 at byte 6, right after the six bytes before the bad byte,
    // which is the offset the --where error reports.
    const std::string badWhere = dir.write("w.json", "{\"a\":\"\xff\"}");
    const std::string created = dataReply(Json{{"createPost", {{"id", "p1"}}}});
    // Bytes get writes for the row; its size is checked against the reported count.
    const std::string row = "{\n  \"a\": 1,\n  \"id\": \"7\"\n}\n";
    // The row id "7\xff" is text that would be sent, so it is refused before any request with
    // status 2. It counts as argument 2 after "entity update", and the bad byte is at offset 1. A
    // --where "@file" is read first and refused with status 1; count accepts a space after "@" and
    // gives the same error.
    runCommandCases(std::vector<CommandCase>{
        {.label = "create from a file whose name is not UTF-8",
         .args = {"entity", "create", "post", payload},
         .operation = "Create",
         .reply = created,
         .out = "\u2713 create post id=p1\n",
         .variables = R"({"input":{"a":1}})"},
        {.label = "update --data",
         .args = {"entity", "update", "post", "7", "--data", payload},
         .operation = "Update",
         .reply = dataReply(Json{{"updatePost", {{"id", "7"}}}}),
         .out = "\u2713 update post id=7\n",
         .variables = R"({"id":"7","input":{"a":1}})"},
        {.label = "update-batch",
         .args = {"entity", "update-batch", "post", batch},
         .operation = "Update",
         .reply = dataReply(Json{{"updatePost", {{"id", "7"}}}}),
         .out = "0\t7\n1/1 item(s) updated\n",
         .variables = R"({"id":"7","input":{"a":1}})"},
        {.label = "get --out, the name shown escaped",
         .args = {"entity", "get", "post", "7", "--fields", "a", "--out", out},
         .operation = "EntitySchema",
         .reply = dataReply(Json{{"entity", nullptr}}),
         .out = "\u2713 post 7 \u2192 " + dir.path() + "/o\\xfe.json (" + std::to_string(row.size()) + " bytes)\n",
         .variables = R"({"slug":"post"})",
         .replies = {{"Get", dataReply(Json{{"post", {{"id", "7"}, {"a", 1}}}})}}},
        {.label = "the row id is text",
         .args = {"entity", "update", "post", "7\xff", payload},
         .status = 2,
         .err = "zarnik entity update: argument 2 is not valid UTF-8 (byte offset 1)\n"},
        {.label = "a --where file that is not UTF-8",
         .args = {"entity", "items", "post", "--where", "@" + badWhere},
         .status = 1,
         .err = "\u2717 " + badWhere + " is not valid UTF-8 (byte offset 6)\n"},
        {.label = "the same for count",
         .args = {"entity", "count", "post", "--where", "@ " + badWhere},
         .status = 1,
         .err = "\u2717 " + badWhere + " is not valid UTF-8 (byte offset 6)\n"},
    });
}

}  // namespace
}  // namespace zarnik::cli::entity::test
