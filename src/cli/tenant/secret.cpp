#include "cli/tenant/secret.h"

#include <ostream>
#include <vector>

#include "base/json.h"
#include "cli/env.h"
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
    auto list = json::readArray(data, "tenantSecrets", "");
    if (!list) return std::unexpected(list.error());
    if (!*list) return rows;
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
        const Value& v = (**list)[i];
        const std::string at = json::elementPath("tenantSecrets", i);
        SecretRow row;
        if (v.is_null()) {
            rows.push_back(row);
            continue;
        }
        if (!v.is_object()) return json::refuse(at, v, "object");
        if (auto st = json::readText(v, "name", at, row.name); !st) return std::unexpected(st.error());
        if (auto st = json::readText(v, "updatedAt", at, row.updatedAt); !st) return std::unexpected(st.error());
        rows.push_back(std::move(row));
    }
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

// A server may echo the rejected value in its error text; the value never reaches a
// stream, neither as sent nor in the escaped form a JSON error body would carry.
std::string maskValue(std::string text, const std::string& value) {
    replaceAll(text, value, "***");
    std::string escaped = json::encode(Value(value));
    replaceAll(text, std::string_view(escaped).substr(1, escaped.size() - 2), "***");
    return text;
}

int runSecretSet(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "secret set");
    std::string& value = cmd.flags.stringFlag(
        "value", "", "the secret value (prefer stdin: echo/pipe it in, --value lands in shell history)");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) {
        return cmd.usage(
            "secret set <name> [--value v] --url … --key …   (value via stdin: … | zarnik secret set <name>)");
    }
    auto endpoint = cmd.resolve();
    if (!endpoint) return 2;
    const std::string& name = (*pos)[0];

    std::string secret = value;
    if (secret.empty()) {
        if (ctx.stdinIsTerminal) {
            ctx.err << "✗ no --value and stdin is a terminal — pipe the value in (cat secret.txt | zarnik secret set "
                       "<name>) or pass --value\n";
            return 2;
        }
        auto read = readAllStdin(ctx);
        if (!read) {
            ctx.err << "\u2717 read stdin: " << read.error().message << "\n";
            return 1;
        }
        secret = std::move(*read);
        // The line end that echo and most editors add is not part of the value; blanks are.
        while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    }
    if (secret.empty()) {
        ctx.err << "✗ empty secret value\n";
        return 2;
    }

    PlatformClient client(ctx, std::move(*endpoint), kSecretTimeoutSeconds);
    Value vars = Value::object();
    vars["name"] = name;
    vars["value"] = secret;
    if (auto r = client.post(kUpsertSecretMutation, vars); !r) {
        ctx.err << "✗ " << maskValue(r.error().message, secret) << "\n";
        return 1;
    }
    ctx.out << "✓ secret " << name << " saved (write-only: it cannot be read back — to change, set again)\n";
    return 0;
}

int runSecretList(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "secret list");
    bool& asJSON = jsonFlag(cmd.flags);
    if (!cmd.parse(args)) return 2;
    auto endpoint = cmd.resolve();
    if (!endpoint) return 2;

    PlatformClient client(ctx, std::move(*endpoint), kSecretTimeoutSeconds);
    auto data = client.post(kSecretsQuery, std::nullopt);
    if (!data) {
        ctx.err << "✗ " << data.error().message << "\n";
        return 1;
    }
    auto obj = json::parseData(*data);
    auto rows = obj ? parseSecrets(*obj) : Result<std::vector<SecretRow>>(std::unexpected(obj.error()));
    if (!rows) {
        ctx.err << "✗ decode: " << rows.error().message << "\n";
        return 1;
    }
    if (asJSON) return printJSON(ctx, secretsJSON(*rows));
    ctx.out << "secrets: " << rows->size() << " (values are write-only, never readable)\n";
    for (const SecretRow& r : *rows) ctx.out << "  " << r.name << "\n";
    return 0;
}

int runSecretDelete(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "secret delete");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 1) return cmd.usage("secret delete <name> --url … --key …");
    auto endpoint = cmd.resolve();
    if (!endpoint) return 2;
    const std::string& name = (*pos)[0];

    PlatformClient client(ctx, std::move(*endpoint), kSecretTimeoutSeconds);
    Value vars = Value::object();
    vars["name"] = name;
    if (auto r = client.post(kDeleteSecretMutation, vars); !r) {
        ctx.err << "✗ " << r.error().message << "\n";
        return 1;
    }
    ctx.out << "✓ secret " << name << " deleted (flows referencing secret://" << name << " now fail closed)\n";
    return 0;
}

constexpr Leaf kSecretLeaves[] = {
    {.word = "set", .run = runSecretSet},
    {.word = "list", .run = runSecretList},
    {.word = "delete", .run = runSecretDelete},
};

}  // namespace

const Family kSecretFamily{
    .word = "secret",
    .usage = "secret <set|list|delete> …",
    .leaves = kSecretLeaves,
};

int runSecret(Context& ctx, std::span<const std::string> args) { return runFamily(ctx, kSecretFamily, args); }

}  // namespace zarnik::cli::tenant
