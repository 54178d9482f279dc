/*
 * Tests the media command group through the CLI against a fake GraphQL platform: the dispatcher,
 * list, delete and refs. serveLibrary answers MediaList from a generated library of rows, and row
 * and rows build the matching report lines. The list cases can therefore compare the output, the
 * warnings on stderr and the variables of each request in turn. Failure and usage tables are
 * CommandCase lists run by runCommandCases, while the delete and refs tests script their replies
 * per case and check the query text each request carries.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json_value.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::tenant {
namespace {

using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::FakePlatform;
using zarnik::testing::RecordedRequest;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runCommandCases;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;
using Json = zarnik::base::json::Value;

// ---- the group ----

TEST(Media, DispatcherAnswersNoWordAndUnknownWords) {
    // Both a missing subcommand and an unknown one exit 2 and print only to stderr. The unknown
    // case lists the valid subcommands and ends with a blank line.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"media"},
         "usage: zarnik media <push <file>...|list|delete <id>...|refs <id>> --url <graphql-endpoint> --key "
         "<vmr-api-key>\n"},
        {{"media", "show"},
         "zarnik: unknown media subcommand \"show\"\nvalid media subcommands: push | list | delete | refs\n\n"},
    };
    for (const Case& c : cases) {
        auto r = runZarnik(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

// ---- media list ----

// A library of `size` rows m0, m1, ... answering MediaList by limit, offset and search
// (a substring of the name).
void serveLibrary(FakePlatform& api, int size) {
    // Matches on the name are counted before the offset is applied, so the offset skips within the
    // search results. The loop stops once limit rows are collected. With 12 rows and search
    // "img1", the answer is img1, img10 and img11.
    api.on("MediaList", [size](const RecordedRequest& req) {
        const long long limit = req.variables["limit"].get<long long>();
        const long long offset = req.variables["offset"].get<long long>();
        const std::string search = req.variables.contains("search") ? req.variables["search"].get<std::string>() : "";
        Json rows = Json::array();
        long long skipped = 0;
        // rows.size() is cast so the comparison with the 64-bit limit stays signed.
        for (int i = 0; i < size && static_cast<long long>(rows.size()) < limit; ++i) {
            const std::string name = fmt::format("img{}.png", i);
            if (name.find(search) == std::string::npos) continue;
            if (skipped++ < offset) continue;
            rows.push_back({{"id", fmt::format("m{}", i)},
                            {"name", name},
                            {"url", fmt::format("https://cdn.test/{}", name)},
                            {"type", "image"},
                            {"file_size", 1000 + i},
                            {"created_at", "2026-01-02T03:04:05Z"}});
        }
        // Wrapped as data.medias, the list shape the command decodes.
        return Reply{.body = Json{{"data", {{"medias", rows}}}}.dump()};
    });
}

// One text line of the list report: id, size (1000 + i), type, created_at, name and url, separated
// by two spaces.
std::string row(int i) {
    return fmt::format("m{}  {}  image  2026-01-02T03:04:05Z  img{}.png  https://cdn.test/img{}.png\n", i, 1000 + i, i, i);
}

std::string rows(int from, int to) {
    std::string out;
    for (int i = from; i < to; ++i) out += row(i);
    return out;
}

TEST(MediaList, PagesWarningsAndOutput) {
    // The rest of the single-page header line; a case prefixes it with "✓" and the row count.
    const std::string head = " media item(s) \u2014 id  size  type  created_at  name  url\n";
    struct Case {
        std::string name;
        int library;
        std::vector<std::string> args;
        std::vector<Json> variables;  // per request, in order
        std::string out;
        std::string err;
    };
    // Pages hold at most 100 rows, and a larger --limit adds a cap warning. A full page warns with
    // the next offset: at limit 2 and offset 3, rows m3 and m4 come back, so the offset to re-run
    // with is 5. --all requests pages until one comes back short.
    const Case cases[] = {
        {"one page", 3, {}, {{{"limit", 100}, {"offset", 0}}}, "✓ 3" + head + rows(0, 3), ""},
        {"search is sent when given",
         12,
         {"--search", "img1"},
         {{{"limit", 100}, {"offset", 0}, {"search", "img1"}}},
         "✓ 3" + head + row(1) + row(10) + row(11),
         ""},
        {"empty search is left out", 1, {"--search", ""}, {{{"limit", 100}, {"offset", 0}}}, "✓ 1" + head + row(0), ""},
        {"a full page warns with the next offset",
         10,
         {"--limit", "2", "--offset", "3"},
         {{{"limit", 2}, {"offset", 3}}},
         "✓ 2" + head + rows(3, 5),
         "\u26a0 page full at limit 2 \u2014 the library likely holds more; re-run with --offset 5 or --all\n"},
        {"a limit above the cap pages at 100",
         150,
         {"--limit", "500"},
         {{{"limit", 100}, {"offset", 0}}},
         "✓ 100" + head + rows(0, 100),
         "\u26a0 backend page cap is 100 \u2014 paging at 100\n"
         "\u26a0 page full at limit 100 \u2014 the library likely holds more; re-run with --offset 100 or --all\n"},
        {"the smallest limit",
         3,
         {"--limit", "1"},
         {{{"limit", 1}, {"offset", 0}}},
         "✓ 1" + head + row(0),
         "\u26a0 page full at limit 1 \u2014 the library likely holds more; re-run with --offset 1 or --all\n"},
        {"a limit at the cap pages at it without a warning",
         150,
         {"--limit", "100"},
         {{{"limit", 100}, {"offset", 0}}},
         "✓ 100" + head + rows(0, 100),
         "\u26a0 page full at limit 100 \u2014 the library likely holds more; re-run with --offset 100 or --all\n"},
        {"the first limit past the cap",
         150,
         {"--limit", "101"},
         {{{"limit", 100}, {"offset", 0}}},
         "✓ 100" + head + rows(0, 100),
         "\u26a0 backend page cap is 100 \u2014 paging at 100\n"
         "\u26a0 page full at limit 100 \u2014 the library likely holds more; re-run with --offset 100 or --all\n"},
        {"the largest limit the flag holds",
         150,
         {"--limit", "9223372036854775807"},
         {{{"limit", 100}, {"offset", 0}}},
         "✓ 100" + head + rows(0, 100),
         "\u26a0 backend page cap is 100 \u2014 paging at 100\n"
         "\u26a0 page full at limit 100 \u2014 the library likely holds more; re-run with --offset 100 or --all\n"},
        {"--all over 250 rows",
         250,
         {"--all"},
         {{{"limit", 100}, {"offset", 0}}, {{"limit", 100}, {"offset", 100}}, {{"limit", 100}, {"offset", 200}}},
         "✓ 250 media item(s) total across 3 page(s) \u2014 id  size  type  created_at  name  url\n" + rows(0, 250),
         ""},
        {"--all over 200 rows at the default page size",
         200,
         {"--all"},
         {{{"limit", 100}, {"offset", 0}}, {{"limit", 100}, {"offset", 100}}, {{"limit", 100}, {"offset", 200}}},
         "✓ 200 media item(s) total across 3 page(s) \u2014 id  size  type  created_at  name  url\n" + rows(0, 200),
         ""},
        {"--all from an offset ends on an empty page",
         200,
         {"--all", "--offset", "50", "--limit", "75"},
         {{{"limit", 75}, {"offset", 50}}, {{"limit", 75}, {"offset", 125}}, {{"limit", 75}, {"offset", 200}}},
         "✓ 150 media item(s) total across 3 page(s) \u2014 id  size  type  created_at  name  url\n" +
             rows(50, 200),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        serveLibrary(api, c.library);
        std::vector<std::string> args = {"media", "list"};
        // The case's flags go after the subcommand and before the endpoint that withEndpoint adds.
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), c.variables.size());
        // The requests must match the expected variables one by one, in the order they were sent.
        for (std::size_t i = 0; i < reqs.size(); ++i) {
            EXPECT_EQ(reqs[i].operationName, "MediaList");
            EXPECT_EQ(reqs[i].variables, c.variables[i]) << i;
        }
    }
}

// With --limit 1 each page holds at most one row, so the row count equals the number of full
// pages. The walk is bounded at 500 pages, and the warning appears only when the 500th page came
// back full.
TEST(MediaList, WalkStopsAfter500Pages) {
    const std::string head = " media item(s) total across ";
    const std::string stopped = "\u26a0 stopped after 500 pages (500 items) \u2014 refine --search or --offset\n";
    struct Case {
        int library;
        long long pages;  // requests sent, each one row at --limit 1
        long long rows;
        std::string err;
    };
    const Case cases[] = {
        // 498 full pages and a short one: the walk ends by itself below the bound.
        {498, 499, 498, ""},
        // The 500th page comes back short: the walk ends at the bound without the warning.
        {499, 500, 499, ""},
        // 500 full pages: the bound stops the walk before a 501st page.
        {500, 500, 500, stopped},
        {600, 500, 500, stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        FakePlatform api;
        serveLibrary(api, c.library);
        auto r = runZarnik(withEndpoint(api, {"media", "list", "--all", "--limit", "1"}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, fmt::format("✓ {}{}{} page(s) \u2014 id  size  type  created_at  name  url\n", c.rows, head,
                                     c.pages) +
                             rows(0, static_cast<int>(c.rows)));
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), static_cast<std::size_t>(c.pages));
        // The last request asks for offset pages − 1: each earlier page advanced the offset by one
        // row.
        EXPECT_EQ(reqs.back().variables, (Json{{"limit", 1}, {"offset", c.pages - 1}}));
    }
}

TEST(MediaList, IntegerPastTheFlagRangeIsAParseError) {
    for (const char* flag : {"--limit", "--offset"}) {
        SCOPED_TRACE(flag);
        FakePlatform api;
        auto r = runZarnik(withEndpoint(api, {"media", "list", flag, "9223372036854775808"}));
        EXPECT_EQ(r.status, 2);
        // flag + 2 drops the leading two dashes, so the message names -limit or -offset.
        EXPECT_TRUE(r.err.starts_with(std::string("invalid value \"9223372036854775808\" for flag -") + (flag + 2) +
                                      ": parse error\n"))
            << r.err;
        EXPECT_TRUE(api.requests().empty());
    }
}

// The key is masked from the first byte printed: a flag error that quotes it, before the
// flags that give the key are parsed, shows "***", however and wherever the key is given.
TEST(MediaList, TheKeyIsMaskedFromTheFirstByte) {
    // The key is passed as the value of --limit, so the parse error would quote it. Every form of
    // giving the key, whether flag spelling, order or environment, must turn that quote into
    // "***".
    const std::string key = "vmr_hostileKey0123456789";
    struct Case {
        std::string label;
        std::vector<std::string> args;
        bool fromEnvironment = false;
    } cases[] = {
        {"--key after the flag", {"media", "list", "--limit", key, "--key", key}},
        {"--key before the flag", {"media", "list", "--key", key, "--limit", key}},
        {"--key=", {"media", "list", "--limit", key, "--key=" + key}},
        {"-key", {"media", "list", "--limit", key, "-key", key}},
        {"-key=", {"media", "list", "-key=" + key, "--limit", key}},
        {"the last --key wins", {"media", "list", "--key", "vmr_firstKey", "--limit", key, "--key", key}},
        {"VELMORA_APIKEY alone", {"media", "list", "--limit", key}, true},
        {"an empty --key= leaves VELMORA_APIKEY", {"media", "list", "--limit", key, "--key="}, true},
    };
    // The environment variant still masks the quoted key, as does an empty --key=, which leaves
    // the environment key in effect.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        std::vector<std::string> args = c.args;
        // Only --url is appended; the key comes solely from the case's own arguments or its
        // environment.
        args.insert(args.end(), {"--url", api.url()});
        auto r = c.fromEnvironment ? runZarnik(args, zarnik::testing::withEnv({{"VELMORA_APIKEY", key}}))
                                   : runZarnik(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("invalid value \"***\" for flag -limit: parse error\nUsage of media list:\n"))
            << r.err;
        // No part of the key may appear anywhere in stderr, not only in the first line.
        EXPECT_EQ(r.err.find("vmr_hostile"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(api.requests().empty());
    }
}

TEST(MediaList, JsonDocument) {
    FakePlatform api;
    serveLibrary(api, 2);
    // --limit 500 draws the cap warning on stderr while the rows are fetched at 100. The JSON
    // still reports the limit as given, 500.
    auto r = runZarnik(withEndpoint(api, {"media", "list", "--json", "--limit", "500", "--offset", "0"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\u26a0 backend page cap is 100 \u2014 paging at 100\n");
    EXPECT_EQ(r.out, R"({
  "media": [
    {
      "id": "m0",
      "name": "img0.png",
      "url": "https://cdn.test/img0.png",
      "type": "image",
      "file_size": 1000,
      "created_at": "2026-01-02T03:04:05Z"
    },
    {
      "id": "m1",
      "name": "img1.png",
      "url": "https://cdn.test/img1.png",
      "type": "image",
      "file_size": 1001,
      "created_at": "2026-01-02T03:04:05Z"
    }
  ],
  "count": 2,
  "limit": 500,
  "offset": 0,
  "pages": 1
}
)");

    FakePlatform empty;
    serveLibrary(empty, 0);
    // With --all and no --limit, the JSON reports the default limit 100 and the offset as given.
    // The single empty page still counts as one page.
    auto e = runZarnik(withEndpoint(empty, {"media", "list", "--all", "--json", "--offset", "7"}));
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "{\n  \"media\": [],\n  \"count\": 0,\n  \"limit\": 100,\n  \"offset\": 7,\n  \"pages\": 1\n}\n");
}

TEST(MediaList, FailuresDropEveryRow) {
    // Limit 2, so a page of two rows is full and the walk asks for the next one.
    const std::vector<std::string> walk = {"media", "list", "--all", "--limit", "2"};
    const std::string firstPage = R"({"limit":2,"offset":0})";
    // The first page holds two rows at limit 2, so it is full. The later-page case therefore goes
    // on to offset 2, where the GraphQL error ends the command with exit 1.
    const std::string full = Json{{"data", {{"medias", Json::array({{{"id", "a"}}, {{"id", "b"}}})}}}}.dump();
    const zarnik::testing::CommandCase cases[] = {
        {.label = "a later page fails", .args = walk, .operation = "MediaList", .reply = full, .status = 1,
         .err = "✗ GraphQL error: db down\n",
         .replies = {{"MediaList", R"({"errors":[{"message":"db down"}]})"}},
         .sent = {firstPage, R"({"limit":2,"offset":2})"}},
        {.label = "a list of the wrong kind", .args = walk, .operation = "MediaList",
         .reply = R"({"data":{"medias":"x"}})", .status = 1,
         .err = "✗ decode: medias: cannot decode string as array\n", .variables = firstPage, .requests = 1},
        {.label = "a row of the wrong kind", .args = walk, .operation = "MediaList",
         .reply = R"({"data":{"medias":[{"id":"a","file_size":"big"}]}})", .status = 1,
         .err = "✗ decode: medias[0].file_size: cannot decode string as integer\n", .variables = firstPage,
         .requests = 1},
        {.label = "a reply without data", .args = walk, .operation = "MediaList", .reply = R"({"data":null})",
         .status = 1, .err = "✗ decode: the reply carried no data\n", .variables = firstPage, .requests = 1},
    };
    zarnik::testing::runCommandCases(cases);
}

// Usage and input errors of list, delete and refs: exit 2 and no request.
TEST(Media, UsageErrorsSendNothing) {
    const std::string listUsage =
        "usage: zarnik media list [--limit N] [--offset N] [--search s] [--all] [--json] --url \u2026 --key \u2026\n";
    // refused builds a case that expects exit 2 and the given message.
    const auto refused = [](std::vector<std::string> args, std::string err) {
        return CommandCase{.args = std::move(args), .status = 2, .err = std::move(err)};
    };
    // noKey appends only the URL, so these cases fail on the missing key instead of on usage.
    const auto noKey = [](std::vector<std::string> args, std::string err) {
        return CommandCase{.args = std::move(args), .status = 2, .err = std::move(err), .appended = Appended::Url};
    };
    const CommandCase cases[] = {
        refused({"media", "list", "extra"}, listUsage),
        // The positional is refused before the unknown flag is looked at.
        refused({"media", "list", "extra", "--bogus"}, listUsage),
        // A boolean flag before the positional takes no value: the word is still a positional.
        refused({"media", "list", "--all", "extra"}, listUsage),
        refused({"media", "list", "--json", "extra", "--limit", "5"}, listUsage),
        refused({"media", "list", "--limit", "0"}, "zarnik media list: --limit must be positive\n"),
        refused({"media", "list", "--limit", "-5"}, "zarnik media list: --limit must be positive\n"),
        noKey({"media", "list"}, "zarnik media list: --key is required (or export VELMORA_APIKEY)\n"),
        refused({"media", "delete"}, "usage: zarnik media delete <id>... --url \u2026 --key \u2026\n"),
        noKey({"media", "delete", "m1"}, "zarnik media delete: --key is required (or export VELMORA_APIKEY)\n"),
        refused({"media", "refs"}, "usage: zarnik media refs <media-id> [--json] --url \u2026 --key \u2026\n"),
        refused({"media", "refs", "a", "b", "--json"},
                "usage: zarnik media refs <media-id> [--json] --url \u2026 --key \u2026\n"),
        noKey({"media", "refs", "m1"}, "zarnik media refs: --key is required (or export VELMORA_APIKEY)\n"),
    };
    runCommandCases(cases);
}

// ---- media delete ----

TEST(MediaDelete, EveryIdIsTriedAndFailuresCounted) {
    // Each case pushes its ids in order and expects the report on stdout, the failures and a
    // summary on stderr, and the exit status.
    struct Case {
        std::string name;
        std::vector<std::string> ids;
        std::string out;
        std::string err;
        int status;
    };
    const Case cases[] = {
        {"all succeed (false counts too)", {"m1", "m3"}, "✓ deleted media m1\n✓ deleted media m3\n", "", 0},
        {"the second fails", {"m1", "bad"}, "✓ deleted media m1\n",
         "✗ bad: GraphQL error: media bad not found\n1 of 2 delete(s) failed\n", 1},
        {"the first fails, the rest go on", {"bad", "m1", "m3"},
         "✓ deleted media m1\n✓ deleted media m3\n",
         "✗ bad: GraphQL error: media bad not found\n1 of 3 delete(s) failed\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        // "bad" gets a GraphQL error and m3 gets false; any other id gets true. The m3 case shows
        // that false still prints as deleted.
        api.on("DeleteMedia", [](const RecordedRequest& req) {
            const std::string id = req.variables["id"].get<std::string>();
            if (id == "bad") return Reply{.body = R"({"errors":[{"message":"media bad not found"}]})"};
            return Reply{.body = id == "m3" ? R"({"data":{"deleteMedia":false}})" : R"({"data":{"deleteMedia":true}})"};
        });
        std::vector<std::string> args = {"media", "delete"};
        args.insert(args.end(), c.ids.begin(), c.ids.end());
        auto r = runZarnik(withEndpoint(api, args));
        // A single failed id makes the exit 1, but every id is still tried: the request count
        // equals the number of ids.
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), c.ids.size());
        for (std::size_t i = 0; i < reqs.size(); ++i) {
            // Each request carries the fixed mutation text and exactly one id, in the order given
            // on the command line.
            EXPECT_EQ(reqs[i].json["query"], "mutation DeleteMedia($id: ID!) { deleteMedia(id: $id) }");
            EXPECT_EQ(reqs[i].variables, (Json{{"id", c.ids[i]}}));
        }
    }
}

// ---- media refs ----

TEST(MediaRefs, TextAndJson) {
    // The second row uses capitalised keys, carries an extra member and has no required. It still
    // decodes, with required reading as false.
    const std::string two =
        R"({"data":{"mediaReferences":[{"id":"p1","entityType":"post","property":"hero","required":true},)"
        R"({"ID":"a9","EntityType":"author","Property":"avatar","extra":1}]}})";
    struct Case {
        std::string name;
        std::string reply;
        bool json;
        std::string out;
    };
    // The text form lists entityType.property → item id, adds "(required)" only when the reference
    // is required, and prints the closing line only when there are references. An absent or null
    // list counts as zero references.
    const Case cases[] = {
        {"text with references", two, false,
         "references: 2\n  post.hero \u2192 item p1 (required)\n  author.avatar \u2192 item a9\n"
         "deleting the media nullifies every reference above\n"},
        {"text without references", R"({"data":{"mediaReferences":[]}})", false, "references: 0\n"},
        {"absent list", R"({"data":{}})", false, "references: 0\n"},
        {"json with references", two, true,
         R"({
  "mediaId": "m7",
  "count": 2,
  "references": [
    {
      "id": "p1",
      "entityType": "post",
      "property": "hero",
      "required": true
    },
    {
      "id": "a9",
      "entityType": "author",
      "property": "avatar",
      "required": false
    }
  ]
}
)"},
        {"json without references", R"({"data":{"mediaReferences":null}})", true,
         "{\n  \"mediaId\": \"m7\",\n  \"count\": 0,\n  \"references\": []\n}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("MediaRefs", c.reply);
        std::vector<std::string> args = {"media", "refs", "m7"};
        if (c.json) args.push_back("--json");
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        // The query asks for exactly id, entityType, property and required of each reference.
        EXPECT_EQ(reqs[0].json["query"],
                  "query MediaRefs($id: ID!) { mediaReferences(mediaId: $id) { id entityType property required } }");
        EXPECT_EQ(reqs[0].variables, (Json{{"id", "m7"}}));
    }
}

TEST(MediaRefs, Failures) {
    struct Case {
        std::string name;
        Reply reply;
        std::string err;
    };
    // GraphQL, HTTP and decode failures each exit 1 with nothing on stdout. Decode errors name the
    // path of the offending member.
    const Case cases[] = {
        {"GraphQL error", Reply{.body = R"({"errors":[{"message":"no such media"}]})"},
         "✗ GraphQL error: no such media\n"},
        {"HTTP error", Reply{.status = 502, .body = "bad gateway"}, "✗ HTTP 502: bad gateway\n"},
        {"row of the wrong kind", Reply{.body = R"({"data":{"mediaReferences":[{"required":"yes"}]}})"},
         "✗ decode: mediaReferences[0].required: cannot decode string as boolean\n"},
        {"no data", Reply{.body = R"({"data":null})"}, "✗ decode: the reply carried no data\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("MediaRefs", c.reply);
        auto r = runZarnik(withEndpoint(api, {"media", "refs", "m7"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
}  // namespace zarnik::cli::tenant
