#include "cli/dryrun.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "base/build.h"
#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/text_format.h"
#include "cli/bundle.h"
#include "cli/env.h"
#include "cli/gql.h"
#include "cli/input.h"
#include "cli/leaf.h"
#include "cli/output.h"

namespace zarnik::cli {

namespace json = base::json;
using json::readBool;
using json::readInt;
using json::readText;
using json::readTextList;

namespace {

Status readStep(const json::Value& v, const std::string& path, DryRunStep& s) {
    for (Status st : {readText(v, "node", path, s.node), readText(v, "type", path, s.type),
                      readText(v, "status", path, s.status), readText(v, "branch", path, s.branch),
                      readBool(v, "mocked", path, s.mocked), readBool(v, "unmocked", path, s.unmocked),
                      readBool(v, "suppressed", path, s.suppressed),
                      readText(v, "detail", path, s.detail)}) {
        if (!st) return st;
    }
    return {};
}

Result<DryRunResult> parseResultAt(const json::Value& v, const std::string& path) {
    DryRunResult r;
    if (v.is_null()) return r;
    if (!v.is_object()) return std::unexpected(json::typeError(path, v, "object"));
    if (auto st = json::readObjectList(v, "steps", path, r.steps, readStep); !st) return std::unexpected(st.error());
    for (Status st : {readTextList(v, "directives", path, r.directives),
                      readTextList(v, "suppressed", path, r.suppressed),
                      readText(v, "error", path, r.error)}) {
        if (!st) return std::unexpected(st.error());
    }
    return r;
}

// The keys of an object member, for the mock lookup; an absent or null member has none.
Result<std::vector<std::string>> memberKeys(const json::Value& obj, std::string_view name) {
    std::vector<std::string> keys;
    const json::Value* m = json::member(obj, name);
    if (!m || m->is_null()) return keys;
    if (!m->is_object()) return std::unexpected(json::typeError(name, *m, "object"));
    for (const auto& [k, _] : m->items()) keys.push_back(k);
    return keys;
}

struct MockedKeys {
    std::vector<std::string> graphql;
    std::vector<std::string> http;
};

// A context that is not an object of result maps mocks nothing.
MockedKeys readMockedKeys(std::string_view contextJSON) {
    auto v = json::parse(contextJSON);
    if (!v || !(v->is_object() || v->is_null())) return {};
    auto graphql = memberKeys(*v, "graphqlResults");
    auto http = memberKeys(*v, "httpResults");
    if (!graphql || !http) return {};
    return {std::move(*graphql), std::move(*http)};
}

struct ResultNode {
    std::string actionType;
    std::string resultKey;
};

// Only the members the skeleton needs: nodes[].data.action_type and .config.result_key.
Result<std::vector<ResultNode>> readResultNodes(std::string_view flowJSON) {
    auto v = json::parse(flowJSON);
    if (!v) return std::unexpected(v.error());
    std::vector<ResultNode> out;
    if (v->is_null()) return out;
    if (!v->is_object()) return std::unexpected(json::typeError("", *v, "object"));
    const json::Value* nodes = json::member(*v, "nodes");
    if (!nodes || nodes->is_null()) return out;
    if (!nodes->is_array()) return std::unexpected(json::typeError("nodes", *nodes, "array"));
    for (const json::Value& node : *nodes) {
        ResultNode rn;
        if (node.is_null()) {
            out.push_back(rn);
            continue;
        }
        if (!node.is_object()) return std::unexpected(json::typeError("nodes[]", node, "object"));
        const json::Value* data = json::member(node, "data");
        if (data && !data->is_null()) {
            if (!data->is_object()) return std::unexpected(json::typeError("nodes[].data", *data, "object"));
            if (auto st = readText(*data, "action_type", "nodes[].data", rn.actionType); !st)
                return std::unexpected(st.error());
            const json::Value* config = json::member(*data, "config");
            if (config && !config->is_null()) {
                if (!config->is_object())
                    return std::unexpected(json::typeError("nodes[].data.config", *config, "object"));
                if (auto st = readText(*config, "result_key", "nodes[].data.config", rn.resultKey); !st)
                    return std::unexpected(st.error());
            }
        }
        out.push_back(std::move(rn));
    }
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

Result<DryRunResult> parseDryRunResult(const json::Value& v) { return parseResultAt(v, "dryRunFlow"); }

Result<DryRunResult> decodeDryRunReply(std::string_view body) {
    auto reply = parseGraphQLReply(body);
    if (!reply) return std::unexpected(wrap("decode response", reply.error()));
    std::optional<DryRunResult> result;
    if (!reply->data.empty()) {
        auto data = json::parse(reply->data);
        if (!data) return std::unexpected(wrap("decode response", data.error()));
        if (!data->is_object()) return std::unexpected(wrap("decode response", json::typeError("data", *data, "object")));
        const json::Value* dr = json::member(*data, "dryRunFlow");
        if (dr && !dr->is_null()) {
            auto r = parseResultAt(*dr, "data.dryRunFlow");
            if (!r) return std::unexpected(wrap("decode response", r.error()));
            result = std::move(*r);
        }
    }
    if (!reply->errors.empty()) return zarnik::failure("GraphQL error: " + formatGQLErrors(reply->errors));
    if (!result) return zarnik::failure("response carried no dryRunFlow data");
    return std::move(*result);
}

Result<DryRunResult> postDryRun(PlatformClient& client, std::string_view flowJSON, std::string_view contextJSON) {
    json::Value vars = json::Value::object();
    vars["context"] = std::string(contextJSON);
    vars["flow"] = std::string(flowJSON);
    auto resp = client.postRaw(kDryRunFlowMutation, vars, kGraphQLReplyCap);
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200)
        return zarnik::failure(replyStatusText(*resp, resp->body, client.apiKey()));
    auto result = decodeDryRunReply(resp->body);
    if (!result) return std::unexpected(explainUndecodedReply(*resp, result.error(), client.urlSetting()));
    return result;
}

std::string indentJSON(std::string_view text) {
    if (!json::valid(text)) return std::string(text);
    auto out = json::indent(text, "    ", "  ");
    return out ? *out : std::string(text);
}

namespace {

// A directive as the report shows it: its indented lines, each a field of its own (a text
// that is not JSON is one field), so that the text cannot add a line of its own or reorder one.
std::string shownDirective(std::string_view text) {
    const std::string indented = indentJSON(text);
    if (!json::valid(text)) return visibleField(indented);
    std::string out;
    std::string_view rest = indented;
    while (true) {
        const std::size_t lf = rest.find('\n');
        out += visibleField(rest.substr(0, lf));
        if (lf == std::string_view::npos) break;
        out += '\n';
        rest.remove_prefix(lf + 1);
    }
    return out;
}

}  // namespace

void printDryRunResult(Context& ctx, const DryRunResult& r) {
    std::ostream& out = ctx.out;
    out << "dry-run: " << r.steps.size() << " steps\n";
    for (std::size_t i = 0; i < r.steps.size(); ++i) {
        const DryRunStep& s = r.steps[i];
        out << base::padLeft(std::to_string(i + 1), 3) << ". " << base::padRight(visibleField(s.node), 18) << " "
            << base::padRight("[" + visibleField(s.type) + "]", 10) << " " << visibleField(s.status);
        std::vector<std::string> marks;
        if (s.branch && !s.branch->empty()) marks.push_back("branch=" + visibleField(*s.branch));
        if (s.mocked) marks.push_back("mocked");
        if (s.unmocked) marks.push_back("unmocked");
        if (s.suppressed) marks.push_back("suppressed");
        for (std::size_t m = 0; m < marks.size(); ++m) out << (m == 0 ? " (" : ", ") << marks[m];
        if (!marks.empty()) out << ")";
        out << "\n";
        if (s.detail && !s.detail->empty()) out << "      " << visibleField(*s.detail) << "\n";
    }
    if (!r.directives.empty()) {
        out << "\ndirectives (" << r.directives.size() << "):\n";
        for (const std::string& d : r.directives) out << "  - " << shownDirective(d) << "\n";
    }
    if (!r.suppressed.empty()) {
        out << "\nsuppressed (" << r.suppressed.size() << ") \u2014 recorded, NOT executed:\n";
        for (const std::string& s : r.suppressed) out << "  - " << visibleField(s) << "\n";
    }
    if (r.error && !r.error->empty()) out << "\nflow error: " << visibleField(*r.error) << "\n";
}

void printMockSkeleton(Context& ctx, std::string_view flowJSON, std::string_view contextJSON) {
    auto nodes = readResultNodes(flowJSON);
    if (!nodes) return;
    const MockedKeys mocked = readMockedKeys(contextJSON);
    std::vector<std::string> graphql, http;
    for (const ResultNode& n : *nodes) {
        if (n.resultKey.empty()) continue;
        if (n.actionType == "graphql") {
            if (!contains(mocked.graphql, n.resultKey)) graphql.push_back(n.resultKey);
        } else if (n.actionType == "http_request" || n.actionType == "http_post") {
            if (!contains(mocked.http, n.resultKey)) http.push_back(n.resultKey);
        }
    }
    if (graphql.empty() && http.empty()) return;
    auto keysToEmpty = [](const std::vector<std::string>& keys) {
        json::Value m = json::Value::object();
        for (const std::string& k : keys) m[k] = json::Value::object();
        return m;
    };
    json::Value skeleton = json::Value::object();
    if (!graphql.empty()) skeleton["graphqlResults"] = keysToEmpty(graphql);
    if (!http.empty()) skeleton["httpResults"] = keysToEmpty(http);
    // The keys are the flow file's own: shown as a field, a mark that reorders the line
    // becomes its JSON escape, so the skeleton still reads as the same JSON.
    printLine(ctx.out, "\nunmocked result keys ({}) \u2014 dry-run used placeholders; fill the skeleton for precise "
              "branches:\n{}",
              graphql.size() + http.size(), json::encode(json::sortKeys(skeleton)));
}

namespace {

struct DryRunOptions {
    std::string context;
    std::string flow;
};

// The request context: the --context file's JSON text, "{}" without one. Nothing when it
// cannot be used (printed; the status is 1).
std::optional<std::string> loadDryRunContext(Context& ctx, const std::string& path) {
    if (path.empty()) return std::string("{}");
    auto data = readFile(path);
    if (!data) {
        printFailure(ctx, "read context file: " + data.error().message);
        return std::nullopt;
    }
    // The context is sent as read: bytes that are not UTF-8 are refused, not changed.
    if (auto st = checkPayloadText(*data, path); !st) {
        printFailure(ctx, st.error());
        return std::nullopt;
    }
    if (!json::valid(*data)) {
        printFailure(ctx, "context file " + path + " is " + json::invalidReason(*data));
        return std::nullopt;
    }
    return std::move(*data);
}

int dryRun(LeafContext& ctx, const DryRunOptions& o, std::span<const std::string> args, PlatformClient& client) {
    auto input = loadFlowInput(ctx, args[0]);
    if (!input) return printFailure(ctx, input.error());
    auto entry = selectFlowEntry(*input, o.flow);
    if (!entry) return printFailureLines(ctx, entry.error(), 2);
    const std::string& flowJSON = entry->file.flow;
    auto contextJSON = loadDryRunContext(ctx, o.context);
    if (!contextJSON) return 1;

    auto result = postDryRun(client, flowJSON, *contextJSON);
    if (!result) return printFailure(ctx, "dryRunFlow request failed: " + result.error().message);
    printDryRunResult(ctx, *result);
    printMockSkeleton(ctx, flowJSON, *contextJSON);
    return result->error && !result->error->empty() ? 1 : 0;
}

const std::string kDryRunKeyHelp =
    "API key (" + std::string(base::build::keyPrefix()) + "…) sent as X-API-Key (required)";

const LeafSpec<DryRunOptions> kDryRun{
    .info = {.path = "dryrun",
             .usageArgs = "<flow.json | export.velflow.json | bundle.json | -> --url <graphql-endpoint> "
                          "--key <vmr-api-key> [--flow <slug>] [--context <ctx.json>]  ('-' reads the JSON from stdin)",
             .arity = kOneArg,
             .timeout = {30, "HTTP timeout in seconds"},
             .urlHelp = "GraphQL endpoint, e.g. https://<tenant-host>/cms/graphql (required)",
             .keyHelp = kDryRunKeyHelp,
             .localPathArgs = pathArg(0),
             .localPathFlags = "context"},
    .help = {.synopsis =
                 "zarnik dryrun <flow.json | export.velflow.json | bundle.json | ->\n"
                 "--url <graphql-endpoint> --key <vmr-api-key> [--flow <slug>] [--context <ctx.json>]\n"
                 "[--timeout 30]",
             .description =
                 "Runs an unsaved flow on the platform against a simulated request, with no side effects,\n"
                 "and prints every step, the directives, the suppressed side effects and the flow error,\n"
                 "then the result keys the context left unmocked, with a skeleton to fill in. --flow picks\n"
                 "the flow of a multi-flow bundle; --context is the request context file (default {}).\n"
                 "'-' reads the flow from stdin. Exit 1 when the flow itself failed."},
    .flags =
        [](LeafFlags& f, DryRunOptions& o) {
            f.text(o.context, "context", "path to a JSON file with the dry-run request context (default: {})");
            f.text(o.flow, "flow", "handle slug to dry-run when the input is a multi-flow bundle");
        },
    .run = dryRun,
};

}  // namespace


}  // namespace zarnik::cli

namespace zarnik::cli {

const Command kDryRunCommand = leafCommand<kDryRun>();

}  // namespace zarnik::cli
