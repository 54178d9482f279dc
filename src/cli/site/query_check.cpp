#include "cli/site/query_check.h"

#include <map>
#include <ostream>

#include <fmt/format.h>

#include "base/flags.h"
#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/system.h"
#include "base/text_format.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/gql.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/site/query_library.h"

namespace zarnik::cli::site {

namespace json = base::json;
namespace graphql = lang::graphql;
using json::Value;

namespace {

// The argument's last path element without the extension; the extension starts at the
// last "." after the last slash or backslash.
std::string checkFileBaseName(std::string_view arg) {
    const std::size_t sep = arg.find_last_of("/\\");
    const std::size_t dot = arg.rfind('.');
    std::string_view stem = arg;
    if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) stem = arg.substr(0, dot);
    const std::size_t slash = stem.rfind('/');
    if (slash != std::string_view::npos) stem = stem.substr(slash + 1);
    return std::string(stem);
}

struct DataMeasure {
    int roots = 0;
    std::size_t bytes = 0;
};

// Root fields whose value is not null, and the size of the data member's text.
DataMeasure measureData(std::string_view data) {
    DataMeasure m;
    if (data.empty() || data == "null") return m;
    m.bytes = data.size();
    auto members = json::objectMembers(data);
    if (!members) return m;
    for (const json::RawMember& mem : *members)
        if (mem.value != "null") ++m.roots;
    return m;
}

std::string pathElementText(const Value& v) {
    if (v.is_string()) return v.get<std::string>();
    if (auto i = json::asInt64(v)) return std::to_string(*i);
    if (v.kind() == Value::Kind::Unsigned) return std::to_string(v.get<std::uint64_t>());
    if (json::isInteger(v) || json::isDouble(v)) return base::formatDouble(v.get<double>());
    return json::encode(v);
}

std::string errorLine(const GqlErrorItem& e) {
    // Every part is server text inside one line of the report.
    std::string line = "  - " + visibleField(e.message);
    if (e.extensions && e.extensions->is_object()) {
        const Value* detail = json::member(*e.extensions, "detail");
        if (detail && detail->is_string() && !base::unicode::trimSpace(detail->get<std::string>()).empty())
            line += " \u2014 " + visibleField(detail->get<std::string>());
    }
    if (e.path && e.path->is_array() && !e.path->empty()) {
        std::vector<std::string> parts;
        for (const Value& p : *e.path) parts.push_back(visibleField(pathElementText(p)));
        line += fmt::format(" (at {})", fmt::join(parts, "."));
    }
    return line;
}

}  // namespace

Result<GqlExecution> gqlExecute(PlatformClient& client, std::string_view query, const std::optional<Value>& variables,
                                std::span<const RawVariable> rawVariables) {
    auto resp = client.postRaw(query, variables, kQueryCheckReplyCap, rawVariables);
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) {
        // A server that answers a query's errors with an error status (400, or what a
        // resolver set) still sent the errors to report.
        if (!isHtmlPage(replyMediaType(*resp), resp->body)) {
            if (auto reply = parseGraphQLReply(resp->body); reply && !reply->errors.empty())
                return GqlExecution{std::move(reply->data), std::move(reply->errors), resp->status};
        }
        return failure(replyStatusText(*resp, resp->body, client.apiKey()));
    }
    auto reply = parseGraphQLReply(resp->body);
    if (!reply)
        return std::unexpected(
            explainUndecodedReply(*resp, wrap("decode response", reply.error()), client.urlSetting()));
    return GqlExecution{std::move(reply->data), std::move(reply->errors)};
}

Value zeroGraphQLValue(const graphql::TypeRef& type) {
    graphql::TypeRef::Node n = type.root();
    while (n.isNonNull()) n = n.inner();
    if (n.isList()) return Value::array();
    if (!n.isNamed()) return Value(nullptr);
    const std::string_view name = n.name();
    if (name == "ID" || name == "String") return "";
    if (name == "Int" || name == "Float") return 0;
    if (name == "Boolean") return false;
    return Value::object();
}

Result<Value> emptyVariablesFor(std::string_view query) {
    auto doc = graphql::parse(query);
    if (!doc) return std::unexpected(wrap("parse query", doc.error()));
    Value vars = Value::object();
    for (const graphql::Operation& op : doc->operations)
        for (const graphql::VariableDefinition& v : op.variables)
            if (!v.name.empty() && !v.hasDefault) vars[v.name] = zeroGraphQLValue(v.type);
    return vars;
}

Result<QueryForCheck> loadQueryForCheck(PlatformClient& client, const std::string& argument, bool draft) {
    if (argument == "-") return std::unexpected(errStdinIsNotAQueryName());
    if (auto st = base::system::fileStatus(argument); st) {
        if (st->kind == base::system::FileKind::directory)
            return failure(argument + " is a directory \u2014 pass one entry file or a library name");
        auto data = readFile(argument);
        if (!data) return std::unexpected(data.error());
        if (auto utf8 = checkPayloadText(*data, argument); !utf8) return std::unexpected(utf8.error());
        auto entries = parseQueryEntries(*data, checkFileBaseName(argument));
        if (!entries) return std::unexpected(entries.error());
        return QueryForCheck{entries->front().name, entries->front().query};
    }

    // The check takes an entry's name, text and tombstone.
    const QueryRead read{.memberOnly = false, .updatedAt = false};
    auto live = fetchQueryLibrary(client, false, read);
    if (!live) return std::unexpected(live.error());
    // Without a draft library the name is looked up in the live one alone.
    auto draftLib = fetchQueryLibrary(client, true, read);
    const QueryEntryDetail* l = findQueryEntry(*live, argument);
    const QueryEntryDetail* d = draftLib ? findQueryEntry(*draftLib, argument) : nullptr;
    if (draft && d) {
        if (d->deleted) return failure(fmt::format("query {} is deleted in the draft", base::quote(argument)));
        return QueryForCheck{d->name, d->query};
    }
    if (l) return QueryForCheck{l->name, l->query};
    if (draft || !d || d->deleted)
        return failure(fmt::format("query {} not found in the library (zarnik query list shows the names)",
                                base::quote(argument)));
    return failure(fmt::format("query {} is not published \u2014 it exists only in the draft; re-run with --draft",
                            base::quote(argument)));
}

namespace {

// One JSON value as the request body writes a decoded one: objects with each key once (the
// last occurrence wins) and members in byte order of the keys at every depth, strings with
// the body's escapes; numbers, true, false and null keep their bytes, so every digit of a
// number goes out as written.
Result<std::string> canonicalRawJSON(std::string_view raw) {
    const std::string_view kind = json::rawKind(raw);
    if (kind == "object") {
        auto members = json::objectMembers(raw);
        if (!members) return std::unexpected(members.error());
        std::map<std::string, std::string_view> last;
        for (const json::RawMember& m : *members) last[m.key] = m.value;
        std::string out = "{";
        for (const auto& [key, value] : last) {
            auto v = canonicalRawJSON(value);
            if (!v) return v;
            if (out.size() > 1) out += ',';
            out += json::encode(Value(key));
            out += ':';
            out += *v;
        }
        return out + "}";
    }
    if (kind == "array") {
        auto elements = json::arrayElements(raw);
        if (!elements) return std::unexpected(elements.error());
        std::string out = "[";
        for (std::string_view e : *elements) {
            auto v = canonicalRawJSON(e);
            if (!v) return v;
            if (out.size() > 1) out += ',';
            out += *v;
        }
        return out + "]";
    }
    if (kind == "string") {
        auto v = json::parse(raw);
        if (!v) return std::unexpected(v.error());
        return json::encode(*v);
    }
    return json::compact(raw);
}

}  // namespace

namespace {

// The variables a check sends: none (null), a zero value per declared variable, or the
// --vars object. A refusal prints its line and gives the command's status.
struct CheckVariables {
    bool sendNull = false;
    Value variables = Value::object();
    std::vector<RawVariable> raw;
};

Result<CheckVariables> checkVariables(Context& ctx, const QueryCheckOptions& o, std::string_view query, int& status) {
    CheckVariables out;
    auto refuse = [&](std::string message, int st) -> Result<CheckVariables> {
        status = printFailure(ctx, message, st);
        return failure(std::move(message));
    };
    if (o.emptyVars) {
        auto vars = emptyVariablesFor(query);
        if (!vars) return refuse(vars.error().message, 1);
        out.variables = std::move(*vars);
        return out;
    }
    if (base::unicode::trimSpace(o.vars).empty()) return out;
    auto vars = loadWhereArg(o.vars);
    if (!vars) return refuse("--vars: " + vars.error().message, 2);
    if (!*vars) return out;
    const std::string_view kind = json::rawKind(**vars);
    if (kind != "object" && kind != "null") return refuse("--vars must be a JSON OBJECT of variable values", 2);
    if (kind == "null") {
        out.sendNull = true;
        return out;
    }
    auto members = json::objectMembers(**vars);
    if (!members) return refuse("--vars: " + members.error().message, 2);
    // A name given twice is one variable: the last value counts.
    std::map<std::string, std::string_view> last;
    for (const json::RawMember& m : *members) last[m.key] = m.value;
    for (const auto& [key, value] : last) {
        auto canonical = canonicalRawJSON(value);
        if (!canonical) return refuse("--vars: " + canonical.error().message, 2);
        out.raw.push_back(RawVariable{key, std::move(*canonical)});
    }
    return out;
}

void printQueryCheck(Context& ctx, const QueryForCheck& loaded, const GqlExecution& exec, const DataMeasure& m) {
    if (exec.errors.empty()) {
        printLine(ctx.out, "OK {}: {} root(s), {} bytes", loaded.name, m.roots, m.bytes);
        return;
    }
    std::string head = fmt::format("{}: {} GraphQL error(s)", loaded.name, exec.errors.size());
    if (exec.status != 200) head += fmt::format(" (HTTP {})", exec.status);
    printFailure(ctx, head);
    for (const GqlErrorItem& e : exec.errors) ctx.err << errorLine(e) << "\n";
    if (m.roots > 0) printLine(ctx.err, "  partial data: {} root(s), {} bytes", m.roots, m.bytes);
}

// The argument names a file to read, or else a library entry: a name is text the check
// sends, so one that is not UTF-8 is refused as the frame refuses such a word.
int checkQueryCheckArgument(LeafContext& ctx, QueryCheckOptions&, std::span<const std::string> args) {
    if (base::system::fileStatus(args[0])) return 0;
    if (auto utf8 = checkPayloadUTF8(args[0], "argument 1"); !utf8) return ctx.refuse(utf8.error().message);
    return 0;
}

// A --vars file is sent as read: one that is not UTF-8, or begins with a byte order mark,
// is a bad --vars (2) before any request. Whether it can be read and holds an object is
// told where the variables are built.
Status checkVarsFileText(const QueryCheckOptions& o) {
    if (o.emptyVars) return {};
    const std::string_view text = base::unicode::trimSpace(o.vars);
    if (!text.starts_with('@')) return {};
    const std::string path(base::unicode::trimSpace(text.substr(1)));
    auto data = readFile(path);
    if (!data) return {};
    return checkPayloadText(*data, path);
}

int queryCheck(LeafContext& ctx, const QueryCheckOptions& o, std::span<const std::string> args, PlatformClient& client) {
    if (o.emptyVars && !base::unicode::trimSpace(o.vars).empty())
        return ctx.refuse("--vars and --empty-vars both set the variables \u2014 pick one");
    if (auto utf8 = checkVarsFileText(o); !utf8) return printFailure(ctx, "--vars: " + utf8.error().message, 2);
    auto loaded = loadQueryForCheck(client, args[0], o.draft);
    if (!loaded) return printFailure(ctx, loaded.error());
    int status = 0;
    auto vars = checkVariables(ctx, o, loaded->query, status);
    if (!vars) return status;
    auto exec = vars->sendNull ? gqlExecute(client, loaded->query, std::nullopt)
                               : gqlExecute(client, loaded->query, vars->variables, vars->raw);
    if (!exec) return printFailure(ctx, exec.error());
    const DataMeasure m = measureData(exec->data);
    if (o.json) {
        Value doc = Value::object();
        doc["name"] = loaded->name;
        doc["ok"] = exec->errors.empty();
        doc["roots"] = m.roots;
        doc["bytes"] = m.bytes;
        Value errs = Value::array();
        for (const GqlErrorItem& e : exec->errors) errs.push_back(gqlErrorJSON(e));
        doc["errors"] = std::move(errs);
        const int st = printJSON(ctx, doc);
        return exec->errors.empty() ? st : 1;
    }
    printQueryCheck(ctx, *loaded, *exec, m);
    return exec->errors.empty() ? 0 : 1;
}

}  // namespace

const LeafSpec<QueryCheckOptions> kQueryCheck{
    .info = {.path = "query check",
             .usageArgs = "<name|file.graphql|entry.json> [--vars <json|@file>] [--empty-vars] [--draft] "
                          "[--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {60, "HTTP timeout in seconds"},
             .localPathArgs = pathArg(0)},
    .help = {.synopsis =
                 "zarnik query check <name|file.graphql|entry.json> [--vars <json|@file>] [--empty-vars]\n"
                 "[--draft] [--json] [--timeout 60] --url … --key …"},
    .flags =
        [](LeafFlags& f, QueryCheckOptions& o) {
            f.text(o.vars, "vars", "variables as a JSON object or @file (default: none)");
            f.boolean(o.emptyVars, "empty-vars",
                      "derive a zero value for every declared variable (skipping ones with defaults)");
            f.boolean(o.draft, "draft", "when the argument is a library NAME, check the pending draft version");
            f.json(o.json);
        },
    .check = checkQueryCheckArgument,
    .run = queryCheck,
};

}  // namespace zarnik::cli::site
