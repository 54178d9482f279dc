// The typed call reads each reply once, into the value it decodes; every outcome reads as
// it does through post and a decode of the data text.
#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "cli/gql.h"
#include "cli/platform.h"
#include "support/cli_harness.h"
#include "support/fake_platform.h"

namespace zarnik::cli {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::Reply;
namespace json = base::json;

// The data as the decoder saw it, written compactly; or the call's failure.
Result<std::string> callWith(FakePlatform& api, std::string_view failWith = "") {
    zarnik::testing::TestContext t;
    PlatformClient client(t.ctx(), Endpoint{api.url(), "vmr_test"}, 30);
    // The call passes no variables and the label "decode things". The cases below show that label
    // before every failure the decoder or the data check reports, while a reply that does not
    // parse as a whole is labelled "decode response" instead.
    return client.call(
        "query Q { a }", std::nullopt,
        [&](const json::Value& data) -> Result<std::string> {
            // When failWith is set, the decoder refuses whatever data it gets. The data is then
            // never encoded, so the test sees only how a decoder's own failure is labelled.
            if (!failWith.empty()) return failure(std::string(failWith));
            // Otherwise the decoder hands back the data re-encoded compactly, so expected texts
            // carry no spacing: {"a" : [1, 2.5, "x"]} comes back as {"a":[1,2.5,"x"]}.
            return json::encode(data);
        },
        "decode things");
}

// Each case serves one reply body for the operation Q and expects either the text the decoder saw
// or one exact failure message.
TEST(PlatformCall, ReplyOutcomes) {
    struct Case {
        std::string name;
        std::string body;
        std::optional<std::string> data;  // what the decoder saw, or nothing when the call fails
        std::string error;
    };
    // Member names match without regard to case, and the last matching member wins. Errors, even
    // with data beside them, fail the call. An empty or null errors list does not. Numbers such as
    // 1e999 or a 30-digit integer come through verbatim inside the data and are ignored outside
    // it.
    const Case cases[] = {
        {"object data", R"({"data": {"a" : [1, 2.5, "x"]}})", R"({"a":[1,2.5,"x"]})", ""},
        {"empty errors list", R"({"errors":[],"data":{"x":1}})", R"({"x":1})", ""},
        {"member names ignore case", R"({"DATA":{"x":1}})", R"({"x":1})", ""},
        {"the last data member wins", R"({"data":{"a":1},"Data":{"a":2}})", R"({"a":2})", ""},
        {"a repeated data member", R"({"data":{"a":1},"data":{"a":3}})", R"({"a":3})", ""},
        {"numbers beyond a double beside the data", R"({"data":{"a":1},"extensions":{"n":1e999}})", R"({"a":1})", ""},
        {"null errors", R"({"errors":null,"data":{"x":1}})", R"({"x":1})", ""},
        {"null data", R"({"data":null})", std::nullopt, "decode things: the reply carried no data"},
        {"no data no errors", R"({})", std::nullopt, "decode things: the reply carried no data"},
        {"null reply", "null", std::nullopt, "decode things: the reply carried no data"},
        {"data of another kind", R"({"data":[1]})", std::nullopt, "decode things: cannot decode array as object"},
        {"data a number", R"({"data":5.50})", std::nullopt, "decode things: cannot decode number 5.50 as object"},
        {"numbers beyond a double in the data", R"({"data": {"a":1e999,"b":123456789012345678901234567890}})",
         R"({"a":1e999,"b":123456789012345678901234567890})", ""},
        {"errors win over data", R"({"errors":[{"message":"boom"}],"data":{"x":1}})", std::nullopt,
         "GraphQL error: boom"},
        {"errors of another kind", R"({"errors":{"message":"boom"},"data":{"x":1}})", std::nullopt,
         "decode response: errors: not a list"},
        {"an error with a number beyond a double", R"({"errors":[{"message":"m","extensions":{"n":1e999}}]})",
         std::nullopt, "GraphQL error: m \u2014 n: 1e999"},
        {"not json", "<html>", std::nullopt, "decode response: syntax error at offset 0: unexpected character '<'"},
        {"an array reply", "[1]", std::nullopt, "decode response: cannot decode array into the reply object"},
        {"text after the reply", R"({"data":{}} x)", std::nullopt,
         "decode response: syntax error at offset 12: unexpected character 'x' after the value"},
    };
    // Each case gets its own fake, so replies and recorded requests never mix between cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("Q", Reply{.status = 200, .body = c.body});
        auto got = callWith(api);
        // Exactly one request is made per call, whether the reply decodes or fails.
        ASSERT_EQ(api.requests().size(), 1u);
        if (c.data) {
            // On an unexpected failure, the streamed message shows what came back instead of data.
            ASSERT_TRUE(got) << got.error().message;
            EXPECT_EQ(*got, *c.data);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
        }
    }
}

// Three failure sources are checked in turn: the decoder refusing the data, a reply cut at its
// cap, and a non-200 status.
TEST(PlatformCall, DecoderFailuresAndCutRepliesAreLabelled) {
    FakePlatform api;
    api.on("Q", Reply{.status = 200, .body = R"({"data":{"x":1}})"});
    // The decoder's own message is kept whole, with only "decode things: " put in front.
    auto refused = callWith(api, "x: cannot decode number 1 as string");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "decode things: x: cannot decode number 1 as string");

    // A reply cut at its cap does not read; the failure says it was cut.
    const std::string head = R"({"data":{"s":")", tail = R"("}})";
    FakePlatform cut;
    // The string value alone is kGraphQLReplyCap bytes long, so head, value and tail together
    // exceed the cap. The expectations below show the reply is then cut and no longer parses.
    cut.on("Q", Reply{.status = 200, .body = head + std::string(kGraphQLReplyCap, 'a') + tail});
    auto over = callWith(cut);
    ASSERT_FALSE(over);
    // Only the start and end of the message are checked; the offset in between is left unchecked.
    EXPECT_TRUE(over.error().message.starts_with("decode response: syntax error at offset ")) << over.error().message;
    EXPECT_TRUE(over.error().message.ends_with(" (the reply exceeded the 4 MiB limit for this request and was cut)"))
        << over.error().message;

    FakePlatform status;
    // A status of 500 fails as "HTTP 500: " followed by the reply's error text, with no decode
    // label.
    status.on("Q", Reply{.status = 500, .body = R"({"error":"down"})"});
    auto failed = callWith(status);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "HTTP 500: down");
}

// A write counts as done only when its result member is there: a null or absent result,
// a reply without data, a list with a null element and a result of the wrong kind fail as
// the typed call words them; writeRefused reads what says the write did not happen.
TEST(PlatformMutation, TheResultMustBeThere) {
    // want names the kind of result asked for. The cases with an empty want accept a boolean, an
    // object and an empty list alike. refused is what writeRefused should say about a result that
    // was handed back.
    struct Case {
        std::string name;
        std::string body;
        std::string want;
        std::optional<std::string> result;  // the result as handed back, or nothing on failure
        std::string error;
        bool refused = false;
    };
    // A result that says the write did not happen still succeeds and is handed back. Only
    // writeRefused flags it: false, ok/success/deleted false, an element with ok false, or an
    // empty list. deleted true is not refused. A null element fails the call for any want and
    // names its index, as in save[1].
    const Case cases[] = {
        {"an object", R"({"data":{"save":{"id":"9"}}})", "object", R"({"id":"9"})", ""},
        {"key case aside", R"({"data":{"SAVE":true}})", "", "true", ""},
        {"true", R"({"data":{"save":true}})", "boolean", "true", ""},
        {"false is handed back, and refused", R"({"data":{"save":false}})", "boolean", "false", "", true},
        {"deleted false", R"({"data":{"save":{"id":"9","deleted":false}}})", "object",
         R"({"id":"9","deleted":false})", "", true},
        {"ok false", R"({"data":{"save":{"ok":false}}})", "", R"({"ok":false})", "", true},
        {"success false", R"({"data":{"save":{"success":false,"id":1}}})", "", R"({"success":false,"id":1})", "",
         true},
        {"deleted true", R"({"data":{"save":{"deleted":true}}})", "", R"({"deleted":true})", ""},
        {"a list", R"({"data":{"save":[{"id":"1"}]}})", "array", R"([{"id":"1"}])", ""},
        {"null result", R"({"data":{"save":null}})", "", std::nullopt, "decode: save: the reply carried no result"},
        {"absent result", R"({"data":{}})", "object", std::nullopt, "decode: save: the reply carried no result"},
        {"null data", R"({"data":null})", "", std::nullopt, "decode: the reply carried no data"},
        {"no data", R"({})", "", std::nullopt, "decode: the reply carried no data"},
        {"a null element", R"({"data":{"save":[{"id":"1"},null]}})", "array", std::nullopt,
         "decode: save[1]: the reply carried no result"},
        {"a null element, whatever the kind asked", R"({"data":{"save":[null]}})", "", std::nullopt,
         "decode: save[0]: the reply carried no result"},
        {"a list with an element saying not done", R"({"data":{"save":[{"ok":true},{"ok":false}]}})", "array",
         R"([{"ok":true},{"ok":false}])", "", true},
        {"an empty list is no row for the item sent", R"({"data":{"save":[]}})", "", "[]", "", true},
        {"not a list", R"({"data":{"save":{"id":"1"}}})", "array", std::nullopt,
         "decode: save: cannot decode object as array"},
        {"not an object", R"({"data":{"save":"9"}})", "object", std::nullopt,
         "decode: save: cannot decode string as object"},
        {"not a boolean", R"({"data":{"save":1}})", "boolean", std::nullopt,
         "decode: save: cannot decode number 1 as boolean"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform api;
        api.on("Save", Reply{.status = 200, .body = c.body});
        zarnik::testing::TestContext t;
        PlatformClient client(t.ctx(), Endpoint{api.url(), "vmr_test"}, 30);
        // The mutation takes the document, no variables, the result member "save" and the wanted
        // kind; its failures carry the label "decode".
        auto got = client.mutation("mutation Save { save }", std::nullopt, "save", c.want);
        ASSERT_EQ(api.requests().size(), 1u);
        if (c.result) {
            ASSERT_TRUE(got) << got.error().message;
            // The handed-back result is encoded again to compare it as compact text.
            EXPECT_EQ(json::encode(*got), *c.result);
            // Refusal is checked apart from success, so a result can be both handed back and
            // refused.
            EXPECT_EQ(writeRefused(*got), c.refused);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.error);
        }
    }
    // notDoneText builds "<subject> was not <verb> (server answered <answer>)". The answer is
    // "false" when none is given, as the second line shows with "an empty id".
    EXPECT_EQ(notDoneText("flow s", "deleted"), "flow s was not deleted (server answered false)");
    EXPECT_EQ(notDoneText("schedule s", "created", "an empty id"), "schedule s was not created (server answered an empty id)");
    // The answer a refusing result gives: an empty list is named as one; a text of its own stays.
    const json::Value empty = json::Value::array();
    // notDoneFor puts "an empty list" in place of the answer when the result is an empty array,
    // and leaves the text as built for false.
    EXPECT_EQ(notDoneFor(notDoneText("flow s", "deleted"), empty), "flow s was not deleted (server answered an empty list)");
    EXPECT_EQ(notDoneFor(notDoneText("flow s", "deleted"), json::Value(false)), "flow s was not deleted (server answered false)");
    // A text not shaped by notDoneText comes back unchanged, even for an empty list.
    EXPECT_EQ(notDoneFor("server did not confirm the write", empty), "server did not confirm the write");
    // A write of several items needs a row for each: fewer rows leave some unaccounted for.
    const json::Value two = json::parse(R"([{"ok":true},{"ok":true}])").value();
    // The second argument is the number of items sent. Two rows that are all ok account for two
    // items, but with three sent one item has no row and the write counts as refused. Zero rows
    // for zero items is not refused.
    EXPECT_FALSE(writeRefused(two, 2));
    EXPECT_TRUE(writeRefused(two, 3));
    EXPECT_FALSE(writeRefused(json::parse("[]").value(), 0));

    // write: the same reading, and a result that says the write did not happen fails with
    // the caller's text.
    for (const auto& [body, error] : std::vector<std::pair<std::string, std::string>>{
             {R"({"data":{"save":true}})", ""},
             {R"({"data":{"save":false}})", "s was not saved (server answered false)"},
             {R"({"data":{"save":[]}})", "s was not saved (server answered an empty list)"},
             {R"({"data":{"save":[false]}})", "s was not saved (server answered false)"},
             {R"({"data":{"save":null}})", "decode: save: the reply carried no result"},
         }) {
        // Each body is traced so a failing entry names itself.
        SCOPED_TRACE(body);
        FakePlatform api;
        api.on("Save", Reply{.status = 200, .body = body});
        zarnik::testing::TestContext t;
        PlatformClient client(t.ctx(), Endpoint{api.url(), "vmr_test"}, 30);
        // write reads the result as mutation does, with no kind asked. A refusing result fails
        // with the caller's text passed through notDoneFor, so [] reports "an empty list" while
        // false and [false] report "false". A null result keeps the decode failure.
        auto st = client.write("mutation Save { save }", std::nullopt, "save", notDoneText("s", "saved"));
        ASSERT_EQ(api.requests().size(), 1u);
        if (error.empty()) {
            // Only true here counts as done, so only this entry expects success.
            EXPECT_TRUE(st) << st.error().message;
        } else {
            ASSERT_FALSE(st);
            EXPECT_EQ(st.error().message, error);
        }
    }
}

}  // namespace
}  // namespace zarnik::cli
