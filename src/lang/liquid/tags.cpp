// The standard tags and what each checks of its arguments when a template is parsed, and
// the names of the standard filters.
#include <algorithm>
#include <iterator>

#include "base/text_format.h"
#include "lang/liquid/internal.h"

namespace zarnik::lang::liquid::detail {
namespace {

using Clauses = std::span<const ClauseArgs>;

// Parses args with a fixed prefix in front, so the parser sees them in the form of that tag's
// statement. The joined text lives in scratch.prefixed, which every call reuses and overwrites.
std::optional<std::string> parsePrefixed(Program& scratch, std::string_view prefix,
                                         std::string_view args) {
    scratch.prefixed.assign(prefix);
    scratch.prefixed += args;
    return parseStatement(scratch.prefixed, scratch);
}

// if, unless and case test a condition; elsif tests one more, and the when clauses of a
// case list the values to match. else takes nothing.
std::optional<std::string> checkIf(Program& scratch, std::string_view args, Clauses clauses) {
    // The tag's own condition is parsed first, and the first error found is the one returned.
    if (auto err = parseStatement(args, scratch)) return err;
    for (const ClauseArgs& c : clauses) {
        // Only elsif clauses carry a condition. Else clauses are skipped, and so is any other
        // clause name.
        if (c.name != "elsif") continue;
        if (auto err = parseStatement(c.args, scratch)) return err;
    }
    return std::nullopt;
}

// The case subject is parsed as a plain statement. Each when clause's value list is parsed behind
// a prefix, so the parser reads it in when form.
std::optional<std::string> checkCase(Program& scratch, std::string_view args, Clauses clauses) {
    if (auto err = parseStatement(args, scratch)) return err;
    for (const ClauseArgs& c : clauses) {
        if (c.name != "when") continue;
        // Like the subject, the first failing when clause ends the check with its error.
        if (auto err = parsePrefixed(scratch, "{%when ", c.args)) return err;
    }
    return std::nullopt;
}

// Shared by for and tablerow: the loop header is parsed behind a prefix that gives it loop form.
std::optional<std::string> checkLoop(Program& scratch, std::string_view args, Clauses) {
    return parsePrefixed(scratch, "%loop ", args);
}

// Accepts one non-empty word. Only a blank or a tab counts as a separator here: "x" passes, while
// "x y" and "" fail.
std::optional<std::string> checkCapture(Program&, std::string_view args, Clauses) {
    if (args.empty() || args.find_first_of(" \t") != std::string_view::npos)
        return "syntax error: capture tag requires exactly one variable name, got " +
               base::quote(args);
    return std::nullopt;
}

// Parsing an assignment sets scratch.dottedTarget when the target has a dot. That case is refused
// only after the parse itself succeeded, so a plain syntax error is reported first.
std::optional<std::string> checkAssign(Program& scratch, std::string_view args, Clauses) {
    if (auto err = parsePrefixed(scratch, "%assign ", args)) return err;
    if (scratch.dottedTarget)
        return "syntax error: dot notation in assign tag (e.g., 'obj.property = value') requires "
               "Jekyll extensions to be enabled";
    return std::nullopt;
}

std::optional<std::string> checkCycle(Program& scratch, std::string_view args, Clauses) {
    return parsePrefixed(scratch, "{%cycle ", args);
}

// Adapts checkRenderArgs to the TagCheck signature; render has no clauses to look at.
std::optional<std::string> checkRender(Program& scratch, std::string_view args, Clauses) {
    return checkRenderArgs(scratch, args);
}

// The standard include reads the template that its argument names; rendering resolves it.
std::expected<std::string, TemplateError> renderInclude(RenderContext& ctx) {
    // The argument is a full expression, so a variable holding the name works as well as a
    // literal.
    auto value = ctx.evaluateString(ctx.tagArgs());
    if (!value) return std::unexpected(value.error());
    if (!value->isString())
        return std::unexpected(
            ctx.error("include requires a string argument; got " + formatValue(*value)));
    // The name is taken relative to the including file's directory (see resolveInclude), and the
    // file is rendered with an empty second argument.
    return ctx.renderFile(resolveInclude(ctx.sourceFile(), value->asString()), {});
}

// Builds one shared, immutable TagDef. The renderer defaults to empty, and in standardTags only
// include passes one.
std::shared_ptr<const TagDef> def(TagShape shape, std::vector<std::string_view> clauses,
                                  TagCheck check, TagRenderer render = {}) {
    auto d = std::make_shared<TagDef>();
    d->shape = shape;
    d->clauses = std::move(clauses);
    d->check = check;
    d->render = std::move(render);
    return d;
}

// These are the same six characters std::isspace accepts in the C locale, but the test does not
// depend on the locale or on the sign of char.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// A key starts with a letter or underscore; later characters may also be digits or hyphens. So
// "max-width" is a key, but "2x" and "-a" are not.
bool isKeyChar(char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           (!first && ((c >= '0' && c <= '9') || c == '-'));
}

// The "key" of a "key: value" parameter, or "" when the text does not start like one.
std::string_view paramKey(std::string_view segment, std::string_view& value) {
    std::string_view s = trim(segment);
    std::size_t i = 0;
    while (i < s.size() && isKeyChar(s[i], i == 0)) ++i;
    if (i == 0) return {};
    std::size_t j = i;
    while (j < s.size() && isSpace(s[j])) ++j;
    // Blanks may sit between the key and its colon, but nothing else may.
    if (j == s.size() || s[j] != ':') return {};
    value = s.substr(j + 1);
    return s.substr(0, i);
}

// The first index of s, outside quotes and brackets, at which stop(i) holds; s.size() when
// there is none. A closing bracket with nothing open counts as outside.
template <class Stop>
std::size_t findTopLevel(std::string_view s, Stop stop) {
    char quote = 0;
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            // Only the same quote character that opened the quote can close it; the other kind is
            // plain text inside.
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if ((c == ')' || c == ']') && depth > 0) {
            --depth;
        } else if (depth == 0 && stop(i)) {
            return i;
        }
    }
    return s.size();
}

// Splits at the commas that are outside quotes and brackets.
std::vector<std::string_view> splitTopLevel(std::string_view s) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    // The callback never stops the scan; it only records commas at top level as it goes.
    findTopLevel(s, [&](std::size_t i) {
        if (s[i] == ',') {
            segments.push_back(s.substr(start, i - start));
            start = i + 1;
        }
        return false;
    });
    segments.push_back(s.substr(start));
    return segments;
}

// Where the value after "with" or "for" ends: at a comma, or at " as " (outside quotes).
std::size_t valueEnd(std::string_view s, std::size_t& asAt) {
    asAt = std::string_view::npos;
    return findTopLevel(s, [&](std::size_t i) {
        if (s[i] == ',') return true;
        if (isSpace(s[i]) && s.substr(i + 1).starts_with("as") && i + 3 < s.size() && isSpace(s[i + 3])) {
            asAt = i;
            return true;
        }
        return false;
    });
}

// Walks the comma segments. A segment with a key opens a new parameter. A segment without one is
// appended to the open value with its comma restored. So "a: x | append: 'p', 'q'" yields one
// parameter a with the value "x | append: 'p', 'q'".
std::optional<std::string> checkParams(Program& scratch, std::string_view text) {
    std::string_view key, value;
    bool open = false;
    std::string joined;
    // Checks the open parameter: a value that is blank after trimming is an error, and otherwise
    // the value must parse as a statement.
    auto finish = [&]() -> std::optional<std::string> {
        std::string_view v = trim(joined);
        if (v.empty()) return "missing parameter value for '" + std::string(key) + "'";
        if (auto err = parseStatement(v, scratch))
            return "invalid parameter value for '" + std::string(key) + "': " + *err;
        return std::nullopt;
    };
    for (std::string_view segment : splitTopLevel(text)) {
        std::string_view v;
        std::string_view k = paramKey(segment, v);
        // The first segment must have a key. An empty text therefore fails here too, because it
        // splits into one empty segment.
        if (k.empty()) {
            // A segment that is no "key: value" continues the previous value, whose filter
            // may take several arguments.
            if (!open)
                return "invalid parameter format (expected 'key: value'): " + std::string(trim(segment));
            joined += ',';
            joined += segment;
            continue;
        }
        // The previous parameter is checked when the next key appears, so errors are reported in
        // the order the parameters are written.
        if (open)
            if (auto err = finish()) return err;
        key = k;
        joined = std::string(v);
        open = true;
    }
    // The last parameter has no following key to trigger its check, so it is checked here.
    if (open) return finish();
    return std::nullopt;
}

}  // namespace

// Accepts a template name, then at most one "with" or "for" value with an optional "as" alias,
// then comma-separated key: value parameters. For "'card' with product as p, size: 2", the name
// "'card'", the value "product", the alias "p" and the parameter size are each checked.
std::optional<std::string> checkRenderArgs(Program& scratch, std::string_view args) {
    std::string_view s = trim(args);
    if (s.empty()) return "render tag requires a template name";
    std::string_view name, rest;
    if (s[0] == '\'' || s[0] == '"') {
        // The name ends at the next matching quote; there is no escape character.
        std::size_t close = s.find(s[0], 1);
        if (close == std::string_view::npos) return "unclosed quote in template name";
        // The quotes are kept so that the parser sees a string literal.
        name = s.substr(0, close + 1);
        rest = s.substr(close + 1);
    } else {
        // An unquoted name, such as a variable, runs to the first blank or comma.
        std::size_t end = 0;
        while (end < s.size() && !isSpace(s[end]) && s[end] != ',') ++end;
        name = s.substr(0, end);
        rest = s.substr(end);
    }
    if (auto err = parseStatement(name, scratch)) return "invalid template name: " + *err;
    rest = trim(rest);

    // The break lets at most one of the two words be handled. "for" is tried only when rest does
    // not start with a usable "with".
    for (std::string_view word : {std::string_view("with"), std::string_view("for")}) {
        // The word must stand alone, followed by a blank or the end: "withx" is left to the
        // parameter check. A bare "with" reaches the missing-value error.
        if (!rest.starts_with(word) || (rest.size() > word.size() && !isSpace(rest[word.size()])))
            continue;
        std::string_view after = trim(rest.substr(word.size()));
        std::size_t asAt;
        std::size_t end = valueEnd(after, asAt);
        std::string_view value = trim(after.substr(0, end));
        if (value.empty())
            return "invalid '" + std::string(word) + "' argument: missing value";
        if (auto err = parseStatement(value, scratch))
            return "invalid '" + std::string(word) + "' value: " + *err;
        rest = after.substr(end);
        if (asAt != std::string_view::npos) {
            // rest begins at the blank just before "as", so find lands on that "as".
            std::string_view tail = trim(rest.substr(rest.find("as") + 2));
            std::size_t aliasEnd = 0;
            while (aliasEnd < tail.size() && !isSpace(tail[aliasEnd]) && tail[aliasEnd] != ',')
                ++aliasEnd;
            // An empty tail means the text ended or a comma came right after "as".
            if (aliasEnd == 0) return std::string("missing alias after 'as'");
            rest = trim(tail.substr(aliasEnd));
            // After the alias, only a comma leading into the parameters may follow.
            if (!rest.empty() && rest[0] != ',')
                return "unexpected text after alias: " + std::string(rest);
        }
        rest = trim(rest);
        break;
    }
    if (rest.empty()) return std::nullopt;
    // The comma before the parameters is optional after a plain name. A lone trailing comma leaves
    // an empty text, which checkParams rejects.
    if (rest[0] == ',') rest.remove_prefix(1);
    return checkParams(scratch, rest);
}

// Built once, on the first call, as a function-local static. Tags with a null check accept their
// arguments unchecked, and include is the only entry with its own renderer.
const std::vector<std::pair<std::string_view, std::shared_ptr<const TagDef>>>& standardTags() {
    static const std::vector<std::pair<std::string_view, std::shared_ptr<const TagDef>>> tags = {
        {"if", def(TagShape::Block, {"elsif", "else"}, checkIf)},
        {"unless", def(TagShape::Block, {"else"}, checkIf)},
        {"case", def(TagShape::Block, {"when", "else"}, checkCase)},
        {"for", def(TagShape::Block, {"else"}, checkLoop)},
        {"tablerow", def(TagShape::Block, {}, checkLoop)},
        {"capture", def(TagShape::Block, {}, checkCapture)},
        {"comment", def(TagShape::Comment, {}, nullptr)},
        {"raw", def(TagShape::Raw, {}, nullptr)},
        {"assign", def(TagShape::Simple, {}, checkAssign)},
        {"cycle", def(TagShape::Simple, {}, checkCycle)},
        {"break", def(TagShape::Simple, {}, nullptr)},
        {"continue", def(TagShape::Simple, {}, nullptr)},
        {"include", def(TagShape::Simple, {}, nullptr, renderInclude)},
        {"render", def(TagShape::Simple, {}, checkRender)},
    };
    return tags;
}

bool isStandardFilter(std::string_view name) {
    // The names must stay in byte-wise sorted order, because the lookup is a binary search. The
    // static_assert turns an out-of-order insertion into a build error.
    static constexpr std::string_view kFilters[] = {
        "abs", "append", "at_least", "at_most", "capitalize", "ceil", "compact", "concat", "date",
        "default", "divided_by", "downcase", "escape", "escape_once", "first", "floor", "handle",
        "handleize", "inspect", "join", "json", "last", "lstrip", "map", "minus", "modulo",
        "newline_to_br", "pluralize", "plus", "prepend", "remove", "remove_first", "remove_last",
        "replace", "replace_first", "replace_last", "reverse", "round", "rstrip", "size", "slice",
        "sort", "sort_natural", "split", "strip", "strip_html", "strip_newlines", "sum", "times",
        "truncate", "truncatewords", "type", "uniq", "upcase", "url_decode", "url_encode",
        "where"};
    static_assert(std::is_sorted(std::begin(kFilters), std::end(kFilters)));
    return std::binary_search(std::begin(kFilters), std::end(kFilters), name);
}

}  // namespace zarnik::lang::liquid::detail
