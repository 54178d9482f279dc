/*
 * Tests four type-lifecycle commands of the entity family: create-type, restore-type,
 * set-display-field and delete-type, plus the key check they share with add-field and
 * remove-field. Each table case gives the argument words, optional stdin and canned replies keyed
 * by operation name. It then checks the exit status, stdout, stderr and the variables of every
 * request sent, in order. Usage and validation refusals exit 2, even after earlier requests, as in
 * the second-refused and bad-property cases. Server errors, unconfirmed results and parse failures
 * exit 1.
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

// Both create-type forms, printed whole when no slug is given without --from; the "from two
// positionals" case expects only the second line, so the --from misuse prints just its own form.
const std::string kCreateUsage =
    "usage: zarnik entity create-type <slug> --name <n> [--field name:type]... [--description d] [--extends slug] --url \u2026 --key \u2026\n"
    "       zarnik entity create-type [<slug>] --from <type.json|JSON|-> --url \u2026 --key \u2026\n";
// The reply's slug "x" never matches a sent slug, yet the success lines name the requested slug,
// so the printed slug comes from the input and the reply only has to be non-null.
const std::string kCreated = dataReply(Json{{"createEntity", {{"slug", "x"}}}});
// Takes a Json rather than a string so a case can pass nullptr and get a null displayField, which
// a --clear accepts like an empty one.
std::string displayFieldReply(const Json& displayField) {
    return dataReply(Json{{"updateEntity", {{"slug", "page"}, {"displayField", displayField}}}});
}
// Matches the "hyphen kept" case, where the argument " author-name " is trimmed and sent and
// echoed with its hyphen.
const std::string kUpdated = displayFieldReply("author-name");

// Flags and --from are two exclusive ways to define a type; the cases pin how they combine and
// which checks run before the CreateType request.
TEST(EntityTypeLifecycle, CreateType) {
    // In the flags case, --name " Blog " is sent untrimmed while --display-field " title " is sent
    // trimmed, "cover:entity:media" becomes a property with entity_ref "media", and the line
    // counts 2 properties. A bad --field is numbered by its position: the second flag is "#2". A
    // --name that is blank or only white space counts as absent, so it is refused with flags but
    // ignored with --from. A positional slug overrides the document's slug ("page" becomes
    // "page2"), but only for a single definition. An array is created one definition at a time:
    // "a" is sent and reported before "1b" fails validation with status 2. An empty array exits 0
    // silently.
    runCommandCases(std::vector<CommandCase>{
        {.label = "flags", .args = {"entity", "create-type", "blog-post", "--name", " Blog ", "--field", "title:string", "--field", "cover:entity:media",
                   "--description", "d", "--extends", "base", "--display-field", " title "},
         .status = 0, .out = "✓ entity type created: blog-post ( Blog ), 2 propert(ies) \u2014 schema rebuild fires server-side; add rows with entity create blog-post <data.json>\n",
         .replies = {{"CreateType", kCreated}},
         .sent = {Json{{"input", {{"name", " Blog "}, {"slug", "blog-post"}, {"description", "d"}, {"extends", "base"}, {"display_field", "title"},
                          {"properties", Json::array({{{"name", "title"}, {"type", "string"}},
                                                      {{"name", "cover"}, {"type", "entity"}, {"entity_ref", "media"}}})}}}}.dump()}},
        {.label = "bad field", .args = {"entity", "create-type", "p", "--name", "P", "--field", "a:string", "--field", "b:nope"},
         .status = 2,
         .err = "✗ --field #2 \"b:nope\": unknown type \"nope\" (canonical: array bcrypt bool boolean date datetime entity int integer json number select string text)\n"},
        {.label = "no name", .args = {"entity", "create-type", "p"},
         .status = 2, .err = "✗ --name is required (the human-readable type name)\n"},
        {.label = "blank name", .args = {"entity", "create-type", "p", "--name", "  "},
         .status = 2, .err = "✗ --name is required (the human-readable type name)\n"},
        {.label = "name of white space", .args = {"entity", "create-type", "p", "--name", "\t\n "},
         .status = 2, .err = "✗ --name is required (the human-readable type name)\n"},
        // A blank name is no name for --from either: the document names the type.
        {.label = "from with a blank name", .args = {"entity", "create-type", "--from", R"({"slug":"a","name":"A"})", "--name", "  "},
         .status = 0, .out = "✓ entity type created: a (A), 0 propert(ies)\n",
         .replies = {{"CreateType", kCreated}},
         .sent = {Json{{"input", {{"slug", "a"}, {"name", "A"}}}}.dump()}},
        {.label = "no slug", .args = {"entity", "create-type", "--name", "P"},
         .status = 2, .err = kCreateUsage},
        {.label = "from with name", .args = {"entity", "create-type", "--from", "{}", "--name", "P"},
         .status = 2, .err = "✗ --from carries the whole definition \u2014 drop --name/--description/--extends/--display-field\n"},
        {.label = "from with field", .args = {"entity", "create-type", "--from", "{}", "--field", "a:int"},
         .status = 2, .err = "✗ --from carries the properties \u2014 drop the --field flags\n"},
        {.label = "from two positionals", .args = {"entity", "create-type", "a", "b", "--from", "{}"},
         .status = 2, .err = "usage: zarnik entity create-type [<slug>] --from <type.json|JSON|-> --url \u2026 --key \u2026\n"},
        {.label = "slug with array of two", .args = {"entity", "create-type", "x", "--from", R"([{"slug":"a","name":"A"},{"slug":"b","name":"B"}])"},
         .status = 2, .err = "✗ a positional slug only works with a single type definition\n"},
        {.label = "slug replaces", .args = {"entity", "create-type", "page2", "--from", R"({"slug":"page","name":"Page","properties":[{"name":"t","type":"text"}]})"},
         .status = 0, .out = "✓ entity type created: page2 (Page), 1 propert(ies)\n",
         .replies = {{"CreateType", kCreated}},
         .sent = {Json{{"input", {{"slug", "page2"}, {"name", "Page"}, {"properties", Json::array({{{"name", "t"}, {"type", "text"}}})}}}}.dump()}},
        {.label = "two types, second refused", .args = {"entity", "create-type", "--from", R"([{"slug":"a","name":"A"},{"slug":"1b","name":"B"}])"},
         .status = 2, .out = "✓ entity type created: a (A), 0 propert(ies)\n",
         .err = "✗ type \"1b\": slug \"1b\" is not kebab-case/identifier-safe\n",
         .replies = {{"CreateType", kCreated}},
         .sent = {Json{{"input", {{"slug", "a"}, {"name", "A"}}}}.dump()}},
        {.label = "two types", .args = {"entity", "create-type", "--from", R"([{"slug":"a","name":"A"},{"slug":"b","name":"B"}])"},
         .status = 0, .out = "✓ entity type created: a (A), 0 propert(ies)\n✓ entity type created: b (B), 0 propert(ies)\n2 type(s) created \u2014 schema rebuild fires server-side after each\n",
         .replies = {{"CreateType", kCreated}},
         .sent = {Json{{"input", {{"slug", "a"}, {"name", "A"}}}}.dump(), Json{{"input", {{"slug", "b"}, {"name", "B"}}}}.dump()}},
        {.label = "empty array", .args = {"entity", "create-type", "--from", "[]"}, .status = 0},
        {.label = "unparsable", .args = {"entity", "create-type", "--from", "{"},
         .status = 1, .err = "✗ parse --from: syntax error at offset 1: unexpected end of input\n"},
        {.label = "server refuses", .args = {"entity", "create-type", "p", "--name", "P"},
         .status = 1, .err = "✗ GraphQL error: exists\n",
         .replies = {{"CreateType", errorReply("exists")}},
         .sent = {Json{{"input", {{"name", "P"}, {"slug", "p"}}}}.dump()}},
        {.label = "not confirmed", .args = {"entity", "create-type", "p", "--name", "P"},
         .status = 1, .err = "✗ server did not confirm the create\n",
         .replies = {{"CreateType", dataReply(Json{{"createEntity", nullptr}})}},
         .sent = {Json{{"input", {{"name", "P"}, {"slug", "p"}}}}.dump()}},
    });
}

// Answer to the EntityDefinition lookup: "own" holds the type's definition and "all" a property
// list. The "missing type" case shows that a null "own" means the type does not exist.
std::string pageDefinition() {
    Json own{{"name", "Page"}, {"slug", "page"}, {"properties", Json::array({{{"name", "title"}, {"type_slug", "string"}}})}};
    return dataReply(Json{{"own", own}, {"all", {{"properties", Json::array({{{"name", "title"}}})}}}});
}

TEST(EntityTypeLifecycle, RestoreType) {
    const std::string usage =
        "usage: zarnik entity restore-type <slug> <definition.json|-> --url \u2026 --key \u2026\n"
        "       definition = the `entity schema <slug> --json` shape\n";
    // The variables the restore must send: the slug, and a complete input where description,
    // display_field and implements are sent empty when the definition lacks them. The property
    // keeps the definition's type "text", not the server's "string".
    const Json restored{{"slug", "page"},
                        {"input", {{"name", "Page"}, {"description", ""}, {"display_field", ""}, {"implements", Json::array()},
                                   {"properties", Json::array({{{"name", "title"}, {"type", "text"}}})}}}};
    // A definition without a slug takes the target slug, and an array holding one definition is
    // unwrapped, even from stdin. A different slug or an array of two is refused before any
    // request. Property validation runs only after the lookup, so "bad property after lookup"
    // sends one request and still exits 2. The not-found message points to create-type --from,
    // because restore-type only rewrites a type that exists.
    runCommandCases(std::vector<CommandCase>{
        {.label = "empty slug rewrites", .args = {"entity", "restore-type", "page", R"({"name":" Page ","properties":[{"name":"title","type":"text"}]})"},
         .status = 0, .out = "✓ restored type page\n",
         .replies = {{"EntityDefinition", pageDefinition()}, {"RestoreType", dataReply(Json{{"updateEntity", {{"slug", "page"}}}})}},
         .sent = {Json{{"slug", "page"}}.dump(), restored.dump()}},
        {.label = "array of one", .args = {"entity", "restore-type", "page", "-"},
         .status = 0, .out = "✓ restored type page\n",
         .options = withStdin(R"([{"slug":"page","name":"Page","properties":[{"name":"title","type":"text"}]}])"), .replies = {{"EntityDefinition", pageDefinition()}, {"RestoreType", dataReply(Json{{"updateEntity", {{"slug", "page"}}}})}},
         .sent = {Json{{"slug", "page"}}.dump(), restored.dump()}},
        {.label = "other slug", .args = {"entity", "restore-type", "page", R"({"slug":"post"})"},
         .status = 2, .err = "✗ the definition names type \"post\" but the command targets \"page\" \u2014 restore-type cannot rename a type\n"},
        {.label = "two", .args = {"entity", "restore-type", "page", "[{},{}]"},
         .status = 2, .err = "✗ restore-type takes ONE type definition (an array is for create-type)\n"},
        {.label = "usage", .args = {"entity", "restore-type", "page"},
         .status = 2, .err = usage},
        {.label = "missing type", .args = {"entity", "restore-type", "page", "{}"},
         .status = 1,
         .err = "✗ entity \"page\" not found \u2014 create-type --from restores a DELETED type; restore-type only rewrites an existing one\n",
         .replies = {{"EntityDefinition", dataReply(Json{{"own", nullptr}, {"all", nullptr}})}},
         .sent = {Json{{"slug", "page"}}.dump()}},
        {.label = "bad property after lookup", .args = {"entity", "restore-type", "page", R"({"properties":[{"name":"x"}]})"},
         .status = 2, .err = "✗ property #1 \"x\": type is required\n",
         .replies = {{"EntityDefinition", pageDefinition()}},
         .sent = {Json{{"slug", "page"}}.dump()}},
        {.label = "not confirmed", .args = {"entity", "restore-type", "page", R"({"name":"Page","properties":[{"name":"title","type":"text"}]})"},
         .status = 1, .err = "✗ server did not confirm the definition restore\n",
         .replies = {{"EntityDefinition", pageDefinition()}, {"RestoreType", dataReply(Json{{"updateEntity", nullptr}})}},
         .sent = {Json{{"slug", "page"}}.dump(), restored.dump()}},
    });
}

TEST(EntityTypeLifecycle, SetDisplayField) {
    // Printed when a field and --clear are given together, as in the "clear with field" case.
    const std::string usage =
        "usage: zarnik entity set-display-field <type> <field|slug|id> --url \u2026 --key \u2026\n"
        "       zarnik entity set-display-field <type> --clear --url \u2026 --key \u2026\n";
    // --clear may come before or after the type and always sends display_field "". Success is
    // judged from the reply's displayField. A set must get back exactly the value sent, and a
    // clear accepts "" or null. Any other answer exits 1 and quotes what the server answered. "id"
    // and "author-name" pass the identifier check, while "2nd" is refused before any request.
    runCommandCases(std::vector<CommandCase>{
        {.label = "hyphen kept", .args = {"entity", "set-display-field", "page", " author-name "},
         .status = 0, .out = "✓ display field for page set to \"author-name\"\n",
         .replies = {{"SetDisplayField", kUpdated}},
         .sent = {Json{{"slug", "page"}, {"input", {{"display_field", "author-name"}}}}.dump()}},
        {.label = "id", .args = {"entity", "set-display-field", "page", "id"},
         .status = 0, .out = "✓ display field for page set to \"id\"\n",
         .replies = {{"SetDisplayField", displayFieldReply("id")}},
         .sent = {Json{{"slug", "page"}, {"input", {{"display_field", "id"}}}}.dump()}},
        {.label = "clear before", .args = {"entity", "set-display-field", "--clear", "page"},
         .status = 0, .out = "✓ display field cleared for page (default chain: user choice \u2192 slug \u2192 id)\n",
         .replies = {{"SetDisplayField", displayFieldReply("")}},
         .sent = {Json{{"slug", "page"}, {"input", {{"display_field", ""}}}}.dump()}},
        {.label = "clear after, answered null", .args = {"entity", "set-display-field", "page", "--clear"},
         .status = 0, .out = "✓ display field cleared for page (default chain: user choice \u2192 slug \u2192 id)\n",
         .replies = {{"SetDisplayField", displayFieldReply(nullptr)}},
         .sent = {Json{{"slug", "page"}, {"input", {{"display_field", ""}}}}.dump()}},
        // The type as the reply shows it: another display field than the one sent is no change.
        {.label = "set, answered empty", .args = {"entity", "set-display-field", "page", "title"},
         .status = 1, .err = "✗ the display field of page was not set to \"title\" (server answered displayField \"\")\n",
         .replies = {{"SetDisplayField", displayFieldReply("")}},
         .sent = {Json{{"slug", "page"}, {"input", {{"display_field", "title"}}}}.dump()}},
        {.label = "set, answered another field", .args = {"entity", "set-display-field", "page", "author-name"},
         .status = 1,
         .err = "✗ the display field of page was not set to \"author-name\" (server answered displayField \"author_name\")\n",
         .replies = {{"SetDisplayField", displayFieldReply("author_name")}},
         .sent = {Json{{"slug", "page"}, {"input", {{"display_field", "author-name"}}}}.dump()}},
        {.label = "clear, answered a field", .args = {"entity", "set-display-field", "page", "--clear"},
         .status = 1, .err = "✗ the display field of page was not cleared (server answered displayField \"title\")\n",
         .replies = {{"SetDisplayField", displayFieldReply("title")}},
         .sent = {Json{{"slug", "page"}, {"input", {{"display_field", ""}}}}.dump()}},
        {.label = "2nd refused", .args = {"entity", "set-display-field", "page", "2nd"},
         .status = 2, .err = "✗ display field \"2nd\" is not identifier-safe (use a property name, `slug`, `id`, or --clear)\n"},
        {.label = "clear with field", .args = {"entity", "set-display-field", "page", "title", "--clear"},
         .status = 2, .err = usage},
        {.label = "server refuses", .args = {"entity", "set-display-field", "page", "body"},
         .status = 1, .err = "✗ GraphQL error: DISPLAY_FIELD_INVALID\n",
         .replies = {{"SetDisplayField", errorReply("DISPLAY_FIELD_INVALID")}},
         .sent = {Json{{"slug", "page"}, {"input", {{"display_field", "body"}}}}.dump()}},
        {.label = "not confirmed", .args = {"entity", "set-display-field", "page", "body"},
         .status = 1, .err = "✗ server did not confirm the change\n",
         .replies = {{"SetDisplayField", dataReply(Json{{"updateEntity", nullptr}})}},
         .sent = {Json{{"slug", "page"}, {"input", {{"display_field", "body"}}}}.dump()}},
    });
}

TEST(EntityTypeLifecycle, DeleteType) {
    // Two properties, so the warning line reads "2 propert(ies)".
    const std::string schema = dataReply(
        Json{{"entity", {{"name", "Page"}, {"slug", "page"}, {"properties", Json::array({{{"name", "a"}}, {{"name", "b"}}})}}}});
    // Printed to stdout before any prompt and before the DeleteType request, so it appears even
    // when the delete later fails.
    const std::string head = "entity type \"page\" (Page), 2 propert(ies) \u2014 deleting it also deletes EVERY data row of this type\n";
    // Variables of the EntitySchema lookup that every case except "usage" sends first.
    const Json ask{{"slug", "page"}};
    // --yes skips the prompt and sends force false. --force sends force true but still asks. Any
    // answer other than "y" aborts with status 1, and no DeleteType request is sent. When stdin
    // ends with no answer, stderr first gets a newline to close the prompt line. A property list
    // with members of the wrong types still passes, because it is only counted. A name of the
    // wrong type fails the decode. A false or non-boolean deleteEntity exits 1 after the warning.
    runCommandCases(std::vector<CommandCase>{
        {.label = "yes without force", .args = {"entity", "delete-type", "page", "--yes"},
         .status = 0, .out = head + "✓ entity type deleted: page (its data went with it)\n",
         .replies = {{"EntitySchema", schema}, {"DeleteType", dataReply(Json{{"deleteEntity", true}})}},
         .sent = {ask.dump(), Json{{"slug", "page"}, {"force", false}}.dump()}},
        {.label = "answered", .args = {"entity", "delete-type", "--force", "page"},
         .status = 0, .out = head + "type y to confirm: ✓ entity type deleted: page (its data went with it)\n",
         .options = withStdin("y\n"), .replies = {{"EntitySchema", schema}, {"DeleteType", dataReply(Json{{"deleteEntity", true}})}},
         .sent = {ask.dump(), Json{{"slug", "page"}, {"force", true}}.dump()}},
        {.label = "refused", .args = {"entity", "delete-type", "page"},
         .status = 1, .out = head + "type y to confirm: ",
         .err = "✗ aborted \u2014 nothing changed\n",
         .options = withStdin("no\n"), .replies = {{"EntitySchema", schema}},
         .sent = {ask.dump()}},
        {.label = "end of input", .args = {"entity", "delete-type", "page"},
         .status = 1, .out = head + "type y to confirm: ",
         .err = "\n✗ aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)\n",
         .replies = {{"EntitySchema", schema}},
         .sent = {ask.dump()}},
        {.label = "missing", .args = {"entity", "delete-type", "page"},
         .status = 1, .err = "✗ entity \"page\" not found (zarnik entity types lists what exists)\n",
         .replies = {{"EntitySchema", dataReply(Json{{"entity", nullptr}})}},
         .sent = {ask.dump()}},
        // The question counts the properties and reads nothing of them.
        {.label = "property members not read", .args = {"entity", "delete-type", "page", "--yes"},
         .status = 0, .out = head + "✓ entity type deleted: page (its data went with it)\n",
         .replies = {{"EntitySchema", dataReply(Json{{"entity", {{"name", "Page"}, {"slug", "page"},
                                                                 {"properties", Json::array({{{"name", 5}}, {{"type", 1e300}}})}}}})},
                     {"DeleteType", dataReply(Json{{"deleteEntity", true}})}},
         .sent = {ask.dump(), Json{{"slug", "page"}, {"force", false}}.dump()}},
        {.label = "schema undecodable", .args = {"entity", "delete-type", "page"},
         .status = 1, .err = "✗ decode: entity.name: cannot decode number 5 as string\n",
         .replies = {{"EntitySchema", dataReply(Json{{"entity", {{"name", 5}}}})}},
         .sent = {ask.dump()}},
        {.label = "refs", .args = {"entity", "delete-type", "page", "--yes"},
         .status = 1, .out = head,
         .err = "✗ GraphQL error: ENTITY_DELETE_HAS_REFS: post\n",
         .replies = {{"EntitySchema", schema}, {"DeleteType", errorReply("ENTITY_DELETE_HAS_REFS: post")}},
         .sent = {ask.dump(), Json{{"slug", "page"}, {"force", false}}.dump()}},
        {.label = "false", .args = {"entity", "delete-type", "page", "--yes"},
         .status = 1, .out = head,
         .err = "✗ server did not confirm the delete\n",
         .replies = {{"EntitySchema", schema}, {"DeleteType", dataReply(Json{{"deleteEntity", false}})}},
         .sent = {ask.dump(), Json{{"slug", "page"}, {"force", false}}.dump()}},
        {.label = "undecodable result", .args = {"entity", "delete-type", "page", "--yes"},
         .status = 1, .out = head,
         .err = "✗ decode delete result: deleteEntity: cannot decode string as boolean\n",
         .replies = {{"EntitySchema", schema}, {"DeleteType", dataReply(Json{{"deleteEntity", "yes"}})}},
         .sent = {ask.dump(), Json{{"slug", "page"}, {"force", false}}.dump()}},
        {.label = "usage", .args = {"entity", "delete-type"},
         .status = 2, .err = "usage: zarnik entity delete-type <slug> [--yes] [--force] --url \u2026 --key \u2026\n"},
    });
}

// Each of the six commands, run without --key, exits 2 with a message naming the subcommand. --url
// is given so that only the key is missing.
TEST(EntityTypeLifecycle, KeyCheck) {
    // Only the argument words and the expected stderr; no replies are set, since no request is
    // expected.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"entity", "create-type", "--url", "http://127.0.0.1:1/x"}, "zarnik entity create-type: --key is required (or export VELMORA_APIKEY)\n"},
        {{"entity", "restore-type", "p", "{}", "--url", "http://127.0.0.1:1/x"}, "zarnik entity restore-type: --key is required (or export VELMORA_APIKEY)\n"},
        {{"entity", "set-display-field", "p", "--clear", "--url", "http://127.0.0.1:1/x"}, "zarnik entity set-display-field: --key is required (or export VELMORA_APIKEY)\n"},
        {{"entity", "delete-type", "p", "--url", "http://127.0.0.1:1/x"}, "zarnik entity delete-type: --key is required (or export VELMORA_APIKEY)\n"},
        {{"entity", "add-field", "p", "--url", "http://127.0.0.1:1/x"}, "zarnik entity add-field: --key is required (or export VELMORA_APIKEY)\n"},
        {{"entity", "remove-field", "p", "--url", "http://127.0.0.1:1/x"}, "zarnik entity remove-field: --key is required (or export VELMORA_APIKEY)\n"},
    };
    for (const Case& c : cases) {
        // Runs with default options, with no canned replies and no stdin.
        auto r = runZarnik(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
}  // namespace zarnik::cli::entity::test
