#include "cli/flows/apply.h"

#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "base/build.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "cli/env.h"
#include "cli/flows/flow_docs.h"
#include "cli/gql.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "cli/site/query_library.h"
#include "cli/site/route_publish.h"

namespace zarnik::cli::flows {

namespace json = base::json;
using json::Value;

namespace {

constexpr std::string_view kSaveTemplateMutation =
    "mutation ZarnikSaveTemplate($path: String!, $content: String!) {\n"
    "  saveSiteTemplate(path: $path, content: $content, draft: true) { status }\n"
    "}";
constexpr std::string_view kSaveRouteMutation =
    "mutation ZarnikSaveRoute($originalPath: String, $route: SiteRouteInput!) {\n"
    "  saveSiteRoute(originalPath: $originalPath, route: $route, draft: true) { status }\n"
    "}";
constexpr std::string_view kPublishTemplateMutation =
    "mutation PublishSiteTemplate($path: String!) {\n"
    "  publishSiteTemplate(path: $path) { status }\n"
    "}";

const std::string kApplyKeyHelp = "API key " + std::string(base::build::keyPrefix()) + "… (required)";

// The member name the route input uses for an exported one.
std::string inputName(const std::string& name) {
    const auto& table = routeInputKeyMap();
    auto it = table.find(name);
    return it == table.end() ? name : it->second;
}

// The raw texts come from a document that already parsed, so a failure cannot happen;
// null keeps the output whole if it ever did.
Value decodeGeneric(std::string_view raw) {
    auto v = json::parse(raw);
    return v ? std::move(*v) : Value();
}

// "flows" as a list of binding objects with their member names translated; nothing when
// the value is not a list of objects (it then passes as written).
std::optional<Value> translateBindings(const Value& flows) {
    if (flows.is_null()) return Value();
    if (!flows.is_array()) return std::nullopt;
    for (const Value& b : flows)
        if (!b.is_object()) return std::nullopt;
    if (flows.empty()) return Value();
    Value out = Value::array();
    for (const Value& b : flows) {
        Value rebuilt = Value::object();
        for (const auto& [name, value] : b.items()) rebuilt[inputName(name)] = value;
        out.push_back(std::move(rebuilt));
    }
    return out;
}

// The query-library entry of an export as the import sends it.
struct ImportQuery {
    std::string name;
    std::string query;
    std::string body;
    bool memberOnly = false;
};

Result<ImportQuery> parseImportQuery(std::string_view raw) {
    auto v = json::parse(raw);
    if (!v) return std::unexpected(v.error());
    ImportQuery q;
    if (v->is_null()) return q;
    if (!v->is_object()) return json::refuse("", *v, "object");
    if (auto st = json::readText(*v, "name", "", q.name); !st) return std::unexpected(st.error());
    if (auto st = json::readText(*v, "query", "", q.query); !st) return std::unexpected(st.error());
    if (auto st = json::readText(*v, "body", "", q.body); !st) return std::unexpected(st.error());
    if (auto st = json::readBool(*v, "memberOnly", "", q.memberOnly); !st) return std::unexpected(st.error());
    if (q.query.empty()) q.query = q.body;
    return q;
}

// The entry's members in the order the platform's import takes them, not sorted: the
// variable goes out as this text.
Value importQueryJSON(const ImportQuery& q) {
    Value e = Value::object();
    e["name"] = q.name;
    e["query"] = q.query;
    e["body"] = q.body;
    e["memberOnly"] = q.memberOnly;
    return e;
}

// What one run has saved, each list in save order with duplicates kept.
struct Imported {
    std::vector<std::string> flows;
    std::vector<std::string> templates;
    std::vector<std::string> routes;
    std::vector<std::string> queries;
    std::set<std::string> queryNames;
    int skippedQueries = 0;
};

struct ApplyOptions {
    bool publish = false;
    bool publishQueries = false;
    bool skipQueries = false;
};

// A write of the import: done only when the reply carries its result and the result does
// not say the write did not happen ("<subject> was not <verbed> (server answered false)").
Status importWrite(PlatformClient& client, std::string_view document, const Value& vars, std::string_view result,
                   std::string_view subject, std::string_view verbed, std::span<const RawVariable> raw = {}) {
    return client.write(document, vars, result, notDoneText(subject, verbed), raw);
}

// A query entry as the import sends it: its name and the entry's JSON text.
struct PreparedQuery {
    std::string name;
    std::string entry;
};

// An entry as the import sends it: its route inputs and query entries are built before
// the first request, so that a fault the document shows stops the run before anything is
// written.
struct PreparedEntry {
    const FlowEntry* entry = nullptr;
    std::vector<RouteInput> routes;
    std::vector<PreparedQuery> queries;  // none with --skip-queries
};

// Drafts one entry: the flow, then its templates, routes and queries. Returns the exit
// status of a failure, after printing it.
std::optional<int> importEntry(Context& ctx, PlatformClient& client, const PreparedEntry& prepared,
                               const ApplyOptions& opt, Imported& done) {
    const FlowEntry& entry = *prepared.entry;
    const VelflowFile& file = entry.file;
    if (file.routes.empty())
        printLine(ctx.out,
                  "! flow {} carries no routes — saved without route bindings (site-wide bundles may hold unbound "
                  "flows)",
                  label(entry));

    auto saved = saveFlowDoc(ctx, client, file, entry.slug);
    if (!saved) return printFailure(ctx, saved.error());
    done.flows.push_back(*saved);
    printLine(ctx.out, "✓ flow saved (DRAFT): {}", *saved);

    for (const VelflowTemplate& t : file.templates) {
        if (!outputOk(ctx)) return 1;
        Value vars = Value::object();
        vars["path"] = t.path;
        vars["content"] = t.content;
        if (auto st = importWrite(client, kSaveTemplateMutation, vars, "saveSiteTemplate", "the draft", "saved"); !st)
            return printFailure(ctx, "template " + t.path + ": " + st.error().message);
        done.templates.push_back(t.path);
        printLine(ctx.out, "✓ template saved (draft): {}", t.path);
    }

    for (const RouteInput& in : prepared.routes) {
        if (!outputOk(ctx)) return 1;
        Value vars = Value::object();
        vars["originalPath"] = nullptr;
        vars["route"] = in.input;
        if (auto st = importWrite(client, kSaveRouteMutation, vars, "saveSiteRoute", "the draft", "saved"); !st)
            return printFailure(ctx, "route " + in.path + ": " + st.error().message);
        done.routes.push_back(in.path);
        printLine(ctx.out, "✓ route saved (draft): {}", in.path);
    }

    if (opt.skipQueries) done.skippedQueries += static_cast<int>(file.queries.size());
    for (const PreparedQuery& q : prepared.queries) {
        if (!outputOk(ctx)) return 1;
        if (done.queryNames.contains(q.name)) {
            printLine(ctx.out, "• query {} already imported in this run — duplicate skipped (first wins)", q.name);
            continue;
        }
        Value vars = Value::object();
        vars["draft"] = true;
        const RawVariable entryVar[] = {{"entry", q.entry}};
        if (auto st = importWrite(client, site::kSaveSiteQueryMutation, vars, "saveSiteQuery", "the draft", "saved",
                                  entryVar);
            !st)
            return printFailure(ctx, "query " + q.name + ": " + st.error().message);
        done.queryNames.insert(q.name);
        done.queries.push_back(q.name);
        if (opt.publishQueries && !opt.publish) {
            if (auto st = site::publishQueryEntry(client, q.name); !st)
                return printFailure(ctx, "query " + q.name + " publish: " + st.error().message);
            printLine(ctx.out, "✓ query published: {}", q.name);
        } else {
            printLine(ctx.out, "✓ query saved (draft): {}", q.name);
        }
    }
    return std::nullopt;
}

// Publishes what the run saved: flows, templates, queries, and the routes that expose them
// last. Returns the exit status.
int publishImported(Context& ctx, PlatformClient& client, const Imported& done) {
    for (const std::string& slug : done.flows) {
        if (!outputOk(ctx)) return 1;
        if (auto st = publishFlow(client, slug); !st)
            return printFailure(ctx, "flow " + slug + " publish: " + st.error().message);
        printLine(ctx.out, "✓ flow published: {}", slug);
    }
    for (const std::string& path : done.templates) {
        if (!outputOk(ctx)) return 1;
        Value vars = Value::object();
        vars["path"] = path;
        if (auto st = importWrite(client, kPublishTemplateMutation, vars, "publishSiteTemplate", "the template",
                                  "published");
            !st)
            return printFailure(ctx, "template " + path + " publish: " + st.error().message);
        printLine(ctx.out, "✓ template published: {}", path);
    }
    for (const std::string& name : done.queries) {
        if (!outputOk(ctx)) return 1;
        if (auto st = site::publishQueryEntry(client, name); !st)
            return printFailure(ctx, "query " + name + " publish: " + st.error().message);
        printLine(ctx.out, "✓ query published: {}", name);
    }
    for (const std::string& path : done.routes) {
        if (!outputOk(ctx)) return 1;
        if (auto st = site::publishRouteWithRetry(ctx, client, path); !st) {
            printFailure(ctx, "route " + path + " publish: " + st.error().message);
            site::printPublishHint(ctx, st.error());
            return 1;
        }
        printLine(ctx.out, "✓ route published: {}", path);
    }
    ctx.out << "\n✓ published " << done.flows.size() << " flows, " << done.templates.size() << " templates, "
            << done.queries.size() << " queries and " << done.routes.size()
            << " routes — the page is reachable now (no separate site publish needed)\n";
    return 0;
}

}  // namespace

const std::map<std::string, std::string, std::less<>>& routeInputKeyMap() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"sitemap_query", "sitemapQuery"}, {"members_only", "membersOnly"}, {"login_path", "loginPath"},
        {"member_cookie", "memberCookie"}, {"header_name", "headerName"},   {"header_value", "headerValue"},
    };
    return table;
}

RouteInput routeToInput(const velflowRoute& route) {
    RouteInput out;
    for (const auto& [name, raw] : route) {
        const std::string key = inputName(name);
        Value value = decodeGeneric(raw);
        if (key == "path") {
            out.path = value.is_string() ? value.get<std::string>() : std::string();
            out.input[key] = std::move(value);
        } else if (key == "flows") {
            auto bindings = translateBindings(value);
            out.input[key] = bindings ? std::move(*bindings) : std::move(value);
        } else {
            out.input[key] = std::move(value);
        }
    }
    out.input = json::sortKeys(out.input);
    return out;
}

namespace {

// The input is loaded and every identity settled before the first request: an entry without
// a slug would otherwise look up and create a handle with the empty slug. Nothing when the
// command cannot run (printed; the status is in `status`).
std::optional<FlowInput> loadApplyInput(Context& ctx, const std::string& source, int& status) {
    auto input = loadFlowInput(ctx, source);
    if (!input) {
        status = printFailure(ctx, input.error());
        return std::nullopt;
    }
    const std::vector<FlowEntry>& entries = input->entries;
    if (entries.size() == 1 && entries[0].file.routes.empty()) {
        status = printFailure(ctx, "the export carries no routes — use `zarnik save` for a bare flow document", 2);
        return std::nullopt;
    }
    for (const FlowEntry& entry : entries) {
        if (!entry.slug.empty()) continue;
        status = printFailure(ctx,
                      fmt::format("flow #{} carries no handle.slug — every {}entry needs its own identity", entry.index,
                                  entries.size() > 1 ? "bundle " : ""),
                      2);
        return std::nullopt;
    }
    return std::move(*input);
}

// Every entry's route inputs and query entries, in input order, or nothing after the first
// fault of the document, printed (status 2): no route or query of the bundle is sent before
// all of them are known to be whole. The writes keep their order: an entry's flow, then its
// templates, routes and queries.
std::optional<std::vector<PreparedEntry>> prepareEntries(Context& ctx, const FlowInput& input, const ApplyOptions& opt,
                                                         int& status) {
    std::vector<PreparedEntry> out;
    out.reserve(input.entries.size());
    for (const FlowEntry& entry : input.entries) {
        PreparedEntry& p = out.emplace_back();
        p.entry = &entry;
        for (const velflowRoute& route : entry.file.routes) {
            RouteInput in = routeToInput(route);
            if (in.path.empty()) {
                status = printFailure(ctx, "a route in the export has no path", 2);
                return std::nullopt;
            }
            p.routes.push_back(std::move(in));
        }
        if (opt.skipQueries) continue;
        int number = 0;
        for (const std::string& raw : entry.file.queries) {
            ++number;
            auto q = parseImportQuery(raw);
            if (!q) {
                status = printFailure(ctx, fmt::format("query #{}: {}", number, q.error().message), 2);
                return std::nullopt;
            }
            if (q->name.empty() || q->query.empty()) {
                status = printFailure(ctx, fmt::format("query #{} needs both name and query", number), 2);
                return std::nullopt;
            }
            auto text = json::encodeStrict(importQueryJSON(*q));
            if (!text) {
                status = printFailure(ctx, "query " + q->name + ": " + text.error().message, 2);
                return std::nullopt;
            }
            p.queries.push_back({.name = std::move(q->name), .entry = std::move(*text)});
        }
    }
    return out;
}

int apply(LeafContext& ctx, const ApplyOptions& opt, std::span<const std::string> args, PlatformClient& client) {
    int status = 0;
    auto input = loadApplyInput(ctx, args[0], status);
    if (!input) return status;
    auto prepared = prepareEntries(ctx, *input, opt, status);
    if (!prepared) return status;

    Imported done;
    // Nobody reads what the next requests would report once standard output is gone: each
    // loop stops there instead of changing more on the server.
    for (const PreparedEntry& entry : *prepared) {
        if (!outputOk(ctx)) return 1;
        if (auto failed = importEntry(ctx, client, entry, opt, done)) return *failed;
    }

    if (done.skippedQueries > 0)
        ctx.out << "! " << done.skippedQueries << " query-library entries skipped (--skip-queries)\n";
    ctx.out << "saved " << done.flows.size() << " flows, " << done.routes.size() << " routes, "
            << done.templates.size() << " templates, " << done.queries.size() << " queries\n";
    if (!opt.publish) {
        ctx.out << "\ndrafts ready — add --publish to publish flows, templates, queries and routes now (routes "
                   "last; makes the page reachable without a separate site publish)\n";
        return 0;
    }
    return publishImported(ctx, client, done);
}

const LeafSpec<ApplyOptions> kApply{
    .info = {.path = "apply",
             .usageArgs = "<flow.velflow.json | bundle.json | -> --url <graphql> --key <" +
                          std::string(base::build::keyPrefix()) +
                          "…> [--publish] [--publish-queries] [--skip-queries]  ('-' reads the document from stdin)",
             .arity = kOneArg,
             .timeout = {60, "HTTP timeout in seconds"},
             .keyHelp = kApplyKeyHelp,
             .localPathArgs = pathArg(0)},
    .help = {.synopsis =
                 "zarnik apply <flow.velflow.json | bundle.json | -> [--publish] [--publish-queries]\n"
                 "[--skip-queries] [--timeout 60] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "The full import of an export or a bundle: for every flow it drafts the handle and the\n"
                 "flow, then its templates, routes and library queries (of a duplicate query name the first\n"
                 "wins). --publish then publishes everything imported — flows, templates, queries, routes\n"
                 "last — so the page is reachable without a site publish; --publish-queries publishes each\n"
                 "query right after its draft; --skip-queries leaves the queries out. An export without\n"
                 "routes is refused (use save). '-' reads the document from stdin. Stops at the first failure."},
    .flags =
        [](LeafFlags& f, ApplyOptions& o) {
            f.boolean(o.publish, "publish",
                      "publish EVERYTHING imported — flows, templates, queries and routes (routes last) — so the page "
                      "is reachable without a separate site publish");
            f.boolean(o.publishQueries, "publish-queries",
                      "publish each imported query right after drafting it (implied by --publish)");
            f.boolean(o.skipQueries, "skip-queries",
                      "do not import the bundle's queries[] (default: import them as drafts)");
        },
    .run = apply,
};

}  // namespace


const Command kApplyCommand = leafCommand<kApply>();

}  // namespace zarnik::cli::flows
