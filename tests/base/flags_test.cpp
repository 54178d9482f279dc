#include "base/flags.h"

#include "base/text_format.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <sstream>

namespace zarnik::base {
namespace {

using Args = std::vector<std::string>;

TEST(ReorderFlagsForParse, SplitsFlagsFromPositionals) {
    struct Case {
        Args args;
        Args bools;
        Args flags;
        Args positionals;
    };
    const Case cases[] = {
        {{"site.json", "--publish", "--url", "E"}, {"publish"}, {"--publish", "--url", "E"}, {"site.json"}},
        // Without its boolean name, --publish swallows what follows.
        {{"--publish", "site.json"}, {}, {"--publish", "site.json"}, {}},
        {{"--slug", "-", "x.json"}, {}, {"--slug", "-"}, {"x.json"}},
        {{"--slug=-", "x.json"}, {}, {"--slug=-"}, {"x.json"}},
        {{"a", "--", "--b", "c"}, {}, {}, {"a", "--b", "c"}},
        {{"--limit", "-5"}, {}, {"--limit", "-5"}, {}},
        {{"-", "--x", ""}, {}, {"--x", ""}, {"-"}},
        {{"", "-draft", "y"}, {"draft"}, {"-draft"}, {"", "y"}},
        {{"--json", "-json", "a"}, {"json"}, {"--json", "-json"}, {"a"}},
        {{"--url"}, {}, {"--url"}, {}},
    };
    for (const auto& c : cases) {
        SplitArgs s = reorderFlagsForParse(c.args, c.bools);
        EXPECT_EQ(s.flags, c.flags) << testing::PrintToString(c.args);
        EXPECT_EQ(s.positionals, c.positionals) << testing::PrintToString(c.args);
    }
}

struct Parsed {
    bool ok;
    std::string err;
    std::string url;
    bool json;
    long long limit;
    std::vector<std::string> sets;
    std::vector<std::string> rest;
};

Parsed parseWith(const Args& args, std::string usageLine = "") {
    std::ostringstream err;
    FlagSet fs("media list", err);
    if (!usageLine.empty()) fs.setUsageLine(std::move(usageLine));
    std::string& url = fs.stringFlag("url", "", "endpoint");
    bool& json = fs.boolFlag("json", false, "machine-readable output");
    long long& limit = fs.intFlag("limit", 50, "rows per page");
    auto& sets = fs.listFlag("set", "key=value, repeatable");
    bool ok = fs.parse(args);
    return {ok, err.str(), url, json, limit, sets, fs.remaining()};
}

TEST(FlagSet, ParsesTheAcceptedForms) {
    Parsed p = parseWith({"-url", "E1", "--url=E2", "--json", "--limit", "-5", "--set", "a=1", "-set=b=2"});
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_EQ(p.url, "E2");  // last occurrence wins
    EXPECT_TRUE(p.json);
    EXPECT_EQ(p.limit, -5);  // the next argument is the value even when it begins with "-"
    EXPECT_EQ(p.sets, (Args{"a=1", "b=2"}));
    EXPECT_EQ(p.err, "");

    p = parseWith({"--json=false", "--limit=0x10"});
    ASSERT_TRUE(p.ok) << p.err;
    EXPECT_FALSE(p.json);
    EXPECT_EQ(p.limit, 16);

    // Digit separators in every base, the plain decimal one included.
    for (const auto& [text, want] : std::vector<std::pair<std::string, long long>>{
             {"1_000", 1000}, {"-1_0_0", -100}, {"0x_1F", 31}, {"0b1_0", 2}, {"0o7_7", 63}, {"0_7", 7}, {"010", 8},
             {"9223372036854775807", 9223372036854775807LL}, {"-9223372036854775808", INT64_MIN},
             {"0x7fffffffffffffff", 9223372036854775807LL}, {"-0", 0}, {"+7", 7}}) {
        p = parseWith({"--limit", text});
        ASSERT_TRUE(p.ok) << text << ": " << p.err;
        EXPECT_EQ(p.limit, want) << text;
    }

    // Parsing stops at the first non-flag; "--" ends the flags.
    p = parseWith({"--json", "x", "--limit", "3"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.limit, 50);
    EXPECT_EQ(p.rest, (Args{"x", "--limit", "3"}));
    p = parseWith({"--", "--limit", "3"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.rest, (Args{"--limit", "3"}));
}

TEST(FlagSet, ErrorsPrintTheMessageAndTheListing) {
    struct Case {
        Args args;
        std::string firstLine;
    };
    const Case cases[] = {
        {{"--nope"}, "flag provided but not defined: -nope"},
        {{"--url"}, "flag needs an argument: -url"},
        {{"--limit", "ten"}, "invalid value \"ten\" for flag -limit: parse error"},
        {{"--limit", "99999999999999999999"}, "invalid value \"99999999999999999999\" for flag -limit: parse error"},
        // One past either end of a 64-bit integer fails; it never wraps.
        {{"--limit", "9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -limit: parse error"},
        {{"--limit", "-9223372036854775809"}, "invalid value \"-9223372036854775809\" for flag -limit: parse error"},
        {{"--limit", "0x8000000000000000"}, "invalid value \"0x8000000000000000\" for flag -limit: parse error"},
        {{"--limit", "18446744073709551616"}, "invalid value \"18446744073709551616\" for flag -limit: parse error"},
        {{"--limit", "--5"}, "invalid value \"--5\" for flag -limit: parse error"},
        {{"--limit", ""}, "invalid value \"\" for flag -limit: parse error"},
        // A "_" must stand between digits (or after a prefix), one at a time.
        {{"--limit", "_1"}, "invalid value \"_1\" for flag -limit: parse error"},
        {{"--limit", "1_"}, "invalid value \"1_\" for flag -limit: parse error"},
        {{"--limit", "1__0"}, "invalid value \"1__0\" for flag -limit: parse error"},
        {{"--limit", "-_1"}, "invalid value \"-_1\" for flag -limit: parse error"},
        {{"--limit", "0x_"}, "invalid value \"0x_\" for flag -limit: parse error"},
        {{"--json=maybe"}, "invalid boolean value \"maybe\" for -json: parse error"},
        {{"---x"}, "bad flag syntax: ---x"},
        {{"-=x"}, "bad flag syntax: -=x"},
    };
    for (const auto& c : cases) {
        Parsed p = parseWith(c.args);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.err.substr(0, p.err.find('\n')), c.firstLine);
        EXPECT_NE(p.err.find("Usage of media list:\n"), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("  -limit int\n    \trows per page (default 50)\n"), std::string::npos) << p.err;
    }
    for (const char* help : {"-h", "-help", "--help"}) {
        Parsed p = parseWith({help});
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.err.rfind("Usage of media list:\n", 0), 0u) << p.err;
        // The command's usage line, when it has one, comes first: what the positionals are.
        p = parseWith({"--json", help}, "usage: zarnik media list [--limit N]");
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.err.rfind("usage: zarnik media list [--limit N]\nUsage of media list:\n  -json\n", 0), 0u)
            << p.err;
    }
    // A parse error is not a request for help: its message and the listing only.
    Parsed p = parseWith({"--nope"}, "usage: zarnik media list [--limit N]");
    EXPECT_EQ(p.err.rfind("flag provided but not defined: -nope\nUsage of media list:\n", 0), 0u) << p.err;
}

// A value check runs on every value the parser reads, in argument order; the first one
// that fails ends the parse as a bad value does, with the check's own message.
TEST(FlagSet, ValueChecksFailAsParseErrors) {
    auto digitsOnly = [](std::string_view t) -> Status {
        if (t.empty() || t.find_first_not_of("0123456789") != std::string_view::npos)
            return failure("not a number: " + quote(t));
        return {};
    };
    auto range = [](long long lo, long long hi) {
        return [lo, hi](std::string_view t) -> Status {
            long long n = std::stoll(std::string(t), nullptr, 0);
            if (n < lo || n > hi) return failure(fmt::format("must be {}..{}", lo, hi));
            return {};
        };
    };
    auto oneOf = [](std::string_view t) -> Status {
        if (t == "daily" || t == "weekly") return {};
        return failure("must be daily or weekly");
    };
    struct Case {
        Args args;
        std::string firstLine;  // empty: the parse succeeds
        std::vector<std::string> weekdays = {};
        long long every = 60;
        std::string kind = "daily";
    };
    const Case cases[] = {
        {{}, "", {}},
        {{"--weekday", "1", "--weekday=6"}, "", {"1", "6"}},
        {{"--weekday", "1", "--weekday", "x", "--weekday", "y"}, "invalid value \"x\" for flag -weekday: not a number: \"x\""},
        {{"--weekday", ""}, "invalid value \"\" for flag -weekday: not a number: \"\""},
        // The first failure in argument order is the one reported.
        {{"--weekday=x", "--nope"}, "invalid value \"x\" for flag -weekday: not a number: \"x\""},
        {{"--nope", "--weekday=x"}, "flag provided but not defined: -nope"},
        // An integer's own parse error comes before its check; the check sees the text.
        {{"--every", "ten"}, "invalid value \"ten\" for flag -every: parse error"},
        {{"--every", "4"}, "invalid value \"4\" for flag -every: must be 5..1440"},
        {{"--every", "5"}, "", {}, 5},
        {{"--every", "1440"}, "", {}, 1440},
        {{"--every", "1441"}, "invalid value \"1441\" for flag -every: must be 5..1440"},
        {{"--every", "-5"}, "invalid value \"-5\" for flag -every: must be 5..1440"},
        {{"--every", "0x10"}, "", {}, 16},
        {{"--kind", "weekly"}, "", {}, 60, "weekly"},
        {{"--kind", "Weekly"}, "invalid value \"Weekly\" for flag -kind: must be daily or weekly"},
        // The default is never checked.
        {{"--json"}, "", {}},
    };
    for (const auto& c : cases) {
        std::ostringstream err;
        FlagSet fs("flow schedule create", err);
        auto& weekdays = fs.listFlag("weekday", "weekday 0..6", digitsOnly);
        long long& every = fs.intFlag("every", 60, "minutes", range(5, 1440));
        std::string& kind = fs.stringFlag("kind", "daily", "daily|weekly", oneOf);
        fs.boolFlag("json", false, "");
        bool ok = fs.parse(c.args);
        std::string text = err.str();
        std::string name = testing::PrintToString(c.args);
        if (c.firstLine.empty()) {
            EXPECT_TRUE(ok) << name << ": " << text;
            EXPECT_EQ(text, "") << name;
            EXPECT_EQ(weekdays, c.weekdays) << name;
            EXPECT_EQ(every, c.every) << name;
            EXPECT_EQ(kind, c.kind) << name;
            continue;
        }
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine) << name;
        EXPECT_NE(text.find("\nUsage of flow schedule create:\n  -every int\n    \tminutes (default 60)\n"),
                  std::string::npos)
            << text;
    }
}

TEST(FlagSet, KnowsWhichFlagsWereGivenAndWhichAreBoolean) {
    std::ostringstream err;
    FlagSet fs("x", err);
    fs.stringFlag("url", "", "");
    fs.boolFlag("yes", false, "");
    fs.boolFlag("draft", false, "");
    Args args{"--yes", "--url", ""};
    ASSERT_TRUE(fs.parse(args));
    EXPECT_EQ(fs.boolNames(), (Args{"yes", "draft"}));
    EXPECT_EQ(fs.givenNames(), (Args{"url", "yes"}));
    EXPECT_TRUE(fs.isSet("url"));
    EXPECT_FALSE(fs.isSet("draft"));
}

}  // namespace
}  // namespace zarnik::base
