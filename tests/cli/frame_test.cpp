#include <gtest/gtest.h>

#include "cli/env.h"
#include "cli/jsonout.h"
#include "base/text_format.h"
#include "cli/command.h"
#include "cli/leaf.h"
#include "cli/usage.h"
#include "support/cli_harness.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::runBinary;
using zarnik::testing::runZarnik;
using zarnik::testing::TestContext;

TEST(Dispatch, UsageAndVersionWords) {
    const std::string usage(usageText());
    auto r = runZarnik({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);

    for (const char* w : {"help", "-h", "--help"}) {
        r = runZarnik({w, "ignored", "--also"});
        EXPECT_EQ(r.status, 0) << w;
        EXPECT_EQ(r.out, usage) << w;
        EXPECT_EQ(r.err, "") << w;
    }
    for (const char* w : {"version", "-v", "--version"}) {
        r = runZarnik({w, "x"});
        EXPECT_EQ(r.status, 0) << w;
        EXPECT_EQ(r.out, "v1.13.21\n") << w;
        EXPECT_EQ(r.err, "") << w;
    }
}

TEST(Dispatch, UnknownCommandsAreQuotedAndFollowedByTheUsage) {
    const std::string usage(usageText());
    struct Case {
        std::string word;
        std::string line;
    };
    const Case cases[] = {
        {"Save", "zarnik: unknown command \"Save\"\n"},
        {"", "zarnik: unknown command \"\"\n"},
        {"Help", "zarnik: unknown command \"Help\"\n"},
        {"tab\there", "zarnik: unknown command \"tab\\there\"\n"},
        {"\xff", "zarnik: unknown command \"\\xff\"\n"},
    };
    for (const auto& c : cases) {
        auto r = runZarnik({c.word, "--url", "x"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.line + "\n" + usage);
    }
}

int noop(Context&, std::span<const std::string>) { return 0; }
int seven(Context&, std::span<const std::string> args) { return args.size() == 2 ? 7 : 9; }

constexpr Command kScheduleLeaves[] = {{.word = "list", .run = seven}};
const Group kSchedule{.scope = "flow schedule", .usage = "flow schedule <list> \u2026", .commands = kScheduleLeaves};
constexpr Command kFlowLeaves[] = {{.word = "list", .run = noop}, {.word = "get-doc", .run = seven},
                                groupCommand("schedule", kSchedule)};
constexpr Hint kFlowHints[] = {
    {"cron triggers schedules", "to list an automation flow's schedules use: zarnik flow schedule list <slug>"},
    {"doc get", "to read a flow document use: zarnik flow get-doc <slug> [--draft]"},
};
const Group kFlow{.scope = "flow", .usage = "flow <list|get-doc|schedule> \u2026", .commands = kFlowLeaves,
                  .hints = kFlowHints};

TEST(UnknownSubcommand, NamesTheValidWordsAndTheHint) {
    TestContext t;
    EXPECT_EQ(unknownSubcommand(t.ctx(), kFlow, "cron"), 2);
    EXPECT_EQ(t.out(), "");
    EXPECT_EQ(t.err(),
              "zarnik: unknown flow subcommand \"cron\"\n"
              "valid flow subcommands: list | get-doc | schedule\n"
              "to list an automation flow's schedules use: zarnik flow schedule list <slug>\n"
              "\n");

    // Hint words match exactly and case-sensitively; an empty word has no hint.
    for (std::string_view got : {"Cron", "", "cro", "doc get"}) {
        TestContext other;
        EXPECT_EQ(unknownSubcommand(other.ctx(), kFlow, got), 2);
        EXPECT_EQ(other.err(), "zarnik: unknown flow subcommand " + base::quote(got) +
                                   "\nvalid flow subcommands: list | get-doc | schedule\n\n")
            << got;
    }
    EXPECT_EQ(subcommandHint(kFlow, "get"), "to read a flow document use: zarnik flow get-doc <slug> [--draft]");
}

TEST(RunGroup, DispatchesLeavesAndNestedGroups) {
    const std::vector<std::string> none;
    TestContext empty;
    EXPECT_EQ(runGroup(empty.ctx(), kFlow, none), 2);
    EXPECT_EQ(empty.err(), "usage: zarnik flow <list|get-doc|schedule> \u2026\n");

    TestContext leaf;
    const std::vector<std::string> getDoc{"get-doc", "a", "b"};
    EXPECT_EQ(runGroup(leaf.ctx(), kFlow, getDoc), 7);
    EXPECT_EQ(leaf.err(), "");

    TestContext nested;
    const std::vector<std::string> list{"schedule", "list", "a", "b"};
    EXPECT_EQ(runGroup(nested.ctx(), kFlow, list), 7);

    TestContext unknown;
    const std::vector<std::string> bad{"schedule", "drop"};
    EXPECT_EQ(runGroup(unknown.ctx(), kFlow, bad), 2);
    EXPECT_EQ(unknown.err(), "zarnik: unknown flow schedule subcommand \"drop\"\nvalid flow schedule subcommands: list\n\n");
}

// A word a family lists in its usage text but has not built is not offered as valid.
constexpr Command kPartlyBuiltLeaves[] = {{.word = "status", .run = noop}};
const Group kPartlyBuilt{.scope = "site", .usage = "site <status|page> \u2026", .commands = kPartlyBuiltLeaves};

TEST(UnknownSubcommand, UnbuiltWordsAreNotOfferedAsValid) {
    TestContext t;
    const std::vector<std::string> page{"page"};
    EXPECT_EQ(runGroup(t.ctx(), kPartlyBuilt, page), 2);
    EXPECT_EQ(t.out(), "");
    EXPECT_EQ(t.err(),
              "zarnik: unknown site subcommand \"page\"\n"
              "valid site subcommands: status\n"
              "\n");
}

TEST(EnvFallback, FlagThenEnvironmentThenDefault) {
    TestContext none;
    Endpoint e = envFallback(none.ctx(), "", "");
    EXPECT_EQ(e.url, defaultEndpoint());
    EXPECT_EQ(e.key, "");
    EXPECT_TRUE(defaultEndpoint().starts_with("https://"));
    EXPECT_TRUE(defaultEndpoint().ends_with("/cms/graphql"));

    TestContext env("", {{"VELMORA_URL", "http://env/graphql"}, {"VELMORA_APIKEY", "envkey"}});
    e = envFallback(env.ctx(), "", "");
    EXPECT_EQ(e.url, "http://env/graphql");
    EXPECT_EQ(e.key, "envkey");
    e = envFallback(env.ctx(), " http://flag ", "flagkey");
    EXPECT_EQ(e.url, " http://flag ");  // never trimmed
    EXPECT_EQ(e.key, "flagkey");

    TestContext emptyEnv("", {{"VELMORA_URL", ""}});
    EXPECT_EQ(envFallback(emptyEnv.ctx(), "", "").url, defaultEndpoint());
}

const LeafInfo kSaveInfo{.path = "save", .usage = "save"};
const LeafInfo kFlowListInfo{.path = "flow list", .usage = "flow list"};
const LeafInfo kApplyInfo{.path = "apply", .usage = "apply"};

TEST(LeafCommandLine, MissingKeyAndEmptyUrlFlag) {
    TestContext t;
    LeafCommandLine cmd(t.ctx(), kSaveInfo);
    std::vector<std::string> args{"x.json", "--url=", "--key="};
    auto pos = cmd.parse(args);
    ASSERT_TRUE(pos);
    EXPECT_EQ(*pos, std::vector<std::string>{"x.json"});
    EXPECT_FALSE(cmd.resolve());
    EXPECT_EQ(t.err(), "zarnik save: --key is required (or export VELMORA_APIKEY)\n");

    TestContext withKey("", {{"VELMORA_APIKEY", "k"}});
    LeafCommandLine cmd2(withKey.ctx(), kFlowListInfo);
    std::vector<std::string> args2{"--url="};
    ASSERT_TRUE(cmd2.parse(args2));
    auto ep = cmd2.resolve();
    ASSERT_TRUE(ep);
    EXPECT_EQ(ep->url, defaultEndpoint());
    EXPECT_EQ(ep->key, "k");
}

TEST(LeafCommandLine, BooleanFlagsComeFromTheDefinitions) {
    TestContext t;
    LeafCommandLine cmd(t.ctx(), kApplyInfo);
    bool& publish = cmd.flags.boolFlag("publish", false, "publish after saving");
    bool& json = jsonFlag(cmd.flags);
    std::vector<std::string> args{"site.json", "--publish", "-json", "--url", "E"};
    auto pos = cmd.parse(args);
    ASSERT_TRUE(pos);
    EXPECT_EQ(*pos, std::vector<std::string>{"site.json"});
    EXPECT_TRUE(publish);
    EXPECT_TRUE(json);
    EXPECT_EQ(*cmd.url, "E");

    std::vector<std::string> bad{"--nope"};
    EXPECT_FALSE(cmd.parse(bad));
    EXPECT_NE(t.err().find("flag provided but not defined: -nope"), std::string::npos);
    EXPECT_NE(t.err().find("machine-readable output: one JSON document on stdout, no prose"), std::string::npos);
}

TEST(PrintJSON, OneIndentedDocumentAndALineFeed) {
    TestContext t;
    base::json::Value doc = base::json::Value::object();
    doc["items"] = jsonArray(emptyIfAbsent(std::optional<std::vector<base::json::Value>>{}));
    doc["absent"] = nullptr;
    doc["html"] = "<a&b>";
    EXPECT_EQ(printJSON(t.ctx(), doc), 0);
    EXPECT_EQ(t.out(), "{\n  \"items\": [],\n  \"absent\": null,\n  \"html\": \"\\u003ca\\u0026b\\u003e\"\n}\n");

    TestContext bad;
    EXPECT_EQ(printJSON(bad.ctx(), base::json::Value(std::nan(""))), 1);
    EXPECT_EQ(bad.out(), "");
    EXPECT_TRUE(bad.err().starts_with("✗ encode json: ")) << bad.err();
}

TEST(Process, ExitStatusesAndStreamsOfTheBuiltBinary) {
    const std::string usage(usageText());
    auto r = runBinary({});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, usage);

    r = runBinary({"help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage);
    EXPECT_EQ(r.err, "");

    r = runBinary({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "v1.13.21\n");

    r = runBinary({"frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zarnik: unknown command \"frobnicate\"\n\n" + usage);
}

}  // namespace
}  // namespace zarnik::cli
