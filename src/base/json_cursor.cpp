// The in-place reader: a cursor over checked JSON text.
#include <charconv>

#include "base/json_internal.h"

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
        // A syntax fault and a number out of range alike end the reading here.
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

// Counts the values directly inside the outermost container of a walk.
struct CountSink {
    std::size_t depth = 0;
    std::size_t count = 0;
    Status scalar(std::string_view, std::size_t, char, bool) {
        if (depth == 1) ++count;
        return {};
    }
    void key(std::string_view, bool) {}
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
