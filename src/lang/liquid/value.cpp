// Values of the render context, their plain texts, and the small texts that errors quote.
#include <fmt/format.h>

#include "base/text_format.h"
#include "base/slash_path.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "lang/liquid/internal.h"

namespace zarnik::lang::liquid {

// cause points at the sentinel itself, which is what identity comparison uses. The sentinel must
// therefore outlive every error made from it.
TemplateError sentinelError(const Sentinel& s) {
    TemplateError e;
    e.message = std::string(s.text);
    e.cause = &s;
    return e;
}

// Produces "text: detail", for example the sentinel text followed by the quoted template name.
TemplateError sentinelError(const Sentinel& s, std::string_view detail) {
    TemplateError e = sentinelError(s);
    e.message += ": ";
    e.message += detail;
    return e;
}

Value Value::boolean(bool b) {
    Value v;
    v.data_ = b;
    return v;
}
Value Value::integer(std::int64_t i) {
    Value v;
    v.data_ = i;
    return v;
}
Value Value::number(double d) {
    Value v;
    v.data_ = d;
    return v;
}
Value Value::string(std::string s) {
    Value v;
    v.data_ = std::move(s);
    return v;
}
// Arrays and maps are held through shared pointers to const, so copies of the Value share one
// container and none of them can change it.
Value Value::array(Array items) {
    Value v;
    v.data_ = std::make_shared<const Array>(std::move(items));
    return v;
}
Value Value::map(Map members) {
    Value v;
    v.data_ = std::make_shared<const Map>(std::move(members));
    return v;
}
// Both ends are stored exactly as given; nothing orders them or checks them against each other.
Value Value::range(std::int64_t first, std::int64_t last) {
    Value v;
    v.data_ = Range{first, last};
    return v;
}

namespace {

// Strings are written without quotes. An array of 1 and "a" gives "[1 a]", a map gives "map[k:v]"
// in the map's own iteration order, and range(1, 5) gives "{1 5}".
void appendValue(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Nil: out += "<nil>"; break;
        case Value::Kind::Bool: out += v.asBool() ? "true" : "false"; break;
        case Value::Kind::Int: out += fmt::to_string(v.asInt()); break;
        case Value::Kind::Float: out += base::formatDouble(v.asFloat()); break;
        case Value::Kind::String: out += v.asString(); break;
        case Value::Kind::Array: {
            out += '[';
            bool first = true;
            for (const Value& item : v.asArray()) {
                if (!first) out += ' ';
                first = false;
                appendValue(out, item);
            }
            out += ']';
            break;
        }
        case Value::Kind::Map: {
            out += "map[";
            bool first = true;
            for (const auto& [k, item] : v.asMap()) {
                if (!first) out += ' ';
                first = false;
                out += k;
                out += ':';
                appendValue(out, item);
            }
            out += ']';
            break;
        }
        case Value::Kind::Range:
            // The doubled braces are literal braces in fmt's format string, so the result is
            // "{first last}".
            out += fmt::format("{{{} {}}}", v.asRange().first, v.asRange().last);
            break;
    }
}

// The lexical steps of the platform's path cleaning: no empty, "." or inner ".." elements.
std::string cleanPath(std::string_view path) { return base::slashpath::clean(path); }

}  // namespace

std::string formatValue(const Value& v) {
    std::string out;
    appendValue(out, v);
    return out;
}

// The directory keeps everything up to and including the last slash. "pages/post.html" with
// "../inc/a.html" gives "pages/../inc/a.html", which cleans to "inc/a.html". An empty name returns
// just the cleaned directory.
std::string resolveInclude(std::string_view includingPath, std::string_view name) {
    std::size_t slash = includingPath.rfind('/');
    std::string dir = cleanPath(slash == std::string_view::npos ? std::string_view()
                                                                : includingPath.substr(0, slash + 1));
    if (name.empty()) return dir;
    return cleanPath(dir + "/" + std::string(name));
}

namespace detail {

std::string quoteRune(std::int64_t r) { return base::quoteRune(r); }

}  // namespace detail
}  // namespace zarnik::lang::liquid
