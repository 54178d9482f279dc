// entity create, update and delete (one row) and create-batch and update-batch (one
// mutation per item, sent one after another).
#include <ostream>

#include <fmt/format.h>

#include "base/gofmt.h"
#include "base/json.h"
#include "base/unicode.h"
#include "cli/entity/names.h"
#include "cli/entity/runners.h"
#include "cli/entity/schema.h"
#include "cli/entity/write.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::size_t kMaxNDJSONLine = 16 * 1024 * 1024;

struct WriteDoc {
    std::string document;
    std::vector<std::string> names;  // the derived names the document holds
};

WriteDoc writeDocument(std::string_view kind, std::string_view slug) {
    if (kind == "create")
        return {fmt::format("mutation Create($input: {}!) {{ {}(input: $input) {{ id }} }}", CreateInputType(slug),
                            CreateMutation(slug)),
                {CreateInputType(slug), CreateMutation(slug)}};
    return {fmt::format("mutation Update($id: ID!, $input: {}!) {{ {}(id: $id, input: $input) {{ id }} }}",
                        UpdateInputType(slug), UpdateMutation(slug)),
            {UpdateInputType(slug), UpdateMutation(slug)}};
}

std::string payloadName(const std::string& path) { return path == "-" ? "stdin" : path; }

void printReadFailure(Context& ctx, const std::string& path, const Error& e) {
    if (path == "-")
        ctx.err << "\u2717 read stdin: " << e.message << "\n";
    else
        ctx.err << "\u2717 " << e.message << "\n";
}

int runEntityWrite(Context& ctx, std::span<const std::string> args, std::string_view kind) {
    LeafCommand cmd(ctx, fmt::format("entity {}", kind));
    std::string& dataFlag = cmd.flags.stringFlag(
        "data", "", "path to the data JSON file, or - for stdin (alternative to the positional <data.json>)");
    bool& quiet = cmd.flags.boolFlag("quiet", false, "print only the resulting id \u2014 for $(\u2026) capture");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    std::size_t want = kind == "create" ? 2 : 3;
    if (!dataFlag.empty()) --want;
    if (pos->size() != want) {
        if (kind == "create")
            return cmd.usage("entity create <slug> <data.json|-> [--data <file|->] --url \u2026 --key \u2026");
        return cmd.usage("entity update <slug> <id> <data.json|-> [--data <file|->] --url \u2026 --key \u2026");
    }
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& slug = (*pos)[0];
    WriteDoc doc = writeDocument(kind, slug);
    if (!checkDerivedNames(ctx, slug, doc.names)) return 2;

    const std::string path = dataFlag.empty() ? pos->back() : dataFlag;
    auto bytes = readEntityPayload(ctx, path);
    if (!bytes) {
        printReadFailure(ctx, path, bytes.error());
        return 1;
    }
    auto payload = json::parse(*bytes);
    if (!payload) {
        ctx.err << "\u2717 " << payloadName(path) << " is not valid JSON\n";
        return 1;
    }
    Value vars = Value::object();
    vars["input"] = std::move(*payload);
    if (kind == "update") vars["id"] = (*pos)[1];

    PlatformClient client(ctx, *ep, kWriteTimeoutSeconds);
    auto data = client.post(doc.document, vars);
    if (!data) {
        ctx.err << "\u2717 " << data.error().message << "\n";
        return 1;
    }
    const std::string id = extractMutationID(*data);
    if (!id.empty()) {
        if (quiet)
            ctx.out << id << "\n";
        else
            ctx.out << "\u2713 " << kind << " " << slug << " id=" << id << "\n";
        return 0;
    }
    if (quiet) {
        ctx.err << "\u2717 mutation returned no id\n";
        return 1;
    }
    ctx.out << "\u2713 " << kind << " " << slug << "\n";
    return 0;
}

int runEntityBatch(Context& ctx, std::span<const std::string> args, std::string_view kind) {
    LeafCommand cmd(ctx, fmt::format("entity {}-batch", kind));
    bool& ndjson =
        cmd.flags.boolFlag("ndjson", false, "the payload is NDJSON (one JSON value per line), not a JSON array");
    bool& keepGoing = cmd.flags.boolFlag("continue-on-error", false,
                                         "keep going after a failed item (default: stop at the first failure)");
    bool& asJSON = jsonFlag(cmd.flags);
    long long& timeout = cmd.flags.intFlag("timeout", 60, "HTTP timeout per request in seconds");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 2) {
        ctx.err << "usage: zarnik entity " << kind
                << "-batch <type-slug> <items.json|-> [--ndjson] [--continue-on-error] [--json] --url \u2026 --key \u2026\n";
        if (kind == "create")
            ctx.err << "       items.json = a JSON ARRAY of input objects (a single object counts as one item)\n";
        else
            ctx.err << "       each item = {\"id\": \"\u2026\", \u2026partial fields\u2026} (a nested \"data\" object is "
                       "the payload when present)\n";
        return 2;
    }
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& slug = (*pos)[0];
    const std::string& path = (*pos)[1];
    WriteDoc doc = writeDocument(kind, slug);
    if (!checkDerivedNames(ctx, slug, doc.names)) return 2;

    auto bytes = readEntityPayload(ctx, path);
    if (!bytes) {
        printReadFailure(ctx, path, bytes.error());
        return 1;
    }
    auto items = parseBatchItems(*bytes, ndjson);
    if (!items) {
        ctx.err << "\u2717 " << payloadName(path) << ": " << items.error().message << "\n";
        return 1;
    }

    PlatformClient client(ctx, *ep, timeout);
    std::vector<std::string> ids;
    Value failed = Value::array();
    for (std::size_t i = 0; i < items->size(); ++i) {
        std::optional<std::string> failure;
        auto vars = batchItemVariables(kind, (*items)[i]);
        if (!vars) {
            failure = vars.error().message;
        } else if (auto data = client.post(doc.document, *vars); !data) {
            failure = data.error().message;
        } else if (std::string id = extractMutationID(*data); !id.empty()) {
            if (!asJSON) ctx.out << i << "\t" << id << "\n";
            ids.push_back(std::move(id));
        } else {
            failure = "mutation returned no id";
        }
        if (!failure) continue;
        ctx.err << "\u2717 #" << i << ": " << *failure << "\n";
        failed.push_back(Value{{"idx", i}, {"error", *failure}});
        if (!keepGoing) break;
    }
    if (asJSON) {
        Value result = Value::object();
        result["slug"] = slug;
        result["ids"] = Value::array();
        for (const std::string& id : ids) result["ids"].push_back(id);
        result["failed"] = failed;
        const int st = printJSON(ctx, result);
        return failed.empty() ? st : 1;
    }
    ctx.out << ids.size() << "/" << items->size() << " item(s) " << (kind == "create" ? "created" : "updated") << "\n";
    if (!failed.empty()) {
        ctx.err << failed.size() << " item(s) failed\n";
        return 1;
    }
    return 0;
}

}  // namespace

std::string extractMutationID(std::string_view data) {
    auto v = json::parse(data);
    if (!v || !v->is_object()) return "";
    for (auto it = v->begin(); it != v->end(); ++it) {
        if (!it->is_object()) continue;
        const Value* id = json::given(*it, "id");
        if (id) return formatId(*id);
    }
    return "";
}

Result<std::vector<std::string>> parseBatchItems(std::string_view payload, bool ndjson) {
    const std::string_view text = base::unicode::trimSpace(payload);
    if (text.empty()) return fail("the payload is empty");
    std::vector<std::string> items;
    if (ndjson) {
        std::size_t lineNo = 0;
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t nl = text.find('\n', start);
            std::string_view line = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
            ++lineNo;
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (line.size() > kMaxNDJSONLine)
                return fail(fmt::format("read NDJSON: line {} is longer than {} bytes", lineNo, kMaxNDJSONLine));
            line = base::unicode::trimSpace(line);
            if (!line.empty()) {
                if (!json::valid(line))
                    return fail(fmt::format("line {} is not valid JSON: {}", lineNo, truncate(line, 120)));
                items.emplace_back(line);
            }
            if (nl == std::string_view::npos) break;
            start = nl + 1;
        }
    } else if (text.front() == '[') {
        if (auto st = json::check(text); !st) return std::unexpected(wrap("parse array", st.error()));
        auto elems = json::arrayElements(text);
        if (!elems) return std::unexpected(wrap("parse array", elems.error()));
        for (std::string_view e : *elems) items.emplace_back(e);
    } else {
        if (!json::valid(text)) return fail("not valid JSON");
        items.emplace_back(text);
    }
    if (items.empty()) return fail("no items");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string_view kind = json::rawKind(items[i]);
        if (kind != "object" && kind != "null") return fail(fmt::format("item #{} is not a JSON object", i));
    }
    return items;
}

Result<Value> batchItemVariables(std::string_view kind, std::string_view item) {
    if (kind == "create") {
        auto v = json::parse(item);
        if (!v) return std::unexpected(v.error());
        Value vars = Value::object();
        vars["input"] = std::move(*v);
        return vars;
    }
    auto members = json::objectMembers(item);
    if (!members) return fail("not a JSON object");
    const json::RawMember* id = nullptr;
    const json::RawMember* data = nullptr;
    for (const json::RawMember& m : *members) {
        if (m.key == "id") id = &m;
        if (m.key == "data") data = &m;
    }
    if (!id) return fail("each update-batch item needs an \"id\"");
    auto idValue = json::parse(id->value);
    if (!idValue || !idValue->is_string() || idValue->get<std::string>().empty())
        return fail("item id must be a non-empty string");
    Value vars = Value::object();
    vars["id"] = idValue->get<std::string>();
    if (data) {
        auto input = json::parse(data->value);
        if (!input) return std::unexpected(wrap("encode item", input.error()));
        vars["input"] = std::move(*input);
        return vars;
    }
    Value input = Value::object();
    for (const json::RawMember& m : *members) {
        if (m.key == "id") continue;
        auto v = json::parse(m.value);
        if (!v) return std::unexpected(wrap("encode item", v.error()));
        input[m.key] = std::move(*v);
    }
    vars["input"] = json::sortKeys(input);
    return vars;
}

int runEntityCreate(Context& ctx, std::span<const std::string> args) { return runEntityWrite(ctx, args, "create"); }
int runEntityUpdate(Context& ctx, std::span<const std::string> args) { return runEntityWrite(ctx, args, "update"); }
int runEntityCreateBatch(Context& ctx, std::span<const std::string> args) {
    return runEntityBatch(ctx, args, "create");
}
int runEntityUpdateBatch(Context& ctx, std::span<const std::string> args) {
    return runEntityBatch(ctx, args, "update");
}

int runEntityDelete(Context& ctx, std::span<const std::string> args) {
    LeafCommand cmd(ctx, "entity delete");
    auto pos = cmd.parse(args);
    if (!pos) return 2;
    if (pos->size() != 2) return cmd.usage("entity delete <slug> <id> --url \u2026 --key \u2026");
    auto ep = cmd.resolve();
    if (!ep) return 2;
    const std::string& slug = (*pos)[0];
    const std::string& id = (*pos)[1];
    const std::string mutation = DeleteMutation(slug);
    if (!checkDerivedNames(ctx, slug, {mutation})) return 2;
    PlatformClient client(ctx, *ep, kWriteTimeoutSeconds);
    auto data = client.post(fmt::format("mutation Delete($id: ID!) {{ {}(id: $id) }}", mutation), Value{{"id", id}});
    if (!data) {
        ctx.err << "\u2717 " << data.error().message << "\n";
        return 1;
    }
    // A server that refuses the delete without an error answers false.
    if (auto v = json::parse(*data); v && v->is_object()) {
        const Value* answer = json::member(*v, mutation);
        if (answer && answer->is_boolean() && !answer->get<bool>()) {
            ctx.err << "\u2717 " << slug << " " << id << " was not deleted (server answered false)\n";
            return 1;
        }
    }
    ctx.out << "\u2713 deleted " << slug << " " << id << "\n";
    return 0;
}

}  // namespace zarnik::cli::entity
