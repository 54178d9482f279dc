#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/entity/support.h"

namespace zarnik::cli::entity::test {
namespace {

// Key order aside: the client writes object members in sorted order.
inline nlohmann::json plain(const Json& j) { return nlohmann::json::parse(j.dump()); }

const std::string kPrompt = "apply this schema change? type y to confirm: ";
const std::string kOk = dataReply(Json{{"updateEntity", {{"slug", "post"}}}});

// post: own title (config, a condition, a rule), a localized body, a computed word count;
// inherited: headline from the parent.
std::string ownSchema() {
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
    Json all{{"properties", Json::array({{{"name", "headline"}}, {{"name", "title"}}, {{"name", "body"}}, {{"name", "words"}}})}};
    return dataReply(Json{{"own", own}, {"all", all}});
}

const std::string kHead = "entity type \"post\" (Post), 3 own propert(ies)\n";

const Json kTitleAsHeading{{"name", "heading"},
                           {"type", "string"},
                           {"required", true},
                           {"config", {{"label", "Title"}, {"options", Json::array({{{"label", "A"}, {"value", "a"}}})}}},
                           {"conditions", Json::array({{{"field", "kind"}, {"operator", "eq"}, {"value", "news"}}})},
                           {"validation", Json::array({{{"type", "max"}, {"value", "80"}, {"message", "too long"}, {"expression", ""}}})}};

struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string stdinText;
    std::vector<std::pair<std::string, std::string>> replies;
    int status;
    std::string out, err;
    std::vector<std::string> ops;
    Json sent;  // ChangeFields variables; null when not sent
};

TEST(EntityFieldChange, RenameAndRemove) {
    const std::string notMigrated = "  \u26a0 existing row values under \"title\" are NOT migrated \u2014 \"heading\" starts empty and the old key stays in the raw JSON\n";
    const std::string moves = "  the renamed property moves to the END of the property list (upsert-by-name order)\n";
    const std::vector<std::string> both = {"EntityOwnSchema", "ChangeFields"};
    const Case cases[] = {
        {"rename carries the definition", {"rename-field", "post", "--from", "title", "--to", "heading"}, "y\n",
         {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", kOk}}, 0,
         kHead + "  renames field \"title\" \u2192 \"heading\" (string *); the renamed definition keeps config/conditions/validation\n" +
             notMigrated + moves + kPrompt + "✓ field renamed: post.title \u2192 post.heading \u2014 schema rebuild fires server-side\n",
         "", both,
         Json{{"slug", "post"}, {"input", {{"properties", Json::array({kTitleAsHeading})}, {"remove_properties", {"title"}}}}}},
        {"rename localized", {"rename-field", "post", "--from", "body", "--to", "text", "--yes"}, "",
         {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", kOk}}, 0,
         kHead + "  renames field \"body\" \u2192 \"text\" (text (localized)); the renamed definition keeps config/conditions/validation\n"
                 "  \u26a0 existing row values under \"body\" are NOT migrated \u2014 \"text\" starts empty and the old key stays in the raw JSON\n" +
             moves + "✓ field renamed: post.body \u2192 post.text \u2014 schema rebuild fires server-side\n",
         "", both,
         Json{{"slug", "post"},
              {"input", {{"properties", Json::array({{{"name", "text"}, {"type", "text"}, {"localized", true}}})}, {"remove_properties", {"body"}}}}}},
        {"rename computed stays computed", {"rename-field", "post", "--from", "words", "--to", "word_count", "--yes"}, "",
         {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", kOk}}, 0,
         kHead + "  renames field \"words\" \u2192 \"word_count\" (int); the renamed definition keeps config/conditions/validation\n"
                 "  \"words\" is computed: \"word_count\" derives the same values, nothing is stored to move\n" +
             moves + "✓ field renamed: post.words \u2192 post.word_count \u2014 schema rebuild fires server-side\n",
         "", both,
         Json{{"slug", "post"},
              {"input", {{"properties", Json::array({{{"name", "word_count"}, {"type", "int"},
                                                      {"computed", {{"kind", "rollup"}, {"aggregate", "count"}, {"relation", "tags"}}}}})},
                         {"remove_properties", {"words"}}}}}},
        {"rename to Title is accepted", {"rename-field", "post", "--from", "title", "--to", "Title"}, "n\n",
         {{"EntityOwnSchema", ownSchema()}}, 1,
         kHead + "  renames field \"title\" \u2192 \"Title\" (string *); the renamed definition keeps config/conditions/validation\n"
                 "  \u26a0 existing row values under \"title\" are NOT migrated \u2014 \"Title\" starts empty and the old key stays in the raw JSON\n" +
             moves + kPrompt,
         "✗ aborted \u2014 nothing changed\n", {"EntityOwnSchema"}, nullptr},
        {"rename at end of input", {"rename-field", "post", "--from", "title", "--to", "heading"}, "",
         {{"EntityOwnSchema", ownSchema()}}, 1,
         kHead + "  renames field \"title\" \u2192 \"heading\" (string *); the renamed definition keeps config/conditions/validation\n" +
             notMigrated + moves + kPrompt,
         "\n✗ aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)\n", {"EntityOwnSchema"}, nullptr},
        {"rename onto inherited", {"rename-field", "post", "--from", "title", "--to", "headline"}, "",
         {{"EntityOwnSchema", ownSchema()}}, 1, "",
         "✗ field \"headline\" already exists on post (own or inherited) \u2014 pick another name\n", {"EntityOwnSchema"}, nullptr},
        {"rename missing", {"rename-field", "post", "--from", "nope", "--to", "x"}, "", {{"EntityOwnSchema", ownSchema()}}, 1, "",
         "✗ post has no own field \"nope\" (own fields: title, body, words)\n", {"EntityOwnSchema"}, nullptr},
        {"rename same", {"rename-field", "post", "--from", "a", "--to", "a"}, "", {}, 2, "",
         "✗ --from and --to are the same name \u2014 nothing to rename\n", {}, nullptr},
        {"rename bad name", {"rename-field", "post", "--from", "a", "--to", "2b"}, "", {}, 2, "",
         "✗ --from/--to must be plain identifiers (letters/digits/underscore, not starting with a digit)\n", {}, nullptr},
        {"rename usage", {"rename-field", "--from", "a", "--to", "b"}, "", {}, 2, "",
         "usage: zarnik entity rename-field <type-slug> --from <a> --to <b> [--yes] --url \u2026 --key \u2026\n", {}, nullptr},
        {"remove", {"remove-field", "post", "--name", "body", "--yes"}, "", {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", kOk}}, 0,
         kHead + "  removes field \"body\" (text (localized))\n"
                 "  row JSON keeps the stored values under \"body\" but they stop being exposed; `entity add-field post --name body --type text` restores the definition\n"
                 "✓ field removed: post.body \u2014 schema rebuild fires server-side\n",
         "", both, Json{{"slug", "post"}, {"input", {{"remove_properties", {"body"}}}}}},
        {"remove inherited", {"remove-field", "post", "--name", "headline"}, "", {{"EntityOwnSchema", ownSchema()}}, 1, "",
         "✗ field \"headline\" is INHERITED from the parent type \u2014 remove it on the parent, not on post\n", {"EntityOwnSchema"}, nullptr},
        {"remove from empty type", {"remove-field", "post", "--name", "x"}, "",
         {{"EntityOwnSchema", dataReply(Json{{"own", {{"name", "Post"}, {"slug", "post"}, {"properties", nullptr}}}, {"all", nullptr}})}}, 1, "",
         "✗ post has no own field \"x\" (own fields: (none))\n", {"EntityOwnSchema"}, nullptr},
        {"remove bad name", {"remove-field", "post", "--name", "a-b"}, "", {}, 2, "",
         "✗ --name \"a-b\" must be a plain identifier (letters/digits/underscore, not starting with a digit)\n", {}, nullptr},
        {"not found", {"remove-field", "post", "--name", "x"}, "", {{"EntityOwnSchema", dataReply(Json{{"own", nullptr}, {"all", nullptr}})}}, 1, "",
         "✗ entity \"post\" not found (zarnik entity types lists what exists)\n", {"EntityOwnSchema"}, nullptr},
        {"schema decode", {"remove-field", "post", "--name", "x"}, "", {{"EntityOwnSchema", dataReply(Json{{"own", 5}})}}, 1, "",
         "✗ decode schema: own: cannot decode number 5 as object\n", {"EntityOwnSchema"}, nullptr},
        {"server refuses", {"remove-field", "post", "--name", "body", "--yes"}, "", {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", errorReply("no")}}, 1,
         kHead + "  removes field \"body\" (text (localized))\n"
                 "  row JSON keeps the stored values under \"body\" but they stop being exposed; `entity add-field post --name body --type text` restores the definition\n",
         "✗ GraphQL error: no\n", both, Json{{"slug", "post"}, {"input", {{"remove_properties", {"body"}}}}}},
        {"not confirmed", {"remove-field", "post", "--name", "body", "--yes"}, "",
         {{"EntityOwnSchema", ownSchema()}, {"ChangeFields", dataReply(Json{{"updateEntity", nullptr}})}}, 1,
         kHead + "  removes field \"body\" (text (localized))\n"
                 "  row JSON keeps the stored values under \"body\" but they stop being exposed; `entity add-field post --name body --type text` restores the definition\n",
         "✗ server did not confirm the schema change\n", both, Json{{"slug", "post"}, {"input", {{"remove_properties", {"body"}}}}}},
    };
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
        std::vector<std::string> ops;
        Json sent;
        for (const RecordedRequest& q : api.requests()) {
            ops.push_back(q.operationName);
            if (q.operationName == "ChangeFields") sent = q.variables;
            if (q.operationName == "EntityOwnSchema") {
                EXPECT_EQ(q.variables, Json({{"slug", "post"}}));
                EXPECT_NE(documentOf(q).find("computed { kind path source aggregate relation property expression }"), std::string::npos);
            }
        }
        EXPECT_EQ(ops, c.ops);
        EXPECT_EQ(plain(sent), plain(c.sent));
    }
}

// Staged changes ask nothing and go out as a change set; a rename copies the stored values
// unless --no-move-values, and a computed field, which stores none, copies nothing.
TEST(EntityFieldChange, StagedRenameAndRemove) {
    const std::string kStaged = dataReply(Json{{"stageEntityDefinition", {{"slug", "post"}, {"updated_at", "2026-12-01T10:00:00Z"}}}});
    const std::string moves = "  the renamed property moves to the END of the property list (upsert-by-name order)\n";
    const std::string tail = " \u2014 NOT live yet; inspect with `entity stage-list`, apply with `entity stage-publish`\n";
    const std::vector<std::string> both = {"EntityOwnSchema", "StageSchema"};
    const Json renameInput{{"properties", Json::array({kTitleAsHeading})}, {"remove_properties", {"title"}}};
    const Case cases[] = {
        {"rename copies the values", {"rename-field", "post", "--from", "title", "--to", "heading", "--stage"}, "",
         {{"EntityOwnSchema", ownSchema()}, {"StageSchema", kStaged}}, 0,
         kHead + "  renames field \"title\" \u2192 \"heading\" (string *); the renamed definition keeps config/conditions/validation\n"
                 "  staged rename COPIES every stored value from \"title\" to \"heading\" in the same publish (pass --no-move-values to skip)\n" +
             moves + "✓ staged: post.title \u2192 post.heading" + tail,
         "", both,
         Json{{"slug", "post"}, {"input", renameInput}, {"migrations", Json::array({{{"from", "title"}, {"to", "heading"}}})}}},
        {"rename without moving values", {"rename-field", "post", "--from", "title", "--to", "heading", "--stage", "--no-move-values"}, "",
         {{"EntityOwnSchema", ownSchema()}, {"StageSchema", kStaged}}, 0,
         kHead + "  renames field \"title\" \u2192 \"heading\" (string *); the renamed definition keeps config/conditions/validation\n"
                 "  \u26a0 existing row values under \"title\" are NOT migrated \u2014 \"heading\" starts empty and the old key stays in the raw JSON\n" +
             moves + "✓ staged: post.title \u2192 post.heading" + tail,
         "", both, Json{{"slug", "post"}, {"input", renameInput}}},
        {"computed rename copies nothing", {"rename-field", "post", "--from", "words", "--to", "word_count", "--stage"}, "",
         {{"EntityOwnSchema", ownSchema()}, {"StageSchema", kStaged}}, 0,
         kHead + "  renames field \"words\" \u2192 \"word_count\" (int); the renamed definition keeps config/conditions/validation\n"
                 "  \"words\" is computed: \"word_count\" derives the same values, nothing is stored to move\n" +
             moves + "✓ staged: post.words \u2192 post.word_count" + tail,
         "", both,
         Json{{"slug", "post"},
              {"input", {{"properties", Json::array({{{"name", "word_count"}, {"type", "int"},
                                                      {"computed", {{"kind", "rollup"}, {"aggregate", "count"}, {"relation", "tags"}}}}})},
                         {"remove_properties", {"words"}}}}}},
        {"remove", {"remove-field", "post", "--name", "body", "--stage"}, "",
         {{"EntityOwnSchema", ownSchema()}, {"StageSchema", kStaged}}, 0,
         kHead + "  removes field \"body\" (text (localized))\n"
                 "  row JSON keeps the stored values under \"body\" but they stop being exposed; `entity add-field post --name body --type text` restores the definition\n"
                 "✓ staged: post.body removed" + tail,
         "", both, Json{{"slug", "post"}, {"input", {{"remove_properties", {"body"}}}}}},
        {"staging refused", {"remove-field", "post", "--name", "body", "--stage"}, "",
         {{"EntityOwnSchema", ownSchema()}, {"StageSchema", errorReply("locked")}}, 1,
         kHead + "  removes field \"body\" (text (localized))\n"
                 "  row JSON keeps the stored values under \"body\" but they stop being exposed; `entity add-field post --name body --type text` restores the definition\n",
         "✗ GraphQL error: locked\n", both, Json{{"slug", "post"}, {"input", {{"remove_properties", {"body"}}}}}},
    };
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
        std::vector<std::string> ops;
        Json sent;
        for (const RecordedRequest& q : api.requests()) {
            ops.push_back(q.operationName);
            if (q.operationName == "StageSchema") sent = q.variables;
        }
        EXPECT_EQ(ops, c.ops);
        EXPECT_EQ(plain(sent), plain(c.sent));
    }
}

}  // namespace
}  // namespace zarnik::cli::entity::test
