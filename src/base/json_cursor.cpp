// The in-place reader: a cursor over checked JSON text.
#include <charconv>

#include "base/json_internal.h"

namespace zarnik::base::json {

using namespace detail;

char Cursor::peek() {
    pos_ = skipSpace(text_, pos_);
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

std::string_view Cursor::skip() {
    pos_ = skipSpace(text_, pos_);
    const std::size_t start = pos_;
    NullSink sink;
    // The text has passed check(): the walk cannot fail, and stands where a value ends.
    pos_ = walk(text_, start, sink).value_or(text_.size());
    return text_.substr(start, pos_ - start);
}

void Cursor::string(std::string& out) {
    pos_ = skipSpace(text_, pos_);
    const std::size_t end = scanString(text_, pos_).value_or(text_.size());
    out.clear();
    decodeString(text_.substr(pos_, end - pos_), out);
    pos_ = end;
}

Result<Value> Cursor::value() {
    pos_ = skipSpace(text_, pos_);
    auto v = parseValueAt(text_, pos_);
    if (!v) return std::unexpected(v.error());
    pos_ = v->second;
    return std::move(v->first);
}

void Cursor::enterObject() {
    pos_ = skipSpace(text_, pos_) + 1;
    first_.push_back(true);
}

void Cursor::enterArray() {
    pos_ = skipSpace(text_, pos_) + 1;
    first_.push_back(true);
}

bool Cursor::more(char close) {
    pos_ = skipSpace(text_, pos_);
    if (pos_ < text_.size() && text_[pos_] == close) {
        ++pos_;
        first_.pop_back();
        return false;
    }
    if (!first_.back()) pos_ = skipSpace(text_, pos_ + 1);  // the comma
    first_.back() = false;
    return true;
}

bool Cursor::nextMember(std::string& key) {
    if (!more('}')) return false;
    string(key);
    pos_ = skipSpace(text_, pos_) + 1;  // the colon
    return true;
}

bool Cursor::nextElement() { return more(']'); }

namespace {

// Counts the values directly inside the outermost container of a walk.
struct CountSink {
    std::size_t depth = 0;
    std::size_t count = 0;
    Status scalar(std::string_view, std::size_t, char) {
        if (depth == 1) ++count;
        return {};
    }
    void key(std::string_view) {}
    void open(char) {
        if (depth == 1) ++count;
        ++depth;
    }
    void close() { --depth; }
};

}  // namespace

std::size_t Cursor::countElements() {
    pos_ = skipSpace(text_, pos_);
    CountSink sink;
    (void)walk(text_, pos_, sink);
    return sink.count;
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
