#pragma once
// Liquid templates, read exactly as the platform's renderer reads them: the same texts are
// accepted and refused, with the same error texts and line numbers.
//
//     zarnik::lang::liquid::Engine engine;               // standard tags and filters
//     auto t = engine.parse("a\n{% if x %}");
//     if (!t) print(t.error().message, t.error().line);
//     // "Liquid error (line 1): unterminated \"if\" block in {% if x %}", 1
//
// A parse runs in three phases, and the first error of the first phase that fails is the
// only one reported: the scan into text, {{ objects }} and {% tags %} (never fails), the
// structure pass (object expressions, block nesting, unclosed blocks) and the compile pass
// (each tag's arguments, unknown tags), depth first with a block's body before its own
// arguments. Lines are counted from 0 (the number of line feeds before the token); the
// text names a line only when it is above 0.
//
// Rendering covers what a registered tag such as a guarded include needs: plain text, the
// output of variables and literals, registered tags, and templates read through the
// engine's store. Other tags and all filters fail with a render error.
//
// Nesting of blocks of any depth is handled without recursion; expressions nest at most
// kMaxExpressionDepth parentheses and brackets deep.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zarnik::lang::liquid {

// Deeper nesting of ( and [ inside one expression is refused as a syntax error, so that
// hostile input cannot exhaust the native stack. No real template comes near it.
inline constexpr int kMaxExpressionDepth = 200;

// A fixed error value that other errors may wrap. Compared by identity (its address), so a
// caller can tell one cause apart whatever text surrounds it.
struct Sentinel {
    std::string_view text;
};

// A parse or render failure.
struct TemplateError {
    std::string message;  // the whole text: "Liquid error (line 2): syntax error in ... in {{ 1 + }}"
    int line = 0;         // the line of the token at fault (0 on the first line or when unknown)
    const Sentinel* cause = nullptr;  // the fixed value this error wraps, if any
    bool located = false;             // the message already names the token or template at fault

    bool is(const Sentinel& s) const { return cause == &s; }
};

// An error that is the fixed value itself, or "<value>: <detail>" wrapping it.
TemplateError sentinelError(const Sentinel& s);
TemplateError sentinelError(const Sentinel& s, std::string_view detail);

// A value of the render context. Arrays and maps are shared and immutable once built.
class Value {
public:
    using Array = std::vector<Value>;
    using Map = std::map<std::string, Value, std::less<>>;
    struct Range {
        std::int64_t first = 0, last = 0;
    };
    enum class Kind { Nil, Bool, Int, Float, String, Array, Map, Range };

    Value() = default;
    static Value boolean(bool b);
    static Value integer(std::int64_t i);
    static Value number(double d);
    static Value string(std::string s);
    static Value array(Array items);
    static Value map(Map members);
    static Value range(std::int64_t first, std::int64_t last);

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isNil() const { return kind() == Kind::Nil; }
    bool isString() const { return kind() == Kind::String; }
    bool asBool() const { return std::get<bool>(data_); }
    std::int64_t asInt() const { return std::get<std::int64_t>(data_); }
    double asFloat() const { return std::get<double>(data_); }
    const std::string& asString() const { return std::get<std::string>(data_); }
    const Array& asArray() const { return *std::get<std::shared_ptr<const Array>>(data_); }
    const Map& asMap() const { return *std::get<std::shared_ptr<const Map>>(data_); }
    Range asRange() const { return std::get<Range>(data_); }

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string,
                 std::shared_ptr<const Array>, std::shared_ptr<const Map>, Range>
        data_;
};

using Bindings = Value::Map;

// The platform's plain text of a value: "<nil>", "true", "5", "3.5", "1e+06", "[1 a]",
// "map[k:v]".
std::string formatValue(const Value& v);

// The name of a file that a template includes: `name` joined to the directory of the
// including template's path and cleaned ("./a" -> "a", "d/../x" -> "x").
std::string resolveInclude(std::string_view includingPath, std::string_view name);

namespace detail {
struct TagDef;
struct Tree;
struct RenderState;
}  // namespace detail

class Engine;

// A parsed template. Cheap to copy; it keeps its own copy of the source.
class Template {
public:
    std::string_view source() const;
    std::string_view path() const;  // "" for a template parsed from a string

private:
    friend class Engine;
    friend struct detail::RenderState;
    std::shared_ptr<const detail::Tree> tree_;
};

// What a registered tag sees while it renders.
class RenderContext {
public:
    std::string_view tagName() const;
    std::string_view tagArgs() const;     // the tag's argument text, trimmed
    std::string_view sourceFile() const;  // the template's path, "" for a parsed string
    const Bindings& bindings() const;

    // Parses `expression` as a condition and evaluates it in the current variables.
    std::expected<Value, TemplateError> evaluateString(std::string_view expression) const;
    // An error located at the tag: "Liquid error[ (line N)]: <message> in <tag source>".
    TemplateError error(std::string_view message) const;
    // Reads `filename` through the engine's store, parses it (lines counted from 1, the
    // file name as its path) and renders it with the current variables overlaid by `vars`.
    std::expected<std::string, TemplateError> renderFile(std::string_view filename,
                                                         const Bindings& vars) const;

private:
    friend struct detail::RenderState;
    RenderContext(const detail::RenderState& state, const detail::Tree& tree, std::size_t node)
        : state_(state), tree_(tree), node_(node) {}
    const detail::RenderState& state_;
    const detail::Tree& tree_;
    std::size_t node_;
};

using TagRenderer = std::function<std::expected<std::string, TemplateError>(RenderContext&)>;

// Where an engine reads the templates that other templates include.
class TemplateStore {
public:
    virtual ~TemplateStore() = default;
    virtual std::expected<std::string, TemplateError> readTemplate(std::string_view name) const = 0;
};

class Engine {
public:
    // The standard tags and filters; included templates are read from files.
    Engine();

    // Makes `name` a tag without end tag whose arguments are not looked at when parsing and
    // which renders through `render`. It replaces any tag of that name, standard ones too.
    void registerTag(std::string_view name, TagRenderer render);

    // Sets where included templates are read from (a null store changes nothing).
    void setTemplateStore(std::shared_ptr<const TemplateStore> store);
    const TemplateStore& templateStore() const { return *store_; }

    // The parse of a configuration string: lines counted from 0, no path.
    std::expected<Template, TemplateError> parse(std::string_view text) const;
    // The parse of a named template: lines counted from `firstLine`, and errors name the
    // path instead of the token.
    std::expected<Template, TemplateError> parse(std::string_view text, std::string_view path,
                                                 int firstLine) const;
    // The parse of a configuration string for its errors alone: the error parse(text) would
    // give, or none. Keeps nothing of the template, so its memory does not grow with the
    // text.
    std::optional<TemplateError> check(std::string_view text) const;

    std::expected<std::string, TemplateError> render(const Template& t,
                                                     const Bindings& vars = {}) const;

    bool hasFilter(std::string_view name) const;

private:
    friend struct detail::RenderState;
    std::map<std::string, std::shared_ptr<const detail::TagDef>, std::less<>> tags_;
    std::shared_ptr<const TemplateStore> store_;
};

}  // namespace zarnik::lang::liquid
