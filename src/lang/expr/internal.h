#pragma once
// Internals of the expression compiler: tokens, lexer, syntax tree, Go type model,
// natures, builtins, checker. Not part of the public interface (expr.h).
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/expr/expr.h"

#if defined(_MSC_VER)
#define ZARNIK_EXPR_NOINLINE __declspec(noinline)
#else
#define ZARNIK_EXPR_NOINLINE __attribute__((noinline))
#endif

namespace zarnik::lang::expr::detail {

// ---------------------------------------------------------------------------------------
// Positioned errors, before they are bound to the source text (line, column, snippet).
struct PosError {
    std::string message;
    std::size_t from = 0;       // code-point offset
    bool positioned = true;     // false: printed as the bare message
};

// The full error text for a positioned error in source (file.Error.Bind + format).
std::string formatError(std::string_view source, const PosError& e);

// A code point as "U+0041 'A'": "U+" and at least four upper-case hex digits, then the
// character in single quotes when it is printable.
std::string goSharpU(char32_t r);

// ---------------------------------------------------------------------------------------
// Tokens and lexer.
enum class TokKind { Identifier, Number, String, Bytes, Operator, Bracket, Eof };

struct Token {
    TokKind kind = TokKind::Eof;
    std::string value;
    std::size_t from = 0;  // code-point offsets
    std::size_t to = 0;

    bool is(TokKind k) const { return kind == k; }
    bool is(TokKind k, std::string_view v) const { return kind == k && value == v; }
    std::string str() const;  // Kind("value") or Kind
};

class Lexer {
public:
    explicit Lexer(std::string_view src) : src_(src) {}
    // The next token; false with err set on a lexical error; false with err unset when
    // the token stream is exhausted (after the EOF token: io.EOF).
    bool next(Token& out, std::optional<PosError>& err);

private:
    // state functions
    enum class State { Root, Number, Dot, Identifier, Not, Question, Slash, LineComment,
                       BlockComment, Pointer, Done };
    void step();
    char32_t nextRune();
    char32_t peekRune() const;
    void backup();
    void commit() { startByte_ = endByte_; startRune_ = endRune_; }
    std::string_view word() const { return src_.substr(startByte_, endByte_ - startByte_); }
    void emit(TokKind k) { emitValue(k, std::string(word())); }
    void emitValue(TokKind k, std::string v);
    void emitEOF();
    bool accept(std::u32string_view valid);
    void acceptRun(std::u32string_view valid);
    // Letters, digits and underscores up to the first other character, which is left unread.
    void acceptAlphaNumericRun();
    void error(std::string msg);
    bool scanNumber();
    void scanDigits(char32_t& ch, int base, int n);
    char32_t scanEscape(char32_t quote);
    void scanString(char32_t quote);
    void scanRawString(char32_t quote);

    std::string_view src_;
    State state_ = State::Root;
    std::deque<Token> queue_;
    std::optional<PosError> err_;
    std::size_t startByte_ = 0, startRune_ = 0, endByte_ = 0, endRune_ = 0;
    std::size_t lastSize_ = 0;
    bool eof_ = false;
};

// Go's unicode-based classes used by the lexer.
bool isAlphabetic(char32_t r);
bool isAlphaNumeric(char32_t r);
bool isValidIdentifier(std::string_view s);

// ---------------------------------------------------------------------------------------
// Go type model (reflect.Type as far as the checker needs it). Types are interned by
// their Go spelling, so pointer equality is type identity.
enum class GoKind {
    Invalid, Bool, Int, Int8, Int16, Int32, Int64, Uint, Uint8, Uint16, Uint32, Uint64,
    Uintptr, Float32, Float64, String, Interface, Slice, Map, Func, Struct, Ptr
};

struct GoType;
struct GoMethod {
    std::string name;
    const GoType* type;  // func type with the receiver as first parameter
};
struct GoField {
    std::string name;
    const GoType* type;
};

struct GoType {
    GoKind kind = GoKind::Invalid;
    std::string str;                  // the type's printed name
    bool named = false;               // a defined (named) type
    bool builtinInt = false, builtinFloat = false;
    const GoType* elem = nullptr;     // Slice, Ptr, Map value
    const GoType* key = nullptr;      // Map key
    std::vector<const GoType*> in, out;
    bool variadic = false;
    int numInterfaceMethods = 0;      // Interface
    std::vector<GoMethod> methods;    // method set (named types and pointers to them)
    std::vector<GoField> fields;      // Struct

    const GoMethod* method(std::string_view name) const;
    int numMethods() const {
        return kind == GoKind::Interface ? numInterfaceMethods : static_cast<int>(methods.size());
    }
};

// Interns composite types by their Go spelling, so that pointer equality is type identity.
// A table first looks a type up in its base (and the base's base), then keeps a new one
// itself: a compile owns the table of the types it makes, on top of the fixed ones built
// once (go::universe()), which are never changed after they were built.
class TypeTable {
public:
    explicit TypeTable(const TypeTable* base) : base_(base) {}
    TypeTable(TypeTable&&) = default;
    TypeTable(const TypeTable&) = delete;
    TypeTable& operator=(const TypeTable&) = delete;

    const GoType* scalar(GoKind k);
    const GoType* sliceOf(const GoType* e);
    const GoType* mapOf(const GoType* k, const GoType* v);
    const GoType* ptrTo(const GoType* e);
    const GoType* funcOf(std::vector<const GoType*> in, std::vector<const GoType*> out, bool variadic);
    // Conversion from the public Type.
    const GoType* fromPublic(const Type& t);

    // The type spelled `str` in this table or a base, or nullptr.
    const GoType* find(std::string_view str) const;
    // Adds a type that is not there yet and hands it back for completion (its methods and
    // fields), for the one who builds the table.
    GoType* add(GoType t);

private:
    const GoType* intern(GoType t);

    const TypeTable* base_;
    std::map<std::string, std::unique_ptr<GoType>, std::less<>> types_;
};

namespace go {
// The fixed types: every scalar kind, interface {}, error, and the time package's types
// with their method sets. Built once, then only read.
const TypeTable& universe();
const GoType* boolT();
const GoType* intT();
const GoType* int64T();
const GoType* uint8T();
const GoType* float64T();
const GoType* stringT();
const GoType* anyT();
const GoType* errorT();
const GoType* timeT();
const GoType* durationT();
const GoType* locationT();     // time.Location (struct)
const GoType* locationPtrT();  // *time.Location
const GoType* scalar(GoKind k);
bool assignable(const GoType* v, const GoType* t);
Type toPublic(const GoType* t);
}  // namespace go

// ---------------------------------------------------------------------------------------
// Syntax tree.
enum class NodeKind {
    Nil, Identifier, Integer, Float, Bool, String, Bytes, Unary, Binary, Member, Slice,
    Call, Builtin, Predicate, Pointer, VariableDeclarator, Sequence, Conditional, Array,
    Map, Pair
};

struct Node {
    NodeKind kind;
    std::size_t loc = 0;       // code-point offset
    std::size_t height = 1;    // recursion height: 1 + max height of children (see kMaxHeight)
    std::string str;           // Identifier/String/Pointer/VariableDeclarator name,
                               // Unary/Binary operator, Builtin name
    std::int64_t ival = 0;     // Integer
    double fval = 0;           // Float
    bool bval = false;         // Bool
    bool optional = false;     // Member
    bool method = false;       // Member
    bool ternary = false;      // Conditional
    bool chain = false;        // the outer node of an optional chain (a?.b?.c)
    Node* a = nullptr;         // Unary/Member base/Slice base/Call callee/Predicate body/
                               // VariableDeclarator value/Conditional cond/Pair key/Binary left
    Node* b = nullptr;         // Binary right/Member property/Slice from/VarDecl expr/
                               // Conditional exp1/Pair value
    Node* c = nullptr;         // Slice to/Conditional exp2
    std::vector<Node*> list;   // Call/Builtin arguments, Sequence, Array, Map pairs

    explicit Node(NodeKind k) : kind(k) {}
};

struct ParseResult {
    Node* root = nullptr;
    std::optional<PosError> err;
};

struct Arena {
    std::deque<Node> nodes;
    Node* make(NodeKind k) { return &nodes.emplace_back(k); }
};

// Names the parser must know about: environment entries (they shadow builtins) and
// disabled builtins.
struct ParseConfig {
    const Environment* env = nullptr;
    const std::vector<std::string>* disabled = nullptr;  // union of env + options
    std::size_t maxNodes = 10000;
    bool isOverridden(std::string_view name) const;
    bool isDisabled(std::string_view name) const;
};

ParseResult parse(std::string_view source, const ParseConfig& config, Arena& arena,
                  std::vector<Program::Call>* calls);

// Maximum nesting (parser recursion) and tree height (checker recursion; the left spine
// of a chain like a + b + c + ... is walked without recursion and does not count);
// deeper sources are refused with kTooDeep. No real expression comes near, and the
// recursion stays well inside a 1 MiB thread stack.
inline constexpr std::size_t kMaxNesting = 256;
inline constexpr std::size_t kMaxHeight = 512;
inline constexpr const char* kTooDeep = "compilation failed: expression nests too deeply";

// ---------------------------------------------------------------------------------------
// Checker.
struct CheckResult {
    Type type;
    std::optional<PosError> err;
};

CheckResult check(Node* root, const ParseConfig& config, bool expectBool);

// Constant folding as far as it can fail (integer % by a folded zero); also reports
// whether the right side of a `matches` folds to a string literal (regex check).
std::optional<PosError> fold(Node* root);

// Go regexp compile error text for a pattern, or nullopt when it compiles.
std::optional<std::string> goRegexpError(const std::string& pattern);

}  // namespace zarnik::lang::expr::detail
