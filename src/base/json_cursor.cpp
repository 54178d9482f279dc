// The in-place reader: a cursor over checked JSON text.
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "base/json_internal.h"
#include "base/json_raw.h"

namespace zarnik::base::json {

using namespace detail;

void Cursor::fail() {
    failed_ = true;
    pos_ = text_.size();
}

char Cursor::peek() {
    pos_ = skipSpace(text_, pos_);
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

std::string_view Cursor::skip() {
    if (failed_) return {};
    pos_ = skipSpace(text_, pos_);
    const std::size_t start = pos_;
    NullSink sink;
    auto end = walk(text_, start, sink, static_cast<int>(first_.size()));
    if (!end) {
        fail();
        return {};
    }
    pos_ = *end;
    return std::string_view(text_.data() + start, pos_ - start);
}

void Cursor::string(std::string& out) {
    out.clear();
    pos_ = skipSpace(text_, pos_);
    if (pos_ >= text_.size() || text_[pos_] != '"') return fail();
    std::size_t end = 0;
    bool plain = false;
    if (!stringEnd(text_, pos_, end, plain)) return fail();
    appendString(std::string_view(text_.data() + pos_, end - pos_), plain, out);
    pos_ = end;
}

Result<Value> Cursor::value() {
    pos_ = skipSpace(text_, pos_);
    auto v = parseValueAt(text_, pos_, static_cast<int>(first_.size()));
    if (!v) {
        // A syntax fault ends the reading here.
        fail();
        return std::unexpected(v.error());
    }
    pos_ = v->second;
    return std::move(v->first);
}

bool Cursor::enter(char open) {
    pos_ = skipSpace(text_, pos_);
    if (pos_ >= text_.size() || text_[pos_] != open || first_.size() >= static_cast<std::size_t>(kMaxDepth)) {
        fail();
        return false;
    }
    ++pos_;
    first_.push_back(true);
    return true;
}

void Cursor::enterObject() { enter('{'); }

void Cursor::enterArray() { enter('['); }

bool Cursor::more(char close) {
    if (failed_) return false;
    pos_ = skipSpace(text_, pos_);
    if (pos_ >= text_.size()) {
        fail();
        return false;
    }
    if (text_[pos_] == close) {
        ++pos_;
        first_.pop_back();
        return false;
    }
    if (!first_.back()) {
        if (text_[pos_] != ',') {
            fail();
            return false;
        }
        pos_ = skipSpace(text_, pos_ + 1);
    }
    first_.back() = false;
    return true;
}

bool Cursor::nextMember(std::string& key) {
    if (!more('}')) return false;
    string(key);
    pos_ = skipSpace(text_, pos_);
    if (pos_ >= text_.size() || text_[pos_] != ':') {
        fail();
        return false;
    }
    ++pos_;
    return true;
}

bool Cursor::nextElement() { return more(']'); }

bool Cursor::finished() { return !failed_ && skipSpace(text_, pos_) == text_.size(); }

namespace {

// The bytes that open, close or separate values, and the quote that opens a string.
constexpr std::array<bool, 256> kStructural = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("[]{},\"")) t[c] = true;
    return t;
}();

// The offset just past the closing quote of the string that opens at s[pos], or the end
// of the text; escapes are stepped over, nothing is checked.
std::size_t pastString(std::string_view s, std::size_t pos) {
    ++pos;
    for (;;) {
        while (pos + 8 <= s.size()) {
            std::uint64_t x;
            std::memcpy(&x, s.data() + pos, 8);
            if (const std::uint64_t hit = hasByte(x, '"') | hasByte(x, '\\')) {
                pos += firstFlagged(hit);
                break;
            }
            pos += 8;
        }
        while (pos < s.size() && s[pos] != '"' && s[pos] != '\\') ++pos;
        if (pos >= s.size()) return s.size();
        if (s[pos] == '"') return pos + 1;
        pos += 2;
    }
}

}  // namespace

// Counted by the structure alone (brackets, commas and strings), far cheaper than a walk:
// exact for JSON text; for other text some number no larger than its length, since the
// count only sizes a reservation and the reading checks the text.
std::size_t Cursor::countElements() {
    pos_ = skipSpace(text_, pos_);
    const std::string_view s = text_;
    std::size_t i = skipSpace(s, pos_ + 1);
    if (pos_ >= s.size() || i >= s.size() || s[i] == ']') return 0;
    std::size_t commas = 0;
    std::size_t depth = 1;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (!kStructural[c]) {
            ++i;
            continue;
        }
        if (c == '"') {
            i = pastString(s, i);
            continue;
        }
        ++i;
        if (c == ',') {
            if (depth == 1) ++commas;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (--depth == 0) {
            break;
        }
    }
    return commas + 1;
}

Error rawTypeError(std::string_view path, std::string_view raw, std::string_view want) {
    std::string what(rawKind(raw));
    if (what == "number") {
        what += ' ';
        what += raw;
    }
    if (path.empty()) return Error(fmt::format("cannot decode {} as {}", what, want));
    return Error(fmt::format("{}: cannot decode {} as {}", path, what, want));
}

std::optional<std::int64_t> rawInt64(std::string_view raw) {
    if (raw.empty() || raw.find_first_of(".eE") != std::string_view::npos) return std::nullopt;
    std::int64_t i = 0;
    auto r = std::from_chars(raw.data(), raw.data() + raw.size(), i);
    if (r.ec != std::errc() || r.ptr != raw.data() + raw.size()) return std::nullopt;
    return i;
}

}  // namespace zarnik::base::json
