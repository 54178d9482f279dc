/*
 * Tests the frame shared by all commands. It covers top-level dispatch of usage, version and
 * unknown words, group dispatch with hints, and endpoint and key resolution from flags and the
 * environment. It also covers key masking, LeafCommandLine, the LeafSpec machinery (UTF-8 checks,
 * early and late positional refusals, time-outs) and JSON printing. Some tests run whole commands
 * through runZarnik or the built binary. Others build small Group and LeafSpec values here and
 * drive them with runGroup or runLeaf against a TestContext, which captures both streams and an
 * environment.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/json_value.h"
#include "cli/env.h"
#include "cli/jsonout.h"
#include "base/text_format.h"
#include "cli/command.h"
#include "cli/leaf.h"
#include "cli/registry/registry.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::runBinary;
using zarnik::testing::runZarnik;
using zarnik::testing::TestContext;

// With no words the usage goes to stderr with status 2. Asked for by help, -h or --help, it goes
// to stdout with status 0. Any words after a help or version word are ignored.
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

// The unknown word is quoted with escapes, even when empty, and a blank line separates it from the
// usage. Matching is case-sensitive, so "Save" and "Help" are unknown. The trailing --url does not
// change the outcome.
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

// A leaf that does nothing and succeeds, used where only its presence as a valid word matters.
int noop(Context&, std::span<const std::string>) { return 0; }
// Returns 7 only when handed exactly two words, so a result of 7 proves dispatch reached this leaf
// and stripped the words it consumed.
int seven(Context&, std::span<const std::string> args) { return args.size() == 2 ? 7 : 9; }

// A small command tree: flow holds two leaves and a nested schedule group, and each group carries
// the scope used in its error lines.
constexpr Command kScheduleLeaves[] = {{.word = "list", .run = seven}};
const Group kSchedule{.scope = "flow schedule", .usage = "flow schedule <list> \u2026", .commands = kScheduleLeaves};
constexpr Command kFlowLeaves[] = {{.word = "list", .run = noop}, {.word = "get-doc", .run = seven},
                                Command{.word = "schedule", .group = &kSchedule}};
// The first string of a hint is read as space-separated words, any one of which triggers it.
// "cron" and "get" match, while "cro", "Cron" and the whole "doc get" do not.
constexpr Hint kFlowHints[] = {
    {"cron triggers schedules", "to list an automation flow's schedules use: zarnik flow schedule list <slug>"},
    {"doc get", "to read a flow document use: zarnik flow get-doc <slug> [--draft]"},
};
const Group kFlow{.scope = "flow", .usage = "flow <list|get-doc|schedule> \u2026", .commands = kFlowLeaves,
                  .hints = kFlowHints};

// An unknown subcommand prints the quoted word, the built words joined by " | ", the matching hint
// if any, and a blank line, and returns 2.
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
    // Asked directly, one word of the hint's list is enough to get its text back.
    EXPECT_EQ(subcommandHint(kFlow, "get"), "to read a flow document use: zarnik flow get-doc <slug> [--draft]");
}

// Empty args print the group's usage with status 2. A leaf gets the words after its own. A nested
// group is entered, and its scope "flow schedule" appears in its errors.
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

// The group's usage names page, yet only status is listed as valid, because the list comes from
// the built commands.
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

// The url and key come from the flag, else the environment, else the default endpoint with an
// empty key. An environment value that is empty counts as unset.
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

// The key a command line gives, read before dispatch as the flag parser would set it.
TEST(CommandLineKey, TheLastKeyFlagThenTheEnvironment) {
    // A key is read from --key or -key, with = or as the next word, and the last one wins. A
    // trailing --key with no word is ignored, and an empty value falls back to the environment.
    // Scanning stops at "--". A key of blanks, from a flag or the environment, becomes no key at
    // all rather than falling back.
    struct Case {
        std::string label;
        std::vector<std::string> args;
        std::string env, want;
    } cases[] = {
        {"--key and the next word", {"media", "list", "--key", "vmr_a", "--limit", "5"}, "", "vmr_a"},
        {"--key=", {"media", "list", "--key=vmr_a"}, "", "vmr_a"},
        {"-key and the next word", {"-key", "vmr_a", "media"}, "", "vmr_a"},
        {"-key=", {"media", "-key=vmr_a"}, "", "vmr_a"},
        {"the next word whatever it looks like", {"media", "list", "--key", "-x"}, "", "-x"},
        {"the last one wins", {"--key", "vmr_a", "x", "--key=vmr_b"}, "vmr_env", "vmr_b"},
        {"a --key with no word after it", {"--key", "vmr_a", "x", "--key"}, "", "vmr_a"},
        {"an empty value takes the environment", {"--key", "vmr_a", "--key="}, "vmr_env", "vmr_env"},
        {"none: the environment", {"media", "list", "--keys", "vmr_a", "key"}, "vmr_env", "vmr_env"},
        {"after \"--\": no flag", {"flow", "run", "--", "--key", "vmr_a"}, "vmr_env", "vmr_env"},
        {"nowhere", {"media", "list"}, "", ""},
        // A key of blanks is never sent: there is nothing to mask.
        {"a key of blanks", {"media", "list", "--key", "      "}, "vmr_env", ""},
        {"an environment key of blanks", {"media", "list"}, "        ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // An empty env string in a case means the variable is not set at all.
        TestContext t("", c.env.empty() ? std::map<std::string, std::string>{}
                                        : std::map<std::string, std::string>{{"VELMORA_APIKEY", c.env}});
        EXPECT_EQ(commandLineKey(t.ctx(), c.args), c.want);
    }
}

// The key is masked before any word is dispatched: a command that is no leaf, or a word
// that names none, shows "***" where it quotes the key.
TEST(Dispatch, TheKeyIsMaskedBeforeAnyWordIsDispatched) {
    // The same key-shaped text is also a command word. Any error that quoted that word would show
    // the key unless masking came first.
    const std::string key = "vmr_hostileKey0123456789";
    struct Case {
        std::string label;
        std::vector<std::string> args;
        bool fromEnvironment;
        std::string errStart;
    } cases[] = {
        {"an unknown command", {key, "--key", key}, false, "zarnik: unknown command \"***\"\n"},
        {"an unknown word of a group", {"media", key, "--key=" + key}, false,
         "zarnik: unknown media subcommand \"***\"\n"},
        {"the wizard's own dispatch", {"wizard", key, "-key", key}, false, "zarnik wizard: unknown subcommand \"***\"\n"},
        {"the backup's own dispatch", {"backup", key}, true, "zarnik backup: unknown subcommand \"***\"\n"},
        {"validate", {"validate", key}, true, "\u2717 read flow file: open ***: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Some cases give the key only through the environment, showing that an environment key is
        // masked the same way.
        auto r = c.fromEnvironment ? runZarnik(c.args, zarnik::testing::withEnv({{"VELMORA_APIKEY", key}}))
                                   : runZarnik(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
        // Only a prefix of the key is searched for, so even a partial echo fails the test.
        EXPECT_EQ(r.err.find("vmr_host"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("vmr_host"), std::string::npos) << r.out;
    }
}

// Leaf descriptions with only a path set; the path forms the "zarnik save:" style prefix of their
// errors.
const LeafInfo kSaveInfo{.path = "save"};
const LeafInfo kFlowListInfo{.path = "flow list"};
const LeafInfo kApplyInfo{.path = "apply"};

// Empty --url= and --key= count as absent. With no key anywhere, resolve fails with the
// required-key message. With a key in the environment, the empty url falls back to the default
// endpoint. parse returns only the positionals.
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
    // Flags are registered on cmd.flags before parse and bound by reference; one dash or two both
    // work.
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
    // An undefined flag fails parse. The error also prints the flag help, where the json flag's
    // description appears.
    EXPECT_FALSE(cmd.parse(bad));
    EXPECT_NE(t.err().find("flag provided but not defined: -nope"), std::string::npos);
    EXPECT_NE(t.err().find("machine-readable output: one JSON document on stdout, no prose"), std::string::npos);
}

TEST(PrintJSON, OneIndentedDocumentAndALineFeed) {
    TestContext t;
    base::json::Value doc = base::json::Value::object();
    // An absent optional list is printed as an empty array, not null.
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

// A leaf that refuses positionals before its flags, with a boolean and a valued flag.
struct ProbeOptions {
    bool json = false;
    long long limit = 0;
};
// earlyWithLine refuses positionals before anything else runs, using the one-line message the
// tests expect.
const LeafSpec<ProbeOptions> kProbe{
    .info = {.path = "probe", .usageArgs = "[--json] [--limit n]", .arity = kAnyArgs,
             .positionals = PositionalRefusal::earlyWithLine},
    .flags =
        [](LeafFlags& f, ProbeOptions& o) {
            f.json(o.json);
            f.integer(o.limit, "limit", "how many");
        },
    .run = [](LeafContext& ctx, const ProbeOptions& o, std::span<const std::string>, PlatformClient&) {
        ctx.out << "json=" << o.json << " limit=" << o.limit << "\n";
        return 0;
    },
};

// A leaf with a local-path positional and flag beside text ones: the frame checks only the
// words sent as text, and its lines show the user's words as fields.
struct PathProbeOptions {
    std::string out, name;
};
// The first positional and the out flag are local paths, exempt from the UTF-8 check. The second
// positional and --name are text sent to the server and must be UTF-8.
const LeafSpec<PathProbeOptions> kPathProbe{
    .info = {.path = "pathprobe", .usageArgs = "<dir> <id> [--out f] [--name n]", .arity = exactly(2),
             .localPathArgs = pathArg(0), .localPathFlags = "from out"},
    .flags =
        [](LeafFlags& f, PathProbeOptions& o) {
            f.text(o.out, "out", "a file to write");
            f.text(o.name, "name", "a name to send");
        },
    .run = [](LeafContext& ctx, const PathProbeOptions&, std::span<const std::string> args, PlatformClient&) {
        // The second positional picks the failure path, so each case exercises one of refuse,
        // printFailureLines or printFailure.
        if (args[1] == "refuse") return ctx.refuse("bad dir " + args[0]);
        if (args[1] == "lines") return printFailureLines(ctx, Error("no flow\n  available: " + args[0]), 2);
        return printFailure(ctx, "cannot read " + args[0]);
    },
};

// Path words with bad bytes, line feeds or U+202E are accepted and shown escaped, even inside a
// multi-line failure. Text words that are not UTF-8 get status 2, naming the argument or flag and
// the offset of the first bad byte. The last case catches a bad --name even after a good one.
TEST(LeafText, PathsPassTextIsCheckedAndEveryLineStaysOne) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"d\xff\n", "x", "--out", "o\xfe"}, 1, "\u2717 cannot read d\\xff\\n\n"},
        {{"d\u202e", "refuse"}, 2, "zarnik pathprobe: bad dir d\\u202e\n"},
        {{"a\u202eb\tc\r", "lines"}, 2, "\u2717 no flow\n  available: a\\u202eb\\tc\\r\n"},
        {{"d", "x\xff"}, 2, "zarnik pathprobe: argument 2 is not valid UTF-8 (byte offset 1)\n"},
        {{"d", "x", "--name", "\xc0\xaf"}, 2, "zarnik pathprobe: --name is not valid UTF-8 (byte offset 0)\n"},
        {{"d", "x", "--name=ok", "--name", "n\xf5"}, 2, "zarnik pathprobe: --name is not valid UTF-8 (byte offset 1)\n"},
    };
    for (const Case& c : cases) {
        TestContext t;
        std::vector<std::string> args = c.args;
        // A url and key let the frame get past endpoint resolution; the leaf never posts, so
        // nothing listens on that port.
        for (const char* a : {"--url", "http://127.0.0.1:9/cms/graphql", "--key", "vmr_k"}) args.emplace_back(a);
        EXPECT_EQ(runLeaf(t.ctx(), kPathProbe, args), c.status) << c.err;
        EXPECT_EQ(t.err(), c.err);
        EXPECT_EQ(t.out(), "");
    }
}

// A boolean flag never takes the word after it as its value, so a positional behind it is
// refused before the flags; a valued flag's value is no positional.
TEST(EarlyRefusal, ABooleanBeforeAPositional) {
    // A positional after a boolean is refused, even when a valued flag and its value come between.
    // "--json=false" sets the boolean explicitly, and "-4" after --limit is taken as its value.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--json", "x"}, 2, "", "zarnik probe takes no positional arguments\n"},
        {{"-json", "x", "--limit", "3"}, 2, "", "zarnik probe takes no positional arguments\n"},
        {{"--limit", "3", "x"}, 2, "", "zarnik probe takes no positional arguments\n"},
        {{"--json", "--limit", "3", "--key", "k"}, 0, "json=1 limit=3\n", ""},
        {{"--limit", "-4", "--json=false", "--key", "k"}, 0, "json=0 limit=-4\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        TestContext t;
        EXPECT_EQ(runLeaf(t.ctx(), kProbe, c.args), c.status);
        EXPECT_EQ(t.out(), c.out);
        EXPECT_EQ(t.err(), c.err);
    }
    // The leaves of the registry that refuse early, with a boolean of theirs first.
    const std::vector<std::string> leaves[] = {
        {"query", "list", "--json", "x"},     {"query", "list", "--draft", "x"},
        {"route", "list", "--draft", "x"},    {"files", "list", "--json", "x"},
        {"site", "status", "--json", "x"},    {"site", "snapshot", "--json", "x"},
        {"template", "list", "--json", "x"},  {"entity", "types", "--json", "x"},
    };
    for (const auto& args : leaves) {
        // The registry's template leaf names itself "templates list", so the expected prefix is
        // rewritten for it.
        const std::string name = args[0] == "template" ? "templates list" : args[0] + " " + args[1];
        auto r = runZarnik(args);
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_EQ(r.err, "zarnik " + name + " takes no positional arguments\n") << name;
    }
}

// A leaf that refuses positionals late, with a time-out that must be positive and a check
// that says it ran.
const LeafSpec<ProbeOptions> kLateProbe{
    .info = {.path = "lateprobe",
             .usageArgs = "[--json] [--limit n]",
             .timeout = {30, "HTTP timeout in seconds", true},
             .positionals = PositionalRefusal::lateWithLine},
    .flags =
        [](LeafFlags& f, ProbeOptions& o) {
            f.json(o.json);
            f.integer(o.limit, "limit", "how many");
        },
    .check = [](LeafContext& ctx, ProbeOptions&, std::span<const std::string>) {
        // Writes to stderr so a case can tell whether the check ran before a later failure.
        ctx.err << "checked\n";
        return 0;
    },
    .run = kProbe.run,
};

// A late refusal comes once the flags parsed, the time-out and the words checked, and
// before the leaf's check and the key; how many positionals there are does not matter.
TEST(LateRefusal, AfterTheFlagsAndTheWordsBeforeTheCheckAndTheKey) {
    // The expected order of steps: flag parsing and the time-out check first, then the UTF-8 check
    // of the words, then the refusal, then the leaf's check, then the key. A zero --timeout and a
    // bad byte are reported before the positional is refused. A missing key is reported after
    // "checked".
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--json", "x"}, 2, "", "zarnik lateprobe takes no positional arguments\n"},
        {{"x", "y", "--limit", "3"}, 2, "", "zarnik lateprobe takes no positional arguments\n"},
        {{"x", "--timeout", "0"}, 2, "", "zarnik lateprobe: --timeout must be > 0 seconds\n"},
        {{"x\xff", "--json"}, 2, "", "zarnik lateprobe: argument 1 is not valid UTF-8 (byte offset 1)\n"},
        {{"--json", "--limit", "3"}, 2, "", "checked\nzarnik lateprobe: --key is required (or export VELMORA_APIKEY)\n"},
        {{"--json", "--key", "k"}, 0, "json=1 limit=0\n", "checked\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        TestContext t;
        EXPECT_EQ(runLeaf(t.ctx(), kLateProbe, c.args), c.status);
        EXPECT_EQ(t.out(), c.out);
        EXPECT_EQ(t.err(), c.err);
    }
}

// A leaf whose requests print the time-out its client holds and what became of the request.
const LeafSpec<NoOptions> kTimed{
    .info = {.path = "timed", .timeout = {30, "HTTP timeout in seconds"}},
    .run = [](LeafContext& ctx, const NoOptions&, std::span<const std::string>, PlatformClient& client) {
        // Prints the time-out the client holds, so each case sees the value --timeout set.
        ctx.out << client.timeoutSeconds() << "\n";
        // A single request; the fake's delay decides whether it completes.
        auto data = client.post("query Slow { a }", std::nullopt);
        if (!data) return printFailure(ctx, data.error());
        ctx.out << *data << "\n";
        return 0;
    },
};

// The --timeout given bounds every request of the run: a reply slower than it fails, one
// within it does not, whatever the leaf's default.
TEST(LeafTimeout, TheGivenValueBoundsTheRequests) {
    using zarnik::testing::FakePlatform;
    using zarnik::testing::Reply;
    // A 1600 ms reply exceeds a 1 s limit and fails with status 1, while a 50 ms reply succeeds. A
    // value of 0 sets no limit, so a 1200 ms reply succeeds too.
    struct Case {
        std::string timeout;
        std::chrono::milliseconds delay;
        int status;
        std::string out;
        bool timedOut;
    } cases[] = {
        {"1", std::chrono::milliseconds(1600), 1, "1\n", true},
        {"1", std::chrono::milliseconds(50), 0, "1\n{\"a\":1}\n", false},
        {"0", std::chrono::milliseconds(1200), 0, "0\n{\"a\":1}\n", false},  // 0: none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout + " " + std::to_string(c.delay.count()));
        FakePlatform api;
        api.on("Slow", Reply{.body = R"({"data":{"a":1}})", .delay = c.delay});
        TestContext t;
        const std::vector<std::string> args{"--timeout", c.timeout, "--url", api.url(), "--key", "k"};
        EXPECT_EQ(runLeaf(t.ctx(), kTimed, args), c.status);
        EXPECT_EQ(t.out(), c.out);
        if (c.timedOut) {
            EXPECT_TRUE(t.err().ends_with("timed out after 1s\n")) << t.err();
        } else {
            EXPECT_EQ(t.err(), "");
        }
    }
    // A leaf of the registry: the read gives up after the second it was given.
    FakePlatform api;
    api.on("SiteTemplateContent", Reply{.body = R"({"data":{"siteTemplate":"x"}})", .delay = std::chrono::milliseconds(1600)});
    // A leaf of the registry, files get, honours --timeout the same way.
    auto r = runZarnik(zarnik::testing::withEndpoint(api, {"files", "get", "home.liquid", "--timeout", "1"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("timed out after 1s\n")) << r.err;
}

// Runs the real executable, so exit statuses and the stream that gets each output are checked at
// the process level. The unknown-word error and the usage land on stderr with a blank line between
// them.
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
