// Every case of the conformance table: a configuration string is accepted or refused as the
// platform's Liquid parser does it, with the same error text and line.
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/json_value.h"
#include "lang/liquid/liquid.h"
#include "support/json_text.h"

namespace zarnik::lang::liquid {
namespace {

using json = zarnik::base::json::Value;

// Reads one JSON case per non-blank line. If the fixture cannot be opened, the vector stays empty
// and the size assertion in the test fails.
std::vector<json> loadCases() {
    std::ifstream in(ZARNIK_SOURCE_DIR "/tests/fixtures/reference/liquid-conformance.jsonl");
    std::vector<json> cases;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) cases.push_back(zarnik::testing::parseUnorderedJson(line));
    return cases;
}

// Where the platform's parser crashes, ours reports the syntax error of the expression at
// fault: "syntax error in "<text>"" of the text handed to the expression parser, quoted, located at the
// token as any other.
std::string crashText(const std::string& src) {
    // 400 nines followed by ".5", built once and used both as a key and inside its expected text.
    static const std::string big = std::string(400, '9') + ".5";
    static const std::map<std::string, std::string> kTexts = {
        {"{{ × }}", "Liquid error: syntax error in \"×\" in {{ × }}"},
        {"{{ a× }}", "Liquid error: syntax error in \"a×\" in {{ a× }}"},
        {"{{ 😀 }}", "Liquid error: syntax error in \"😀\" in {{ 😀 }}"},
        {"{{ x }}", "Liquid error: syntax error in \"x\\u00a0\" in {{ x }}"},
        {"{{  x }}", "Liquid error: syntax error in \"\\u00a0x\" in {{  x }}"},
        {"{{ “x” }}", "Liquid error: syntax error in \"“x”\" in {{ “x” }}"},
        {"{% if x == “a” %}{% endif %}",
         "Liquid error: syntax error in \"x == “a”\" in {% if x == “a” %}"},
        {"{{ x — y }}", "Liquid error: syntax error in \"x — y\" in {{ x — y }}"},
        {"{{ x— }}", "Liquid error: syntax error in \"x—\" in {{ x— }}"},
        {"{{ x | append: ‘a’ }}",
         "Liquid error: syntax error in \"x | append: ‘a’\" in {{ x | append: ‘a’ }}"},
        {"{{ ́x }}", "Liquid error: syntax error in \"́x\" in {{ ́x }}"},
        {"{{ ٣x }}", "Liquid error: syntax error in \"٣x\" in {{ ٣x }}"},
        {"{{ " + big + " }}", "Liquid error: syntax error in \"" + big + "\" in {{ " + big + " }}"},
        {"{{ -9223372036854775809 }}",
         R"t(Liquid error: syntax error in "-9223372036854775809" in {{ -9223372036854775809 }})t"},
        {"{% if 111111111111111111111111111111 %}{% endif %}",
         R"t(Liquid error: syntax error in "111111111111111111111111111111" in {% if 111111111111111111111111111111 %})t"},
        {"{% for x in (1..9999999999999999999999999) %}{% endfor %}",
         R"t(Liquid error: syntax error in "%loop x in (1..9999999999999999999999999)" in {% for x in (1..9999999999999999999999999) %})t"},
        {"{{ 99999999999999999999 }}{{ 1 + }}",
         R"t(Liquid error: syntax error in "99999999999999999999" in {{ 99999999999999999999 }})t"},
        {"{% if 99999999999999999999 %}{% endif %}{% foo %}",
         R"t(Liquid error: syntax error in "99999999999999999999" in {% if 99999999999999999999 %})t"},
    };
    // A crash case absent from the table gets a placeholder no parser message matches, so that
    // case fails visibly.
    auto it = kTexts.find(src);
    return it == kTexts.end() ? "(no expected text for this crash case)" : it->second;
}

TEST(LiquidConformance, EveryCaseParsesAsOnThePlatform) {
    const std::vector<json> cases = loadCases();
    // The minimum keeps a truncated fixture from passing with few cases.
    ASSERT_GE(cases.size(), 1000u);
    const Engine engine;
    int accepted = 0, refused = 0, crashes = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const json& c = cases[i];
        const std::string src = c.at("src").get<std::string>();
        std::string want = c.at("outcome").get<std::string>();
        const int line = c.at("line").get<int>();
        SCOPED_TRACE("case #" + std::to_string(i) + " (" + c.at("group").get<std::string>() + "): " + src);
        // An outcome starting with "PANIC: " marks a source the platform's parser crashed on. The
        // expected text then comes from the table above.
        if (want.starts_with("PANIC: ")) {
            ++crashes;
            want = crashText(src);
        }
        const auto got = engine.parse(src);
        // The check that keeps nothing of the template finds the same error, or none.
        const auto checked = engine.check(src);
        if (want == "OK") {
            ++accepted;
            EXPECT_TRUE(got.has_value()) << got.error().message;
            // `check` returns an error only when there is one, so an accepted source must yield
            // none.
            EXPECT_FALSE(checked.has_value()) << checked->message;
        } else {
            ++refused;
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error().message, want);
            // The line is compared apart from the message text, as in the hostile tests, where the
            // message carries "(line N)" as well.
            EXPECT_EQ(got.error().line, line);
            ASSERT_TRUE(checked.has_value());
            EXPECT_EQ(checked->message, want);
            EXPECT_EQ(checked->line, line);
        }
    }
    EXPECT_GT(accepted, 500);
    EXPECT_GT(refused, 350);
    // 18 is the number of entries in `kTexts`.
    EXPECT_EQ(crashes, 18);
}

}  // namespace
}  // namespace zarnik::lang::liquid
