/*
 * Tests the wizard subcommands end to end, and their helpers on their own. The helper tests call
 * wizardsBase, snippet, compactJSON, the content-type checks and escapePathSegment directly. The
 * command tests mostly start a fresh FakePlatform for each case, register one reply on one path
 * and run the command through runZarnik. They then compare exit status, standard output and
 * standard error exactly, and inspect the requests the fake recorded. List and install share the
 * endpoint-to-base rule, the key check and the timeout flag. Install adds argument parsing and a
 * JSON request body, and it reads an answer that may be a line stream, a single document or a
 * refusal.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tenant/wizard.h"
#include "cli/tenant/wizard_api.h"
#include "support/cases.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli::tenant {
namespace {

using zarnik::testing::Chunk;
using zarnik::testing::FakePlatform;
using zarnik::testing::ndjsonReply;
using zarnik::testing::Reply;
using zarnik::testing::RunOptions;
using zarnik::testing::runZarnik;
using zarnik::testing::TempDir;
using zarnik::testing::withEndpoint;

// ---- the shared pieces ----

TEST(WizardsBase, DropsTrailingSlashesThenOneGraphQLElement) {
    // Only trailing slashes and then one final graphql path element are dropped. graphqlx is a
    // different element and stays, and a doubled graphql loses just the last one.
    struct Case {
        std::string endpoint, base;
    } cases[] = {
        {"https://h/cms/graphql", "https://h/cms"},
        {"https://h/cms/graphql/", "https://h/cms"},
        {"https://h/cms/graphql///", "https://h/cms"},
        {"https://h/api", "https://h/api"},
        {"https://h/api/", "https://h/api"},
        {"https://h/graphqlx", "https://h/graphqlx"},
        {"https://h/cms/graphql/graphql", "https://h/cms/graphql"},
    };
    for (const Case& c : cases) EXPECT_EQ(wizardsBase(c.endpoint), c.base) << c.endpoint;
}

TEST(Snippet, TrimsAndCutsAtACharacterBoundary) {
    // The key is 24 bytes long. Kept text is limited to 300 bytes, and an ellipsis is added only
    // when something was cut.
    const std::string kKey = "vmr_hostileKey0123456789";
    EXPECT_EQ(snippet("  short body \n", kKey), "short body");
    EXPECT_EQ(snippet(std::string(300, 'a'), kKey), std::string(300, 'a'));
    // 300 bytes are kept whole, while 301 bytes keep 300 and gain the ellipsis.
    EXPECT_EQ(snippet(std::string(301, 'a'), kKey), std::string(300, 'a') + "…");
    // "é" is two bytes: 150 of them fill exactly 300 bytes, and one more would straddle.
    std::string accents;
    for (int i = 0; i < 151; ++i) accents += "é";
    std::string first150;
    for (int i = 0; i < 150; ++i) first150 += "é";
    // 151 two-byte characters make 302 bytes. The 300-byte cut lands between the 150th and the
    // 151st, so all 150 are kept.
    EXPECT_EQ(snippet(accents, kKey), first150 + "…");
    // One ASCII byte first shifts every "é": the cut at 300 falls inside the 150th.
    std::string shifted = "x" + accents;
    std::string kept = "x";
    for (int i = 0; i < 149; ++i) kept += "é";
    // With the leading x, the 150th character occupies bytes 299 and 300, so keeping bytes 0 to
    // 299 would split it. The cut backs off to 299 bytes.
    EXPECT_EQ(snippet(shifted, kKey), kept + "…");
    // A three-byte character across the limit.
    std::string euros = std::string(299, 'a') + "€€";
    // The first euro sign occupies bytes 299 to 301, so it is dropped whole and only the 299 a's
    // remain.
    EXPECT_EQ(snippet(euros, kKey), std::string(299, 'a') + "…");
    // The key is masked before the cut, and the cut falls before the "***" rather than inside it.
    EXPECT_EQ(snippet(std::string(290, 'a') + kKey, kKey), std::string(290, 'a') + "***");
    // 298 a's and the mask make 301 bytes. A cut at 300 would split the mask, so the whole mask
    // goes and no partial mask is printed.
    EXPECT_EQ(snippet(std::string(298, 'a') + kKey, kKey), std::string(298, 'a') + "…");
    // 297 a's, the mask and b make 301 bytes. The cut at 300 falls right after the mask, so the
    // mask stays and only b is dropped.
    EXPECT_EQ(snippet(std::string(297, 'a') + kKey + "b", kKey), std::string(297, 'a') + "***…");
}

TEST(CompactJSON, NothingForEmptyOrNullElseCompactOrRaw) {
    // Whitespace around null still counts as null.
    EXPECT_EQ(compactJSON(""), std::nullopt);
    EXPECT_EQ(compactJSON("  null \n"), std::nullopt);
    EXPECT_EQ(compactJSON(" { \"a\" : [1, 2] } "), R"({"a":[1,2]})");
    // Text that does not parse comes back trimmed rather than as an error.
    EXPECT_EQ(compactJSON(" not json "), "not json");
}

TEST(ContentTypes, StreamAndJSONNames) {
    struct Case {
        std::string type;
        bool stream, json;
    } cases[] = {
        {"application/x-ndjson", true, true},   {"Application/X-NDJSON; charset=utf-8", true, true},
        {"application/json-seq", true, true},   {"application/jsonlines", true, true},
        {"application/json", false, true},      {"text/plain", false, false},
        {"", false, false},
    };
    // Matching ignores case and anything after a semicolon. The three line-stream types also count
    // as JSON, plain JSON is not a stream, and an empty type matches neither.
    for (const Case& c : cases) {
        EXPECT_EQ(isNDJSONContentType(c.type), c.stream) << c.type;
        EXPECT_EQ(isJSONContentType(c.type), c.json) << c.type;
    }
}

TEST(EscapePathSegment, SlashAndSpaceEscaped) {
    EXPECT_EQ(escapePathSegment("landing-page_1.v2~"), "landing-page_1.v2~");
    // Slash, space, question mark, hash and percent are encoded with upper-case hex. Letters,
    // digits, hyphen, underscore, dot and tilde pass through unchanged.
    EXPECT_EQ(escapePathSegment("a/b c?d#e%"), "a%2Fb%20c%3Fd%23e%25");
    // Equals, plus, colon and at sign are also left as they are.
    EXPECT_EQ(escapePathSegment("k=v+w:x@y"), "k=v+w:x@y");
}

// ---- dispatch ----

TEST(WizardDispatch, UnknownWordsGetTheHelpText) {
    // With no subcommand, the help goes to standard error, the status is 2 and standard output
    // stays empty.
    auto none = runZarnik({"wizard"});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.err.starts_with("zarnik wizard — install site wizards via the platform API\n")) << none.err;
    EXPECT_NE(none.err.find("  zarnik wizard list [--url URL] [--key KEY]\n"), std::string::npos);
    EXPECT_NE(none.err.find("  zarnik wizard install <id> --flow <slug> [options]\n"), std::string::npos);
    EXPECT_EQ(none.out, "");
    // help and -h are not recognized here. Like any unknown word, they get an error line, a blank
    // line and the same help text.
    for (std::string word : {"help", "-h", "remove"}) {
        auto r = runZarnik({"wizard", word});
        EXPECT_EQ(r.status, 2) << word;
        EXPECT_EQ(r.err, "zarnik wizard: unknown subcommand \"" + word + "\"\n\n" + none.err) << word;
    }
}

// ---- list ----

const std::string kTwoWizards = R"({"wizards":[
  {"id":"landing-page","title":"Landing page","multi_flow":true,"steps":[
    {"id":"page_path","type":"text","label":"Path","required":true,"default":"/landing"},
    {"id":"theme","type":"choice","label":"Theme","required":false,"default":null,"options":["light","dark"]},
    {"id":"count","type":"number","label":"Count","default":3},
    {"id":"extras","type":"json","label":"Extras","default":{"a":[1,true]}}]},
  {"id":"blog","title":"Blog"}]})";

// JSON text of exactly `size` bytes: head, a run of "x", tail.
std::string padded(const std::string& head, std::size_t size, const std::string& tail) {
    // Needs size to be at least head.size() plus tail.size(). The run of x fills the difference.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// 8 MiB: the amount of a list reply that is read.
constexpr std::size_t kReplyCap = 8388608;
// 1 MiB: the amount of an install refusal body that is read.
constexpr std::size_t kRefusalCap = 1048576;
// Head and tail of a one-wizard list whose title holds the padding, so a whole padded reply
// decodes.
const std::string kCapHead = R"({"wizards":[{"id":"a","title":")";
const std::string kCapTail = R"("}]})";
const std::string kRefusalHead = R"({"error":"E","detail":")";
const std::string kRefusalTail = R"("})";

TEST(WizardList, Table) {
    // Text rows are id, a tab and the title, plus [--flow <slug>] for multi-flow wizards. A step
    // row starts with an asterisk when the step is required and shows its type in parentheses, its
    // options joined by bars and its default as compact JSON. A null default is left out. --json
    // prints with two-space indents, fills absent fields with empty, false or null, and prints a
    // null wizards list as empty. A trailing zero such as 1.50 is dropped, while the other numbers
    // keep their written digits.
    struct Case {
        std::string name;
        Reply reply;
        std::vector<std::string> extra;
        int status;
        std::string out, err;
    } cases[] = {
        {"text", Reply{.body = kTwoWizards}, {}, 0,
         "landing-page\tLanding page\t[--flow <slug>]\n"
         "  * page_path (text) default=/landing\n"
         "    theme (choice) [light|dark]\n"
         "    count (number) default=3\n"
         "    extras (json) default={\"a\":[1,true]}\n"
         "blog\tBlog\n",
         ""},
        {"none", Reply{.body = R"({"wizards":[]})"}, {}, 0, "", ""},
        // Defaults keep the digits they were written with, in text and in --json, and a
        // number beyond a double in a member the list does not read fails nothing.
        {"numbers in defaults",
         Reply{.body = R"({"wizards":[{"id":"n","title":"N","x":1e400,"steps":[{"id":"a","default":123456789012345678901234567890},)"
                       R"({"id":"b","default":1e400},{"id":"c","default":{"d":12345678901234567890.123,"e":1.50}}]}]})"},
         {}, 0,
         "n\tN\n"
         "    a () default=123456789012345678901234567890\n"
         "    b () default=1e400\n"
         "    c () default={\"d\":12345678901234567890.123,\"e\":1.5}\n",
         ""},
        {"numbers in defaults, json",
         Reply{.body = R"({"wizards":[{"id":"n","title":"N","x":1e400,"steps":[{"id":"a","default":123456789012345678901234567890},)"
                       R"({"id":"b","default":[1e400,-1e-400]}]}]})"},
         {"--json"}, 0,
         "{\n  \"wizards\": [\n    {\n      \"id\": \"n\",\n      \"title\": \"N\",\n      \"multi_flow\": false,\n"
         "      \"steps\": [\n        {\n          \"id\": \"a\",\n          \"type\": \"\",\n          \"label\": \"\",\n"
         "          \"required\": false,\n          \"default\": 123456789012345678901234567890,\n          \"options\": null\n"
         "        },\n        {\n          \"id\": \"b\",\n          \"type\": \"\",\n          \"label\": \"\",\n"
         "          \"required\": false,\n          \"default\": [\n            1e400,\n            -1e-400\n          ],\n"
         "          \"options\": null\n        }\n      ]\n    }\n  ]\n}\n",
         ""},
        // A title or step that carries a tab, a line feed or an escape cannot forge a row or
        // reach the terminal.
        {"server text in rows",
         Reply{.body = R"({"wizards":[{"id":"a\tb","title":"T\nfake\trow\u001b]0;x\u0007",)"
                       R"("steps":[{"id":"s\r","type":"t\t","options":["x\ny"],"default":"d\n"}]}]})"},
         {}, 0,
         "a\\tb\tT\\nfake\\trow\\x1b]0;x\\x07\n"
         "    s\\r (t\\t) [x\\ny] default=d\\n\n",
         ""},
        {"json", Reply{.body = R"({"wizards":[{"id":"blog","title":"Blog","steps":[{"id":"s","options":null}]},{"id":"x"}]})"},
         {"--json"}, 0,
         R"({
  "wizards": [
    {
      "id": "blog",
      "title": "Blog",
      "multi_flow": false,
      "steps": [
        {
          "id": "s",
          "type": "",
          "label": "",
          "required": false,
          "default": null,
          "options": null
        }
      ]
    },
    {
      "id": "x",
      "title": "",
      "multi_flow": false,
      "steps": null
    }
  ]
}
)",
         ""},
        {"json none", Reply{.body = R"({"wizards":null})"}, {"--json"}, 0, "{\n  \"wizards\": []\n}\n", ""},
        {"refused", Reply{.status = 403, .body = "  {\"error\":\"forbidden\"}\n"}, {}, 1, "",
         "✗ HTTP 403: {\"error\":\"forbidden\"}\n"},
        {"undecodable", Reply{.body = R"({"wizards":{}})"}, {}, 1, "",
         "✗ decode: wizards: cannot decode object as array\n"},
        // The answer is read through 8 MiB: a reply of that size is whole, one byte more is
        // cut and no longer decodes.
        {"a reply at the cap", Reply{.body = padded(kCapHead, kReplyCap, kCapTail)}, {}, 0,
         "a\t" + std::string(kReplyCap - kCapHead.size() - kCapTail.size(), 'x') + "\n", ""},
        {"a reply one byte past the cap", Reply{.body = padded(kCapHead, kReplyCap + 1, kCapTail)}, {}, 1, "",
         "✗ decode: syntax error at offset 8388608: unexpected end of input\n"},
    };
    // A fresh fake for each case, so the single-request check sees only that case's GET.
    for (const Case& c : cases) {
        FakePlatform api;
        api.onPath("GET", "/cms/wizards", c.reply);
        std::vector<std::string> args{"wizard", "list"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        // Every request made through withEndpoint must carry the key vmr_k in X-API-Key.
        auto r = runZarnik(withEndpoint(api.url(), args));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u) << c.name;
        EXPECT_EQ(reqs[0].header("X-API-Key"), "vmr_k") << c.name;
    }
}

TEST(WizardList, BaseAddressFromTheEndpoint) {
    // One list route per base, so the output shows which base the endpoint produced.
    FakePlatform api;
    api.onPath("GET", "/cms/wizards", Reply{.body = R"({"wizards":[{"id":"a","title":"A"}]})"});
    api.onPath("GET", "/api/wizards", Reply{.body = R"({"wizards":[{"id":"b","title":"B"}]})"});
    // A trailing slash after the GraphQL endpoint still maps to the /cms base.
    EXPECT_EQ(runZarnik(withEndpoint(api.url() + "/", {"wizard", "list"})).out, "a\tA\n");
    // An endpoint without a graphql element is itself the base, so the list goes to /api/wizards.
    EXPECT_EQ(runZarnik(withEndpoint(api.base() + "/api", {"wizard", "list"})).out, "b\tB\n");
}

TEST(WizardList, MissingKeyAndTransportFailure) {
    // Without withEndpoint no key is given, which is a usage error with status 2.
    auto r = runZarnik({"wizard", "list", "--url", "http://127.0.0.1:1/cms/graphql"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "zarnik wizard list: --key is required (or export VELMORA_APIKEY)\n");

    // Port 1 on loopback refuses the connection. The error names the method and the derived
    // wizards URL, and the status is 1.
    auto refused = runZarnik(withEndpoint("http://127.0.0.1:1/cms/graphql", {"wizard", "list"}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "✗ request: Get \"http://127.0.0.1:1/cms/wizards\": connection refused\n");
}

// The --timeout of both leaves holds any integer the flag parses; one past it is a parse error.
// Its defaults are 30 s for list and 120 s for install.
TEST(Wizard, TimeoutFlagRange) {
    FakePlatform api;
    api.onPath("GET", "/cms/wizards", Reply{.body = R"({"wizards":[{"id":"a","title":"A"}]})"});
    api.onPath("POST", "/cms/wizards/install",
               ndjsonReply(R"({"type":"summary","summary":{"done":1}})"
                           "\n"));
    // 9223372036854775807 is the largest signed 64-bit value. Both leaves accept it and still
    // complete their request.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } largest[] = {
        {{"wizard", "list", "--timeout", "9223372036854775807"}, "a\tA\n"},
        {{"wizard", "install", "w", "--flow", "f", "--skip-media", "--timeout", "9223372036854775807"},
         "installed: done=1 skipped=0 warned=0 conflict=0 failed=0 planned=0\n"},
    };
    for (const auto& c : largest) {
        SCOPED_TRACE(c.args[1]);
        auto r = runZarnik(withEndpoint(api.url(), c.args));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
    const struct {
        std::string leaf;
        std::string line;
    } defaults[] = {
        {"list", "  -timeout int\n    \ttimeout, seconds (default 30)\n"},
        {"install", "  -timeout int\n    \ttimeout, seconds (default 120)\n"},
    };
    // -h prints the flag table, whose timeout line shows each leaf's default.
    for (const auto& d : defaults) {
        SCOPED_TRACE(d.leaf);
        auto r = runZarnik({"wizard", d.leaf, "-h"});
        EXPECT_NE(r.err.find(d.line), std::string::npos) << r.err;
    }
    // Counts the requests so far, so the final check proves the out-of-range runs sent nothing.
    const std::size_t sent = api.requests().size();
    const std::vector<std::string> pastTheRange[] = {
        {"wizard", "list", "--timeout", "9223372036854775808"},
        {"wizard", "install", "w", "--flow", "f", "--timeout", "9223372036854775808"},
    };
    // One past the signed 64-bit maximum fails flag parsing, with status 2.
    for (const auto& args : pastTheRange) {
        SCOPED_TRACE(args[1]);
        auto r = runZarnik(withEndpoint(api.url(), args));
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.err.starts_with("invalid value \"9223372036854775808\" for flag -timeout: parse error\n"))
            << r.err;
    }
    EXPECT_EQ(api.requests().size(), sent);
}

// ---- install: arguments and the request body ----

TEST(WizardInstall, UsageErrorsExitTwoBeforeAnyRequest) {
    // Files for the answers cases: an array, which is valid JSON but not an object, and text that
    // does not parse.
    TempDir dir;
    std::string bad = dir.write("bad.json", "[1]");
    std::string broken = dir.write("broken.json", "{");
    // A missing id, a missing flow, an extra positional argument or a blank id prints the help. A
    // malformed --set or an unreadable or non-object --answers file prints one specific line.
    struct Case {
        std::vector<std::string> args;
        std::string err;  // empty: the help text
    } cases[] = {
        {{"wizard", "install", "--flow", "f"}, ""},
        {{"wizard", "install", "w"}, ""},
        {{"wizard", "install", "w", "v", "--flow", "f"}, ""},
        {{"wizard", "install", " ", "--flow", "f"}, ""},
        {{"wizard", "install", "w", "--flow", "f", "--set", "=x"}, "✗ --set \"=x\": expected K=V\n"},
        {{"wizard", "install", "w", "--flow", "f", "--set", "a=1", "--set", "flag"}, "✗ --set \"flag\": expected K=V\n"},
        {{"wizard", "install", "w", "--flow", "f", "--answers", dir.path() + "/none.json"},
         "✗ --answers: open " + dir.path() + "/none.json: No such file or directory\n"},
        {{"wizard", "install", "w", "--flow", "f", "--answers", bad}, "✗ --answers: cannot decode array as object\n"},
    };
    FakePlatform api;
    for (const Case& c : cases) {
        auto r = runZarnik(withEndpoint(api.url(), c.args));
        EXPECT_EQ(r.status, 2) << c.args.back();
        if (c.err.empty()) {
            EXPECT_TRUE(r.err.starts_with("zarnik wizard — install")) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err);
        }
    }
    // Broken JSON is checked by prefix only, because the rest of the message comes from the JSON
    // parser.
    auto r = runZarnik(withEndpoint(api.url(), {"wizard", "install", "w", "--flow", "f", "--answers", broken}));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("✗ --answers: ")) << r.err;
    // This run bypasses withEndpoint to leave out the key, so the leaf reports that the key is
    // required.
    auto nokey = runZarnik({"wizard", "install", "w", "--flow", "f", "--url", api.url()});
    EXPECT_EQ(nokey.status, 2);
    EXPECT_EQ(nokey.err, "zarnik wizard install: --key is required (or export VELMORA_APIKEY)\n");
    // Every usage error, the missing key included, stops before any request reaches the fake.
    EXPECT_TRUE(api.requests().empty());
}

// A summary with one done op, enough for an install to succeed.
const std::string kSummaryOK = R"({"type":"summary","summary":{"done":1}})";

TEST(WizardInstall, RequestBodyTable) {
    TempDir dir;
    // JSON null as the whole answers file acts like an empty object.
    std::string nullFile = dir.write("null.json", " null\n");
    std::string answers = dir.write("answers.json", R"({"zeta":1,"page_path":"/from-file","nested":{"b":1,"a":2}})");
    // Holds integers beyond 64 bits, a decimal with more digits than a double holds, and an
    // exponent past a double's range.
    std::string numbers = dir.write(
        "numbers.json", R"({"big":123456789012345678901234567890,"dec":12345678901234567890.123,"huge":1e400,"f":1.50})");
    // Body keys are sorted, nested ones included. --set turns true and false into booleans, while
    // True stays a string. The value runs from the first equals sign, a later --set for the same
    // key wins, and --set overrides the answers file. confirm_secret is null until given, then an
    // array in the order given.
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string body;
    } cases[] = {
        {"plain", {"wizard", "install", "landing", "--flow", "landing-2", "--skip-media"},
         R"({"answers":{},"confirm_over_quota":false,"confirm_secret":null,"dry_run":false,"flow_slug":"landing-2","wizard":"landing"})"},
        {"sets",
         {"wizard", "install", "landing", "--flow", "l", "--skip-media", "--set", "enabled=true", "--set", "cap=True",
          "--set", "note=", "--set", "off=false", "--set", "url=a=b", "--set", "cap=second"},
         R"({"answers":{"cap":"second","enabled":true,"note":"","off":false,"url":"a=b"},"confirm_over_quota":false,"confirm_secret":null,"dry_run":false,"flow_slug":"l","wizard":"landing"})"},
        {"file and sets", {"wizard", "install", "w", "--flow", "f", "--skip-media", "--answers", answers, "--set", "page_path=/promo"},
         R"({"answers":{"nested":{"a":2,"b":1},"page_path":"/promo","zeta":1},"confirm_over_quota":false,"confirm_secret":null,"dry_run":false,"flow_slug":"f","wizard":"w"})"},
        // Answers go out with the digits they were written with.
        {"numbers", {"wizard", "install", "w", "--flow", "f", "--skip-media", "--answers", numbers},
         R"({"answers":{"big":123456789012345678901234567890,"dec":12345678901234567890.123,"f":1.5,"huge":1e400},)"
         R"("confirm_over_quota":false,"confirm_secret":null,"dry_run":false,"flow_slug":"f","wizard":"w"})"},
        {"null file and a set", {"wizard", "install", "w", "--flow", "f", "--skip-media", "--answers", nullFile, "--set", "k=v"},
         R"({"answers":{"k":"v"},"confirm_over_quota":false,"confirm_secret":null,"dry_run":false,"flow_slug":"f","wizard":"w"})"},
        {"null file alone", {"wizard", "install", "w", "--flow", "f", "--skip-media", "--answers", nullFile},
         R"({"answers":{},"confirm_over_quota":false,"confirm_secret":null,"dry_run":false,"flow_slug":"f","wizard":"w"})"},
        {"dry run before the id, confirmations",
         {"wizard", "install", "--dry-run", "w", "--flow", "f", "--confirm-over-quota", "--confirm-secret",
          "secret://a", "--confirm-secret", "secret://b", "  "},
         R"({"answers":{},"confirm_over_quota":true,"confirm_secret":["secret://a","secret://b"],"dry_run":true,"flow_slug":"f","wizard":"w"})"},
    };
    // Every case must exit 0, including the last one, whose trailing blank argument is accepted,
    // unlike the non-blank extra argument in the usage table.
    for (const Case& c : cases) {
        FakePlatform api;
        api.onPath("POST", "/cms/wizards/install", ndjsonReply(kSummaryOK + "\n"));
        auto r = runZarnik(withEndpoint(api.url(), c.args));
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u) << c.name;  // neither --skip-media nor --dry-run fetch media
        EXPECT_EQ(reqs[0].path, "/cms/wizards/install");
        // The body must match byte for byte, so key order and number spelling are part of what the
        // server receives.
        EXPECT_EQ(reqs[0].body, c.body) << c.name;
        EXPECT_EQ(reqs[0].header("X-API-Key"), "vmr_k");
        EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
        EXPECT_EQ(reqs[0].header("Accept"), "application/x-ndjson");
    }
}

// ---- install: the answer ----

TEST(WizardInstall, AnswerTable) {
    // For a stream, the last summary decides: its failed counter or an error gives status 1, and
    // its counts are printed. Ops print a symbol for each status (done ✓, planned ∓, skipped ·,
    // warned !, conflict ≠, failed ✗), with any detail after a dash. Progress events and blank
    // lines are skipped, but blank lines still count toward line numbers. Record separators and
    // CRLF endings are tolerated, and a final line without a line feed is still read.
    struct Case {
        std::string name;
        Reply reply;
        std::vector<std::string> extra;
        int status;
        std::string out, err;
    } cases[] = {
        {"stream",
         ndjsonReply("{\"type\":\"progress\",\"pct\":10}\n"
                "{\"type\":\"op\",\"op\":{\"title\":\"create flow\",\"status\":\"done\"}}\n"
                "\n"
                "{\"type\":\"op\",\"op\":{\"title\":\"route /promo\",\"status\":\"planned\",\"detail\":\"GET\"}}\n"
                "{\"type\":\"op\",\"op\":{\"title\":\"seo\",\"status\":\"skipped\"}}\n"
                "{\"type\":\"op\",\"op\":{\"title\":\"theme\",\"status\":\"warned\",\"detail\":\"old\"}}\n"
                "{\"type\":\"op\",\"op\":{\"title\":\"path\",\"status\":\"conflict\"}}\n"
                "{\"type\":\"summary\",\"summary\":{\"done\":9}}\n"
                "{\"type\":\"summary\",\"dry_run\":false,\"summary\":{\"done\":1,\"skipped\":1,\"warned\":1,\"conflict\":1,\"planned\":1}}\n"),
         {}, 0,
         "✓ create flow\n∓ route /promo — GET\n· seo\n! theme — old\n≠ path\n"
         "installed: done=1 skipped=1 warned=1 conflict=1 failed=0 planned=1\n",
         ""},
        {"record separators and CRLF",
         ndjsonReply("\x1E{\"type\":\"op\",\"op\":{\"title\":\"a\",\"status\":\"done\"}}\r\n"
                " \x1E {\"type\":\"summary\",\"dry_run\":true,\"summary\":{\"planned\":2}}"),
         {}, 0, "✓ a\ndry-run plan: done=0 skipped=0 warned=0 conflict=0 failed=0 planned=2\n", ""},
        {"failed op and counter",
         ndjsonReply("{\"type\":\"op\",\"op\":{\"title\":\"media\",\"status\":\"failed\",\"detail\":\"no space\"}}\n"
                "{\"type\":\"summary\",\"summary\":{\"failed\":2}}\n"),
         {}, 1, "✗ media — no space\ninstalled: done=0 skipped=0 warned=0 conflict=0 failed=2 planned=0\n", ""},
        {"summary error with quota and rollback",
         ndjsonReply("{\"type\":\"summary\",\"summary\":{\"done\":1},\"quota\":{ \"flows\" : 3 },"
                "\"rollback\":{\"undone\":1,\"failed\":0},\"error\":\"APPLY_FAILED\"}\n"),
         {}, 1,
         "installed: done=1 skipped=0 warned=0 conflict=0 failed=0 planned=0\nquota: {\"flows\":3}\n"
         "rollback: undone=1 failed=0\n",
         "✗ APPLY_FAILED\n"},
        {"summary quota refusal",
         ndjsonReply("{\"type\":\"summary\",\"quota\":{\"rows\":10},\"error\":\"WIZARD_QUOTA_POSSIBLE\"}\n"), {}, 1,
         "installed: done=0 skipped=0 warned=0 conflict=0 failed=0 planned=0\nquota: {\"rows\":10}\n",
         "✗ WIZARD_QUOTA_POSSIBLE — this install may exceed tenant quotas\n  quota: {\"rows\":10}\n"
         "  re-run with --confirm-over-quota to install anyway\n"},
        {"summary quota refusal confirmed",
         ndjsonReply("{\"type\":\"summary\",\"quota\":null,\"error\":\"WIZARD_QUOTA_POSSIBLE\"}\n"), {"--confirm-over-quota"}, 1,
         "installed: done=0 skipped=0 warned=0 conflict=0 failed=0 planned=0\n", "✗ WIZARD_QUOTA_POSSIBLE\n"},
        {"no summary",
         ndjsonReply("{\"type\":\"op\",\"op\":{\"title\":\"a\",\"status\":\"done\"}}\n{\"type\":\"done\"}\n"), {}, 1, "✓ a\n",
         "✗ install stream ended without a summary event\n"},
        // A summary event that carries neither its counts nor an error confirms nothing.
        {"summary event without a summary",
         ndjsonReply("{\"type\":\"op\",\"op\":{\"title\":\"a\",\"status\":\"done\"}}\n{\"type\":\"summary\"}\n"), {}, 1,
         "✓ a\n", "✗ the install was not confirmed (server answered no summary)\n"},
        {"summary event with a null summary", ndjsonReply("{\"type\":\"summary\",\"dry_run\":true,\"summary\":null}\n"),
         {"--dry-run"}, 1, "", "✗ the install was not confirmed (server answered no summary)\n"},
        {"op without op", ndjsonReply("\n{\"type\":\"op\"}\n" + kSummaryOK), {}, 1, "",
         "✗ install stream line 2: op event without \"op\"\n"},
        {"bad line stops the reading",
         ndjsonReply("{\"type\":\"op\",\"op\":{\"title\":\"a\",\"status\":\"done\"}}\n{\"type\":\"op\",\"op\":[]}\n"
                "{\"type\":\"op\",\"op\":{\"title\":\"b\",\"status\":\"done\"}}\n" + kSummaryOK),
         {}, 1, "✓ a\n", "✗ install stream line 2: op: cannot decode array as object\n"},
        {"stream ending mid-line",
         ndjsonReply("{\"type\":\"op\",\"op\":{\"title\":\"a\",\"status\":\"done\"}}\n{\"type\":\"summ"), {}, 1, "✓ a\n",
         ""},
        {"single document",
         Reply{.body = R"({"dry_run":true,"ops":[{"title":"a","status":"planned"},{"title":"b","status":"warned","detail":"w"},{"title":"c","status":"failed"},{"title":"d","status":"done"}],"summary":{"done":1,"warned":1,"failed":1,"planned":1}})"},
         {}, 1, "∓ a\n✓ d\ndry-run plan: done=1 skipped=0 warned=1 failed=1 planned=1\n", "! b — w\n✗ c\n"},
        {"single document counts do not decide",
         Reply{.body = R"({"ops":[{"title":"a","status":"conflict"}],"summary":{"failed":2}})"}, {}, 0,
         "installed: done=0 skipped=0 warned=0 failed=2 planned=0\n", "≠ a\n"},
        {"single document null", Reply{.body = "null"}, {}, 1, "", "✗ decode: the reply carried no result\n"},
        {"single document empty", Reply{.body = "{}"}, {}, 1, "",
         "✗ the install was not confirmed (server answered no summary)\n"},
        {"single document undecodable", Reply{.body = R"({"ops":{}})"}, {}, 1, "",
         "✗ decode: ops: cannot decode object as array\n"},
        {"untyped one summary object",
         Reply{.body = "{\"type\":\"summary\",\"summary\":{\"done\":4}}", .headers = {{"Content-Type", "text/plain"}}}, {}, 0,
         "installed: done=4 skipped=0 warned=0 conflict=0 failed=0 planned=0\n", ""},
        {"untyped document",
         Reply{.body = R"({"ops":[{"title":"a","status":"done"}]})", .headers = {{"Content-Type", "text/plain"}}}, {}, 0,
         "✓ a\ninstalled: done=0 skipped=0 warned=0 failed=0 planned=0\n", ""},
        {"untyped several lines",
         Reply{.body = "{\"type\":\"op\",\"op\":{}}\n" + kSummaryOK, .headers = {{"Content-Type", "text/plain"}}}, {}, 1,
         "", "✗ decode: unrecognized response (Content-Type \"text/plain\")\n"},
        {"refusal", Reply{.status = 400, .body = R"({"error":"WIZARD_BAD_ANSWER","detail":"page_path is required"})"}, {}, 1,
         "", "✗ WIZARD_BAD_ANSWER: page_path is required\n"},
        {"refusal with an empty body", Reply{.status = 500, .body = ""}, {}, 1, "", "✗ HTTP 500: \n"},
        // A refusal is read through 1 MiB: one of that size is whole, one byte more is cut and
        // decodes to nothing.
        {"refusal at the cap", Reply{.status = 400, .body = padded(kRefusalHead, kRefusalCap, kRefusalTail)}, {}, 1, "",
         "✗ E: " + std::string(kRefusalCap - kRefusalHead.size() - kRefusalTail.size(), 'x') + "\n"},
        {"refusal one byte past the cap", Reply{.status = 400, .body = padded(kRefusalHead, kRefusalCap + 1, kRefusalTail)},
         {}, 1, "", "✗ HTTP 400: \n"},
        {"refusal that does not decode", Reply{.status = 502, .body = R"({"error":7,"detail":"x"})"}, {}, 1, "",
         "✗ HTTP 502: \n"},
        {"quota refusal",
         Reply{.status = 409, .body = R"({"error":"WIZARD_QUOTA_POSSIBLE","detail":"rows","quota":{"rows": 12}})"}, {}, 1, "",
         "✗ WIZARD_QUOTA_POSSIBLE — this install may exceed tenant quotas\n  quota: {\"rows\":12}\n"
         "  re-run with --confirm-over-quota to install anyway\n"},
        {"quota refusal without quota", Reply{.status = 409, .body = R"({"error":"WIZARD_QUOTA_POSSIBLE"})"}, {}, 1, "",
         "✗ WIZARD_QUOTA_POSSIBLE — this install may exceed tenant quotas\n"
         "  re-run with --confirm-over-quota to install anyway\n"},
        {"quota refusal confirmed",
         Reply{.status = 409, .body = R"({"error":"WIZARD_QUOTA_POSSIBLE","detail":"rows","quota":{}})"},
         {"--confirm-over-quota"}, 1, "", "✗ WIZARD_QUOTA_POSSIBLE: rows\n"},
    };
    // In a single-document answer, warned, failed and conflict ops go to standard error and the
    // summary has no conflict counter. Only a failed op sets status 1, whatever the counts say. A
    // text/plain body is taken as one summary event or one document, never as several lines. In
    // refusals, a body cut at the cap and one whose error does not decode both leave nothing after
    // the HTTP status.
    for (const Case& c : cases) {
        FakePlatform api;
        api.onPath("POST", "/cms/wizards/install", c.reply);
        std::vector<std::string> args{"wizard", "install", "w", "--flow", "f", "--skip-media"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = runZarnik(withEndpoint(api.url(), args));
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        if (c.name == "stream ending mid-line") {
            // The cut last line is read as a line of its own and does not decode.
            EXPECT_TRUE(r.err.starts_with("✗ install stream line 2: ")) << r.err;
        } else {
            EXPECT_EQ(r.err, c.err) << c.name;
        }
    }
}

TEST(WizardInstall, ChunkedStreamIsReadAcrossPieces) {
    FakePlatform api;
    // Lines split at arbitrary bytes, inside a multi-byte character included.
    std::string lines = "{\"type\":\"op\",\"op\":{\"title\":\"crée la page\",\"status\":\"done\"}}\n"
                        "{\"type\":\"op\",\"op\":{\"title\":\"route\",\"status\":\"done\",\"detail\":\"/promo\"}}\n" +
                        kSummaryOK + "\n";
    // cut1 is one byte into the two-byte é, so the first piece ends mid-character. cut2 falls two
    // bytes into route.
    std::size_t cut1 = lines.find("é") + 1, cut2 = lines.find("route") + 2;
    // Three pieces with 30 ms pauses between them, so the command receives them separately and
    // must join them across the pauses.
    api.onPath("POST", "/cms/wizards/install",
               Reply{.headers = {{"Content-Type", "application/x-ndjson"}},
                     .chunks = {Chunk{.data = lines.substr(0, cut1)},
                                Chunk{.data = lines.substr(cut1, cut2 - cut1), .delay = std::chrono::milliseconds(30)},
                                Chunk{.data = lines.substr(cut2), .delay = std::chrono::milliseconds(30)}}});
    auto r = runZarnik(withEndpoint(api.url(), {"wizard", "install", "w", "--flow", "f", "--skip-media"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The é split across pieces must come out whole in the printed title.
    EXPECT_EQ(r.out,
              "✓ crée la page\n✓ route — /promo\ninstalled: done=1 skipped=0 warned=0 conflict=0 failed=0 planned=0\n");
}

TEST(WizardInstall, TransportFailureBeforeAnAnswer) {
    // Nothing listens on loopback port 1. The error names the install URL derived from the
    // endpoint.
    auto r = runZarnik(withEndpoint("http://127.0.0.1:1/cms/graphql", {"wizard", "install", "w", "--flow", "f", "--skip-media"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "✗ request: Post \"http://127.0.0.1:1/cms/wizards/install\": connection refused\n");
}

}  // namespace
}  // namespace zarnik::cli::tenant
