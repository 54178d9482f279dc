/*
 * Runs the validate command through runZarnik and checks its exit status, stdout and stderr.
 * Documents arrive on stdin as "-" or as files in a TempDir, and oneAction wraps a single action
 * in a minimal valid graph. Bad arguments exit 2 with the usage text. Documents refused before
 * checking exit 1 with one ✗ line on stderr. A bare flow gets a report on stdout: a header, ✓ or ✗
 * per check, the secret references, then OK or FAILED. Bundles and exports get one line per entry
 * and a tally. Further tests cover escaping of user text, the shipped examples and running out of
 * memory.
 */
#include "cli/validate.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "support/cli_harness.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::runZarnik;
using zarnik::testing::RunOptions;
using zarnik::testing::RunResult;
using zarnik::testing::TempDir;

// The single stderr line printed, with exit status 2, for a wrong argument count or any request
// for help.
const std::string kUsage =
    "usage: zarnik validate <flow.json | export.velflow.json | bundle.json | ->  ('-' reads the JSON from stdin)\n";

// The document comes from stdin, so the report names its source "-".
RunResult validateStdin(const std::string& doc) {
    return runZarnik({"validate", "-"}, RunOptions{.stdinText = doc});
}

// A flow of an entry and one action node with the given type and config.
std::string oneAction(const std::string& type, const std::string& config) {
    return R"({"version":2,"nodes":[{"id":"start","type":"entry"},)"
           R"({"id":"a1","type":"action","data":{"action_type":")" +
           type + R"(","config":)" + config + R"(}},{"id":"r","type":"action","data":{"action_type":"respond_json"}}],)"
           R"("edges":[{"from":"start","to":"a1"},{"from":"a1","to":"r"}]})";
}

// No file, two files, an empty name and four spellings of help all exit 2 with only the usage
// text.
TEST(Validate, ArgumentRules) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"validate"}, {"validate", "a.json", "b.json"}, {"validate", ""},
             // The asks for help of every leaf.
             {"validate", "-h"}, {"validate", "--help"}, {"validate", "-help"}, {"validate", "--h"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        auto r = runZarnik(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, kUsage);
    }
    // No flag set: any other word with a dash in front is a file name.
    auto r = runZarnik({"validate", "-x.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "✗ read flow file: open -x.json: No such file or directory\n");
}

TEST(Validate, ShapeAndBareDocumentFailuresGoToStderr) {
    struct Case {
        std::string doc;
        std::string err;
    };
    const Case cases[] = {
        {"[1]", "✗ parse -: "},
        {"null", "✗ -: neither a .velflow.json export (format \"velmora-flow\"), a site bundle "
                 "(\"velmora-flows\"), nor a bare flow document\n"},
        {oneAction("Render", "{}"),
         "✗ flow validator: node a1: unknown action_type \"Render\"\n"},
        {R"({"version":2,"nodes":[{"id":"s","type":"entry"},{"id":"c","type":"condition","data":{"predicate":{"combinator":"and","clauses":[{"field":"f","operator":"eq","value":5}]}}}],"edges":[]})",
         "✗ invalid flow JSON: "},
        // The refused number as it was written.
        {R"({"version":2.0,"nodes":[],"edges":[]})", "✗ invalid flow JSON: version: cannot decode number 2.0 as integer\n"},
        // A config number the platform's reader cannot hold, as it was written and where.
        {oneAction("graphql", R"({"cache_ttl":1e400})"),
         "✗ invalid flow JSON: syntax error at offset 133: number 1e400 is out of range\n"},
        // What save, apply and dryrun refuse to send is a problem of the document here too:
        // a byte that is not UTF-8 in a string, and a byte order mark in front.
        {R"({"version":2,"nodes":[{"id":"e)" "\xff" R"(","type":"entry"}],"edges":[]})",
         "✗ stdin is not valid UTF-8 (byte offset 30)\n"},
        {"\xEF\xBB\xBF" R"({"version":2,"nodes":[],"edges":[]})",
         "✗ stdin: the file begins with a byte order mark (U+FEFF); save it without one\n"},
    };
    // Each refused document exits 1 with nothing on stdout. The expected text is a prefix of
    // stderr, and when it ends with a line feed it must be the whole of stderr.
    for (const auto& c : cases) {
        auto r = validateStdin(c.doc);
        EXPECT_EQ(r.status, 1) << c.doc;
        EXPECT_EQ(r.out, "") << c.doc;
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        if (c.err.ends_with("\n")) {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

// Out-of-range numbers under keys the checks do not read (meta, ui) pass. So does a config number
// that underflows or has more digits than fit, unlike the 1e400 overflow refused above.
TEST(Validate, NumbersOutOfRangeUnderUnreadKeysPass) {
    const std::string doc = R"({"version":2,"meta":{"weight":1e999},"nodes":[{"id":"s","type":"entry","ui":{"x":-1e999}},)"
                            R"({"id":"r","type":"action","data":{"action_type":"respond_json"}}],"edges":[{"from":"s","to":"r"}]})";
    auto r = validateStdin(doc);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.ends_with("OK\n")) << r.out;
    // In a config, a number the platform's reader rounds or makes zero passes too.
    auto config = validateStdin(oneAction("graphql", R"({"cache_ttl":1e-400,"n":123456789012345678901234567890})"));
    EXPECT_EQ(config.err, "");
    EXPECT_EQ(config.status, 0);
    EXPECT_TRUE(config.out.ends_with("OK\n")) << config.out;
}

TEST(Validate, SendEmailSmtpFieldsAreLiteralsOrSecretReferences) {
    auto r = validateStdin(oneAction("send_email",
        R"({"smtp":{"host":"{{ form.host }}","password":"secret://smtp_pass","port":587},"subject":"Hi {{ form.name }}"})"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "flow: - \u2014 3 nodes, 2 edges\n"
              "✓ flow document parsed (platform FlowDoc shape)\n"
              "✓ flow validator: graph invariants OK\n"
              "✗ liquid syntax errors (1):\n"
              "  - node a1 config smtp.host: smtp-поле — литерал: Liquid здесь НЕ рендерится и уйдёт в сеть как есть "
              "(host ушёл бы в DNS). Укажи литерал или цельный secret://-референс.\n"
              "secret references (1) \u2014 the runtime resolves these before rendering; verify each secret exists:\n"
              "  - node a1 config smtp.password: secret://smtp_pass\n"
              "FAILED\n");
}

TEST(Validate, LeavesKeyPathsAndSecretReferenceOrder) {
    const std::string doc =
        R"({"version":2,"nodes":[{"id":"start","type":"entry"},)"
        R"({"id":"c","type":"condition","data":{"predicate_expr":"secret('a') != ''"}},)"
        R"({"id":"h","type":"action","data":{"action_type":"http_post","config":{)"
        R"("url":"https://example.test/{{ form.id }}","headers":{"Authorization":"secret://api_token"},)"
        R"("note":"token secret://api_token","items":[{"name":"{{ x }}"},"plain",3,null,["nested"]],)"
        R"("expr":42,"deep":{"expr":"{{ y }}"}}}},)"
        R"({"id":"r","type":"action","data":{"action_type":"render","config":{"inject_head":"{% if %}","template":"t"}}}],)"
        R"("edges":[{"from":"start","to":"c"},{"from":"c","to":"h","branch":"then"},{"from":"c","to":"r","branch":"else"}]})";
    auto r = validateStdin(doc);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out,
              "flow: - \u2014 4 nodes, 3 edges\n"
              "✓ flow document parsed (platform FlowDoc shape)\n"
              "✓ flow validator: graph invariants OK\n"
              // deep.expr, headers.Authorization, items[0].name, items[1], note, url, template
              "✓ liquid syntax: 7 config string leaves parsed, no errors\n"
              "✓ flow expressions: 1 sources compiled, no errors\n"
              "secret references (2) \u2014 the runtime resolves these before rendering; verify each secret exists:\n"
              "  - node h config headers.Authorization: secret://api_token\n"
              "  - node c config predicate_expr: secret://a\n"
              "OK\n");
}

// Key paths join object keys with dots and mark array elements as [i].
TEST(Validate, LiquidErrorsCarryTheirKeyPathAndLine) {
    auto r = validateStdin(oneAction("http_post",
        R"({"a":{"b":{"c":"line one\n{% if x %}"}},"items":[{"name":"{{ 1 + }}"}]})"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "flow: - \u2014 3 nodes, 2 edges\n"
              "✓ flow document parsed (platform FlowDoc shape)\n"
              "✓ flow validator: graph invariants OK\n"
              "✗ liquid syntax errors (2):\n"
              "  - node a1 config a.b.c (line 1): Liquid error (line 1): unterminated \"if\" block in {% if x %}\n"
              "  - node a1 config items[0].name: Liquid error: syntax error in \"1 +\" in {{ 1 + }}\n"
              "FAILED\n");
}

// A graphql action's query is parsed as GraphQL, not rendered, so a Liquid tag in it is a GraphQL
// syntax error at 1:25. A valid query adds a "graphql documents" line and counts no Liquid leaves.
TEST(Validate, GraphqlQueriesAreParsedNotRendered) {
    const std::string bad = R"({"query":"query Q { posts(first: {{ n }}) { id } }"})";
    const std::string good = R"({"query":"query Q { posts { id } }","cache_ttl":60})";
    const std::string doc =
        R"({"version":2,"nodes":[{"id":"s","type":"entry"},)"
        R"({"id":"g1","type":"action","data":{"action_type":"graphql","config":)" + bad + R"(}},)"
        R"({"id":"g2","type":"action","data":{"action_type":"graphql","config":)" + good + R"(}}],)"
        R"("edges":[{"from":"s","to":"g1"},{"from":"g1","to":"g2"}]})";
    auto r = validateStdin(doc);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "flow: - \u2014 3 nodes, 2 edges\n"
              "✓ flow document parsed (platform FlowDoc shape)\n"
              "✓ flow validator: graph invariants OK\n"
              "✗ liquid syntax errors (1):\n"
              "  - node g1 config query: invalid GraphQL syntax (query is static \u2014 Liquid was removed): "
              "input:1:25: Expected Name, found {\n"
              "FAILED\n");

    auto ok = validateStdin(oneAction("graphql", good));
    EXPECT_EQ(ok.status, 0);
    EXPECT_NE(ok.out.find("✓ liquid syntax: 0 config string leaves parsed, no errors\n"
                          "✓ graphql documents: 1 static query parsed, no errors\n"),
              std::string::npos)
        << ok.out;
}

// bcrypt_matches passes in the condition's predicate_expr but is an unknown name in a compute
// expr. The error shows line:column and a caret diagram of lines prefixed " | ".
TEST(Validate, ExpressionErrorsAndPredicateEnvironment) {
    const std::string doc =
        R"({"version":2,"nodes":[{"id":"s","type":"entry"},)"
        R"J({"id":"c","type":"condition","data":{"predicate_expr":"bcrypt_matches(form.pw, member.hash)"}},)J"
        R"J({"id":"k","type":"action","data":{"action_type":"compute","config":{"expr":"bcrypt_matches(form.pw, 'x')","result_key":"r"}}}],)J"
        R"("edges":[{"from":"s","to":"c"},{"from":"c","to":"k","branch":"then"}]})";
    auto r = validateStdin(doc);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "flow: - \u2014 3 nodes, 2 edges\n"
              "✓ flow document parsed (platform FlowDoc shape)\n"
              "✓ flow validator: graph invariants OK\n"
              "✓ liquid syntax: 1 config string leaves parsed, no errors\n"
              "✗ flow expressions errors (1):\n"
              "  - node k config expr: unknown name bcrypt_matches (1:1)\n"
              " | bcrypt_matches(form.pw, 'x')\n"
              " | ^\n"
              "FAILED\n");
}

// Each bundle entry gets one line, labelled by its handle slug or by its 1-based position as
// "[#2]". Problems are indented under the entry. A blank line and a tally of failed flows close
// the report.
TEST(Validate, BundleReportsOneLinePerEntry) {
    const std::string okFlow = oneAction("http_post", R"({"url":"https://example.test"})");
    const std::string badFlow = oneAction("http_post", R"({"url":"{% if %}"})");
    const std::string bundle = R"({"format":"velmora-flows","flows":[)"
                               R"({"handle":{"slug":"one"},"flow":)" + okFlow + R"(},)"
                               R"({"flow":)" + badFlow + R"(},)"
                               R"({"handle":{"slug":"three"},"flow":{"version":3,"nodes":[]}}]})";
    TempDir dir;
    auto r = runZarnik({"validate", dir.write("site.json", bundle)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out.starts_with("[one] OK (3 nodes, 2 edges)\n[#2] FAILED: 1 problem(s)\n  - node a1 config url: "))
        << r.out;
    EXPECT_TRUE(r.out.ends_with("[three] FAILED: flow validator: unsupported flow version 3 (want 2)\n\n"
                                "2 of 3 flow(s) FAILED\n"))
        << r.out;

    // A single-flow export reports like a one-entry bundle and ends with "all 1 flow(s) OK".
    const std::string good = R"({"format":"velmora-flow","handle":{"slug":"contact"},"flow":)" + okFlow + "}";
    auto g = runZarnik({"validate", dir.write("one.velflow.json", good)});
    EXPECT_EQ(g.status, 0);
    EXPECT_EQ(g.out, "[contact] OK (3 nodes, 2 edges)\n\nall 1 flow(s) OK\n");
}

// Node ids, key paths, secret names, entry labels and the path come from the user: each is a
// field of its report line, so a line feed or a mark that reorders a line cannot split it or
// forge the next; a compile error keeps the lines of its caret diagram and no other.
TEST(Validate, NamesFromTheDocumentStayOnTheirLines) {
    // The id holds JSON escapes for a line feed and the reordering mark U+202E. The report shows
    // them as the escape text in shown.
    const std::string id = R"(a\n✓ b\u202e)";
    const std::string shown = "a\\n✓ b\\u202e";
    const std::string doc =
        R"({"version":2,"nodes":[{"id":"start","type":"entry"},)"
        R"({"id":")" + id + R"(","type":"action","data":{"action_type":"http_post","config":{)"
        R"("k\nx":"{% if %}","h":{"s\u202e":"secret://tok"},"expr":"1 +\u202e\r 2 ++"}}},)"
        R"({"id":"r","type":"action","data":{"action_type":"respond_json"}}],)"
        R"("edges":[{"from":"start","to":")" + id + R"("},{"from":")" + id + R"(","to":"r"}]})";
    TempDir dir;
    // The file name itself contains a line feed, which the "flow:" line must print escaped.
    const std::string path = dir.write("d\nx.json", doc);
    auto r = runZarnik({"validate", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    const std::string lines = r.out;
    EXPECT_TRUE(lines.starts_with("flow: " + dir.path() + "/d\\nx.json \u2014 3 nodes, 2 edges\n")) << lines;
    EXPECT_NE(lines.find("\n  - node " + shown + " config k\\nx: "), std::string::npos) << lines;
    EXPECT_NE(lines.find("\n  - node " + shown + " config expr: "), std::string::npos) << lines;
    EXPECT_NE(lines.find("\n | 1 +\\u202e\\r 2 ++\n | "), std::string::npos) << lines;
    EXPECT_NE(lines.find("\n  - node " + shown + " config h.s\\u202e: secret://tok\n"), std::string::npos) << lines;
    // Every line is one the report prints: none begins with text of the document's.
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t lf = lines.find('\n', at);
        const std::string line = lines.substr(at, lf - at);
        EXPECT_EQ(line.find("\u202e"), std::string::npos) << line;
        EXPECT_FALSE(line.starts_with("✓ b") || line.starts_with("x") || line.starts_with(" 2")) << line;
        at = lf + 1;
    }

    const std::string bundle =
        R"({"format":"velmora-flows","flows":[)"
        R"({"handle":{"slug":"s\n✓ ok"},"flow":{"version":2,"nodes":[{"id":"e","type":"entry"}],"edges":[]}},)"
        R"({"flow":{"version":2,"nodes":[{"id":"e","type":"entry"},{"id":")" + id +
        R"(","type":"action","data":{"action_type":"Nope"}}],"edges":[]}}]})";
    auto b = runZarnik({"validate", "-"}, RunOptions{.stdinText = bundle});
    EXPECT_EQ(b.status, 1);
    // The slug with a line feed is escaped inside the entry's label.
    EXPECT_EQ(b.out, "[s\\n✓ ok] OK (1 nodes, 0 edges)\n[#2] FAILED: flow validator: node " + shown +
                         ": unknown action_type \"Nope\"\n\n1 of 2 flow(s) FAILED\n");

    const std::string bare = R"({"version":2,"nodes":[{"id":"e","type":"entry"},{"id":")" + id +
                             R"(","type":"action","data":{"action_type":"Nope"}}],"edges":[]})";
    // A bare document refused by the graph check reports on stderr with the id escaped the same
    // way.
    auto f = validateStdin(bare);
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "✗ flow validator: node " + shown + ": unknown action_type \"Nope\"\n");
}

}  // namespace
}  // namespace zarnik::cli

namespace zarnik::cli {
namespace {

TEST(Validate, BundledExamples) {
    // ZARNIK_SOURCE_DIR is pasted as a string literal. The expected reports pin the shipped
    // examples exactly: the contact form, its export, and a site bundle with two failing entries.
    const std::string dir = ZARNIK_SOURCE_DIR "/examples/";
    auto r = zarnik::testing::runZarnik({"validate", dir + "contact-form.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "flow: " + dir + "contact-form.json \u2014 7 nodes, 6 edges\n"
              "✓ flow document parsed (platform FlowDoc shape)\n"
              "✓ flow validator: graph invariants OK\n"
              "✓ liquid syntax: 7 config string leaves parsed, no errors\n"
              "✓ graphql documents: 1 static query parsed, no errors\n"
              "✓ flow expressions: 1 sources compiled, no errors\n"
              "secret references (2) \u2014 the runtime resolves these before rendering; verify each secret exists:\n"
              "  - node notify_team config smtp.password: secret://smtp_pass\n"
              "  - node notify_team config smtp.username: secret://smtp_user\n"
              "OK\n");

    r = zarnik::testing::runZarnik({"validate", dir + "contact.velflow.json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "[contact] OK (7 nodes, 6 edges)\n\nall 1 flow(s) OK\n");

    r = zarnik::testing::runZarnik({"validate", dir + "site-bundle.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    // Dots pad the caret line to the reported column. Column 1 earlier had none.
    EXPECT_EQ(r.out,
              "[contact] OK (7 nodes, 6 edges)\n"
              "[newsletter] FAILED: 1 problem(s)\n"
              "  - node subscribe config body_template: Liquid error: unterminated \"for\" block in "
              "{% for t in form.tags %}\n"
              "[quote] FAILED: 1 problem(s)\n"
              "  - node total config expr: too many arguments to call sha256_hex (1:44)\n"
              " | money(number(form.qty) * 12.5, 2, 'EUR') + sha256_hex(form.email, 'salt')\n"
              " | ...........................................^\n"
              "\n"
              "2 of 3 flow(s) FAILED\n");
}

// Documents of 8 MB that read within the cap but need several times that to decode (a
// long list of numbers in a config) or to check (a string of blocks that never close):
// the memory that runs out is reported like a failed read, never as a crash.
TEST(Validate, MemoryRunningOutWhileCheckingIsAFailureNotACrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer reserves more address space than any cap leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "a sanitizer reserves more address space than any cap leaves";
#endif
#endif
    // numbers holds 4,000,000 ones separated by commas, 8,000,001 bytes with the brackets. blocks
    // holds 800,000 ten-byte "{% if x %}" plus quotes, 8,000,002 bytes. The reserve of 10n+2
    // covers both.
    const std::size_t n = 800'000;
    std::string numbers = "[";
    numbers.reserve(10 * n + 2);
    for (std::size_t i = 0; i < 5 * n; ++i) numbers += i ? ",1" : "1";
    numbers += "]";
    std::string blocks = "\"";
    blocks.reserve(10 * n + 2);
    for (std::size_t i = 0; i < n; ++i) blocks += "{% if x %}";
    blocks += "\"";
    struct Case {
        const char* name;
        std::string config;
        std::string err;
    } cases[] = {
        {"numbers", R"({"x":)" + numbers + "}", "✗ decode flow document: out of memory\n"},
        {"blocks", R"({"x":)" + blocks + "}", "✗ check flow document: out of memory\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(std::string(c.name) + ".json", oneAction("send_email", c.config));
        // 80 << 20 is 83,886,080 bytes, about ten times each document. The numbers case must fail
        // while decoding and the blocks case while checking. Each exits 1 with only that line on
        // stderr.
        auto r = zarnik::testing::runBinaryWithMemoryLimit({"validate", path}, std::size_t{80} << 20);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
}  // namespace zarnik::cli
