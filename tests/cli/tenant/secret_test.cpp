/*
 * Tests the `secret` command group (set, list, delete and dispatch) by running the CLI against a
 * FakePlatform that returns a canned reply for each GraphQL operation name and records the
 * requests it receives. Each test checks the exit status, stdout and stderr, and what was sent: 0
 * is success, 1 a server, decode or read failure, and 2 a usage error or refused input.
 * Table-driven tests use SCOPED_TRACE labels so a failing row is reported by name. A fork-and-exec
 * helper runs the built binary with standard input closed or opened on a directory, so real read
 * errors can be checked.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

#include <string>
#include <vector>

#include "base/json_value.h"
#include "support/cases.h"

namespace zarnik::cli::tenant {
namespace {

using zarnik::testing::FakePlatform;
using zarnik::testing::Reply;
using zarnik::testing::runZarnik;
using zarnik::testing::withEndpoint;
using zarnik::testing::withStdin;

// A successful upsert reply; set never reads it, as ReplyIsNotExamined shows with a null data
// reply.
const char kSaved[] = R"({"data":{"upsertTenantSecret":{"name":"smtp_pass","updatedAt":"t"}}})";

// Expected stdout after a successful set, with the secret's name put in.
std::string savedLine(std::string_view name) {
    return "✓ secret " + std::string(name) + " saved (write-only: it cannot be read back — to change, set again)\n";
}

// ---- secret set ----

struct SetCase {
    const char* label;
    std::vector<std::string> args;  // after "secret set"
    // Bytes fed to the command's standard input.
    std::string stdinText;
    // Whether standard input reports itself as a terminal.
    bool terminal;
    int status;
    std::string err;
    const char* sentValue;  // nullptr: no request
};

TEST(SecretSet, ValueSourcesAndRefusals) {
    const std::string terminalLine =
        "✗ no --value and stdin is a terminal — pipe the value in (cat secret.txt | zarnik secret set <name>) or "
        "pass --value\n";
    // Rows trace how the value is chosen: a non-empty --value wins, while "--value=" counts as
    // absent. Otherwise stdin is read and only trailing CR and LF are stripped, so "  hunter2
    // \n\r\n\r" loses its last four characters but keeps its spaces, and "a\r\nb\n" keeps its
    // inner CR LF. If nothing is left, the command exits 2 with no request; a terminal without
    // --value is refused before reading.
    const std::vector<SetCase> cases = {
        {"--value wins over stdin", {"smtp_pass", "--value", "hunter2"}, "piped\n", false, 0, "", "hunter2"},
        {"--value wins at a terminal", {"smtp_pass", "--value", "hunter2"}, "", true, 0, "", "hunter2"},
        {"pipe with LF", {"smtp_pass"}, "hunter2\n", false, 0, "", "hunter2"},
        {"pipe with CR LF", {"smtp_pass"}, "hunter2\r\n", false, 0, "", "hunter2"},
        {"mixed line ends, blanks kept", {"smtp_pass"}, "  hunter2 \n\r\n\r", false, 0, "", "  hunter2 "},
        {"inner line ends kept", {"smtp_pass"}, "a\r\nb\n", false, 0, "", "a\r\nb"},
        {"blank --value is sent", {"smtp_pass", "--value", " "}, "", false, 0, "", " "},
        {"empty --value falls back to stdin", {"smtp_pass", "--value="}, "v\n", false, 0, "", "v"},
        {"only line ends", {"smtp_pass"}, "\r\n\n", false, 2, "✗ empty secret value\n", nullptr},
        {"empty pipe", {"smtp_pass"}, "", false, 2, "✗ empty secret value\n", nullptr},
        {"terminal, no --value", {"smtp_pass"}, "", true, 2, terminalLine, nullptr},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        api.on("UpsertSecret", kSaved);
        std::vector<std::string> args = {"secret", "set"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = runZarnik(withEndpoint(api, args), withStdin(c.stdinText, c.terminal));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        // Refused input must print nothing on stdout and send no request.
        if (!c.sentValue) {
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(reqs.empty());
            continue;
        }
        EXPECT_EQ(r.out, savedLine("smtp_pass"));
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0].operationName, "UpsertSecret");
        // The value must arrive exactly as chosen, untrimmed apart from trailing line ends.
        EXPECT_EQ(reqs[0].variables, (base::json::Value{{"name", "smtp_pass"}, {"value", c.sentValue}}));
        // The query text is compared byte for byte, including newlines and indentation.
        EXPECT_EQ(reqs[0].json["query"],
                  "mutation UpsertSecret($name: String!, $value: String!) {\n"
                  "  upsertTenantSecret(name: $name, value: $value) { name updatedAt }\n"
                  "}");
    }
}

// Success is printed even when the reply carries null data.
TEST(SecretSet, ReplyIsNotExamined) {
    FakePlatform api;
    api.on("UpsertSecret", R"({"data":null})");
    auto r = runZarnik(withEndpoint(api, {"secret", "set", "k", "--value", "v"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, savedLine("k"));
}

// Server error text that contains the secret is masked as *** where it appears, including its
// JSON-escaped form. For the shorter values here, any match inside the server's text withholds the
// whole message. A value such as "error" that appears only in the program's own prefix leaves the
// message shown.
TEST(SecretSet, ServerErrorsNeverEchoTheValue) {
    struct Case {
        const char* label;
        Reply reply;
        std::string err;
        // A quote and a backslash make the escaped form differ from the raw one, so both kinds of
        // masking are exercised.
        std::string value = R"(pa"ss\word)";
    };
    const std::vector<Case> cases = {
        {"GraphQL error quoting the value",
         Reply{.status = 200, .body = R"({"errors":[{"message":"value pa\"ss\\word is too weak"}]})"},
         "✗ GraphQL error: value *** is too weak\n"},
        {"HTTP body echoing the escaped value",
         Reply{.status = 400, .body = R"(bad input: {"value":"pa\"ss\\word")"},
         "✗ HTTP 400: bad input: {\"value\":\"***\"\n"},
        {"error without the value", Reply{.status = 500, .body = R"({"error":"INTERNAL"})"}, "✗ HTTP 500: INTERNAL\n"},
        // The program's own words stay whole; only the server's text is masked or withheld.
        {"short value inside the server's words",
         Reply{.status = 200, .body = R"({"errors":[{"message":"value rejected"}]})"},
         "✗ GraphQL error: (withheld: it contains the secret value)\n", "e"},
        {"short value next to the name",
         Reply{.status = 200, .body = R"({"errors":[{"message":"secret db_pass: pass too weak"}]})"},
         "✗ GraphQL error: (withheld: it contains the secret value)\n", "pass"},
        {"short value only in the program's words",
         Reply{.status = 200, .body = R"({"errors":[{"message":"bad input"}]})"}, "✗ GraphQL error: bad input\n",
         "error"},
        {"value of six characters is masked where it stands",
         Reply{.status = 400, .body = "rejected: xsecretx"}, "✗ HTTP 400: rejected: x***x\n", "secret"},
        {"value of five characters in the HTTP text",
         Reply{.status = 400, .body = "rejected: xhttpx"}, "✗ HTTP 400: (withheld: it contains the secret value)\n",
         "http"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        api.on("UpsertSecret", c.reply);
        auto r = runZarnik(withEndpoint(api, {"secret", "set", "k"}), withStdin(c.value + "\n"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        // For the default value, neither the raw nor the escaped tail may reach stderr.
        EXPECT_EQ(r.err.find("ss\\word"), std::string::npos);
    }
}

// The built program with standard input closed, or opened on `stdinPath`; its status and
// standard error.
std::pair<int, std::string> runWithStdin(const std::vector<std::string>& args, const char* stdinPath) {
    // Only stderr is captured; the child inherits the parent's stdout.
    int errPipe[2];
    if (::pipe(errPipe) != 0) return {-1, "pipe"};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(STDIN_FILENO);
        // After stdin is closed, open returns the lowest free descriptor, which is 0. Checking
        // this confirms the file became standard input, and exit code 120 marks the failure.
        if (stdinPath && ::open(stdinPath, O_RDONLY) != STDIN_FILENO) ::_exit(120);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(errPipe[0]);
        ::close(errPipe[1]);
        // execv needs a mutable, nullptr-terminated char* array, so the const arguments are copied
        // into strings that live until exec.
        std::vector<char*> argv;
        std::string bin = ZARNIK_BINARY;
        argv.push_back(bin.data());
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(bin.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(errPipe[1]);
    std::string err;
    char buf[4096];
    // Reads until EOF, which comes only after every write end is closed. The parent closed its own
    // copy above so that the loop can finish.
    for (ssize_t n; (n = ::read(errPipe[0], buf, sizeof buf)) > 0;) err.append(buf, static_cast<std::size_t>(n));
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // -1 when the child did not exit normally, for example when it was killed by a signal.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

// A closed descriptor fails at the first use, with a "stdin:" prefix. A directory opens but fails
// on read, with a "read stdin:" prefix. In both cases no request is sent.
TEST(SecretSet, StandardInputThatCannotBeRead) {
    FakePlatform api;
    api.on("UpsertSecret", kSaved);
    const std::vector<std::string> args = withEndpoint(api, {"secret", "set", "S"});
    auto closed = runWithStdin(args, nullptr);
    EXPECT_EQ(closed.first, 1);
    EXPECT_EQ(closed.second, "✗ stdin: Bad file descriptor\n");
    // A descriptor that is open but cannot be read: the system's cause, named once.
    auto folder = runWithStdin(args, "/");
    EXPECT_EQ(folder.first, 1);
    EXPECT_EQ(folder.second, "✗ read stdin: Is a directory\n");
    // The same fake serves both runs, so this covers both.
    EXPECT_TRUE(api.requests().empty());
}

// Missing or extra positional names print usage with status 2.
TEST(SecretSet, UsageAndKey) {
    const std::string usage =
        "usage: zarnik secret set <name> [--value v] --url … --key …   (value via stdin: … | zarnik secret set "
        "<name>)\n";
    auto none = runZarnik({"secret", "set", "--key", "k"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, usage);
    auto two = runZarnik({"secret", "set", "a", "b", "--key", "k"});
    EXPECT_EQ(two.status, 2);
    EXPECT_EQ(two.err, usage);
    // With no key, the command must stop before contacting this URL, naming the environment
    // variable it would accept.
    auto noKey = runZarnik({"secret", "set", "a", "--value", "v", "--url", "http://127.0.0.1:1/cms/graphql"});
    EXPECT_EQ(noKey.status, 2);
    EXPECT_EQ(noKey.err, "zarnik secret set: --key is required (or export VELMORA_APIKEY)\n");
    EXPECT_EQ(noKey.out, "");
}

// ---- secret list ----

TEST(SecretList, Replies) {
    struct Case {
        const char* label;
        std::vector<std::string> extra;
        std::string reply;
        int status;
        std::string out;
        std::string err;
    };
    // The second entry spells its key "NAME" yet is listed as "a", so name decoding here matches
    // keys regardless of case.
    const std::string two =
        R"({"data":{"tenantSecrets":[{"name":"b","createdAt":"c1","updatedAt":"u1"},{"NAME":"a","updatedAt":"u2"}]}})";
    // A null list decodes the same as an empty one. --json output drops createdAt, and an extra
    // positional word is ignored.
    const std::vector<Case> cases = {
        {"names in server order", {}, two, 0, "secrets: 2 (values are write-only, never readable)\n  b\n  a\n", ""},
        {"an extra word changes nothing", {"extra"}, two, 0,
         "secrets: 2 (values are write-only, never readable)\n  b\n  a\n", ""},
        {"json drops createdAt", {"--json"}, two, 0,
         "{\n  \"secrets\": [\n    {\n      \"name\": \"b\",\n      \"updatedAt\": \"u1\"\n    },\n"
         "    {\n      \"name\": \"a\",\n      \"updatedAt\": \"u2\"\n    }\n  ]\n}\n",
         ""},
        {"empty store", {}, R"({"data":{"tenantSecrets":[]}})", 0, "secrets: 0 (values are write-only, never readable)\n",
         ""},
        {"empty store as json", {"--json"}, R"({"data":{"tenantSecrets":null}})", 0, "{\n  \"secrets\": []\n}\n", ""},
        {"no data", {}, R"({"data":null})", 1, "", "✗ decode: the reply carried no data\n"},
        {"wrong kind", {}, R"({"data":{"tenantSecrets":"x"}})", 1, "",
         "✗ decode: tenantSecrets: cannot decode string as array\n"},
        {"GraphQL error", {}, R"({"errors":[{"message":"forbidden"}]})", 1, "", "✗ GraphQL error: forbidden\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakePlatform api;
        api.on("Secrets", c.reply);
        std::vector<std::string> args = {"secret", "list"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        auto r = runZarnik(withEndpoint(api, args));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        auto reqs = api.requests();
        ASSERT_EQ(reqs.size(), 1u);
        // The list query is sent with no variables.
        EXPECT_TRUE(reqs[0].variables.is_null());
        EXPECT_EQ(reqs[0].json["query"], "query Secrets {\n  tenantSecrets { name createdAt updatedAt }\n}");
    }
}

// ---- secret delete ----

TEST(SecretDelete, Replies) {
    FakePlatform api;
    api.on("DeleteSecret", R"({"data":{"deleteTenantSecret":true}})");
    auto r = runZarnik(withEndpoint(api, {"secret", "delete", "smtp_pass"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "✓ secret smtp_pass deleted (flows referencing secret://smtp_pass now fail closed)\n");
    auto reqs = api.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].variables, (base::json::Value{{"name", "smtp_pass"}}));
    EXPECT_EQ(reqs[0].json["query"], "mutation DeleteSecret($name: String!) {\n  deleteTenantSecret(name: $name)\n}");

    FakePlatform failing;
    // A GraphQL error's extensions.code is appended to the message after " — code: ".
    failing.on("DeleteSecret", R"({"errors":[{"message":"nope","extensions":{"code":"FORBIDDEN"}}]})");
    auto f = runZarnik(withEndpoint(failing, {"secret", "delete", "smtp_pass"}));
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "✗ GraphQL error: nope — code: FORBIDDEN\n");

    // Delete without a name prints its own usage line.
    auto usage = runZarnik({"secret", "delete", "--key", "k"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err, "usage: zarnik secret delete <name> --url … --key …\n");
}

// With no subcommand the group prints its usage. An unknown subcommand is named and followed by
// the valid choices and a blank line, both with status 2.
TEST(SecretGroup, Dispatch) {
    auto none = runZarnik({"secret"});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, "usage: zarnik secret <set|list|delete> …\n");
    auto unknown = runZarnik({"secret", "get"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err, "zarnik: unknown secret subcommand \"get\"\nvalid secret subcommands: set | list | delete\n\n");
}

}  // namespace
}  // namespace zarnik::cli::tenant
