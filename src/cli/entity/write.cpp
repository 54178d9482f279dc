// entity create, update and delete (one row) and create-batch and update-batch (one
// mutation per item, sent one after another).
#include <ostream>

#include <fmt/format.h>

#include "base/text_format.h"
#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/unicode.h"
#include "cli/entity/names.h"
#include "cli/entity/leaves.h"
#include "cli/entity/schema.h"
#include "cli/entity/write.h"
#include "cli/entity/rawjson.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/platform.h"

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

namespace {

// Default per-request HTTP timeout of create-batch and update-batch, in seconds; each item is its
// own request, so this bounds one item, not the whole batch.
constexpr long long kBatchTimeoutSeconds = 60;
// 16 MiB, that is 16,777,216 bytes; an NDJSON line longer than this fails the parse. It is
// measured after a trailing carriage return is dropped but before blanks are trimmed.
constexpr std::size_t kMaxNDJSONLine = 16 * 1024 * 1024;

// Everything a row write needs before sending: the GraphQL text, the derived names that
// checkDerivedNames vets, and the reply member that writeReply reads.
struct WriteDoc {
    std::string document;
    std::vector<std::string> names;  // the derived names the document holds
    std::string result;              // the mutation field, the result member of the reply
};

// Any kind other than "create" builds the update document, which takes $id beside $input. Doubled
// braces in the format string print as literal braces, and both documents select only id.
WriteDoc writeDocument(std::string_view kind, std::string_view slug) {
    if (kind == "create")
        return {fmt::format("mutation Create($input: {}!) {{ {}(input: $input) {{ id }} }}", createInputType(slug),
                            createMutation(slug)),
                {createInputType(slug), createMutation(slug)},
                createMutation(slug)};
    return {fmt::format("mutation Update($id: ID!, $input: {}!) {{ {}(id: $id, input: $input) {{ id }} }}",
                        updateInputType(slug), updateMutation(slug)),
            {updateInputType(slug), updateMutation(slug)},
            updateMutation(slug)};
}

// The path "-" means standard input, so messages call it "stdin" while any other path appears as
// given.
std::string payloadName(const std::string& path) { return path == "-" ? "stdin" : path; }

// Only a stdin read failure gains the "read stdin" prefix; a file's read error is printed
// unchanged.
int printReadFailure(Context& ctx, const std::string& path, const Error& e) {
    return printFailure(ctx, path == "-" ? wrap("read stdin", e) : e);
}

// Shared by create and update. --data carries the same payload path as the positional and takes
// its place, as checkWriteArgs counts.
void writeFlags(LeafFlags& f, WriteOptions& o) {
    f.text(o.data, "data", "path to the data JSON file, or - for stdin (alternative to the positional <data.json>)");
    f.boolean(o.quiet, "quiet", "print only the resulting id \u2014 for $(\u2026) capture");
}

// The positionals: the slug, the id of an update, and the payload path unless --data names it.
int checkWriteArgs(LeafContext& ctx, std::string_view kind, const WriteOptions& o, std::span<const std::string> args) {
    // Create takes slug and path (2 words) and update takes slug, id and path (3); --data removes
    // the path word. For example, update with --data takes exactly 2, and any other count prints
    // usage.
    std::size_t want = kind == "create" ? 2 : 3;
    if (!o.data.empty()) --want;
    return args.size() == want ? 0 : ctx.usage();
}

// What a write's reply says: the id of the row written ("" when it names none), or that the
// write did not happen. The result member must be there: a null one is a write done without
// an id, an absent one was never reported; a reply whose data is not an object does not decode.
struct WriteAnswer {
    std::string id;
    bool refused = false;
    bool emptyList = false;  // refused by an empty list rather than by false
};

// The decoder captures result as a view, so the string it points at must outlive the call;
// writeRow and runBatch pass doc.result, which lives across client.call.
auto writeReply(std::string_view result) {
    return [result](const Value& data) -> Result<WriteAnswer> {
        // A null result member is a write done without an id; it returns an empty answer before
        // readResult, which would fail on it.
        if (const Value* m = json::member(data, result); m && m->is_null()) return WriteAnswer{};
        auto written = json::readResult(data, result, "");
        if (!written) return std::unexpected(written.error());
        // writeRefused decides refusal from the result value itself. emptyList records whether
        // that value was an empty array, so the message can name it.
        if (writeRefused(**written))
            return WriteAnswer{.id = {}, .refused = true, .emptyList = (*written)->is_array() && (*written)->empty()};
        // The id is searched across every object member of data, not only the result member, by
        // mutationID below.
        return WriteAnswer{.id = mutationID(data)};
    };
}

// Who a refused write names: the type for a create, the type and the row for an update.
std::string refusedText(std::string_view kind, std::string_view slug, std::string_view id, const WriteAnswer& answer) {
    // For example, an update of slug "post", id "7" refused with false gives notDoneText("post 7",
    // "updated", "false").
    const std::string_view answered = answer.emptyList ? "an empty list" : "false";
    if (kind == "create") return notDoneText(slug, "created", answered);
    return notDoneText(fmt::format("{} {}", slug, id), "updated", answered);
}

// Order matters: names are checked before the payload is read, and the payload is checked and
// compacted before anything is sent, so a bad slug or file never reaches the server.
int writeRow(Context& ctx, std::string_view kind, const WriteOptions& o, std::span<const std::string> args,
             PlatformClient& client) {
    const std::string& slug = args[0];
    WriteDoc doc = writeDocument(kind, slug);
    // Exit status 2 is returned with nothing read or sent.
    if (!checkDerivedNames(ctx, slug, doc.names)) return 2;

    // When --data is empty the payload path is the last positional. That is args[1] for create and
    // args[2] for update, given checkWriteArgs' count.
    const std::string path = o.data.empty() ? args.back() : o.data;
    auto bytes = readPayloadBytes(ctx, path);
    if (!bytes) return printReadFailure(ctx, path, bytes.error());
    if (auto st = checkPayloadText(*bytes, payloadName(path)); !st) return printFailure(ctx, st.error());
    // The payload goes out as written: only white space between tokens is dropped, so no
    // number is rounded, no key reordered and no repeated key merged on the way.
    auto payload = json::compact(*bytes);
    if (!payload)
        return printFailure(ctx, payloadName(path) + " is " + json::invalidReason(*bytes));
    Value vars = Value::object();
    // Only update binds $id, as a parsed value; $input goes as raw text so the compacted bytes
    // reach the request unchanged.
    if (kind == "update") vars["id"] = args[1];
    const RawVariable input[] = {{"input", std::move(*payload)}};
    auto answer = client.call(doc.document, vars, writeReply(doc.result), "decode", input);
    if (!answer) return printFailure(ctx, answer.error());
    // For create, args[1] is the payload path, not an id, so the refusal names the type alone.
    if (answer->refused) return printFailure(ctx, refusedText(kind, slug, kind == "update" ? args[1] : "", *answer));
    // With --quiet only the bare id is printed so that a shell capture gets just the id.
    if (!answer->id.empty()) {
        if (o.quiet)
            printLine(ctx.out, "{}", answer->id);
        else
            printLine(ctx.out, "✓ {} {} id={}", kind, slug, answer->id);
        return 0;
    }
    // Quiet mode treats a missing id as failure, since a capture would otherwise get an empty
    // string with status 0. Without --quiet the write is reported done without an id.
    if (o.quiet) return printFailure(ctx, "mutation returned no id");
    printLine(ctx.out, "✓ {} {}", kind, slug);
    return 0;
}

}  // namespace

// Arity is left open because checkWriteArgs counts the words itself, depending on --data.
// pathArg(1) and the "data" flag mark the payload as a local path.
const LeafSpec<WriteOptions> kEntityCreate{
    .info = {.path = "entity create",
             .usageArgs = "<slug> <data.json|-> [--data <file|->] --url \u2026 --key \u2026",
             .arity = kAnyArgs,
             .timeout = {kWriteTimeoutSeconds},
             .localPathArgs = pathArg(1),
             .localPathFlags = "data"},
    .help = {.synopsis = "zarnik entity create <slug> <data.json|-> [--data <file|->] [--quiet] --url … --key …"},
    .flags = writeFlags,
    .check = [](LeafContext& ctx, WriteOptions& o, std::span<const std::string> args) {
        return checkWriteArgs(ctx, "create", o, args);
    },
    .run = [](LeafContext& ctx, const WriteOptions& o, std::span<const std::string> args, PlatformClient& client) {
        return writeRow(ctx, "create", o, args, client);
    },
};

// Same as create, but the payload path is the third positional, hence pathArg(2).
const LeafSpec<WriteOptions> kEntityUpdate{
    .info = {.path = "entity update",
             .usageArgs = "<slug> <id> <data.json|-> [--data <file|->] --url \u2026 --key \u2026",
             .arity = kAnyArgs,
             .timeout = {kWriteTimeoutSeconds},
             .localPathArgs = pathArg(2),
             .localPathFlags = "data"},
    .help = {.synopsis = "zarnik entity update <slug> <id> <data.json|-> [--data <file|->] [--quiet] --url … --key …"},
    .flags = writeFlags,
    .check = [](LeafContext& ctx, WriteOptions& o, std::span<const std::string> args) {
        return checkWriteArgs(ctx, "update", o, args);
    },
    .run = [](LeafContext& ctx, const WriteOptions& o, std::span<const std::string> args, PlatformClient& client) {
        return writeRow(ctx, "update", o, args, client);
    },
};

namespace {

// Both batch commands share these flags. --json switches the per-item lines and summary to one
// JSON object at the end.
void batchFlags(LeafFlags& f, BatchOptions& o) {
    f.boolean(o.ndjson, "ndjson", "the payload is NDJSON (one JSON value per line), not a JSON array");
    f.boolean(o.keepGoing, "continue-on-error", "keep going after a failed item (default: stop at the first failure)");
    f.json(o.json);
}

// Each item is sent as its own mutation, one after another, in payload order. Successes collect
// their ids; failures collect {"idx", "error"} and stop the loop unless --continue-on-error is
// set.
int runBatch(LeafContext& ctx, std::string_view kind, const BatchOptions& o, std::span<const std::string> args,
             PlatformClient& client) {
    const std::string& slug = args[0];
    const std::string& path = args[1];
    WriteDoc doc = writeDocument(kind, slug);
    if (!checkDerivedNames(ctx, slug, doc.names)) return 2;

    auto bytes = readPayloadBytes(ctx, path);
    if (!bytes) return printReadFailure(ctx, path, bytes.error());
    if (auto st = checkPayloadText(*bytes, payloadName(path)); !st) return printFailure(ctx, st.error());
    // The whole payload is parsed and every item shape-checked before the first request, so a
    // malformed payload sends nothing.
    auto items = parseBatchItems(*bytes, o.ndjson);
    if (!items) return printFailure(ctx, wrap(payloadName(path), items.error()));

    std::vector<std::string> ids;
    Value failed = Value::array();
    for (std::size_t i = 0; i < items->size(); ++i) {
        // Nobody reads what the loop reports once standard output is gone.
        if (!outputOk(ctx)) return 1;
        std::optional<std::string> failure;
        // A failure building one item's variables, such as an update item without an id, counts
        // against that item only and goes through the same stop-or-continue rule.
        auto vars = batchItemVariables(kind, (*items)[i]);
        if (!vars) {
            failure = vars.error().message;
        } else if (auto answer = client.call(doc.document, vars->variables, writeReply(doc.result), "decode", vars->raw);
                   !answer) {
            failure = answer.error().message;
        } else if (answer->refused) {
            // Create variables hold no "id", so value("id", "") yields "" and the refusal names
            // just the slug.
            failure = refusedText(kind, slug, vars->variables.value("id", ""), *answer);
        } else if (!answer->id.empty()) {
            // Success lines are "index<TAB>id", with a zero-based index matching the "#i" of
            // failure messages.
            if (!o.json) printLine(ctx.out, "{}\t{}", i, answer->id);
            ids.push_back(std::move(answer->id));
        } else {
            failure = "mutation returned no id";
        }
        if (!failure) continue;
        printFailure(ctx, fmt::format("#{}: {}", i, *failure));
        failed.push_back(Value{{"idx", i}, {"error", *failure}});
        if (!o.keepGoing) break;
    }
    // The object is {"slug", "ids", "failed"}. Items never sent after a stop appear in neither
    // list. Any failure makes the status 1 even when printing succeeded.
    if (o.json) {
        Value result = Value::object();
        result["slug"] = slug;
        result["ids"] = Value::array();
        for (const std::string& id : ids) result["ids"].push_back(id);
        result["failed"] = failed;
        const int st = printJSON(ctx, result);
        return failed.empty() ? st : 1;
    }
    // The denominator is all parsed items, including unsent ones; for example, stopping at the
    // third of five items after two successes prints "2/5 item(s) created".
    printLine(ctx.out, "{}/{} item(s) {}", ids.size(), items->size(), kind == "create" ? "created" : "updated");
    if (!failed.empty()) {
        printLine(ctx.err, "{} item(s) failed", failed.size());
        return 1;
    }
    return 0;
}

}  // namespace

// exactly(2) means slug and payload path only; there is no --data here. The synopsis covers both
// batch commands, and update-batch's help sets namedAbove.
const LeafSpec<BatchOptions> kEntityCreateBatch{
    .info = {.path = "entity create-batch",
             .usageArgs = "<type-slug> <items.json|-> [--ndjson] [--continue-on-error] [--json] --url "
                          "\u2026 --key \u2026\n"
                          "       items.json = a JSON ARRAY of input objects (a single object counts as one item)",
             .arity = exactly(2),
             .timeout = {kBatchTimeoutSeconds, "HTTP timeout per request in seconds"},
             .localPathArgs = pathArg(1)},
    .help = {.synopsis =
                 "zarnik entity create-batch|update-batch <type-slug> <items.json|-> [--ndjson]\n"
                 "[--continue-on-error] [--json] [--timeout 60]\n"
                 "--url … --key …"},
    .flags = batchFlags,
    .run = [](LeafContext& ctx, const BatchOptions& o, std::span<const std::string> args, PlatformClient& client) {
        return runBatch(ctx, "create", o, args, client);
    },
};

const LeafSpec<BatchOptions> kEntityUpdateBatch{
    .info = {.path = "entity update-batch",
             .usageArgs = "<type-slug> <items.json|-> [--ndjson] [--continue-on-error] [--json] --url "
                          "\u2026 --key \u2026\n"
                          "       each item = {\"id\": \"\u2026\", \u2026partial fields\u2026} (a nested \"data\" object is "
                          "the payload when present)",
             .arity = exactly(2),
             .timeout = {kBatchTimeoutSeconds, "HTTP timeout per request in seconds"},
             .localPathArgs = pathArg(1)},
    .help = {.namedAbove = true},
    .flags = batchFlags,
    .run = [](LeafContext& ctx, const BatchOptions& o, std::span<const std::string> args, PlatformClient& client) {
        return runBatch(ctx, "update", o, args, client);
    },
};

namespace {

// Only the slug and id are sent; the mutation selects nothing and its result is the scalar that
// writeRefused judges.
int deleteRow(LeafContext& ctx, const NoOptions&, std::span<const std::string> args, PlatformClient& client) {
    const std::string& slug = args[0];
    const std::string& id = args[1];
    const std::string mutation = deleteMutation(slug);
    // As with writes, status 2 is returned before any request when the derived mutation name fails
    // the check.
    if (!checkDerivedNames(ctx, slug, {mutation})) return 2;
    // The delete is done only when the reply says so: a result that is there and not false.
    auto answer = client.mutation(fmt::format("mutation Delete($id: ID!) {{ {}(id: $id) }}", mutation),
                                  Value{{"id", id}}, mutation);
    if (!answer) return printFailure(ctx, answer.error());
    // notDoneFor adds what the reply actually held to the "not deleted" message.
    if (writeRefused(*answer))
        return printFailure(ctx, notDoneFor(notDoneText(fmt::format("{} {}", slug, id), "deleted"), *answer));
    printLine(ctx.out, "✓ deleted {} {}", slug, id);
    return 0;
}

}  // namespace

const LeafSpec<NoOptions> kEntityDelete{
    .info = {.path = "entity delete",
             .usageArgs = "<slug> <id> --url \u2026 --key \u2026",
             .arity = exactly(2),
             .timeout = {kWriteTimeoutSeconds}},
    .run = deleteRow,
};

// The walk follows the member order Value's iteration gives. Non-object members are skipped, and
// the first object for which json::given finds an "id" wins, rendered by formatId.
std::string mutationID(const Value& data) {
    if (!data.is_object()) return "";
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (!it->is_object()) continue;
        const Value* id = json::given(*it, "id");
        if (id) return formatId(*id);
    }
    return "";
}

// Text that does not parse gives "", the same as a reply without an id.
std::string extractMutationID(std::string_view data) {
    auto v = json::parse(data);
    return v ? mutationID(*v) : "";
}

// Every error here is returned before any item is used, so callers get either a complete list or
// none.
Result<std::vector<std::string>> parseBatchItems(std::string_view payload, bool ndjson) {
    const std::string_view text = base::unicode::trimSpace(payload);
    // A payload of only blanks is rejected here, so each branch below sees at least one non-space
    // byte.
    if (text.empty()) return zarnik::failure("the payload is empty");
    std::vector<std::string> items;
    if (ndjson) {
        std::size_t lineNo = 0;
        // lineNo counts blank lines too, so the line numbers in errors are positions within the
        // trimmed payload. The loop ends at the first position with no newline after it.
        for (std::size_t start = 0; start <= text.size();) {
            std::size_t nl = text.find('\n', start);
            std::string_view line = text.substr(start, nl == std::string_view::npos ? text.npos : nl - start);
            ++lineNo;
            // CRLF line endings are accepted by dropping the carriage return before the length
            // check.
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (line.size() > kMaxNDJSONLine)
                return zarnik::failure(fmt::format("read NDJSON: line {} is longer than {} bytes", lineNo, kMaxNDJSONLine));
            line = base::unicode::trimSpace(line);
            if (!line.empty()) {
                // The message carries the reason and at most 120 characters of the offending line.
                if (!json::valid(line))
                    return zarnik::failure(
                        fmt::format("line {} is {}: {}", lineNo, json::invalidReason(line), truncate(line, 120)));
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
        if (!json::valid(text)) return zarnik::failure(json::invalidReason(text));
        items.emplace_back(text);
    }
    // Reached by "[]", which is a valid array with no elements.
    if (items.empty()) return zarnik::failure("no items");
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string_view kind = json::rawKind(items[i]);
        // Indexes are zero-based; for example, [{}, 3] fails with "item #1 is not a JSON object".
        // null is let through, and update-batch then rejects it when reading members.
        if (kind != "object" && kind != "null") return zarnik::failure(fmt::format("item #{} is not a JSON object", i));
    }
    return items;
}

// For create the whole item, null included, becomes $input after compaction.
Result<BatchVariables> batchItemVariables(std::string_view kind, std::string_view item) {
    BatchVariables out;
    out.variables = Value::object();
    if (kind == "create") {
        auto input = json::compact(item);
        if (!input) return std::unexpected(input.error());
        out.raw.push_back({"input", std::move(*input)});
        return out;
    }
    auto members = json::objectMembers(item);
    if (!members) return zarnik::failure("not a JSON object");
    const json::RawMember* id = nullptr;
    const json::RawMember* data = nullptr;
    // With repeated keys the last "id" and the last "data" member win, since each match overwrites
    // the pointer.
    for (const json::RawMember& m : *members) {
        if (m.key == "id") id = &m;
        if (m.key == "data") data = &m;
    }
    if (!id) return zarnik::failure("each update-batch item needs an \"id\"");
    auto idValue = json::parse(id->value);
    // The id must be a JSON string with at least one character; {"id": 7} and {"id": ""} both fail
    // here.
    if (!idValue || !idValue->is_string() || idValue->get<std::string>().empty())
        return zarnik::failure("item id must be a non-empty string");
    out.variables["id"] = idValue->get<std::string>();
    // A "data" member replaces the rest: its value alone becomes $input and the item's other
    // members are not sent.
    if (data) {
        auto input = json::compact(data->value);
        if (!input) return std::unexpected(wrap("encode item", input.error()));
        out.raw.push_back({"input", std::move(*input)});
        return out;
    }
    std::vector<json::RawMember> rest;
    // Without "data", every member but "id" goes into $input, rebuilt by sortedObject from the raw
    // member texts.
    for (const json::RawMember& m : *members)
        if (m.key != "id") rest.push_back(m);
    auto input = sortedObject(rest);
    if (!input) return std::unexpected(wrap("encode item", input.error()));
    out.raw.push_back({"input", std::move(*input)});
    return out;
}

}  // namespace zarnik::cli::entity
