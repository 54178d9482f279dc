/*
 * Drives the submissions command against a fake platform and checks both its text and its --json
 * output. Each test builds a canned reply for the Submissions operation with row and reply, runs
 * the command with the fake's endpoint appended, and compares status, stdout and stderr. Where it
 * matters, the test also checks the document and variables of the single request. The cases cover
 * how payloads become key=value text (masking, number formatting, raw and non-JSON payloads, field
 * filters, escaping), page flags at their integer limits, refusals that send nothing, and
 * isSensitiveKey on its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/flows/flows_support.h"
#include "cli/flows/submissions.h"

namespace zarnik::cli::flowstest {
namespace {

namespace json = base::json;
using zarnik::testing::Appended;
using zarnik::testing::CommandCase;
using zarnik::testing::runCommandCases;

// The exact document the command must send; RequestAndJSON compares the recorded request against
// it as a whole string, so a change to the selected fields or to the spacing has to be made here
// too.
const std::string kSubmissionsDoc =
    "query Submissions($slug: String, $limit: Int, $offset: Int) {\n"
    "  landingSubmissions(slug: $slug, limit: $limit, offset: $offset) { id form_name route_path created_at ip "
    "user_agent payload }\n"
    "}";

// One row whose payload member is the given raw JSON text ("" leaves it out).
std::string row(const std::string& id, const std::string& payload) {
    // The fixed fields come from the id so rows stay distinguishable: row("1", ...) gives
    // created_at "t1", which line() reproduces. No ip or user_agent is set, so the --json rows
    // built from here carry neither member.
    std::string r = R"({"id":")" + id + R"(","form_name":"contact","route_path":"/contact","created_at":"t)" + id + "\"";
    // The payload is spliced in unquoted, so callers pass a JSON object, array, number, null or a
    // JSON string literal. An empty argument leaves the member out, and the command then prints
    // "-" for it.
    if (!payload.empty()) r += R"(,"payload":)" + payload;
    return r + "}";
}

std::string reply(const std::vector<std::string>& rows) {
    std::string list;
    // A comma goes before every row but the first; reply({}) yields an empty list inside the data
    // envelope.
    for (std::size_t i = 0; i < rows.size(); ++i) list += (i ? "," : "") + rows[i];
    return R"({"data":{"landingSubmissions":[)" + list + "]}}";
}

// The text line of one payload as `submissions` prints it.
std::string line(const std::string& id, const std::string& payload) {
    // Mirrors one text row: id, created_at, form_name and payload joined by tabs, with route_path
    // not printed. For id "1" and payload "a=1" this gives "1\tt1\tcontact\ta=1\n".
    return id + "\tt" + id + "\tcontact\t" + payload + "\n";
}

// Each case sends one row and expects the header plus that row's text. Keys print sorted in byte
// order, so "Secret_Q" and "TOKEN" come before lowercase keys. Pairs are separated by two spaces,
// nested objects show as map[...] and lists as [...], and null shows as <nil>. Masking reaches
// every depth, and --show-secrets turns it off.
TEST(Submissions, PayloadsToText) {
    struct Case {
        std::string name;
        std::string payload;
        std::vector<std::string> flags;
        std::string shown;
    };
    // The expectations fix these rules. Only a key that begins with a sensitive word is masked,
    // whatever its case; "api_token" and "user_password" stay visible. A list under a masked key
    // is hidden whole. A payload stored as a JSON string is parsed. A non-JSON string shows as
    // _raw, and one holding a sensitive field is masked whole. The filter drops unusable pieces
    // and falls back to all keys when none is usable. It keeps the _raw of a non-JSON string but
    // drops that of an array. Control bytes and C1 characters print as escapes.
    const Case cases[] = {
        {"masked password", R"({"password":"x","email":"e"})", {}, "email=e  password=[redacted]"},
        {"shown with the flag", R"({"password":"x","email":"e"})", {"--show-secrets"}, "email=e  password=x"},
        {"only prefixes count", R"({"api_token":"t","user_password":"p","csrf":"c","Secret_Q":"s","TOKEN":1})", {},
         "Secret_Q=[redacted]  TOKEN=[redacted]  api_token=t  csrf=c  user_password=p"},
        {"nested", R"({"user":{"passwordHash":"x","name":"n"}})", {}, "user=map[name:n passwordHash:[redacted]]"},
        {"a whole list hidden", R"({"tokens":[1,2],"list":[{"secret":1},2.5,null,true]})", {},
         "list=[map[secret:[redacted]] 2.5 <nil> true]  tokens=[redacted]"},
        {"numbers as %v", R"({"a":42,"b":1000000,"c":0.00001,"d":123456,"e":1e21})", {},
         "a=42  b=1e+06  c=1e-05  d=123456  e=1e+21"},
        // A number a double would change keeps its digits; 1e400 is no reason to drop a row.
        {"numbers a double would change", R"({"big":123456789012345678901234567890,"huge":1e400,"tiny":-1e-400,)"
         R"("i":12345678901234567,"u":18446744073709551615,"f":0.1000000000000000055,"n":1.50,"m":9007199254740992})", {},
         "big=123456789012345678901234567890  f=0.1000000000000000055  huge=1e400  i=12345678901234567  "
         "m=9.007199254740992e+15  n=1.5  tiny=-1e-400  u=18446744073709551615"},
        {"the same in a JSON string", R"("{\"big\":123456789012345678901234567890,\"huge\":1e400}")", {},
         "big=123456789012345678901234567890  huge=1e400"},
        {"stored as a JSON string", R"("{\"name\":\"Ann\",\"token\":\"t\"}")", {}, "name=Ann  token=[redacted]"},
        {"not JSON", R"("name=Ann&age=3")", {"--fields", "name"}, "_raw=name=Ann&age=3"},
        {"form-encoded with a password", R"("email=a%40b&Password=hunter2")", {}, "_raw=[redacted]"},
        {"form-encoded shown with the flag", R"("email=a%40b&Password=hunter2")", {"--show-secrets"},
         "_raw=email=a%40b&Password=hunter2"},
        {"an array", "[1,2]", {}, "_raw=[1 2]"},
        {"an array narrowed away", "[1,2]", {"--fields", "name"}, "-"},
        {"null", "null", {}, "-"},
        {"absent", "", {}, "-"},
        {"narrowed", R"({"name":"n","email":"e","age":3})", {"--fields", "name, ,bad-key,age,missing"},
         "age=3  name=n"},
        {"a filter with no usable piece shows all", R"({"name":"n","email":"e"})", {"--fields", "bad-key, 9x"},
         "email=e  name=n"},
        {"control characters escaped", R"({"msg":"a\u001b[31mred\nrow\tx\u007f\u009by","k\rey":"v"})", {},
         "k\\rey=v  msg=a\\x1b[31mred\\nrow\\tx\\x7f\\u009by"},
    };
    // A fresh fake per case keeps replies and recorded requests apart. The case name is streamed
    // into each expectation because the loop has no SCOPED_TRACE.
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("Submissions", reply({row("1", c.payload)}));
        std::vector<std::string> args = {"submissions", "contact"};
        // The flags go after the slug, so each case also proves they are parsed behind a
        // positional.
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args));
        // stderr is appended to the status message so a failing case shows why the command gave
        // up.
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        EXPECT_EQ(r.err, "") << c.name;
        // Every case expects exactly one row line, so a payload that is absent, null or narrowed
        // to nothing still prints its row, ending in "-".
        EXPECT_EQ(r.out, "contact: 1 submission(s)\n" + line("1", c.shown)) << c.name;
    }
}

// One run checks both the --json document and the request. The top-level members come first: slug,
// count, limit and offset, then the submissions. Row members keep a fixed order, payload keys are
// sorted at every depth ("a" before "z", "b" before "y"), and the password is masked in JSON as in
// text. The empty ip of row 2 is dropped, and its non-JSON payload becomes {"_raw": "not json"}.
TEST(Submissions, RequestAndJSON) {
    FakePlatform api;
    api.on("Submissions",
           reply({R"({"id":"1","form_name":"contact","route_path":"/c","created_at":"t1","ip":"10.0.0.1","user_agent":"ua",)"
                  R"("payload":{"z":1,"password":"x","a":{"y":2,"b":3}}})",
                  R"({"id":"2","form_name":"contact","route_path":"/c","created_at":"t2","ip":"","payload":"not json"})"}));
    // The negative offset passes through unchanged into the variables and the printed document;
    // only the limit is checked for sign, as RefusalsSendNothing shows.
    auto r = runZarnik(withEndpoint(api, {"submissions", "contact", "--json", "--limit", "5", "--offset", "-5"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "{\n  \"slug\": \"contact\",\n  \"count\": 2,\n  \"limit\": 5,\n  \"offset\": -5,\n  \"submissions\": [\n"
              "    {\n      \"id\": \"1\",\n      \"form_name\": \"contact\",\n      \"route_path\": \"/c\",\n"
              "      \"created_at\": \"t1\",\n      \"ip\": \"10.0.0.1\",\n      \"user_agent\": \"ua\",\n"
              "      \"payload\": {\n        \"a\": {\n          \"b\": 3,\n          \"y\": 2\n        },\n"
              "        \"password\": \"[redacted]\",\n        \"z\": 1\n      }\n    },\n"
              "    {\n      \"id\": \"2\",\n      \"form_name\": \"contact\",\n      \"route_path\": \"/c\",\n"
              "      \"created_at\": \"t2\",\n      \"payload\": {\n        \"_raw\": \"not json\"\n      }\n    }\n"
              "  ]\n}\n");
    auto reqs = api.requests();
    // Exactly one request is sent, and its variables carry the limit and the offset as JSON
    // numbers, not strings.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(documentOf(reqs[0]), kSubmissionsDoc);
    expectVariables(reqs[0], R"({"slug":"contact","limit":5,"offset":-5})");
}

TEST(Submissions, EmptyAndFailures) {
    // Builds a case for the default page, so every expected request carries limit 20 and offset 0.
    // The --json flag is added only when asked for.
    auto listing = [](std::string reply, bool json, int status, std::string out, std::string err) {
        std::vector<std::string> args = {"submissions", "contact"};
        if (json) args.push_back("--json");
        // The reply text doubles as the label, so a failing case prints the reply that caused it.
        return CommandCase{.label = reply,
                           .args = args,
                           .operation = "Submissions",
                           .reply = reply,
                           .status = status,
                           .out = std::move(out),
                           .err = std::move(err),
                           .variables = R"({"slug":"contact","limit":20,"offset":0})"};
    };
    // An empty list prints a one-line notice, and a null list under --json still prints a full
    // document with count 0 and an empty array. A GraphQL error or missing data gives status 1
    // with nothing on stdout. A row field of the wrong type fails the whole listing with its path,
    // even a number too big for a double. Such a number inside a payload fails nothing.
    const CommandCase cases[] = {
        listing(R"({"data":{"landingSubmissions":[]}})", false, 0, "no submissions for contact\n", ""),
        listing(R"({"data":{"landingSubmissions":null}})", true, 0,
                "{\n  \"slug\": \"contact\",\n  \"count\": 0,\n  \"limit\": 20,\n  \"offset\": 0,\n  "
                "\"submissions\": []\n}\n",
                ""),
        listing(kBoomPlain, false, 1, "", "✗ GraphQL error: boom\n"),
        listing(R"({"data":null})", false, 1, "", "✗ decode: the reply carried no data\n"),
        listing(R"({"data":{"landingSubmissions":[{"ip":7}]}})", false, 1, "",
                "✗ decode: landingSubmissions[0].ip: cannot decode number 7 as string\n"),
        listing(R"({"data":{"landingSubmissions":[{"ip":1e400}]}})", false, 1, "",
                "✗ decode: landingSubmissions[0].ip: cannot decode number 1e400 as string\n"),
        // One payload that a double cannot hold fails nothing, and --json prints every
        // number with its digits.
        listing(reply({row("1", R"({"n":1e400})"), row("2", R"({"a":1})")}), false, 0,
                "contact: 2 submission(s)\n" + line("1", "n=1e400") + line("2", "a=1"), ""),
        listing(reply({row("1", R"({"big":123456789012345678901234567890,"i":12345678901234567,"h":1e400,"f":1.50})"),
                       row("2", R"("{\"d\":12345678901234567890.123}")")}),
                true, 0,
                "{\n  \"slug\": \"contact\",\n  \"count\": 2,\n  \"limit\": 20,\n  \"offset\": 0,\n  \"submissions\": [\n"
                "    {\n      \"id\": \"1\",\n      \"form_name\": \"contact\",\n      \"route_path\": \"/contact\",\n"
                "      \"created_at\": \"t1\",\n      \"payload\": {\n        \"big\": 123456789012345678901234567890,\n"
                "        \"f\": 1.5,\n        \"h\": 1e400,\n        \"i\": 12345678901234567\n      }\n    },\n"
                "    {\n      \"id\": \"2\",\n      \"form_name\": \"contact\",\n      \"route_path\": \"/contact\",\n"
                "      \"created_at\": \"t2\",\n      \"payload\": {\n        \"d\": 12345678901234567890.123\n      }\n    }\n"
                "  ]\n}\n",
                ""),
    };
    runCommandCases(cases);
}

// limit and offset take the whole signed 64-bit range and are sent as exact integers. One past the
// maximum fails in the flag parser with status 2. When only --offset is given, the default limit
// 20 is sent.
TEST(Submissions, PageFlagsAtTheirLimits) {
    struct Case {
        std::vector<std::string> flags;
        std::string variables;  // "" when the flag fails to parse
    };
    const Case cases[] = {
        {{"--limit", "1"}, R"({"slug":"a","limit":1,"offset":0})"},
        {{"--limit", "9223372036854775807", "--offset", "9223372036854775807"},
         R"({"slug":"a","limit":9223372036854775807,"offset":9223372036854775807})"},
        {{"--offset", "-9223372036854775808"}, R"({"slug":"a","limit":20,"offset":-9223372036854775808})"},
        {{"--limit", "9223372036854775808"}, ""},
        {{"--offset", "9223372036854775808"}, ""},
    };
    for (const Case& c : cases) {
        FakePlatform api;
        api.on("Submissions", R"({"data":{"landingSubmissions":[]}})");
        std::vector<std::string> args = {"submissions", "a"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        auto r = runZarnik(withEndpoint(api, args));
        // Labels the failure by the value word; the last two cases share it and differ only in the
        // flag.
        SCOPED_TRACE(c.flags.back());
        if (c.variables.empty()) {
            EXPECT_EQ(r.status, 2);
            // The parser names the flag with a single dash, so substr(2) turns "--limit" into
            // "limit" and the expected text reads "for flag -limit: parse error".
            EXPECT_NE(r.err.find("for flag -" + c.flags[0].substr(2) + ": parse error\n"), std::string::npos) << r.err;
            // A flag that fails to parse stops the command before any request.
            EXPECT_TRUE(api.requests().empty());
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(api.requests().size(), 1u);
        expectVariables(api.requests()[0], c.variables);
    }
}

// Tabs, line feeds and carriage returns inside server fields print as escapes, so the row stays
// one line of exactly four tab-separated fields. The "{}" payload has no pairs and shows "-".
TEST(Submissions, ServerTextCannotForgeARow) {
    FakePlatform api;
    api.on("Submissions",
           R"({"data":{"landingSubmissions":[{"id":"1\tx","form_name":"f\nfake\t0","created_at":"t\r","payload":"{}"}]}})");
    auto r = runZarnik(withEndpoint(api, {"submissions", "a"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "a: 1 submission(s)\n1\\tx\tt\\r\tf\\nfake\\t0\t-\n");
}

// A wrong number of positionals prints the usage. A limit of zero or below, down to the 64-bit
// minimum, is refused with status 2. Every refusal gives the same status.
TEST(Submissions, RefusalsSendNothing) {
    const std::string usage =
        "usage: zarnik submissions <form-slug|handle> [--limit N] [--offset N] [--fields a,b] [--show-secrets] [--json] "
        "--url \u2026 --key \u2026\n";
    // One message for every non-positive limit, zero and the 64-bit minimum included.
    const std::string notPositive = "zarnik submissions: --limit must be positive\n";
    const CommandCase cases[] = {
        {.args = {"submissions"}, .status = 2, .err = usage},
        {.args = {"submissions", "a", "b"}, .status = 2, .err = usage},
        {.args = {"submissions", "a", "--limit", "0"}, .status = 2, .err = notPositive},
        {.args = {"submissions", "a", "--limit", "-3"}, .status = 2, .err = notPositive},
        {.args = {"submissions", "a", "--limit", "-9223372036854775808"}, .status = 2, .err = notPositive},
        // The key is tested before the limit.
        {.args = {"submissions", "a", "--limit", "0"},
         .status = 2,
         .err = "zarnik submissions: --key is required (or export VELMORA_APIKEY)\n",
         .appended = Appended::Url},
    };
    runCommandCases(cases);
}

// Calls the predicate directly. Capitalised and suffixed forms of a sensitive word count; a
// sensitive word after a prefix, a short form such as "pass", and the empty key do not.
TEST(Submissions, SensitiveKeys) {
    for (const char* k : {"Password", "password_confirm", "secretAnswer", "tokens", "TOKEN"})
        EXPECT_TRUE(flows::isSensitiveKey(k)) << k;
    for (const char* k : {"api_token", "user_password", "csrf", "pass", ""}) EXPECT_FALSE(flows::isSensitiveKey(k)) << k;
}

}  // namespace
}  // namespace zarnik::cli::flowstest
