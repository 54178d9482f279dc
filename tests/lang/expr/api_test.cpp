// The public interface: types and their Go spellings, the environment builder, options,
// result types and the call list.
#include <gtest/gtest.h>

#include "lang/expr/expr.h"
#include "lang/expr/test_env.h"

namespace zarnik::lang::expr {
namespace {

// Each expected name is the exact text the checker prints in error messages, such as "mismatched
// types int and string". A default-constructed Type and nil both print as "unknown", while any
// prints as "interface {}".
TEST(ExprApi, TypeNamesAreGoSpellings) {
    const Type any = Type::any();
    EXPECT_EQ(Type().name(), "unknown");
    EXPECT_EQ(Type::nil().name(), "unknown");
    EXPECT_EQ(any.name(), "interface {}");
    EXPECT_EQ(Type::int64().name(), "int64");
    EXPECT_EQ(Type::bytes().name(), "[]uint8");
    EXPECT_EQ(Type::mapOf(Type::string(), Type::string()).name(), "map[string]string");
    EXPECT_EQ(Type::mapOf(Type::string(), any).name(), "map[string]interface {}");
    // An array whose element is unknown prints as an array of interface {}, so the unknown element
    // never shows up in the printed name.
    EXPECT_EQ(Type::arrayOf(Type::unknown()).name(), "[]interface {}");
    // The trailing true marks the last parameter variadic, printed with "..." before its type. Two
    // results print in parentheses, one result prints bare, and no results print nothing after the
    // parameter list.
    EXPECT_EQ(Type::func({any, any}, {Type::string(), Type::error()}, true).name(),
              "func(interface {}, ...interface {}) (string, error)");
    EXPECT_EQ(Type::func({}, {Type::int64()}).name(), "func() int64");
    EXPECT_EQ(Type::func({Type::string()}, {}).name(), "func(string)");
    EXPECT_EQ(Type::location().name(), "*time.Location");
    // Equality compares structure, not identity. Two separately built map types with the same key
    // and element are equal, and arrays differ when their elements differ.
    EXPECT_TRUE(Type::mapOf(Type::string(), any) == Type::mapOf(Type::string(), Type::any()));
    EXPECT_FALSE(Type::arrayOf(any) == Type::arrayOf(Type::string()));
    // The ExpectBool test relies on an unknown-like type being accepted where bool is required.
    EXPECT_TRUE(any.isUnknownLike());
    EXPECT_TRUE(Type::int64().isInteger());
    // For a map, elem gives the value type and key gives the key type.
    EXPECT_EQ(Type::mapOf(Type::string(), Type::int_()).elem().name(), "int");
    EXPECT_EQ(Type::mapOf(Type::string(), Type::int_()).key().name(), "string");
}

TEST(ExprApi, EnvironmentLookups) {
    Environment env;
    // declare and disableBuiltin return the environment, so the calls chain. A disabled builtin is
    // then reported as an unknown name.
    env.declare("host", Type::string()).declare("n", Type::int_()).disableBuiltin("len");
    EXPECT_TRUE(env.has("host"));
    EXPECT_FALSE(env.has("form"));
    ASSERT_NE(env.find("n"), nullptr);
    EXPECT_EQ(env.find("n")->name(), "int");
    EXPECT_TRUE(env.builtinDisabled("len"));
    EXPECT_FALSE(env.builtinDisabled("upper"));
    // A positioned error is the message, then "(line:column)", then the source line and a caret
    // line, each prefixed by " | ".
    EXPECT_EQ(compile("len(host)", env).error().message, "unknown name len (1:1)\n | len(host)\n | ^");
    // Only len was disabled, so upper still resolves.
    EXPECT_TRUE(compile("upper(host)", env));
    // Redeclaring replaces.
    env.declare("host", Type::int_());
    // Because the second declare replaced the first, host is now int and "host + 1" type-checks.
    // As a string it would fail, as the pad case in FunctionOverloads shows.
    EXPECT_TRUE(compile("host + 1", env));
}

// An identifier starts with a letter, '_' or '$' and goes on with those and digits; each
// byte is tried as the first and as an inner character of a declared name. A byte outside
// the class never compiles as that name (the pieces around it are not declared).
TEST(ExprApi, IdentifierClassesByteByByte) {
    // This matches the ASCII start class only. Digits are added for the inner position in the
    // second check below.
    auto letter = [](int b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_' || b == '$'; };
    // Each candidate is declared as a string in a fresh environment and compiled as the whole
    // source. Success therefore means the lexer read the candidate as a single identifier.
    auto compiles = [](const std::string& name) {
        Environment env;
        env.declare(name, Type::string());
        return compile(name, env).has_value();
    };
    for (int b = 0; b < 256; ++b) {
        const std::string c(1, static_cast<char>(b));
        // The trailing "z" keeps the byte from standing alone as the entire source, and the
        // streamed b names the byte when a check fails.
        EXPECT_EQ(compiles(c + "z"), letter(b)) << b;
        // The byte sits between two letters here, so digits are also accepted in this position.
        EXPECT_EQ(compiles("a" + c + "z"), letter(b) || (b >= '0' && b <= '9')) << b;
    }
    // Letters and decimal digits of every script count; other characters do not.
    EXPECT_TRUE(compiles("\xc3\xa9t\xc3\xa9"));       // été
    EXPECT_TRUE(compiles("a\xd9\xa3"));               // a٣ (ARABIC-INDIC DIGIT THREE)
    EXPECT_FALSE(compiles("\xd9\xa3" "a"));           // a digit cannot start one
    EXPECT_FALSE(compiles("a\xc3\x97" "b"));          // a×b (MULTIPLICATION SIGN)
    EXPECT_FALSE(compiles("a\xc2\xa0" "b"));          // NO-BREAK SPACE
}

TEST(ExprApi, DisabledBuiltinAndShadowingHelper) {
    Environment env;
    // Without any options, now is a builtin whose result type is time.Time.
    EXPECT_EQ(compile("now()", env)->resultType().name(), "time.Time");
    Options opts;
    opts.disableBuiltin("now");
    // Options can disable a builtin just as Environment can, and the result is the same
    // unknown-name error at column 1.
    EXPECT_EQ(compile("now()", env, opts).error().message, "unknown name now (1:1)\n | now()\n | ^");
    env.declare("now", Type::func({}, {Type::int64()}));
    // With the builtin disabled, the name resolves to the declared now, which returns int64.
    EXPECT_EQ(compile("now()", env, opts)->resultType().name(), "int64");
    // Adding the literal 1 to the int64 result gives int, not int64.
    EXPECT_EQ(compile("now() + 1", env, opts)->resultType().name(), "int");
    // With the builtin disabled, the "::" prefix also reaches the declared function.
    EXPECT_EQ(compile("::now()", env, opts)->resultType().name(), "int64");
}

TEST(ExprApi, ResultTypes) {
    // false selects the same environment that the conformance test uses for its non-predicate
    // outcome.
    const Environment env = testing::partEnvironment(false);
    const Options opts = testing::partOptions();
    auto type = [&](const char* src) { return compile(src, env, opts)->resultType().name(); };
    EXPECT_EQ(type("host"), "string");
    EXPECT_EQ(type("form"), "map[string]interface {}");
    // Indexing the map of interface {} gives interface {}, and indexing one level deeper gives
    // unknown.
    EXPECT_EQ(type("form.x"), "interface {}");
    EXPECT_EQ(type("form.x.y"), "unknown");
    EXPECT_EQ(type("secret('a')"), "string");
    // Dividing two integers gives float64.
    EXPECT_EQ(type("1 / 2"), "float64");
    // Comparisons chain, so the whole expression is bool rather than a bool compared with an int.
    EXPECT_EQ(type("1 < 2 < 3"), "bool");
    EXPECT_EQ(type("split(host, ',')"), "[]string");
    // An array literal is typed []interface {} even when every element is an int.
    EXPECT_EQ(type("[1, 2]"), "[]interface {}");
    EXPECT_EQ(type("nil"), "unknown");
    // nil prints as "unknown" but keeps its own kind, so callers can tell it apart from an unknown
    // type.
    EXPECT_EQ(compile("nil", env, opts)->resultType().kind(), Type::Kind::Nil);
    EXPECT_EQ(type("duration('1s')"), "time.Duration");
    EXPECT_EQ(type("b'x'"), "[]uint8");
}

TEST(ExprApi, ExpectBool) {
    const Environment env = testing::partEnvironment(true);
    Options opts = testing::partOptions();
    // With expectBool set, a result that is neither bool nor unknown-like is rejected. That
    // message carries no position or caret.
    opts.expectBool = true;
    EXPECT_TRUE(compile("host == 'a'", env, opts));
    EXPECT_TRUE(compile("form.x", env, opts));  // unknown-like passes
    EXPECT_TRUE(compile("bcrypt_matches(form.p, member.h)", env, opts));
    EXPECT_EQ(compile("1 + 1", env, opts).error().message, "expected bool, but got int");
    EXPECT_EQ(compile("host", env, opts).error().message, "expected bool, but got string");
    // Errors of the expression itself come first.
    EXPECT_EQ(compile("foo", env, opts).error().message, "unknown name foo (1:1)\n | foo\n | ^");
}

TEST(ExprApi, FunctionOverloads) {
    Environment env;
    env.declare("host", Type::string());
    env.declareFunction("pad", {Type::func({Type::string()}, {Type::string()}),
                                Type::func({Type::string(), Type::int_()}, {Type::string()})});
    EXPECT_TRUE(compile("pad(host)", env));
    EXPECT_TRUE(compile("pad(host, 3)", env));
    // The matched overload returns string, so adding 1 fails at column 11, where the "+" stands.
    EXPECT_EQ(compile("pad(host) + 1", env).error().message,
              "invalid operation: + (mismatched types string and int) (1:11)\n | pad(host) + 1\n | ..........^");
    // The last overload's error is reported.
    EXPECT_EQ(compile("pad(1)", env).error().message,
              "not enough arguments to call pad (1:1)\n | pad(1)\n | ^");
    // The double space before the position is part of the expected message. The reported error
    // comes from the two-argument overload, at the second argument in column 11.
    EXPECT_EQ(compile("pad(host, 'x')", env).error().message,
              "cannot use string as argument (type int) to call pad  (1:11)\n | pad(host, 'x')\n | ..........^");
    // let cannot shadow an overloaded function, and the caret falls on the name after let, at
    // column 5.
    EXPECT_EQ(compile("let pad = 1; pad", env).error().message,
              "cannot redeclare function pad (1:5)\n | let pad = 1; pad\n | ....^");
    // A single signature is a plain entry.
    env.declareFunction("one", {Type::func({Type::string()}, {Type::boolean()})});
    EXPECT_EQ(compile("let one = 1; one", env).error().message,
              "cannot redeclare one (1:5)\n | let one = 1; one\n | ....^");
}

TEST(ExprApi, CallsWithLiteralArguments) {
    const Environment env = testing::partEnvironment(false);
    const Options opts = testing::partOptions();
    auto r = compile("secret('b') + secret(\"a\") +\n  secret(`c`) + secret(host) + upper(secret('d'))", env, opts);
    ASSERT_TRUE(r);
    const auto& calls = r->calls();
    // The count of six comes from five top-level calls plus the secret nested inside upper. An
    // enclosing call is listed before the calls in its arguments.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].callee, "secret");
    EXPECT_EQ(calls[0].args.size(), 1u);
    EXPECT_EQ(calls[0].args[0], std::optional<std::string>("b"));
    EXPECT_EQ(calls[0].line, 1u);
    EXPECT_EQ(calls[0].column, 1u);
    EXPECT_EQ(calls[1].args[0], std::optional<std::string>("a"));
    // "secret('b') + " is 14 characters long, so the second call starts at column 15, since
    // columns are 1-based.
    EXPECT_EQ(calls[1].column, 15u);
    EXPECT_EQ(calls[2].args[0], std::optional<std::string>("c"));
    EXPECT_EQ(calls[2].line, 2u);
    EXPECT_EQ(calls[2].column, 3u);
    // A non-literal argument is recorded as nullopt. Single, double and backtick quoting all give
    // the plain text.
    EXPECT_EQ(calls[3].args[0], std::nullopt);
    EXPECT_EQ(calls[4].callee, "upper");
    EXPECT_TRUE(calls[4].builtin);
    EXPECT_FALSE(calls[0].builtin);
    EXPECT_EQ(calls[5].callee, "secret");
    EXPECT_EQ(calls[5].args[0], std::optional<std::string>("d"));

    auto piped = compile("'x' | secret()", env, opts);
    ASSERT_TRUE(piped);
    ASSERT_EQ(piped->calls().size(), 1u);
    // In a pipe, the left operand becomes the first argument, and it is still captured when it is
    // a literal.
    EXPECT_TRUE(piped->calls()[0].piped);
    EXPECT_EQ(piped->calls()[0].args[0], std::optional<std::string>("x"));

    auto escaped = compile("secret('a\\x41\\u00e9')", env, opts);
    ASSERT_TRUE(escaped);
    // The recorded argument holds the decoded text, not the escapes as written.
    EXPECT_EQ(escaped->calls()[0].args[0], std::optional<std::string>("aA\u00e9"));

    auto nested = compile("map(['a'], {secret(#)})", env, opts);
    ASSERT_TRUE(nested);
    ASSERT_EQ(nested->calls().size(), 2u);
    EXPECT_EQ(nested->calls()[0].callee, "map");
    // Calls inside a predicate are recorded after the enclosing builtin.
    EXPECT_EQ(nested->calls()[1].callee, "secret");
}

TEST(ExprApi, ErrorLayout) {
    const Environment env = testing::partEnvironment(false);
    const Options opts = testing::partOptions();
    auto msg = [&](std::string_view src) { return compile(src, env, opts).error().message; };
    // When the source ends before an operand, the EOF error carries no position and no snippet.
    // Trailing newlines on the next line behave the same way.
    EXPECT_EQ(msg(""), "unexpected token EOF");
    EXPECT_EQ(msg("1 +\n\n"), "unexpected token EOF");
    EXPECT_EQ(msg("\thost +\t1 + true"),
              "invalid operation: + (mismatched types string and int) (1:7)\n |  host + 1 + true\n | ......^");
    // With a carriage return before the newline, the EOF error does get a position: column 5
    // counts the \r and \n, and the snippet keeps both characters.
    EXPECT_EQ(msg("1 +\r\n"), "unexpected token EOF (1:5)\n | 1 +\r\n | ....^");
    // Columns count characters, not bytes. The "==" after the two-character string literal is at
    // column 6.
    EXPECT_EQ(msg("'日本' == 1"), "invalid operation: == (mismatched types string and int) (1:6)\n | '日本' == 1\n | .....^");
}

}  // namespace
}  // namespace zarnik::lang::expr
