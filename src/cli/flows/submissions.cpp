/*
 * Implements the submissions command: it asks the platform's GraphQL endpoint for one page of a
 * flow's landing submissions, reads each row, turns its stored payload into an object that is
 * masked and narrowed, and prints the page either as one JSON document or as tab-separated lines.
 * Reading is kept apart from presentation: readSubmission fills SubmissionRow with the raw
 * payload, and only submissions builds each SubmissionView through decodeSubmissionPayload, which
 * viewJSON and formatPayload then render. Both secret checks use kSensitiveKeyPrefixes:
 * isSensitiveKey tests the start of a key, while mentionsSecret looks for the same words anywhere
 * in a text that could not be decoded.
 */
#include "cli/flows/submissions.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

#include <fmt/format.h>

#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/text_format.h"
#include "base/unicode.h"
#include "cli/env.h"
#include "cli/input.h"
#include "cli/jsonout.h"
#include "cli/leaf.h"
#include "cli/output.h"
#include "cli/platform.h"

namespace zarnik::cli::flows {

namespace json = base::json;
using json::Value;

namespace {

// The names selected here are the names readSubmission looks up, so the two change together;
// payload is read as a raw value, the other six as text.
constexpr std::string_view kSubmissionsQuery =
    "query Submissions($slug: String, $limit: Int, $offset: Int) {\n"
    "  landingSubmissions(slug: $slug, limit: $limit, offset: $offset) { id form_name route_path created_at ip "
    "user_agent payload }\n"
    "}";

constexpr std::string_view kRedacted = "[redacted]";

// A raw text that names a secret is hidden whole: its pieces cannot be told apart.
bool mentionsSecret(std::string_view text) {
    const std::string lower = base::unicode::toLower(text);
    // Unlike isSensitiveKey, a match anywhere counts: "my_token=abc" lower-cased contains "token",
    // so the whole text is hidden.
    for (std::string_view p : kSensitiveKeyPrefixes)
        if (lower.find(p) != std::string::npos) return true;
    return false;
}

// Whether a double holds the integer exactly (the range is checked before converting back).
bool heldByDouble(const Value& v) {
    const double d = v.get<double>();
    // Example: 2^53+1 = 9007199254740993 becomes 9007199254740992 as a double, the cast back
    // differs, and valueText prints the number from its own digits instead.
    if (v.kind() == Value::Kind::Unsigned)
        return d < 18446744073709551616.0 && static_cast<std::uint64_t>(d) == v.get<std::uint64_t>();
    // The signed bounds are -2^63 and 2^63, both exact as doubles; the upper one is excluded for
    // the same reason as 2^64 above.
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 &&
           static_cast<std::int64_t>(d) == v.get<std::int64_t>();
}

// Numbers print as base::formatDouble prints a double (the shortest digits that read back,
// 1e+06 from a million up), except one that a double would change: that one keeps the
// digits it was written with.
std::string valueText(const Value& v) {
    // Example: {"b":[1,null],"a":true} prints as map[a:true b:[1 <nil>]], recursing through lists
    // and objects.
    switch (v.kind()) {
    case Value::Kind::Null: return "<nil>";
    case Value::Kind::String: return v.get<std::string>();
    case Value::Kind::Boolean: return v.get<bool>() ? "true" : "false";
    case Value::Kind::Integer:
    case Value::Kind::Unsigned:
        if (!heldByDouble(v)) return json::encode(v);
        return base::formatDouble(v.get<double>());
    case Value::Kind::Double: return base::formatDouble(v.get<double>());
    case Value::Kind::Array: {
        std::string out = "[";
        for (std::size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + valueText(v[i]);
        return out + "]";
    }
    case Value::Kind::Object: {
        std::vector<std::string> keys;
        for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
        // Keys are sorted, so the printed map does not depend on the order the object stores them
        // in.
        std::sort(keys.begin(), keys.end());
        std::string out = "map[";
        for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? " " : "") + keys[i] + ":" + valueText(v[keys[i]]);
        return out + "]";
    }
    // Any other kind prints its number text when it holds one, else <nil>.
    default: return json::isNumberText(v) ? json::numberTextOf(v) : "<nil>";
    }
}

struct SubmissionRow {
    std::string id, formName, routePath, createdAt, ip, userAgent;
    std::optional<Value> payload;
};

// Stops at the first text field that fails to read: st guards every later read, and that failure
// is returned as it is. A missing payload leaves r.payload empty instead of failing.
Status readSubmission(const Value& v, const std::string& path, SubmissionRow& r) {
    Status st;
    auto text = [&](std::string_view name, std::string& out) {
        if (st) st = json::readText(v, name, path, out);
    };
    text("id", r.id);
    text("form_name", r.formName);
    text("route_path", r.routePath);
    text("created_at", r.createdAt);
    text("ip", r.ip);
    text("user_agent", r.userAgent);
    if (!st) return st;
    if (const Value* p = json::member(v, "payload")) r.payload = *p;
    return {};
}

Result<std::vector<SubmissionRow>> parseSubmissions(const Value& data) {
    std::vector<SubmissionRow> rows;
    // Rows are read from the landingSubmissions member, each through readSubmission; a failure
    // reported there discards every row read so far.
    if (auto st = json::readObjectList(data, "landingSubmissions", "", rows, readSubmission); !st)
        return std::unexpected(st.error());
    return rows;
}

Value viewJSON(const SubmissionView& s) {
    Value v = Value::object();
    v["id"] = s.id;
    v["form_name"] = s.formName;
    v["route_path"] = s.routePath;
    v["created_at"] = s.createdAt;
    // ip and user_agent are left out when empty, so an absent value and an empty one look alike in
    // the JSON.
    if (!s.ip.empty()) v["ip"] = s.ip;
    if (!s.userAgent.empty()) v["user_agent"] = s.userAgent;
    // Payload keys are sorted for a stable output order.
    v["payload"] = json::sortKeys(s.payload);
    return v;
}

struct SubmissionsOptions {
    // Filled by the flags of kSubmissions; the defaults here are the defaults given to those
    // flags.
    long long limit = 20;
    long long offset = 0;
    bool showSecrets = false;
    std::string fields;
    bool json = false;
};

void printSubmissions(Context& ctx, const std::string& slug, const std::vector<SubmissionView>& views) {
    if (views.empty()) {
        printLine(ctx.out, "no submissions for {}", slug);
        return;
    }
    printLine(ctx.out, "{}: {} submission(s)", slug, views.size());
    // Each line holds id, time, form name and payload separated by tabs; route, ip and user agent
    // show only in the JSON form.
    for (const SubmissionView& s : views)
        printLine(ctx.out, "{}\t{}\t{}\t{}", s.id, s.createdAt, s.formName, formatPayload(s.payload));
}

// The limit is tested after the key check: a missing key is reported first.
int submissions(LeafContext& ctx, const SubmissionsOptions& o, std::span<const std::string> args,
                PlatformClient& client) {
    // Only the limit is checked here; the offset goes to the server as given.
    if (o.limit <= 0) return ctx.refuse("--limit must be positive");
    // args[0] rests on the kOneArg arity declared in kSubmissions.
    const std::string& slug = args[0];
    const std::vector<std::string> fields = sanitizeFields(o.fields);
    Value vars = Value::object();
    vars["slug"] = slug;
    vars["limit"] = o.limit;
    vars["offset"] = o.offset;
    auto rows = client.call(kSubmissionsQuery, vars, parseSubmissions);
    // A failed request or an undecodable reply prints through printFailure, whose return value
    // ends the command.
    if (!rows) return printFailure(ctx, rows.error());
    std::vector<SubmissionView> views;
    for (SubmissionRow& r : *rows)
        views.push_back(SubmissionView{r.id, r.formName, r.routePath, r.createdAt, r.ip, r.userAgent,
                                       decodeSubmissionPayload(r.payload ? &*r.payload : nullptr, o.showSecrets, fields)});
    if (o.json) {
        Value list = Value::array();
        for (const SubmissionView& s : views) list.push_back(viewJSON(s));
        Value doc = Value::object();
        doc["slug"] = slug;
        // count is the number of rows on this page, not a total across pages.
        doc["count"] = views.size();
        doc["limit"] = o.limit;
        doc["offset"] = o.offset;
        doc["submissions"] = std::move(list);
        return printJSON(ctx, doc);
    }
    printSubmissions(ctx, slug, views);
    return 0;
}

// The spec ties flags, help and run together; leafCommand builds the exported command from it.
const LeafSpec<SubmissionsOptions> kSubmissions{
    .info = {.path = "submissions",
             .usageArgs = "<form-slug|handle> [--limit N] [--offset N] [--fields a,b] [--show-secrets] "
                          "[--json] --url … --key …",
             .arity = kOneArg,
             .timeout = {30, "HTTP timeout in seconds"}},
    .help = {.synopsis =
                 "zarnik submissions <form-slug|handle> [--limit 20] [--offset N] [--fields a,b] [--show-secrets]\n"
                 "[--json] [--timeout 30] --url <graphql-endpoint> --key <vmr-api-key>",
             .description =
                 "Lists what public forms posted to a site flow, by the flow's slug. The values of\n"
                 "password*, secret* and token* keys print as [redacted] unless --show-secrets; --fields\n"
                 "prints only the named payload keys."},
    .flags =
        [](LeafFlags& f, SubmissionsOptions& o) {
            f.integer(o.limit, "limit", "page size", 20);
            f.integer(o.offset, "offset", "page offset", 0);
            f.boolean(o.showSecrets, "show-secrets",
                      "print payload values for password*/secret*/token* keys (default: [redacted])");
            f.text(o.fields, "fields", "comma-separated payload keys to print (default: all)");
            f.json(o.json);
        },
    .run = submissions,
};

}  // namespace


const Command kSubmissionsCommand = leafCommand<kSubmissions>();

bool isSensitiveKey(std::string_view key) {
    // Prefix only and case aside: "Password2" and "SECRET_key" are sensitive, "my_token" is not.
    const std::string lower = base::unicode::toLower(key);
    for (std::string_view p : kSensitiveKeyPrefixes)
        if (lower.starts_with(p)) return true;
    return false;
}

Value maskPayload(const Value& v, bool showSecrets) {
    // With showSecrets the value is returned untouched; the recursive calls below pass false
    // because this case has already returned.
    if (showSecrets) return v;
    if (v.is_object()) {
        Value out = Value::object();
        for (auto it = v.begin(); it != v.end(); ++it)
            out[it.key()] = isSensitiveKey(it.key()) ? Value(kRedacted) : maskPayload(it.value(), false);
        return out;
    }
    if (v.is_array()) {
        Value out = Value::array();
        for (const Value& e : v) out.push_back(maskPayload(e, false));
        return out;
    }
    return v;
}

Value decodeSubmissionPayload(const Value* raw, bool showSecrets, const std::vector<std::string>& fields) {
    if (!raw || raw->is_null()) return Value::object();
    Value decoded;
    if (raw->is_string()) {
        const std::string text = raw->get<std::string>();
        auto v = json::parse(text);
        if (!v) {
            Value out = Value::object();
            out["_raw"] = !showSecrets && mentionsSecret(text) ? std::string(kRedacted) : text;
            return out;
        }
        decoded = std::move(*v);
    } else {
        decoded = *raw;
    }
    Value obj = Value::object();
    // A decoded non-object, such as the text "[1,2]", becomes {"_raw":[1,2]}; masking still
    // reaches objects nested in it, since _raw is not a sensitive key.
    if (decoded.is_object())
        obj = std::move(decoded);
    else
        obj["_raw"] = std::move(decoded);
    obj = maskPayload(obj, showSecrets);
    // Narrowing comes after masking, so a named sensitive key still prints [redacted]; a name the
    // payload lacks is skipped without notice.
    if (fields.empty()) return obj;
    Value narrowed = Value::object();
    for (const std::string& f : fields)
        if (auto it = obj.find(f); it != obj.end()) narrowed[f] = *it;
    return narrowed;
}

std::string formatPayload(const Value& payload) {
    // Example: {"b":1,"a":"x y"} gives "a=x y  b=1", with keys sorted and pairs joined by two
    // blanks.
    if (!payload.is_object() || payload.empty()) return "-";
    std::vector<std::string> keys;
    for (auto it = payload.begin(); it != payload.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> parts;
    for (const std::string& k : keys) parts.push_back(k + "=" + valueText(payload[k]));
    return fmt::format("{}", fmt::join(parts, "  "));
}

}  // namespace zarnik::cli::flows
