#include "cli/tenant/secret.h"

#include <cstring>
#include <ostream>
#include <vector>

#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/system.h"
#include "cli/env.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/platform.h"

namespace zarnik::cli::tenant {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kUpsertSecretMutation =
    "mutation UpsertSecret($name: String!, $value: String!) {\n"
    "  upsertTenantSecret(name: $name, value: $value) { name updatedAt }\n"
    "}";
constexpr std::string_view kSecretsQuery =
    "query Secrets {\n"
    "  tenantSecrets { name createdAt updatedAt }\n"
    "}";
constexpr std::string_view kDeleteSecretMutation =
    "mutation DeleteSecret($name: String!) {\n"
    "  deleteTenantSecret(name: $name)\n"
    "}";

constexpr long long kSecretTimeoutSeconds = 30;

struct SecretRow {
    std::string name;
    std::string updatedAt;
};

Result<std::vector<SecretRow>> parseSecrets(const Value& data) {
    std::vector<SecretRow> rows;
    auto st = json::readObjectList(data, "tenantSecrets", "", rows,
                                   [](const Value& v, const std::string& at, SecretRow& row) -> Status {
                                       if (auto st = json::readText(v, "name", at, row.name); !st) return st;
                                       return json::readText(v, "updatedAt", at, row.updatedAt);
                                   });
    if (!st) return std::unexpected(st.error());
    return rows;
}

Value secretsJSON(const std::vector<SecretRow>& rows) {
    Value list = Value::array();
    for (const SecretRow& r : rows) {
        Value v = Value::object();
        v["name"] = r.name;
        v["updatedAt"] = r.updatedAt;
        list.push_back(std::move(v));
    }
    Value doc = Value::object();
    doc["secrets"] = std::move(list);
    return doc;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// A value this short is masked only at the price of words: a server text holding it is
// withheld whole instead.
constexpr std::size_t kShortestMaskedValue = 6;

// The words a failed request's message begins with before the server's own text.
constexpr std::string_view kServerTextAfter[] = {"GraphQL error: ", "decode response: ", "read response: "};

// Where the server's part of a request failure begins: after "GraphQL error: ",
// "HTTP <status>: " and the like; npos when the message is the program's alone.
std::size_t serverTextStart(std::string_view message) {
    for (std::string_view prefix : kServerTextAfter)
        if (message.starts_with(prefix)) return prefix.size();
    if (message.starts_with("HTTP ")) {
        std::size_t colon = message.find(": ");
        if (colon != std::string_view::npos) return colon + 2;
    }
    return std::string_view::npos;
}

// A server may echo the rejected value in its error text; the value never reaches a
// stream, neither as sent nor in the escaped form a JSON error body would carry. Only
// the server's part of the line is touched; the program's words stay as they are.
std::string maskValue(const std::string& message, const std::string& value) {
    const std::size_t start = serverTextStart(message);
    if (start == std::string::npos) return message;
    std::string server = message.substr(start);
    std::string escaped = json::encode(Value(value));
    escaped = escaped.substr(1, escaped.size() - 2);
    const bool holds = server.find(value) != std::string::npos || server.find(escaped) != std::string::npos;
    if (!holds) return message;
    if (value.size() < kShortestMaskedValue) return message.substr(0, start) + "(withheld: it contains the secret value)";
    replaceAll(server, value, "***");
    replaceAll(server, escaped, "***");
    return message.substr(0, start) + server;
}

// The state of the process's standard input: a closed descriptor cannot be examined.
// Standard input that is not the process's own (a test's text) always can.
Status stdinState(Context& ctx) {
    const auto* buf = dynamic_cast<DescriptorBuf*>(ctx.in.rdbuf());
    if (!buf) return {};
    if (auto st = base::system::handleStatus(buf->fd()); !st) return zarnik::failure(base::system::causeText(st.error()));
    return {};
}

struct SecretSetOptions {
    std::string value;
};

int secretSet(LeafContext& ctx, const SecretSetOptions& o, std::span<const std::string> args, PlatformClient& client) {
    const std::string& name = args[0];
    std::string secret = o.value;
    if (secret.empty()) {
        if (auto st = stdinState(ctx); !st) return printFailure(ctx, "stdin: " + st.error().message);
        if (ctx.stdinIsTerminal)
            return printFailure(ctx,
                        "no --value and stdin is a terminal — pipe the value in (cat secret.txt | zarnik secret set "
                        "<name>) or pass --value",
                        2);
        auto read = readStream(ctx.in, "stdin");
        if (!read) return printFailure(ctx, read.error());
        secret = std::move(*read);
        // The value goes out as the bytes given: a text that is not UTF-8 is refused, not
        // sent with replacement characters in it.
        if (auto st = checkPayloadUTF8(secret, "stdin"); !st) return printFailure(ctx, st.error());
        // The line end that echo and most editors add is not part of the value; blanks are.
        while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    }
    if (secret.empty()) return printFailure(ctx, "empty secret value", 2);

    Value vars = Value::object();
    vars["name"] = name;
    vars["value"] = secret;
    if (auto r = client.post(kUpsertSecretMutation, vars); !r) return printFailure(ctx, maskValue(r.error().message, secret));
    printLine(ctx.out, "✓ secret {} saved (write-only: it cannot be read back — to change, set again)", name);
    return 0;
}

const LeafSpec<SecretSetOptions> kSecretSet{
    .info = {.path = "secret set",
             .usageArgs = "<name> [--value v] --url … --key …   (value via stdin: … | zarnik secret set <name>)",
             .arity = kOneArg,
             .timeout = {kSecretTimeoutSeconds}},
    .help = {.synopsis = "zarnik secret set <name> [--value v] --url <graphql-endpoint> --key <vmr-api-key>"},
    .flags =
        [](LeafFlags& f, SecretSetOptions& o) {
            f.text(o.value, "value", "the secret value (prefer stdin: echo/pipe it in, --value lands in shell history)");
        },
    .run = secretSet,
};

void printSecrets(Context& ctx, const std::vector<SecretRow>& rows) {
    printLine(ctx.out, "secrets: {} (values are write-only, never readable)", rows.size());
    for (const SecretRow& r : rows) printLine(ctx.out, "  {}", r.name);
}

int secretList(LeafContext& ctx, const JsonOnly& o, std::span<const std::string>, PlatformClient& client) {
    auto rows = client.call(kSecretsQuery, std::nullopt, parseSecrets);
    if (!rows) return printFailure(ctx, rows.error());
    if (o.json) return printJSON(ctx, secretsJSON(*rows));
    printSecrets(ctx, *rows);
    return 0;
}

const LeafSpec<JsonOnly> kSecretList{
    .info = {.path = "secret list",
             .usageArgs = "[--json] --url … --key …",
             .arity = kAnyArgs,
             .timeout = {kSecretTimeoutSeconds}},
    .flags = jsonOnly,
    .run = secretList,
};

int secretDelete(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    const std::string& name = args[0];
    Value vars = Value::object();
    vars["name"] = name;
    if (auto r = client.post(kDeleteSecretMutation, vars); !r) return printFailure(ctx, r.error());
    printLine(ctx.out, "✓ secret {0} deleted (flows referencing secret://{0} now fail closed)", name);
    return 0;
}

const LeafSpec<NoOptions> kSecretDelete{
    .info = {.path = "secret delete",
             .usageArgs = "<name> --url … --key …",
             .arity = kOneArg,
             .timeout = {kSecretTimeoutSeconds}},
    .help = {.description =
                 "The tenant's write-only secret store, referenced by flows as secret://<name>. set creates\n"
                 "or replaces a value, read from stdin when --value is not given (trailing line ends are\n"
                 "dropped; --value lands in shell history). list shows names and times only: a value is\n"
                 "never printed."},
    .run = secretDelete,
};


constexpr Command kSecretLeaves[] = {
    leafCommand<kSecretSet>(),
    leafCommand<kSecretList>(),
    leafCommand<kSecretDelete>(),
};

}  // namespace

const Group kSecretGroup{
    .scope = "secret",
    .usageArgs = "…",
    .commands = kSecretLeaves,
};
const Command kSecretCommand{.word = "secret", .group = &kSecretGroup};

}  // namespace zarnik::cli::tenant
