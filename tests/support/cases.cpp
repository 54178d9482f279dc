#include "support/cases.h"

#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace zarnik::testing {

std::vector<std::string> withEndpoint(const FakePlatform& api, std::vector<std::string> args) {
    return withEndpoint(api.url(), std::move(args));
}

std::vector<std::string> withEndpoint(std::string_view url, std::vector<std::string> args) {
    args.insert(args.end(), {"--url", std::string(url), "--key", std::string(kTestKey)});
    return args;
}

std::vector<std::string> operations(const FakePlatform& api) {
    std::vector<std::string> names;
    for (const auto& r : api.requests()) names.push_back(r.operationName);
    return names;
}

std::string documentOf(const RecordedRequest& r) { return r.document; }

Json parsed(std::string_view text) {
    auto v = base::json::parse(text);
    EXPECT_TRUE(v) << text;
    return v ? base::json::sortKeys(*v) : Json();
}

Json sorted(const Json& v) { return base::json::sortKeys(v); }

void expectVariables(const RecordedRequest& r, std::string_view expected) {
    auto want = base::json::parse(expected);
    ASSERT_TRUE(want) << expected;
    EXPECT_EQ(base::json::sortKeys(r.variables), base::json::sortKeys(*want))
        << r.operationName << " sent " << r.variables.dump();
}

RunOptions withStdin(std::string text, bool terminal) {
    RunOptions o;
    o.stdinText = std::move(text);
    o.stdinIsTerminal = terminal;
    return o;
}

RunOptions withEnv(std::map<std::string, std::string> env) {
    RunOptions o;
    o.env = std::move(env);
    return o;
}

std::string dataReply(const Json& data) { return Json{{"data", data}}.dump(); }

std::string errorReply(std::string_view message) {
    return Json{{"errors", Json::array({Json{{"message", std::string(message)}}})}}.dump();
}

Reply ndjsonReply(std::string body) {
    return Reply{.body = std::move(body), .headers = {{"Content-Type", "application/x-ndjson"}}};
}

void runCommandCases(std::span<const CommandCase> cases) {
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.label.empty() ? ::testing::PrintToString(c.args) : c.label);
        FakePlatform api;
        if (!c.operation.empty()) api.on(c.operation, c.reply);
        for (const auto& [operation, body] : c.replies) api.on(operation, body);
        std::vector<std::string> args = c.args;
        switch (c.appended) {
            case Appended::UrlAndKey: args = withEndpoint(api, std::move(args)); break;
            case Appended::Url: args.insert(args.end(), {"--url", api.url()}); break;
            case Appended::Nothing: break;
        }
        auto r = runZarnik(args, c.options);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        if (c.errStart.empty()) {
            EXPECT_EQ(r.err, c.err);
        } else {
            EXPECT_TRUE(r.err.starts_with(c.errStart)) << r.err;
        }
        auto reqs = api.requests();
        if (c.requests) {
            EXPECT_EQ(reqs.size(), *c.requests) << "requests sent";
        }
        if (!c.operations.empty()) {
            EXPECT_EQ(operations(api), c.operations);
        }
        if (!c.sent.empty()) {
            std::vector<Json> got, want;
            for (const auto& q : reqs) got.push_back(sorted(q.variables));
            for (const auto& text : c.sent) want.push_back(parsed(text));
            EXPECT_EQ(got, want) << "variables of every request";
            continue;
        }
        if (c.variables.empty()) {
            EXPECT_TRUE(reqs.empty()) << reqs.size() << " request(s) sent";
            continue;
        }
        ASSERT_FALSE(reqs.empty());
        EXPECT_EQ(reqs[0].operationName, c.operation);
        expectVariables(reqs[0], c.variables);
    }
}

}  // namespace zarnik::testing
