#include "cli/entity/rawjson.h"

#include "base/json_raw.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "cli/leaf.h"

#include <algorithm>
#include <map>
#include <vector>
#include <ostream>

namespace zarnik::cli::entity {

namespace json = base::json;
using json::Value;

namespace {

Result<std::string> sortedAt(std::string_view text, int depth) {
    if (depth > json::kMaxDepth) return failure("exceeded max depth");
    const std::string_view kind = json::rawKind(text);
    if (kind == "object") {
        auto members = json::objectMembers(text);
        if (!members) return std::unexpected(members.error());
        std::map<std::string, std::string_view> byKey;
        for (const json::RawMember& m : *members) byKey[m.key] = m.value;
        std::string out = "{";
        for (const auto& [key, value] : byKey) {
            if (out.size() > 1) out += ',';
            out += json::encode(Value(key));
            out += ':';
            auto inner = sortedAt(value, depth + 1);
            if (!inner) return inner;
            out += *inner;
        }
        return out + "}";
    }
    if (kind == "array") {
        auto elements = json::arrayElements(text);
        if (!elements) return std::unexpected(elements.error());
        std::string out = "[";
        for (std::string_view e : *elements) {
            if (out.size() > 1) out += ',';
            auto inner = sortedAt(e, depth + 1);
            if (!inner) return inner;
            out += *inner;
        }
        return out + "]";
    }
    return json::compact(text);
}

}  // namespace

Result<std::string> sortedRaw(std::string_view text) {
    if (auto st = json::check(text); !st) return std::unexpected(st.error());
    return sortedAt(text, 0);
}

Result<std::string> sortedObject(std::span<const json::RawMember> members) {
    std::map<std::string, std::string_view> byKey;
    for (const json::RawMember& m : members) byKey[m.key] = m.value;
    std::string out = "{";
    for (const auto& [key, value] : byKey) {
        if (out.size() > 1) out += ',';
        out += json::encode(Value(key));
        out += ':';
        auto compacted = json::compact(value);
        if (!compacted) return compacted;
        out += *compacted;
    }
    return out + "}";
}

std::string RawDocument::token(std::size_t i) const { return "\x01raw json " + std::to_string(i) + "\x01"; }

Value RawDocument::add(std::string raw) {
    raws_.push_back(std::move(raw));
    return Value(token(raws_.size() - 1));
}

int RawDocument::print(Context& ctx, const Value& doc) const {
    auto text = json::encodeChecked(doc, 2);
    if (!text) return printFailure(ctx, wrap("encode json", text.error()));
    // The placeholders are written as quoted strings whose control bytes are escaped; a
    // string of the document that happens to read the same cannot be told apart from one,
    // so such a document refuses to be printed rather than print a value in the wrong place.
    // Every place is found in the encoded document before any raw text goes in, so a raw
    // text that holds a placeholder's spelling is never taken for one.
    std::vector<std::pair<std::size_t, std::size_t>> places;  // offset, raw index
    for (std::size_t i = 0; i < raws_.size(); ++i) {
        const std::string quoted = json::encode(Value(token(i)));
        const std::size_t at = text->find(quoted);
        if (at == std::string::npos) continue;
        if (text->find(quoted, at + quoted.size()) != std::string::npos) {
            return printFailure(ctx, "encode json: ambiguous raw value");
        }
        places.emplace_back(at, i);
    }
    std::sort(places.begin(), places.end());
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        const auto [at, i] = *it;
        const std::size_t lineStart = text->rfind('\n', at);
        const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
        const std::string prefix = text->substr(from, text->find_first_not_of(' ', from) - from);
        auto indented = json::indent(raws_[i], prefix, "  ");
        if (!indented) return printFailure(ctx, wrap("encode json", indented.error()));
        text->replace(at, json::encode(Value(token(i))).size(), *indented);
    }
    ctx.out << *text << "\n";
    return 0;
}

}  // namespace zarnik::cli::entity
