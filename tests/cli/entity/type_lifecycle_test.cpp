#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// Key order aside: the client writes object members in sorted order.
inline nlohmann::json plain(const Json& j) { return nlohmann::json::parse(j.dump()); }

const std::string kCreateUsage =
    "usage: zarnik entity create-type <slug> --name <n> [--field name:type]... [--description d] [--extends slug] --url \u2026 --key \u2026\n"
    "       zarnik entity create-type [<slug>] --from <type.json|JSON|-> --url \u2026 --key \u2026\n";
const std::string kCreated = dataReply(Json{{"createEntity", {{"slug", "x"}}}});
const std::string kUpdated = dataReply(Json{{"updateEntity", {{"slug", "page"}, {"displayField", "author-name"}}}});

struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string stdinText;
    std::vector<std::pair<std::string, std::string>> replies;
    int status;
    std::string out, err;
    std::vector<Json> sent;  // variables of every request, in order
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        for (const auto& [op, body] : c.replies) api.on(op, body);
        std::vector<std::string> args = {"entity"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = c.stdinText});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        std::vector<Json> sent;
        for (const RecordedRequest& q : api.requests()) sent.push_back(plain(q.variables));
        std::vector<Json> want;
        for (const Json& j : c.sent) want.push_back(plain(j));
        EXPECT_EQ(sent, want);
    }
}

TEST(EntityTypeLifecycle, CreateType) {
    runCases({
        {"flags", {"create-type", "blog-post", "--name", " Blog ", "--field", "title:string", "--field", "cover:entity:media",
                   "--description", "d", "--extends", "base", "--display-field", " title "}, "", {{"CreateType", kCreated}}, 0,
         "✓ entity type created: blog-post ( Blog ), 2 propert(ies) \u2014 schema rebuild fires server-side; add rows with entity create blog-post <data.json>\n",
         "",
         {Json{{"input", {{"name", " Blog "}, {"slug", "blog-post"}, {"description", "d"}, {"extends", "base"}, {"display_field", "title"},
                          {"properties", Json::array({{{"name", "title"}, {"type", "string"}},
                                                      {{"name", "cover"}, {"type", "entity"}, {"entity_ref", "media"}}})}}}}}},
        {"bad field", {"create-type", "p", "--name", "P", "--field", "a:string", "--field", "b:nope"}, "", {}, 2, "",
         "✗ --field #2 \"b:nope\": unknown type \"nope\" (canonical: array bcrypt bool boolean date datetime entity int integer json number select string text)\n", {}},
        {"no name", {"create-type", "p"}, "", {}, 2, "", "✗ --name is required (the human-readable type name)\n", {}},
        {"no slug", {"create-type", "--name", "P"}, "", {}, 2, "", kCreateUsage, {}},
        {"from with name", {"create-type", "--from", "{}", "--name", "P"}, "", {}, 2, "",
         "✗ --from carries the whole definition \u2014 drop --name/--description/--extends/--display-field\n", {}},
        {"from with field", {"create-type", "--from", "{}", "--field", "a:int"}, "", {}, 2, "",
         "✗ --from carries the properties \u2014 drop the --field flags\n", {}},
        {"from two positionals", {"create-type", "a", "b", "--from", "{}"}, "", {}, 2, "",
         "usage: zarnik entity create-type [<slug>] --from <type.json|JSON|-> --url \u2026 --key \u2026\n", {}},
        {"slug with array of two", {"create-type", "x", "--from", R"([{"slug":"a","name":"A"},{"slug":"b","name":"B"}])"}, "", {}, 2, "",
         "✗ a positional slug only works with a single type definition\n", {}},
        {"slug replaces", {"create-type", "page2", "--from", R"({"slug":"page","name":"Page","properties":[{"name":"t","type":"text"}]})"}, "",
         {{"CreateType", kCreated}}, 0, "✓ entity type created: page2 (Page), 1 propert(ies)\n", "",
         {Json{{"input", {{"slug", "page2"}, {"name", "Page"}, {"properties", Json::array({{{"name", "t"}, {"type", "text"}}})}}}}}},
        {"two types, second refused", {"create-type", "--from", R"([{"slug":"a","name":"A"},{"slug":"1b","name":"B"}])"}, "",
         {{"CreateType", kCreated}}, 2, "✓ entity type created: a (A), 0 propert(ies)\n",
         "✗ type \"1b\": slug \"1b\" is not kebab-case/identifier-safe\n", {Json{{"input", {{"slug", "a"}, {"name", "A"}}}}}},
        {"two types", {"create-type", "--from", R"([{"slug":"a","name":"A"},{"slug":"b","name":"B"}])"}, "", {{"CreateType", kCreated}}, 0,
         "✓ entity type created: a (A), 0 propert(ies)\n✓ entity type created: b (B), 0 propert(ies)\n2 type(s) created \u2014 schema rebuild fires server-side after each\n",
         "", {Json{{"input", {{"slug", "a"}, {"name", "A"}}}}, Json{{"input", {{"slug", "b"}, {"name", "B"}}}}}},
        {"empty array", {"create-type", "--from", "[]"}, "", {}, 0, "", "", {}},
        {"unparsable", {"create-type", "--from", "{"}, "", {}, 1, "", "✗ parse --from: syntax error at offset 1: unexpected end of input\n", {}},
        {"server refuses", {"create-type", "p", "--name", "P"}, "", {{"CreateType", errorReply("exists")}}, 1, "",
         "✗ GraphQL error: exists\n", {Json{{"input", {{"name", "P"}, {"slug", "p"}}}}}},
        {"not confirmed", {"create-type", "p", "--name", "P"}, "", {{"CreateType", dataReply(Json{{"createEntity", nullptr}})}}, 1, "",
         "✗ server did not confirm the create\n", {Json{{"input", {{"name", "P"}, {"slug", "p"}}}}}},
    });
}

std::string pageDefinition() {
    Json own{{"name", "Page"}, {"slug", "page"}, {"properties", Json::array({{{"name", "title"}, {"type_slug", "string"}}})}};
    return dataReply(Json{{"own", own}, {"all", {{"properties", Json::array({{{"name", "title"}}})}}}});
}

TEST(EntityTypeLifecycle, RestoreType) {
    const std::string usage =
        "usage: zarnik entity restore-type <slug> <definition.json|-> --url \u2026 --key \u2026\n"
        "       definition = the `entity schema <slug> --json` shape\n";
    const Json restored{{"slug", "page"},
                        {"input", {{"name", "Page"}, {"description", ""}, {"display_field", ""}, {"implements", Json::array()},
                                   {"properties", Json::array({{{"name", "title"}, {"type", "text"}}})}}}};
    runCases({
        {"empty slug rewrites", {"restore-type", "page", R"({"name":" Page ","properties":[{"name":"title","type":"text"}]})"}, "",
         {{"EntityDefinition", pageDefinition()}, {"RestoreType", dataReply(Json{{"updateEntity", {{"slug", "page"}}}})}}, 0,
         "✓ restored type page\n", "", {Json{{"slug", "page"}}, restored}},
        {"array of one", {"restore-type", "page", "-"}, R"([{"slug":"page","name":"Page","properties":[{"name":"title","type":"text"}]}])",
         {{"EntityDefinition", pageDefinition()}, {"RestoreType", dataReply(Json{{"updateEntity", {{"slug", "page"}}}})}}, 0,
         "✓ restored type page\n", "", {Json{{"slug", "page"}}, restored}},
        {"other slug", {"restore-type", "page", R"({"slug":"post"})"}, "", {}, 2, "",
         "✗ the definition names type \"post\" but the command targets \"page\" \u2014 restore-type cannot rename a type\n", {}},
        {"two", {"restore-type", "page", "[{},{}]"}, "", {}, 2, "", "✗ restore-type takes ONE type definition (an array is for create-type)\n", {}},
        {"usage", {"restore-type", "page"}, "", {}, 2, "", usage, {}},
        {"missing type", {"restore-type", "page", "{}"}, "", {{"EntityDefinition", dataReply(Json{{"own", nullptr}, {"all", nullptr}})}}, 1, "",
         "✗ entity \"page\" not found \u2014 create-type --from restores a DELETED type; restore-type only rewrites an existing one\n",
         {Json{{"slug", "page"}}}},
        {"bad property after lookup", {"restore-type", "page", R"({"properties":[{"name":"x"}]})"}, "", {{"EntityDefinition", pageDefinition()}}, 2, "",
         "✗ property #1 \"x\": type is required\n", {Json{{"slug", "page"}}}},
        {"not confirmed", {"restore-type", "page", R"({"name":"Page","properties":[{"name":"title","type":"text"}]})"}, "",
         {{"EntityDefinition", pageDefinition()}, {"RestoreType", dataReply(Json{{"updateEntity", nullptr}})}}, 1, "",
         "✗ server did not confirm the definition restore\n", {Json{{"slug", "page"}}, restored}},
    });
}

TEST(EntityTypeLifecycle, SetDisplayField) {
    const std::string usage =
        "usage: zarnik entity set-display-field <type> <field|slug|id> --url \u2026 --key \u2026\n"
        "       zarnik entity set-display-field <type> --clear --url \u2026 --key \u2026\n";
    runCases({
        {"hyphen kept", {"set-display-field", "page", " author-name "}, "", {{"SetDisplayField", kUpdated}}, 0,
         "✓ display field for page set to \"author-name\"\n", "", {Json{{"slug", "page"}, {"input", {{"display_field", "author-name"}}}}}},
        {"id", {"set-display-field", "page", "id"}, "", {{"SetDisplayField", kUpdated}}, 0,
         "✓ display field for page set to \"author-name\"\n", "", {Json{{"slug", "page"}, {"input", {{"display_field", "id"}}}}}},
        {"clear before", {"set-display-field", "--clear", "page"}, "", {{"SetDisplayField", kUpdated}}, 0,
         "✓ display field cleared for page (default chain: user choice \u2192 slug \u2192 id)\n", "",
         {Json{{"slug", "page"}, {"input", {{"display_field", ""}}}}}},
        {"clear after", {"set-display-field", "page", "--clear"}, "", {{"SetDisplayField", kUpdated}}, 0,
         "✓ display field cleared for page (default chain: user choice \u2192 slug \u2192 id)\n", "",
         {Json{{"slug", "page"}, {"input", {{"display_field", ""}}}}}},
        {"2nd refused", {"set-display-field", "page", "2nd"}, "", {}, 2, "",
         "✗ display field \"2nd\" is not identifier-safe (use a property name, `slug`, `id`, or --clear)\n", {}},
        {"clear with field", {"set-display-field", "page", "title", "--clear"}, "", {}, 2, "", usage, {}},
        {"server refuses", {"set-display-field", "page", "body"}, "", {{"SetDisplayField", errorReply("DISPLAY_FIELD_INVALID")}}, 1, "",
         "✗ GraphQL error: DISPLAY_FIELD_INVALID\n", {Json{{"slug", "page"}, {"input", {{"display_field", "body"}}}}}},
        {"not confirmed", {"set-display-field", "page", "body"}, "", {{"SetDisplayField", dataReply(Json{{"updateEntity", nullptr}})}}, 1, "",
         "✗ server did not confirm the change\n", {Json{{"slug", "page"}, {"input", {{"display_field", "body"}}}}}},
    });
}

TEST(EntityTypeLifecycle, DeleteType) {
    const std::string schema = dataReply(
        Json{{"entity", {{"name", "Page"}, {"slug", "page"}, {"properties", Json::array({{{"name", "a"}}, {{"name", "b"}}})}}}});
    const std::string head = "entity type \"page\" (Page), 2 propert(ies) \u2014 deleting it also deletes EVERY data row of this type\n";
    const Json ask{{"slug", "page"}};
    runCases({
        {"yes without force", {"delete-type", "page", "--yes"}, "", {{"EntitySchema", schema}, {"DeleteType", dataReply(Json{{"deleteEntity", true}})}}, 0,
         head + "✓ entity type deleted: page (its data went with it)\n", "", {ask, Json{{"slug", "page"}, {"force", false}}}},
        {"answered", {"delete-type", "--force", "page"}, "y\n", {{"EntitySchema", schema}, {"DeleteType", dataReply(Json{{"deleteEntity", true}})}}, 0,
         head + "type y to confirm: ✓ entity type deleted: page (its data went with it)\n", "", {ask, Json{{"slug", "page"}, {"force", true}}}},
        {"refused", {"delete-type", "page"}, "no\n", {{"EntitySchema", schema}}, 1, head + "type y to confirm: ",
         "✗ aborted \u2014 nothing changed\n", {ask}},
        {"end of input", {"delete-type", "page"}, "", {{"EntitySchema", schema}}, 1, head + "type y to confirm: ",
         "\n✗ aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)\n", {ask}},
        {"missing", {"delete-type", "page"}, "", {{"EntitySchema", dataReply(Json{{"entity", nullptr}})}}, 1, "",
         "✗ entity \"page\" not found (zarnik entity types lists what exists)\n", {ask}},
        {"schema undecodable", {"delete-type", "page"}, "", {{"EntitySchema", dataReply(Json{{"entity", {{"name", 5}}}})}}, 1, "",
         "✗ decode: entity.name: cannot decode number 5 as string\n", {ask}},
        {"refs", {"delete-type", "page", "--yes"}, "", {{"EntitySchema", schema}, {"DeleteType", errorReply("ENTITY_DELETE_HAS_REFS: post")}}, 1, head,
         "✗ GraphQL error: ENTITY_DELETE_HAS_REFS: post\n", {ask, Json{{"slug", "page"}, {"force", false}}}},
        {"false", {"delete-type", "page", "--yes"}, "", {{"EntitySchema", schema}, {"DeleteType", dataReply(Json{{"deleteEntity", false}})}}, 1, head,
         "✗ server did not confirm the delete\n", {ask, Json{{"slug", "page"}, {"force", false}}}},
        {"undecodable result", {"delete-type", "page", "--yes"}, "", {{"EntitySchema", schema}, {"DeleteType", dataReply(Json{{"deleteEntity", "yes"}})}}, 1, head,
         "✗ decode delete result: deleteEntity: cannot decode string as boolean\n", {ask, Json{{"slug", "page"}, {"force", false}}}},
        {"usage", {"delete-type"}, "", {}, 2, "", "usage: zarnik entity delete-type <slug> [--yes] [--force] --url \u2026 --key \u2026\n", {}},
    });
}

TEST(EntityTypeLifecycle, KeyCheck) {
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
        auto r = runZarnik(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
}  // namespace zarnik::cli::entity::test
