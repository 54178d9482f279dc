// Every recorded case of tests/fixtures/reference/expr-conformance.jsonl: the configuration entry point
// (checkExprSource) and, where the case has "pred", the predicate entry point
// (checkPredicateExpr); the outcome is "OK" or the exact error text.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "lang/expr/expr.h"
#include "lang/expr/test_env.h"
#include "support/json_text.h"

namespace zarnik::lang::expr {
namespace {

struct Case {
    std::size_t line;
    std::string src;
    std::string expr;
    std::optional<std::string> pred;
};

std::vector<Case> loadCases() {
    std::ifstream in(std::string(ZARNIK_SOURCE_DIR) + "/tests/fixtures/reference/expr-conformance.jsonl");
    std::vector<Case> out;
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (line.empty()) continue;
        auto j = zarnik::testing::parseUnorderedJson(line);
        Case c;
        c.line = n;
        c.src = j.at("src").get<std::string>();
        c.expr = j.at("expr").get<std::string>();
        if (j.contains("pred")) c.pred = j.at("pred").get<std::string>();
        out.push_back(std::move(c));
    }
    return out;
}

std::string outcome(const std::string& src, bool predicate) {
    static const Environment exprEnv = testing::partEnvironment(false);
    static const Environment predEnv = testing::partEnvironment(true);
    auto r = compile(src, predicate ? predEnv : exprEnv, testing::partOptions());
    return r ? "OK" : r.error().message;
}

// The one case recorded with a stack trace after the message (the platform fails on a
// pattern that only folding turns into a literal).
// A stack trace cannot be reproduced; the message line must match and no position is
// printed.
bool stackTraceCase(const std::string& want) {
    return want.find("\n<Go stack trace follows>") != std::string::npos;
}

TEST(ExprConformance, EveryCase) {
    const auto cases = loadCases();
    ASSERT_GT(cases.size(), 400u);
    std::size_t checked = 0;
    for (const auto& c : cases) {
        const std::string got = outcome(c.src, false);
        if (stackTraceCase(c.expr)) {
            EXPECT_EQ(got, c.expr.substr(0, c.expr.find('\n'))) << "line " << c.line << ": " << c.src;
        } else {
            EXPECT_EQ(got, c.expr) << "line " << c.line << ": " << c.src;
        }
        ++checked;
        if (c.pred) {
            EXPECT_EQ(outcome(c.src, true), *c.pred) << "line " << c.line << " (predicate): " << c.src;
            ++checked;
        } else if (!stackTraceCase(c.expr)) {
            // Without a "pred" field the predicate entry point gives the same outcome.
            EXPECT_EQ(outcome(c.src, true), c.expr) << "line " << c.line << " (predicate): " << c.src;
        }
    }
    EXPECT_GT(checked, 400u);
}

}  // namespace
}  // namespace zarnik::lang::expr
