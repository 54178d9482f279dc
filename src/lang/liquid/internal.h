#pragma once
// What the files of the Liquid unit share: the scanner, the expression parser and its
// tree, the tag table and the parsed template.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lang/liquid/liquid.h"

namespace zarnik::lang::liquid::detail {

// ---- scanner -------------------------------------------------------------------------

// The blanks of the token shapes: \t \n \f \r and space, not \v.
inline bool isScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

struct ScanToken {
    enum class Kind : std::uint8_t { Text, Object, Tag };
    Kind kind = Kind::Text;
    std::size_t begin = 0, end = 0;          // the whole token in the source
    std::size_t argBegin = 0, argEnd = 0;    // object expression or tag arguments; Text: the
                                             // text left after whitespace control
    std::size_t nameBegin = 0, nameEnd = 0;  // tag name
    bool trimLeft = false, trimRight = false;
};

// Cuts a source into text, {{ object }} and {% tag %} tokens. Whatever does not form a
// token is text, so scanning never fails. Linear in the length of the source.
class Scanner {
public:
    explicit Scanner(std::string_view src) : src_(src) {}
    // The next token, or false at the end.
    bool next(ScanToken& out);

private:
    struct Finder {
        std::size_t base = 0, found = 0;
        bool valid = false;
    };
    bool matchObject(std::size_t p, ScanToken& out);
    bool matchTag(std::size_t p, ScanToken& out);
    std::size_t firstObjectClose(std::size_t from);
    std::size_t firstLineFeed(std::size_t from);
    std::size_t firstTagClose(std::size_t from);

    std::string_view src_;
    std::size_t pos_ = 0;
    bool pendingValid_ = false;
    ScanToken pending_;
    bool prevTrimRight_ = false;
    Finder objectClose_, lineFeed_, tagClose_;
};

// ---- expressions ---------------------------------------------------------------------

enum class StatementKind : std::uint8_t { Expression, Assign, Loop, Cycle, When };

enum class ExprKind : std::uint8_t {
    Nil, True, False, Int, Float, String,  // literals
    Variable,                              // text: the name
    Path,                                  // a: base; list: steps (Property or Index nodes)
    Property,                              // text: the name
    Index,                                 // a: the index expression
    Range,                                 // a, b
    Group,                                 // a
    Compare,                               // a, b, op
    Logic,                                 // list: operands; ops: and/or between them
    Filtered,                              // a: subject; list: Filter nodes
    Filter,                                // text: name; list: arguments (KeywordArg or any)
    KeywordArg,                            // text: key; a: value
};

enum class Op : std::uint8_t { None, Eq, Ne, Lt, Gt, Le, Ge, Contains, And, Or };

struct ExprNode {
    ExprKind kind = ExprKind::Nil;
    Op op = Op::None;
    bool escaped = false;  // String: a double-quoted text with backslash escapes to decode
    std::string_view text;
    std::int64_t i = 0;
    double f = 0;
    std::uint32_t a = 0, b = 0;
    std::uint32_t listBegin = 0, listSize = 0;
    std::uint32_t opsBegin = 0;
};

// A parsed statement. Views point into the text that was parsed.
struct Program {
    StatementKind kind = StatementKind::Expression;
    std::vector<ExprNode> nodes;
    std::vector<std::uint32_t> lists;
    std::vector<Op> ops;
    std::vector<std::uint32_t> stack;  // lists being gathered while parsing
    std::string prefixed;              // a tag's arguments behind their statement prefix
    std::uint32_t root = 0;
    bool dottedTarget = false;  // Assign: the target has properties (x.y = ...)

    void clear();
};

// Parses a statement: a condition, or one of the statements that the tags prefix their
// arguments with ("%assign ", "%loop ", "{%cycle ", "{%when "). On failure the message,
// e.g. `syntax error in "x +"` or `undefined loop modifier "foo"`.
std::optional<std::string> parseStatement(std::string_view text, Program& out);

// The value of a string literal node.
std::string stringLiteral(const ExprNode& n);

// An integer as the platform's messages quote it: the character literal of that code point
// ('A', '\x01', '\u00a0'), with U+FFFD for a value that is no code point.
std::string quoteRune(std::int64_t r);

// ---- tags ----------------------------------------------------------------------------

enum class TagShape : std::uint8_t { Simple, Block, Comment, Raw };

struct ClauseArgs {
    std::string_view name;
    std::string_view args;
};

// The parse-time check of a tag: its arguments (and a block's clauses, in order). Returns
// the message of the first problem.
using TagCheck = std::optional<std::string> (*)(Program& scratch, std::string_view args,
                                                std::span<const ClauseArgs> clauses);

struct TagDef {
    TagShape shape = TagShape::Simple;
    std::vector<std::string_view> clauses;  // Block: clause tags allowed directly inside
    TagCheck check = nullptr;
    TagRenderer render;
};

// The standard tags, by name.
const std::vector<std::pair<std::string_view, std::shared_ptr<const TagDef>>>& standardTags();

// The arguments of the standard render tag: name [with|for expr [as alias]] [, key: value]...
std::optional<std::string> checkRenderArgs(Program& scratch, std::string_view args);

bool isStandardFilter(std::string_view name);

// ---- parsed templates ----------------------------------------------------------------

struct Node {
    enum class Kind : std::uint8_t { Text, Object, Tag, Block };
    Kind kind = Kind::Text;
    std::size_t begin = 0, end = 0;  // the token; Text: the text to output
    std::size_t argBegin = 0, argEnd = 0;
    std::size_t nameBegin = 0, nameEnd = 0;
    int line = 0;
    std::uint32_t block = 0;  // Block: index into Tree::blocks
};

struct Clause {
    std::uint32_t node = 0;  // the clause tag
    std::vector<std::uint32_t> body;
};

struct Block {
    std::vector<std::uint32_t> body;
    std::vector<Clause> clauses;
};

struct Tree {
    std::string source;
    std::string path;
    std::vector<Node> nodes;
    std::vector<Block> blocks;
    std::vector<std::uint32_t> root;

    std::string_view text(std::size_t b, std::size_t e) const {
        return std::string_view(source).substr(b, e - b);
    }
    std::string_view tokenText(const Node& n) const { return text(n.begin, n.end); }
    std::string_view args(const Node& n) const { return text(n.argBegin, n.argEnd); }
    std::string_view name(const Node& n) const { return text(n.nameBegin, n.nameEnd); }
};

// "Liquid error[ (line N)]: <message> in <token source or path>".
TemplateError locate(const Tree& tree, const Node& at, std::string_view message);
TemplateError locate(std::string_view source, std::string_view path, const Node& at, std::string_view message);

}  // namespace zarnik::lang::liquid::detail
