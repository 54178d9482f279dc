// The rules runLeaf owns, checked on every declared leaf of the registry: a leaf is covered
// the day it is registered.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/leaf.h"
#include "cli/registry/registry.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::RefusingPort;
using zarnik::testing::runZarnik;

// One registered leaf, as reached: the words that select it, a pointer to its LeafInfo in the
// registry, and whether its command's own argument check reported true.
struct DeclaredLeaf {
    std::vector<std::string> words;
    const LeafInfo* info;
    bool checksArguments;
};

std::vector<DeclaredLeaf> declaredLeaves() {
    std::vector<DeclaredLeaf> out;
    // Only commands with a leaf are kept. A command with no checksArguments hook counts as false,
    // because the && stops before calling it.
    for (const ReachedCommand& r : reachedCommands())
        if (const Command& c = *r.command; c.leaf) out.push_back({r.words, c.leaf, c.checksArguments && c.checksArguments()});
    return out;
}

// Returns a followed by b. a is taken by value, so the caller's vector is never changed.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameRules, EveryDeclaredLeaf) {
    // Nothing may reach a server: the endpoint refuses every connection.
    RefusingPort port;
    // Gives a URL and a key, so a leaf can get past its key check. Any request then hits the
    // refusing port.
    const std::vector<std::string> endpoint = {"--url", port.url() + "/cms/graphql", "--key", "vmr_k"};
    const auto leaves = declaredLeaves();
    ASSERT_FALSE(leaves.empty());
    for (const DeclaredLeaf& l : leaves) {
        const LeafInfo& info = *l.info;
        // Joins the words with single spaces, so {"files", "get"} gives "files get". The
        // registry's info.path must match this exactly.
        const std::string path = fmt::format("{}", fmt::join(l.words, " "));
        SCOPED_TRACE(path);
        EXPECT_EQ(info.path, path);

        // An unknown flag must fail with status 2 and the single-dash report on stderr, with
        // nothing printed to stdout.
        auto unknown = runZarnik(concat(l.words, {"--no-such-flag"}));
        EXPECT_EQ(unknown.status, 2);
        EXPECT_TRUE(unknown.err.starts_with("flag provided but not defined: -no-such-flag\n")) << unknown.err;
        EXPECT_EQ(unknown.out, "");

        const std::string usageLine = "usage: zarnik " + info.usageLine() + "\n";
        const std::string name(info.displayName());
        // -h says what the leaf takes: its usage line, then its flags.
        for (const char* help : {"-h", "--help"}) {
            // -h and --help must give the same answer: status 2, the usage line, "Usage of
            // <name>:", then a flag listing that includes -url.
            auto asked = runZarnik(concat(l.words, {help}));
            EXPECT_EQ(asked.status, 2);
            EXPECT_TRUE(asked.err.starts_with(usageLine + "Usage of " + name + ":\n  -")) << asked.err;
            EXPECT_NE(asked.err.find("\n  -url string\n"), std::string::npos) << asked.err;
            EXPECT_EQ(asked.out, "");
        }
        if (info.positionals == PositionalRefusal::lateWithLine) {
            // Refused once the flags parsed, before the key is looked at.
            auto late = runZarnik(concat(l.words, {"--url", port.url() + "/cms/graphql", "x"}));
            EXPECT_EQ(late.status, 2);
            EXPECT_EQ(late.err, "zarnik " + name + " takes no positional arguments\n");
            EXPECT_EQ(late.out, "");
        } else if (info.positionals != PositionalRefusal::byArity) {
            // Refused before the flags are looked at: the unknown flag behind it goes unseen.
            auto early = runZarnik(concat(l.words, {"x", "--no-such-flag"}));
            EXPECT_EQ(early.status, 2);
            // earlyWithLine prints the positional message. Every other refusal that is not byArity
            // prints only the usage line.
            EXPECT_EQ(early.err, info.positionals == PositionalRefusal::earlyWithLine
                                     ? "zarnik " + name + " takes no positional arguments\n"
                                     : usageLine);
            EXPECT_EQ(early.out, "");
        }
        if (info.arity.max != kManyArgs && info.positionals == PositionalRefusal::byArity) {
            // Passes max+1 positionals plus the full endpoint; max 1 gives two "x". Even with a
            // key given, the count must fail with the usage line.
            auto many = runZarnik(concat(concat(l.words, std::vector<std::string>(info.arity.max + 1, "x")), endpoint));
            EXPECT_EQ(many.status, 2);
            EXPECT_EQ(many.err, usageLine);
        }
        if (info.arity.min > 0) {
            // Passes no positionals but a full endpoint, so only the missing arguments can cause
            // the usage line.
            auto none = runZarnik(concat(l.words, endpoint));
            EXPECT_EQ(none.status, 2);
            EXPECT_EQ(none.err, usageLine);
        }
        if (!l.checksArguments) {
            // Passes exactly min positionals and no --key. The refusal must then be the
            // missing-key message, either the default one or the leaf's own missingKeyLine.
            auto keyless = runZarnik(concat(l.words, std::vector<std::string>(info.arity.min, "x")));
            EXPECT_EQ(keyless.status, 2);
            EXPECT_EQ(keyless.err, info.missingKeyLine.empty()
                                       ? "zarnik " + name + ": --key is required (or export VELMORA_APIKEY)\n"
                                       : std::string(info.missingKeyLine) + "\n");
            EXPECT_EQ(keyless.out, "");
        }
    }
}

}  // namespace
}  // namespace zarnik::cli
