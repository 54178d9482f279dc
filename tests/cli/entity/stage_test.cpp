/*
 * Tests schema-change staging: the stageSchemaChange call and its migrations argument, then the
 * stage-list, stage-publish and stage-discard commands run end to end against a fake platform.
 * Each case registers canned replies by operation name and runs the call or command. It then
 * compares the exit status, stdout and stderr, and the exact documents and variables of the
 * recorded requests. The listing tests cover impact reports, stamps shown in UTC, a fixed offset
 * or the stamp's own offset, and raw JSON that keeps every digit. The publish tests cover the
 * list, confirm, then publish sequence and each kind of server answer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cli/entity/stage.h"
#include "cli/entity/support.h"
#include "support/cases.h"
#include "cli/platform.h"

namespace zarnik::cli::entity::test {
namespace {

// Variables go out with their keys in byte order; compare them in that order.
using zarnik::testing::sorted;
using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;

// Expected mutation text. It is compared byte for byte, so the spacing must match what
// stageSchemaChange sends.
constexpr const char* kStageDoc =
    "mutation StageSchema($slug: String!, $input: UpdateEntityInput!, $migrations: [SchemaDataMigrationInput!]) "
    "{ stageEntityDefinition(slug: $slug, input: $input, migrations: $migrations) { slug updated_at } }";

TEST(StageSchemaChange, RequestAndOutcomes) {
    // 12345678901234567 is above 2^53 = 9007199254740992, past which a double cannot hold every
    // integer. That is why the later body search shows the number reaching the request without
    // rounding.
    const Json input = {{"properties", Json::array({Json{{"name", "views"}, {"type_slug", "number"},
                                                         {"config", {{"max", 12345678901234567}}}}})}};
    // A reply holding a string slug and stamp is the confirmation shape that counts as success.
    const Json staged = Json{{"stageEntityDefinition", {{"slug", "post"}, {"updated_at", "2026-03-05T14:07:00Z"}}}};
    // Each case gives migrations, the canned reply, the expected error and the expected variables.
    // The migrations key appears only when there is at least one migration. In "cast", a "to" of a
    // single space leaves no "to" key, and empty strings in "two" drop their keys too. A null
    // result, a null data object and a numeric slug all give the same not-confirmed error.
    struct Case {
        std::string name;
        std::vector<SchemaDataMigration> migrations;
        std::string reply;
        std::string error;  // empty: success
        Json vars;
    } cases[] = {
        {"no migrations", {}, dataReply(staged), "", Json{{"slug", "post"}, {"input", input}}},
        {"rename", stageMigrationsArg("title", "headline", ""), dataReply(staged), "",
         Json{{"slug", "post"}, {"input", input}, {"migrations", Json::array({Json{{"from", "title"}, {"to", "headline"}}})}}},
        {"cast", stageMigrationsArg("views", " ", "number"), dataReply(staged), "",
         Json{{"slug", "post"}, {"input", input}, {"migrations", Json::array({Json{{"from", "views"}, {"cast", "number"}}})}}},
        {"two", {{"a", "b", ""}, {"c", "", "text"}}, dataReply(staged), "",
         Json{{"slug", "post"},
              {"input", input},
              {"migrations", Json::array({Json{{"from", "a"}, {"to", "b"}}, Json{{"from", "c"}, {"cast", "text"}}})}}},
        {"null result", {}, dataReply(Json{{"stageEntityDefinition", nullptr}}), "server did not confirm the staged change",
         Json{{"slug", "post"}, {"input", input}}},
        {"no data", {}, Json{{"data", nullptr}}.dump(), "server did not confirm the staged change",
         Json{{"slug", "post"}, {"input", input}}},
        {"wrong shape", {}, dataReply(Json{{"stageEntityDefinition", {{"slug", 5}}}}),
         "server did not confirm the staged change", Json{{"slug", "post"}, {"input", input}}},
        {"server error", {}, errorReply("type is locked"), "GraphQL error: type is locked",
         Json{{"slug", "post"}, {"input", input}}},
    };
    // A fresh fake and context per case keep requests and output from one case out of the next.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("StageSchema", c.reply);
        zarnik::testing::TestContext tc;
        PlatformClient client(tc.ctx(), Endpoint{api.url(), "vmr_k"}, 60);
        auto st = stageSchemaChange(client, "post", input, c.migrations);
        // On an expected failure, a success is compared as an empty string, so the case still
        // fails and prints its name.
        if (c.error.empty())
            EXPECT_TRUE(st.has_value()) << c.name << ": " << st.error().message;
        else
            EXPECT_EQ(st ? std::string() : st.error().message, c.error) << c.name;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u) << c.name;
        EXPECT_EQ(documentOf(reqs[0]), kStageDoc) << c.name;
        EXPECT_EQ(reqs[0].variables, sorted(c.vars)) << c.name;
        // The search runs on the raw body rather than the parsed variables, because parsing could
        // round the big number and hide a loss.
        EXPECT_NE(reqs[0].body.find("12345678901234567"), std::string::npos) << c.name;
        // stageSchemaChange reports only through its return value and writes nothing to either
        // stream, even when it fails.
        EXPECT_EQ(tc.out() + tc.err(), "") << c.name;
    }
}

// The from and to values are kept as given: the spaces around " title " and the capital in
// "Headline" survive. An empty cast leaves no cast key.
TEST(StageSchemaChange, MigrationsArgKeepsValues) {
    auto m = stageMigrationsArg(" title ", "Headline", "");
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(schemaDataMigrationJSON(m[0]), (Json{{"from", " title "}, {"to", "Headline"}}));
}

// Drafts query; the List cases send withImpact true unless --no-impact is given.
constexpr const char* kDraftsDoc =
    "query StagedSchemaDrafts($withImpact: Boolean) { entityDefinitionDrafts(withImpact: $withImpact) "
    "{ slug migrations updated_at impact { removed_fields { field type rows } "
    "changed_fields { field type new_type rows } added_fields unique_violations { field duplicates } "
    "migration_failures { from to cast rows } rows_scanned rows_truncated } } }";
// Publish mutation; slugs is sent only when the command names change sets, while force is always
// sent.
constexpr const char* kPublishDoc =
    "mutation PublishStagedSchema($slugs: [String!], $force: Boolean) "
    "{ publishEntityDefinitionDrafts(slugs: $slugs, force: $force) "
    "{ published gone conflicts { slug staged_base live_updated_at } failed { slug error } } }";
// Discard takes one slug and returns a bare boolean.
constexpr const char* kDiscardDoc =
    "mutation DiscardStagedSchema($slug: String!) { discardEntityDefinitionDraft(slug: $slug) }";

// Warning printed after the impact lines when a field is removed, as in the full-report and
// forged-row cases. A draft that only adds fields prints no warning.
const std::string kReaderHint =
    "  \u26a0 readers may break: a saved site query using the field stops validating (its page fails), a template "
    "silently loses the block\n"
    "    check FIRST: `zarnik query list`, `zarnik query get <name>`, `zarnik files list`, `zarnik files get <path>`\n"
    "    if a reader still uses the field \u2014 fix it, or migrate in two publishes:\n"
    "      1) stage add-field with the new shape (values are copied),\n"
    "      2) switch the readers, publish,\n"
    "      3) stage remove-field for the old one and publish again\n";

// Local times are printed in the process's zone: hold it at UTC for these tests.
class StageCommands : public ::testing::Test {
protected:
    // Overwrite is 1, so an inherited TZ is replaced; tzset makes the C library reread the
    // variable before any time is formatted.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// One draft of a list reply. migrations defaults to null, and the JSON output shows null when the
// server sends none.
Json draft(std::string slug, std::string updated, Json impact, Json migrations = nullptr) {
    return Json{{"slug", slug}, {"migrations", migrations}, {"updated_at", updated}, {"impact", impact}};
}

// One entry in each impact list plus a truncated scan, so each kind of report line appears exactly
// once.
Json fullImpact() {
    return Json{{"removed_fields", Json::array({Json{{"field", "summary"}, {"type", "text"}, {"rows", 12}}})},
                {"changed_fields",
                 Json::array({Json{{"field", "views"}, {"type", "string"}, {"new_type", "number"}, {"rows", 3}}})},
                {"added_fields", Json::array({"subtitle"})},
                {"unique_violations", Json::array({Json{{"field", "code"}, {"duplicates", 2}}})},
                {"migration_failures",
                 Json::array({Json{{"from", "views"}, {"to", ""}, {"cast", "number"}, {"rows", 1}}})},
                {"rows_scanned", 5000},
                {"rows_truncated", true}};
}

// fullImpact rendered in order: removed, changed, added, unique violations, cast failures, then
// the scan summary and the reader warning. The migration failure names no target ("to" is empty),
// so its line uses the source field.
const std::string kFullImpactLines =
    "  \u2212 summary (text) removed \u2014 12 row(s) hold a value\n"
    "  ~ views (string \u2192 number) \u2014 3 row(s) hold a value\n"
    "  + subtitle added\n"
    "  ! code becomes UNIQUE but 2 value(s) are duplicated \u2014 publish will refuse\n"
    "  ! 1 value(s) of views cannot be cast to number \u2014 publish will refuse\n"
    "  \u00b7 scanned 5000 row(s), scan truncated\n" +
    kReaderHint;

// "full report" shows 14:07:59.9 as 14:07, so the minute is cut, not rounded. In the next case
// 23:30+02:00 shows as 21:30 under UTC, and the extra positional argument is ignored. A null list
// lists like an empty one. Decode errors exit 1 with a "decode:" prefix and the JSON path.
TEST_F(StageCommands, List) {
    // Only an added field and an untruncated scan: the scan line then lacks the truncation note
    // and no reader warning follows.
    const Json added = Json{{"added_fields", Json::array({"subtitle"})}, {"rows_scanned", 40}, {"rows_truncated", false}};
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string reply;
        int status;
        std::string out, err;
        bool withImpact;
    } cases[] = {
        {"none", {}, dataReply(Json{{"entityDefinitionDrafts", Json::array()}}), 0, "no staged schema changes\n", "", true},
        {"null list", {}, dataReply(Json{{"entityDefinitionDrafts", nullptr}}), 0, "no staged schema changes\n", "", true},
        {"none json", {"--json"}, dataReply(Json{{"entityDefinitionDrafts", Json::array()}}), 0, "[]\n", "", true},
        {"full report", {}, dataReply(Json{{"entityDefinitionDrafts", Json::array({draft("post", "2026-03-05T14:07:59.9Z", fullImpact())})}}),
         0, "staged: post  (updated 2026-03-05 14:07)\n" + kFullImpactLines, "", true},
        {"added only, offset shown in local time",
         {"extra-positional"},
         dataReply(Json{{"entityDefinitionDrafts", Json::array({draft("page", "2026-03-05T23:30:00+02:00", added),
                                                               draft("post", "2026-03-06T00:10:00Z", nullptr)})}}),
         0,
         "staged: page  (updated 2026-03-05 21:30)\n  + subtitle added\n  \u00b7 scanned 40 row(s)\n"
         "staged: post  (updated 2026-03-06 00:10)\n",
         "", true},
        {"no impact", {"--no-impact"},
         dataReply(Json{{"entityDefinitionDrafts", Json::array({draft("post", "2026-03-05T14:07:00Z", nullptr)})}}), 0,
         "staged: post  (updated 2026-03-05 14:07)\n", "", false},
        {"server error", {}, errorReply("forbidden"), 1, "", "✗ GraphQL error: forbidden\n", true},
        {"bad stamp", {}, dataReply(Json{{"entityDefinitionDrafts", Json::array({draft("post", "yesterday", nullptr)})}}), 1,
         "", "✗ decode: parsing time \"yesterday\" as RFC 3339\n", true},
        {"bad rows", {},
         dataReply(Json{{"entityDefinitionDrafts",
                         Json::array({draft("post", "2026-03-05T14:07:00Z",
                                            Json{{"removed_fields", Json::array({Json{{"field", "a"}, {"rows", "many"}}})}})})}}),
         1, "", "✗ decode: entityDefinitionDrafts[0].impact.removed_fields[0].rows: cannot decode string as integer\n", true},
        {"no data", {}, Json{{"data", nullptr}}.dump(), 1, "", "✗ decode: the reply carried no data\n", true},
    };
    // A fresh fake per case; the case's arguments follow the two command words.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("StagedSchemaDrafts", c.reply);
        std::vector<std::string> args{"entity", "stage-list"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u) << c.name;
        EXPECT_EQ(documentOf(reqs[0]), kDraftsDoc) << c.name;
        // Every case, failing ones included, sends exactly one list request, and withImpact is
        // false only with --no-impact.
        EXPECT_EQ(reqs[0].variables, (Json{{"withImpact", c.withImpact}})) << c.name;
    }
}

// The --json output re-encodes decoded drafts rather than echoing the reply text, so this checks
// what survives that round trip.
TEST_F(StageCommands, ListJSONKeepsShapeAndDigits) {
    FakePlatform api;
    const Json migrations = Json::array({Json{{"from", "views"}, {"cast", "number"}}});
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992. Seeing the
    // same digits in the output shows the integer is kept exactly.
    api.on("StagedSchemaDrafts",
           dataReply(Json{{"entityDefinitionDrafts",
                           Json::array({draft("post", "2026-03-05T14:07:00.120000+02:00",
                                              Json{{"removed_fields", Json::array({Json{{"field", "a"}, {"type", "text"},
                                                                                        {"rows", 9007199254740993}}})},
                                                   {"rows_scanned", 9007199254740993}},
                                              migrations),
                                        draft("page", "2026-03-05T14:07:00.000Z", nullptr)})}}));
    auto r = runZarnik(withEndpoint(api, {"entity", "stage-list", "--json"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Missing impact lists come back as null and rows_truncated as false. The stamp is normalized:
    // .120000 becomes .12 and keeps +02:00, while .000Z drops the fraction.
    const Json want = Json::array(
        {Json{{"slug", "post"},
              {"migrations", migrations},
              {"updated_at", "2026-03-05T14:07:00.12+02:00"},
              {"impact",
               {{"removed_fields", Json::array({Json{{"field", "a"}, {"type", "text"}, {"rows", 9007199254740993}}})},
                {"changed_fields", nullptr},
                {"added_fields", nullptr},
                {"unique_violations", nullptr},
                {"migration_failures", nullptr},
                {"rows_scanned", 9007199254740993},
                {"rows_truncated", false}}}},
         Json{{"slug", "page"}, {"migrations", nullptr}, {"updated_at", "2026-03-05T14:07:00Z"}, {"impact", nullptr}}});
    EXPECT_EQ(r.out, want.dump(2) + "\n");
}

// Raw reply text, so that numbers no double can hold reach the command as the server wrote them.
std::string draftsReply(std::string_view drafts) {
    return std::string(R"({"data":{"entityDefinitionDrafts":)") + std::string(drafts) + "}}";
}

TEST(StageList, StampsZonesAndServerText) {
    using zarnik::testing::CommandCase;
    const std::string impact = R"({"withImpact":true})";
    // Options with only utcOffset set, so the run shows times in that fixed offset whatever TZ
    // says.
    auto offset = [](std::chrono::seconds s) {
        RunOptions o;
        o.utcOffset = s;
        return o;
    };
    // A missing or null updated_at shows the zero time and is never shifted into a zone. With -5
    // h, 02:30 UTC shows as 21:30 the day before. At +5:30, 23:30+02:00 (21:30 UTC) shows as 03:00
    // the next day. At -9:30, 02:30 UTC shows as 17:00 the day before. Migrations keep their raw
    // number text, such as a 23-digit integer and 1.50. Tabs, CR and LF in server text print as
    // escapes, so they cannot start a line that looks like a row.
    const CommandCase cases[] = {
        {.label = "no updated_at is the zero time",
         .args = {"entity", "stage-list"},
         .operation = "StagedSchemaDrafts",
         .reply = draftsReply(R"([{"slug":"post","impact":null}])"),
         .out = "staged: post  (updated 0001-01-01 00:00)\n",
         .variables = impact},
        {.label = "no updated_at in JSON",
         .args = {"entity", "stage-list", "--json"},
         .operation = "StagedSchemaDrafts",
         .reply = draftsReply(R"([{"slug":"post","updated_at":null}])"),
         .out = "[\n  {\n    \"slug\": \"post\",\n    \"migrations\": null,\n    \"updated_at\": "
                "\"0001-01-01T00:00:00Z\",\n    \"impact\": null\n  }\n]\n",
         .variables = impact},
        {.label = "a zone west of UTC moves the minute to the day before",
         .args = {"entity", "stage-list"},
         .operation = "StagedSchemaDrafts",
         .reply = draftsReply(R"([{"slug":"post","updated_at":"2026-03-05T02:30:00Z"}])"),
         .out = "staged: post  (updated 2026-03-04 21:30)\n",
         .variables = impact,
         .options = offset(std::chrono::hours(-5))},
        {.label = "a zone east of UTC, with the stamp's own offset",
         .args = {"entity", "stage-list"},
         .operation = "StagedSchemaDrafts",
         .reply = draftsReply(R"([{"slug":"post","updated_at":"2026-03-05T23:30:00+02:00"}])"),
         .out = "staged: post  (updated 2026-03-06 03:00)\n",
         .variables = impact,
         .options = offset(std::chrono::hours(5) + std::chrono::minutes(30))},
        {.label = "a half-hour zone west of UTC",
         .args = {"entity", "stage-list"},
         .operation = "StagedSchemaDrafts",
         .reply = draftsReply(R"([{"slug":"post","updated_at":"2026-03-05T02:30:00Z"}])"),
         .out = "staged: post  (updated 2026-03-04 17:00)\n",
         .variables = impact,
         .options = offset(-(std::chrono::hours(9) + std::chrono::minutes(30)))},
        {.label = "the zero time is not moved into a zone",
         .args = {"entity", "stage-list"},
         .operation = "StagedSchemaDrafts",
         .reply = draftsReply(R"([{"slug":"post"}])"),
         .out = "staged: post  (updated 0001-01-01 00:00)\n",
         .variables = impact,
         .options = offset(std::chrono::hours(3))},
        {.label = "migrations as the server wrote them",
         .args = {"entity", "stage-list", "--json"},
         .operation = "StagedSchemaDrafts",
         .reply = draftsReply(
             R"([{"slug":"post","migrations":[{"from":"views","cast":"number","n":12345678901234567890123,"f":1.50}],)"
             R"("updated_at":"2026-03-05T14:07:00Z"}])"),
         .out = "[\n  {\n    \"slug\": \"post\",\n    \"migrations\": [\n      {\n        \"from\": \"views\",\n"
                "        \"cast\": \"number\",\n        \"n\": 12345678901234567890123,\n        \"f\": 1.50\n"
                "      }\n    ],\n    \"updated_at\": \"2026-03-05T14:07:00Z\",\n    \"impact\": null\n  }\n]\n",
         .variables = impact},
        {.label = "server text cannot forge a row",
         .args = {"entity", "stage-list"},
         .operation = "StagedSchemaDrafts",
         .reply = draftsReply(
             R"([{"slug":"a\tb\nstaged: evil","updated_at":"2026-03-05T14:07:00Z",)"
             R"("impact":{"added_fields":["x\r\n  + y"],"removed_fields":[{"field":"f\n","type":"t\t","rows":1}]}}])"),
         .out = "staged: a\\tb\\nstaged: evil  (updated 2026-03-05 14:07)\n  \u2212 f\\n (t\\t) removed \u2014 1 row(s) "
                "hold a value\n  + x\\r\\n  + y added\n" +
                kReaderHint,
         .variables = impact},
    };
    zarnik::testing::runCommandCases(cases);
}

// Each field of a change set's stamp at its limit and at the first value past it.
TEST(StageList, StampFieldLimits) {
    // Each pair holds a stamp and the minute it should show; an empty second means the stamp is
    // rejected. An hour of 24 and a minute or second of 60 fail. A day of 29 in February passes
    // only in a leap year. An offset up to 23:59 each way passes: 00:00+23:59 is 00:01 UTC the day
    // before. A missing zone, a bare dot and offset hours of 24 or minutes of 60 all fail.
    const std::pair<std::string, std::string> stamps[] = {
        {"2026-03-05T23:59:59Z", "2026-03-05 23:59"},
        {"2026-03-05T24:00:00Z", ""},
        {"2026-03-05T10:60:00Z", ""},
        {"2026-03-05T10:00:60Z", ""},
        {"2026-01-31T10:00:00Z", "2026-01-31 10:00"},
        {"2026-01-32T10:00:00Z", ""},
        {"2026-01-00T10:00:00Z", ""},
        {"2026-01-01T00:00:00Z", "2026-01-01 00:00"},
        {"2026-02-29T10:00:00Z", ""},
        {"2028-02-29T10:00:00Z", "2028-02-29 10:00"},
        {"2026-12-05T10:00:00Z", "2026-12-05 10:00"},
        {"2026-13-05T10:00:00Z", ""},
        {"2026-00-05T10:00:00Z", ""},
        {"2026-03-05T00:00:00+23:59", "2026-03-04 00:01"},
        {"2026-03-05T00:00:00-23:59", "2026-03-05 23:59"},
        {"2026-03-05T00:00:00+24:00", ""},
        {"2026-03-05T00:00:00+01:60", ""},
        {"2026-03-05T00:00:00", ""},
        {"2026-03-05T00:00:00.Z", ""},
    };
    std::vector<zarnik::testing::CommandCase> cases;
    for (const auto& [stamp, shown] : stamps) {
        zarnik::testing::CommandCase c{.label = stamp,
                                       .args = {"entity", "stage-list"},
                                       .operation = "StagedSchemaDrafts",
                                       .reply = draftsReply(R"([{"slug":"post","updated_at":")" + stamp + "\"}]"),
                                       .variables = R"({"withImpact":true})"};
        // A rejected stamp exits 1 with the decode message quoting it, and prints nothing on
        // stdout.
        if (shown.empty()) {
            c.status = 1;
            c.err = "✗ decode: parsing time \"" + stamp + "\" as RFC 3339\n";
        } else {
            c.out = "staged: post  (updated " + shown + ")\n";
        }
        cases.push_back(std::move(c));
    }
    zarnik::testing::runCommandCases(cases);
}

// Case for stage-publish. A null publishVars means only the list request may be sent; otherwise
// the publish request must carry these variables.
struct PublishCase {
    std::string name;
    std::vector<std::string> args;
    std::string stdinText;
    Json drafts;
    std::string publishReply;  // empty: no publish expected
    int status;
    std::string out, err;
    Json publishVars;
};

TEST_F(StageCommands, Publish) {
    // Two staged change sets, one of which adds a field, so the header shows an impact line under
    // one slug only.
    const Json two = Json::array({draft("page", "2026-03-05T14:07:00Z", Json{{"added_fields", Json::array({"hero"})}}),
                                  draft("post", "2026-03-05T14:07:00Z", nullptr)});
    const Json onlyPage = Json::array({draft("page", "2026-03-05T14:07:00Z", nullptr)});
    // The prompt has no trailing newline, so the end-of-input abort message opens with one.
    const std::string prompt = "publish these schema changes? type y to confirm: ";
    const std::string header2 = "publishing 2 staged schema change(s):\n  page\n  + hero added\n  post\n";
    const std::string header1 = "publishing 1 staged schema change(s):\n  page\n";
    const std::string ok2 =
        dataReply(Json{{"publishEntityDefinitionDrafts", {{"published", Json::array({"page", "post"})}}}});
    // The server publishes page and reports post as gone, which prints a warning rather than an
    // error and leaves the exit status at 0.
    const std::string okPageGonePost = dataReply(
        Json{{"publishEntityDefinitionDrafts", {{"published", Json::array({"page"})}, {"gone", Json::array({"post"})}}}});
    const std::string published = "✓ published: page \u2014 schema rebuild fires server-side\n";
    const std::string publishedPost = "✓ published: post \u2014 schema rebuild fires server-side\n";
    const std::string abortedEOF = "\n✗ aborted: no confirmation (non-interactive stdin \u2014 pass --yes to skip)\n";
    // Only "y" confirms: "n" and end of input abort with status 1 before any publish request.
    // --yes skips the prompt and --force is sent as true. Named slugs are sent exactly as given,
    // duplicates included, and one that is not staged only draws a warning. Conflicts and failures
    // exit 1 even after a partial publish. An answer that names none of the selected change sets
    // counts them as unpublished, and the count covers the staged ones selected, not the names
    // given.
    PublishCase cases[] = {
        {"answered", {}, "y\n", two, ok2, 0, header2 + prompt + published + publishedPost, "", Json{{"force", false}}},
        {"refused", {}, "n\n", two, "", 1, header2 + prompt, "✗ aborted \u2014 nothing changed\n", nullptr},
        {"end of input", {}, "", two, "", 1, header2 + prompt, abortedEOF, nullptr},
        {"yes and force", {"--yes", "--force"}, "", two, ok2, 0, header2 + published + publishedPost, "",
         Json{{"force", true}}},
        {"named, one missing",
         {"page", "post", "--yes"},
         "",
         onlyPage,
         okPageGonePost,
         0,
         header1 + published,
         "! post: no staged change\n! post: nothing staged (or the type no longer exists) \u2014 nothing published\n",
         Json{{"slugs", Json::array({"page", "post"})}, {"force", false}}},
        {"named duplicates sent as given", {"page", "page", "--yes"}, "", two, okPageGonePost, 0,
         "publishing 1 staged schema change(s):\n  page\n  + hero added\n" + published,
         "! post: nothing staged (or the type no longer exists) \u2014 nothing published\n",
         Json{{"slugs", Json::array({"page", "page"})}, {"force", false}}},
        {"nothing selected", {"blog"}, "", onlyPage, "", 0, "nothing to publish\n", "! blog: no staged change\n", nullptr},
        {"nothing staged", {}, "", Json::array(), "", 0, "nothing to publish\n", "", nullptr},
        {"conflict and failure",
         {"--yes"},
         "",
         two,
         dataReply(Json{{"publishEntityDefinitionDrafts",
                         {{"published", Json::array({"page"})},
                          {"gone", nullptr},
                          {"conflicts", Json::array({Json{{"slug", "post"},
                                                          {"staged_base", "2026-03-01T10:00:00Z"},
                                                          {"live_updated_at", "2026-03-02T10:00:00Z"}}})},
                          {"failed", Json::array({Json{{"slug", "faq"}, {"error", "cast failed"}}})}}}}),
         1,
         header2 + published,
         "✗ post: the type changed after staging (staged at 2026-03-01T10:00:00Z, live 2026-03-02T10:00:00Z) "
         "\u2014 re-stage it or pass --force\n✗ faq: cast failed\n",
         Json{{"force", false}}},
        // An answer that names none of the change sets selected reports none of them published.
        {"every list empty",
         {"--yes"},
         "",
         two,
         dataReply(Json{{"publishEntityDefinitionDrafts",
                         {{"published", Json::array()}, {"gone", Json::array()}, {"conflicts", Json::array()},
                          {"failed", Json::array()}}}}),
         1,
         header2,
         "✗ the server published none of the 2 selected change set(s) (its answer named none of them)\n",
         Json{{"force", false}}},
        {"an empty object", {"--yes"}, "", onlyPage, dataReply(Json{{"publishEntityDefinitionDrafts", Json::object()}}), 1,
         header1, "✗ the server published none of the 1 selected change set(s) (its answer named none of them)\n",
         Json{{"force", false}}},
        {"only a slug not selected named",
         {"page", "post", "--yes"},
         "",
         onlyPage,
         dataReply(Json{{"publishEntityDefinitionDrafts", {{"gone", Json::array({"post"})}}}}),
         1,
         header1,
         "! post: no staged change\n! post: nothing staged (or the type no longer exists) \u2014 nothing published\n"
         "✗ the server published none of the 1 selected change set(s) (its answer named none of them)\n",
         Json{{"slugs", Json::array({"page", "post"})}, {"force", false}}},
        {"null result", {"--yes"}, "", onlyPage, dataReply(Json{{"publishEntityDefinitionDrafts", nullptr}}), 1, header1,
         "✗ server did not confirm the publish\n", Json{{"force", false}}},
        {"publish refused", {"--yes"}, "", onlyPage, errorReply("locked"), 1, header1, "✗ GraphQL error: locked\n",
         Json{{"force", false}}},
    };
    for (const PublishCase& c : cases) {
        FakePlatform api;
        api.on("StagedSchemaDrafts", dataReply(Json{{"entityDefinitionDrafts", c.drafts}}));
        if (!c.publishReply.empty()) api.on("PublishStagedSchema", c.publishReply);
        std::vector<std::string> args{"entity", "stage-publish"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Each case feeds its own stdin text, so the prompt reads the answer, or end of input,
        // from there.
        auto r = runZarnik(withEndpoint(api, args), RunOptions{.stdinText = c.stdinText});
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        // A case with no publish variables must stop after listing, as when it is refused, aborted
        // or finds nothing to publish.
        ASSERT_EQ(reqs.size(), c.publishVars.is_null() ? 1u : 2u) << c.name;
        EXPECT_EQ(documentOf(reqs[0]), kDraftsDoc) << c.name;
        // The list request made by publish carries no variables, unlike stage-list's withImpact.
        EXPECT_TRUE(reqs[0].variables.is_null()) << c.name;
        if (reqs.size() == 2) {
            EXPECT_EQ(documentOf(reqs[1]), kPublishDoc) << c.name;
            EXPECT_EQ(reqs[1].variables, sorted(c.publishVars)) << c.name;
        }
    }
}

TEST_F(StageCommands, Discard) {
    // Only true counts as discarded. False is reported as refused, a null or missing field as a
    // decode error, and null data as carrying no data. Each case still sends one request with the
    // slug.
    struct Case {
        std::string reply;
        int status;
        std::string out, err;
    } cases[] = {
        {dataReply(Json{{"discardEntityDefinitionDraft", true}}), 0, "✓ staged change discarded: post\n", ""},
        // A discard the reply does not report, or reports as not done, did not happen.
        {dataReply(Json{{"discardEntityDefinitionDraft", false}}), 1, "",
         "✗ staged change post was not discarded (server answered false)\n"},
        {dataReply(Json{{"discardEntityDefinitionDraft", nullptr}}), 1, "",
         "✗ decode: discardEntityDefinitionDraft: the reply carried no result\n"},
        {dataReply(Json::object()), 1, "", "✗ decode: discardEntityDefinitionDraft: the reply carried no result\n"},
        {R"({"data":null})", 1, "", "✗ decode: the reply carried no data\n"},
        {errorReply("nothing staged"), 1, "", "✗ GraphQL error: nothing staged\n"},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("DiscardStagedSchema", c.reply);
        auto r = runZarnik(withEndpoint(api, {"entity", "stage-discard", "post"}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        ASSERT_EQ(api.requests().size(), 1u);
        EXPECT_EQ(documentOf(api.requests()[0]), kDiscardDoc);
        EXPECT_EQ(api.requests()[0].variables, (Json{{"slug", "post"}}));
    }
}

// A missing or extra slug exits 2 with the usage line. With only the URL appended, each command
// exits 2 asking for the key. Unknown flags and bad boolean values exit 2 with the parser's
// message; for those, only the start of stderr is compared.
TEST_F(StageCommands, UsageErrorsSendNothing) {
    const std::string discardUsage = "usage: zarnik entity stage-discard <type-slug> --url \u2026 --key \u2026\n";
    const CommandCase cases[] = {
        {.args = {"entity", "stage-discard"}, .status = 2, .err = discardUsage},
        {.args = {"entity", "stage-discard", "a", "b"}, .status = 2, .err = discardUsage},
        {.args = {"entity", "stage-discard"},
         .status = 2,
         .err = "zarnik entity stage-discard: --key is required (or export VELMORA_APIKEY)\n",
         .appended = Appended::Url},
        {.args = {"entity", "stage-list"},
         .status = 2,
         .err = "zarnik entity stage-list: --key is required (or export VELMORA_APIKEY)\n",
         .appended = Appended::Url},
        {.args = {"entity", "stage-publish", "post"},
         .status = 2,
         .err = "zarnik entity stage-publish: --key is required (or export VELMORA_APIKEY)\n",
         .appended = Appended::Url},
        // The flag parser's own message, its listing of the leaf's flags after it.
        {.args = {"entity", "stage-list", "--bogus"},
         .status = 2,
         .errStart = "flag provided but not defined: -bogus\nUsage of entity stage-list:\n"},
        {.args = {"entity", "stage-publish", "--yes=maybe"},
         .status = 2,
         .errStart = "invalid boolean value \"maybe\" for -yes: parse error\nUsage of entity stage-publish:\n"},
        {.args = {"entity", "stage-discard", "post", "--force"},
         .status = 2,
         .errStart = "flag provided but not defined: -force\nUsage of entity stage-discard:\n"},
    };
    runCommandCases(cases);
}

}  // namespace
}  // namespace zarnik::cli::entity::test
