#include "base/json_raw.h"
#include "base/json_reader.h"
#include "base/json_records.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/utf8.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <functional>
#include <vector>

namespace zarnik::base::json {
namespace {

std::string nested(int depth, std::string_view inner = "") {
    return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonParse, ScalarsAndContainers) {
    auto v = parse(R"( {"s":"x","t":true,"f":false,"n":null,"a":[1,2.5,"z"],"o":{}} )");
    ASSERT_TRUE(v) << v.error().message;
    EXPECT_EQ((*v)["s"], "x");
    EXPECT_EQ((*v)["t"], true);
    EXPECT_EQ((*v)["f"], false);
    EXPECT_TRUE((*v)["n"].is_null());
    EXPECT_EQ((*v)["a"].size(), 3u);
    EXPECT_TRUE(isInteger((*v)["a"][0]));
    EXPECT_TRUE(isDouble((*v)["a"][1]));
    EXPECT_TRUE((*v)["o"].is_object());
    std::vector<std::string> keys;
    for (auto&& [k, _] : v->items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"s", "t", "f", "n", "a", "o"}));
}

// No number loses a digit and none is refused: integers that fit 64 bits stay integers, a
// number a double holds as written is that double (written in its shortest form), every
// other one keeps its written text, and each writer gives that text back.
TEST(JsonParse, NumbersKeepTheirDigitsAndNoneIsRefused) {
    enum Kind { Int, Double, Text };
    struct Case { const char* in; const char* reencoded; Kind kind; };
    const Case cases[] = {
        {"0", "0", Int},
        {"-7", "-7", Int},
        {"42", "42", Int},
        {"9007199254740993", "9007199254740993", Int},  // 2^53 + 1: a double would round it
        {"-9223372036854775808", "-9223372036854775808", Int},
        {"18446744073709551615", "18446744073709551615", Int},  // the largest uint64
        {"18446744073709551616", "18446744073709551616", Text},
        {"-9223372036854775809", "-9223372036854775809", Text},
        {"123456789012345678901234567890", "123456789012345678901234567890", Text},  // 30 digits
        {"100000000000000000000000", "100000000000000000000000", Text},  // beyond 64 bits, even when a double holds it
        {"-0", "-0", Double},  // negative zero keeps its sign, as the writer gives it
        {"-0.0", "-0", Double},
        {"0.0", "0", Double},
        {"0e999", "0", Double},
        {"2.5", "2.5", Double},
        {"2.0", "2", Double},
        {"1.50", "1.5", Double},
        {"0.10", "0.1", Double},
        {"1e2", "100", Double},
        {"1E+2", "100", Double},
        {"2.5e3", "2500", Double},
        {"-1.5e-3", "-0.0015", Double},
        {"1e21", "1e+21", Double},
        {"3.141592653589793", "3.141592653589793", Double},  // 16 digits a double holds
        {"5e-324", "5e-324", Double},                        // the smallest subnormal
        {"1.7976931348623157e308", "1.7976931348623157e+308", Double},
        {"12345678901234567890.123", "12345678901234567890.123", Text},  // a 23-digit decimal
        {"0.1000000000000000055", "0.1000000000000000055", Text},
        {"3.1415926535897932384", "3.1415926535897932384", Text},
        {"1e400", "1e400", Text},
        {"-1E400", "-1E400", Text},
        {"1e-400", "1e-400", Text},  // below the smallest double, not zero
        {"-1E-400", "-1E-400", Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto v = parse(c.in);
        ASSERT_TRUE(v) << v.error().message;
        EXPECT_EQ(isInteger(*v), c.kind == Int);
        EXPECT_EQ(isDouble(*v), c.kind == Double);
        EXPECT_EQ(isNumberText(*v), c.kind == Text);
        EXPECT_EQ(numberTextOf(*v), c.kind == Text ? c.in : "");
        EXPECT_TRUE(isNumber(*v));
        EXPECT_EQ(kindName(*v), "number");
        EXPECT_EQ(encode(*v), c.reencoded);
        auto checked = encodeChecked(*v);
        ASSERT_TRUE(checked);
        EXPECT_EQ(*checked, c.reencoded);
        // Inside a document, through the sorted copy, the sorted writer, the indented
        // writer, the cursor, and the raw re-layouts.
        const std::string doc = fmt::format(R"({{"b":[{}],"a":{{"n":{}}}}})", c.in, c.in);
        auto d = parse(doc);
        ASSERT_TRUE(d);
        const std::string sortedText = fmt::format(R"({{"a":{{"n":{}}},"b":[{}]}})", c.reencoded, c.reencoded);
        EXPECT_EQ(encode(sortKeys(*d)), sortedText);
        std::string appended;
        ASSERT_TRUE(appendSorted(appended, *d, -1));
        EXPECT_EQ(appended, sortedText);
        EXPECT_EQ(encode(*d, 1), fmt::format("{{\n \"b\": [\n  {}\n ],\n \"a\": {{\n  \"n\": {}\n }}\n}}",
                                             c.reencoded, c.reencoded));
        Cursor cur(doc);
        auto viaCursor = cur.value();
        ASSERT_TRUE(viaCursor);
        EXPECT_EQ(*viaCursor, *d);
        EXPECT_EQ(compact(fmt::format("[ {} ]", c.in)), fmt::format("[{}]", c.in));
        EXPECT_EQ(indent(fmt::format("[{}]", c.in), "", " "), fmt::format("[\n {}\n]", c.in));
    }
}

// Two numbers held as written are equal when they were written alike.
TEST(JsonParse, NumbersHeldAsWrittenCompareByTheirText) {
    EXPECT_EQ(*parse("1e400"), *parse("1e400"));
    EXPECT_NE(*parse("1e400"), *parse("1E400"));
    EXPECT_EQ(*parse("[123456789012345678901234567890]"), Value::array({numberText("123456789012345678901234567890")}));
}

TEST(JsonParse, StringsDecodeEscapesSurrogatesAndInvalidBytes) {
    struct Case { std::string in, want; };
    const Case cases[] = {
        {R"("a\"b\\c\/d")", "a\"b\\c/d"},
        {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
        {R"("\u00e9\u4E16")", "\u00e9\u4e16"},
        {R"("\ud83d\ude00")", "\U0001f600"},
        {R"("\ud83d")", "\ufffd"},           // lone high surrogate
        {R"("\ude00x")", "\ufffdx"},         // lone low surrogate
        {R"("\ud83d\u0041")", "\ufffdA"},    // high surrogate followed by a non-surrogate
        {"\"a\xff" "b\"", "a\ufffdb"},      // one U+FFFD per invalid byte
        {"\"\xe2\x82\"", "\ufffd\ufffd"},
        {"\"\u00e9\"", "\u00e9"},
        {R"("\u0000")", std::string(1, '\0')},
        {"\" \x7f\"", " \x7f"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.in);
        ASSERT_TRUE(v) << c.in << ": " << v.error().message;
        EXPECT_EQ(v->get<std::string>(), c.want) << c.in;
    }
}

TEST(JsonParse, RepeatedKeyKeepsOnlyTheLastMember) {
    auto v = parse(R"({"a":1,"b":2,"a":3})");
    ASSERT_TRUE(v);
    EXPECT_EQ(encode(*v), R"({"b":2,"a":3})");
    // Large objects take the other path of the same folding.
    std::string big = "{";
    for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    big += "\"k5\":\"last\"}";
    auto w = parse(big);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->size(), 40u);
    EXPECT_EQ((*w)["k5"], "last");
    EXPECT_EQ(std::next(w->begin(), 0).key(), "k0");
    EXPECT_EQ(std::next(w->begin(), 5).key(), "k6");
    EXPECT_EQ(std::next(w->begin(), 39).key(), "k5");
}

TEST(JsonParse, RejectsMalformedInputWithTheOffset) {
    struct Case { std::string in, err; };
    const Case cases[] = {
        {"", "syntax error at offset 0: unexpected end of input"},
        {"   ", "syntax error at offset 3: unexpected end of input"},
        {"{", "syntax error at offset 1: unexpected end of input"},
        {"[1,", "syntax error at offset 3: unexpected end of input"},
        {"[1 2]", "syntax error at offset 3: expected ',' or ']', found character '2'"},
        {"{\"a\" 1}", "syntax error at offset 5: expected ':' after object key, found character '1'"},
        {"{a:1}", "syntax error at offset 1: expected a string as object key, found character 'a'"},
        {"{\"a\":1,}", "syntax error at offset 7: expected a string as object key, found character '}'"},
        {"[1,]", "syntax error at offset 3: unexpected character ']'"},
        {"tru", "syntax error at offset 3: unexpected end of input"},
        {"nul1", "syntax error at offset 3: unexpected character '1'"},
        {"01", "syntax error at offset 1: unexpected character '1' after the value"},
        {"1.", "syntax error at offset 0: invalid number"},
        {"-", "syntax error at offset 1: unexpected end of input"},
        {"+1", "syntax error at offset 0: unexpected character '+'"},
        {"1e", "syntax error at offset 0: invalid number"},
        {"\"abc", "syntax error at offset 4: unexpected end of input"},
        {"\"a\tb\"", "syntax error at offset 2: control character 0x09 in string"},
        // The top of the control range; 0x20 and 0x7F are plain characters.
        {"\"ab\x1f\"", "syntax error at offset 3: control character 0x1f in string"},
        {std::string("\"\0\"", 3), "syntax error at offset 1: control character 0x00 in string"},
        {R"("\x")", "syntax error at offset 1: invalid escape in string: \\x"},
        {R"("\u12g4")", "syntax error at offset 5: invalid \\u escape in string"},
        {"{} {}", "syntax error at offset 3: unexpected character '{' after the value"},
        {"'a'", "syntax error at offset 0: unexpected character '''"},
        {"\xef\xbb\xbf{}", "syntax error at offset 0: unexpected byte 0xef"},
        {"[1e400,]", "syntax error at offset 7: unexpected character ']'"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.in);
        ASSERT_FALSE(v) << c.in;
        EXPECT_EQ(v.error().message, c.err) << c.in;
        // The scanner, which checks syntax only, says the same.
        ASSERT_FALSE(check(c.in)) << c.in;
        EXPECT_EQ(check(c.in).error().message, c.err) << c.in;
    }
}

TEST(JsonParse, NestingLimitFailsCleanly) {
    auto ok = parse(nested(kMaxDepth));
    ASSERT_TRUE(ok) << ok.error().message;
    EXPECT_EQ(encode(*ok), nested(kMaxDepth));
    Value copy = sortKeys(*ok);  // copies and walks the deep value
    EXPECT_EQ(copy, *ok);

    auto deep = parse(nested(kMaxDepth + 1));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "nested deeper than 1000 levels at offset 1000");
    // Well-formed but too deep is told apart from not JSON at all, deep or not.
    EXPECT_TRUE(nestedTooDeep(nested(kMaxDepth + 1)));
    EXPECT_TRUE(nestedTooDeep(" " + nested(100000) + "\n"));
    EXPECT_FALSE(nestedTooDeep(nested(kMaxDepth)));
    EXPECT_FALSE(nestedTooDeep(nested(kMaxDepth + 1) + "x"));
    EXPECT_FALSE(nestedTooDeep(nested(kMaxDepth + 1).substr(1)));
    EXPECT_FALSE(nestedTooDeep("{"));
    EXPECT_EQ(nestedTooDeepText(), "nested deeper than 1000 levels");
    EXPECT_EQ(invalidReason(nested(kMaxDepth + 1)), "nested deeper than 1000 levels");
    EXPECT_EQ(invalidReason("{"), "not valid JSON");

    std::string hostile(100000, '[');
    auto h = parse(hostile);
    ASSERT_FALSE(h);
    EXPECT_NE(h.error().message.find("nested deeper than 1000 levels"), std::string::npos);
    EXPECT_FALSE(nestedTooDeep(hostile));
    EXPECT_FALSE(valid(hostile));
    EXPECT_FALSE(compact(hostile));
    EXPECT_FALSE(indent(hostile, "", "  "));
    EXPECT_FALSE(memberSpan("{\"a\":" + hostile, "a"));

    std::string objects;
    for (int i = 0; i < kMaxDepth + 1; ++i) objects += "{\"a\":";
    EXPECT_FALSE(parse(objects + "1" + std::string(kMaxDepth + 1, '}')));
}

// Every reader of raw text has the parser's limit: a value 1000 levels deep (arrays or
// objects, at the top or inside a member or element) is read, one level more is refused
// with the parser's message at the offset of the bracket one level too deep.
TEST(JsonScan, EveryReaderAcceptsTheDeepestValueAndRefusesOneLevelMore) {
    auto objects = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "{\"a\":";
        return s + "1" + std::string(static_cast<std::size_t>(depth), '}');
    };
    auto status = [](const auto& r) { return r ? std::string("OK") : r.error().message; };
    struct Reader {
        const char* name;
        int wrapper;  // the bytes the reader's input puts before the value, one level each
        std::function<std::string(const std::string&)> read;
    };
    const Reader readers[] = {
        {"parse", 0, [&](const std::string& t) { return status(parse(t)); }},
        {"check", 0, [&](const std::string& t) { return status(check(t)); }},
        {"valid", 0, [&](const std::string& t) { return valid(t) ? std::string("OK") : std::string("invalid"); }},
        {"compact", 0, [&](const std::string& t) { return status(compact(t)); }},
        {"indent", 0, [&](const std::string& t) { return status(indent(t, "", " ")); }},
        {"memberSpan", 5, [&](const std::string& t) { return status(memberSpan("{\"m\":" + t + "}", "m")); }},
        {"objectMembers", 5, [&](const std::string& t) { return status(objectMembers("{\"m\":" + t + "}")); }},
        {"arrayElements", 1, [&](const std::string& t) { return status(arrayElements("[" + t + "]")); }},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.name);
        const int inside = r.wrapper ? 999 : 1000;  // the deepest value the reader is given
        auto refusal = [&](int offset) {
            if (std::string_view(r.name) == "valid") return std::string("invalid");
            return fmt::format("nested deeper than 1000 levels at offset {}", offset);
        };
        EXPECT_EQ(r.read(nested(inside)), "OK");
        EXPECT_EQ(r.read(objects(inside)), "OK");
        EXPECT_EQ(r.read(nested(inside + 1)), refusal(r.wrapper + inside));
        EXPECT_EQ(r.read(objects(inside + 1)), refusal(r.wrapper + 5 * inside));
    }
}

TEST(JsonEncode, EscapesAsThePlatformWriter) {
    struct Case { std::string in, want; };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
        {"back\\slash", R"("back\\slash")"},
        {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
        {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
        {"\u0080\u009b\u009f\u00a0", "\"\\u0080\\u009b\\u009f\u00a0\""},
        {"\u2028\u2029", R"("\u2028\u2029")"},
        // The marks that reorder a line on a terminal, each between letters.
        {"a\u061cb\u200ec\u200fd", R"("a\u061cb\u200ec\u200fd")"},
        {"\u202a\u202b\u202c\u202d\u202e", R"("\u202a\u202b\u202c\u202d\u202e")"},
        {"\u2066\u2067\u2068\u2069", R"("\u2066\u2067\u2068\u2069")"},
        {"\u2065\u206a\u202f\u200d\u061b", "\"\u2065\u206a\u202f\u200d\u061b\""},
        {"\u00e9\U0001f600", "\"\u00e9\U0001f600\""},
        {"a\xff" "b", R"("a\ufffdb")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"/", R"("/")"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode(Value(c.in)), c.want) << c.want;
}

// Every code point against the writer's rule, so that no member of an escaped class can go
// missing: the short escapes, \u00XX for C0, DEL and C1, \uXXXX for < > &, U+2028 U+2029 and
// the marks that reorder a line (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), and
// every other scalar value as its own UTF-8 bytes. Each one also reads back as itself.
TEST(JsonEncode, EveryCodePointFollowsTheEscapeRule) {
    auto want = [](char32_t cp) -> std::string {
        switch (cp) {
            case '"': return R"(\")";
            case '\\': return R"(\\)";
            case '\n': return R"(\n)";
            case '\r': return R"(\r)";
            case '\t': return R"(\t)";
            case '\b': return R"(\b)";
            case '\f': return R"(\f)";
        }
        if (cp <= 0x1f || (cp >= 0x7f && cp <= 0x9f) || cp == '<' || cp == '>' || cp == '&' || cp == 0x061c ||
            cp == 0x200e || cp == 0x200f || (cp >= 0x2028 && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
            return buf;
        }
        return utf8::encode(cp);
    };
    int mismatches = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // no scalar value; their bytes are invalid UTF-8
        const std::string text = utf8::encode(cp);
        const std::string got = encode(Value(text));
        if (got != "\"" + want(cp) + "\"" && ++mismatches <= 20)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp) << ": " << got;
        if (cp < 0x3000 || cp % 997 == 0) {  // reading back, over every class and a spread of the rest
            auto back = parse(got);
            if (!back || *back != text) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(cp);
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Every byte that cannot start a character on its own is invalid and reads as U+FFFD.
    for (int b = 0x80; b <= 0xFF; ++b)
        EXPECT_EQ(encode(Value(std::string(1, static_cast<char>(b)))), R"("\ufffd")") << b;
}

TEST(JsonEncode, DoublesInShortestFormWithExponentBelow1eMinus6AndFrom1e21) {
    struct Case { double in; const char* want; };
    const Case cases[] = {
        {60, "60"},
        {1.5, "1.5"},
        {-0.0, "-0"},
        {0.1, "0.1"},
        {1e6, "1000000"},
        {31536001, "31536001"},
        {1e20, "100000000000000000000"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {0.000001, "0.000001"},
        {0.0000001, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {1e-10, "1e-10"},
        {-2.5e-100, "-2.5e-100"},
        {5e-324, "5e-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(encode(Value(c.in)), c.want) << c.want;
}

TEST(JsonEncode, IndentedFormAndOrder) {
    Value v = Value::object();
    v["zeta"] = 1;
    v["alpha"] = Value::array({true, nullptr, "x"});
    v["empty_list"] = Value::array();
    v["empty_map"] = Value::object();
    v["nested"] = {{"b", 2}, {"a", Value::array({Value::object()})}};
    EXPECT_EQ(encode(v),
              R"({"zeta":1,"alpha":[true,null,"x"],"empty_list":[],"empty_map":{},"nested":{"b":2,"a":[{}]}})");
    EXPECT_EQ(encode(v, 2),
              "{\n"
              "  \"zeta\": 1,\n"
              "  \"alpha\": [\n"
              "    true,\n"
              "    null,\n"
              "    \"x\"\n"
              "  ],\n"
              "  \"empty_list\": [],\n"
              "  \"empty_map\": {},\n"
              "  \"nested\": {\n"
              "    \"b\": 2,\n"
              "    \"a\": [\n"
              "      {}\n"
              "    ]\n"
              "  }\n"
              "}");
    EXPECT_EQ(encode(Value()), "null");
    EXPECT_EQ(encode(Value::array(), 2), "[]");
}

TEST(JsonEncode, NonFiniteNumbersAreRefusedByTheCheckedWriter) {
    Value v = {{"a", 1}, {"b", std::nan("")}};
    auto r = encodeChecked(v, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "unsupported value: NaN");
    auto inf = encodeChecked(Value::array({std::numeric_limits<double>::infinity()}));
    ASSERT_FALSE(inf);
    EXPECT_EQ(inf.error().message, "unsupported value: +Inf");
    EXPECT_EQ(encode(v), R"({"a":1,"b":null})");
    auto ok = encodeChecked(Value::array({1, 2}));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, "[1,2]");
}

TEST(JsonSortKeys, SortsEveryObjectByBytes) {
    auto v = parse(R"({"b":{"z":1,"Z":2,"é":3,"a":4},"a":[{"y":1,"x":2}],"B":0})");
    ASSERT_TRUE(v);
    EXPECT_EQ(encode(sortKeys(*v)), R"({"B":0,"a":[{"x":2,"y":1}],"b":{"Z":2,"a":4,"z":1,"é":3}})");
    // The original keeps its order.
    EXPECT_EQ(v->begin().key(), "b");
}

// appendSorted writes what the sorted copy encodes, placed at a depth, without the copy.
TEST(JsonSortKeys, AppendSortedWritesTheSortedCopyInPlace) {
    const char* docs[] = {
        R"({"b":{"z":1,"Z":2,"\u00e9":3,"a":4},"a":[{"y":1,"x":2},[],{}],"B":0})",
        R"([{"k":"<&>","j":null,"i":[true,false,1.5,-7]}])",
        R"("plain")",
        R"({})",
        R"({"n":12345678901234567890123,"m":{"q":1e400,"p":0.1000000000000000055}})",
    };
    for (const char* text : docs) {
        SCOPED_TRACE(text);
        auto v = parse(text);
        ASSERT_TRUE(v) << v.error().message;
        auto whole = encodeChecked(sortKeys(*v), 2);
        ASSERT_TRUE(whole);
        for (std::size_t depth : {0u, 2u}) {
            std::string expected = "prefix ";
            for (char c : *whole) expected += c == '\n' ? "\n" + std::string(2 * depth, ' ') : std::string(1, c);
            std::string out = "prefix ";
            ASSERT_TRUE(appendSorted(out, *v, 2, depth));
            EXPECT_EQ(out, expected) << "depth " << depth;
        }
        std::string compactOut;
        ASSERT_TRUE(appendSorted(compactOut, *v, -1));
        EXPECT_EQ(compactOut, encode(sortKeys(*v)));
    }
    // A refused value leaves what was there.
    std::string out = "kept";
    auto r = appendSorted(out, Value{{"b", 1}, {"a", std::nan("")}}, 2, 1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "unsupported value: NaN");
    EXPECT_EQ(out, "kept");
}

TEST(JsonScanner, CompactKeepsStringAndNumberBytes) {
    auto c = compact(" { \"a b\" : [ 1.50 , -0 , 1E5 ] ,\n\t\"\\u00e9 \\\"x\" : { } } ");
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(*c, R"({"a b":[1.50,-0,1E5],"\u00e9 \"x":{}})");
    EXPECT_FALSE(compact("{\"a\":}"));
    EXPECT_EQ(compact("{\"a\":}").error().message, "syntax error at offset 5: unexpected character '}'");
}

TEST(JsonScanner, IndentReindentsWithPrefix) {
    auto r = indent(R"(  {"a":[1,{"b":"x y"}],"e":{ },"f":[ ],"g":1.0e2}  )", "    ", "  ");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r,
              "{\n"
              "      \"a\": [\n"
              "        1,\n"
              "        {\n"
              "          \"b\": \"x y\"\n"
              "        }\n"
              "      ],\n"
              "      \"e\": {},\n"
              "      \"f\": [],\n"
              "      \"g\": 1.0e2\n"
              "    }");
    auto s = indent(R"("a\u003c,:{b")", "", "  ");
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, R"("a\u003c,:{b")");
    // A document printed keeps its strings' bytes but for the marks that reorder or break a
    // line, which go as the writer writes them; a key holds them as a value does.
    auto marks = indent("{\"k\u202e\":[\"a\u061cb\u200e\u200f\",\"\u2028\u2029\u2066\u2069\u202a\",\"\u00e9\u2065\u202f\xd8\"]}",
                        "", " ");
    ASSERT_TRUE(marks) << marks.error().message;
    EXPECT_EQ(*marks, "{\n \"k\\u202e\": [\n  \"a\\u061cb\\u200e\\u200f\",\n  \"\\u2028\\u2029\\u2066\\u2069\\u202a\",\n"
                      "  \"\u00e9\u2065\u202f\xd8\"\n ]\n}");
    EXPECT_EQ(parse(*marks).value(), parse(R"({"k\u202e":["a\u061cb\u200e\u200f","\u2028\u2029\u2066\u2069\u202a","\u00e9\u2065\u202f\ufffd"]})").value());
    EXPECT_FALSE(indent("{", "", "  "));
}

TEST(JsonScanner, ValidAcceptsWhatParseAccepts) {
    EXPECT_TRUE(valid(" 1 "));
    EXPECT_TRUE(valid("\"\xff\""));  // invalid UTF-8 inside a string is not a syntax error
    EXPECT_TRUE(valid(R"({"a":[true,false,null,{"b":[]}]})"));
    EXPECT_FALSE(valid("1 2"));
    EXPECT_FALSE(valid("[01]"));
    EXPECT_TRUE(check("[1e400]"));  // the scanner checks syntax only
}

TEST(JsonMemberSpan, ReturnsTheExactBytesOfTheMember) {
    const std::string doc = R"({ "format" : "x", "flow" :  {"nodes" : [ 1 , 2.50 ], "s":"\u00e9\n"} , "z":1 })";
    auto span = memberSpan(doc, "flow");
    ASSERT_TRUE(span) << span.error().message;
    ASSERT_TRUE(span->has_value());
    EXPECT_EQ(**span, R"({"nodes" : [ 1 , 2.50 ], "s":"\u00e9\n"})");
    EXPECT_EQ(**memberSpan(doc, "format"), "\"x\"");
    EXPECT_EQ(**memberSpan(doc, "z"), "1");
    EXPECT_FALSE(memberSpan(doc, "nodes")->has_value());  // only top-level members count
    EXPECT_EQ(**memberSpan(doc, "FLOW"), (**span));
}

TEST(JsonMemberSpan, MatchesCaseAndEscapesAndLetsTheLastWin) {
    EXPECT_EQ(**memberSpan(R"({"Flow":1})", "flow"), "1");
    EXPECT_EQ(**memberSpan(R"({"fl\u006fw":2})", "flow"), "2");
    EXPECT_EQ(**memberSpan(R"({"flow":1,"FLOW":2})", "flow"), "2");
    EXPECT_EQ(**memberSpan(R"({"FLOW":1,"flow":2})", "flow"), "2");
    EXPECT_EQ(**memberSpan(R"({"flow":null})", "flow"), "null");
    EXPECT_FALSE(memberSpan("{}", "flow")->has_value());
    EXPECT_FALSE(memberSpan(" null ", "flow")->has_value());
}

TEST(JsonMemberSpan, RejectsWhatIsNotOneObject) {
    struct Case { std::string in, err; };
    const Case cases[] = {
        {"[1]", "cannot decode array as object"},
        {"\"s\"", "cannot decode string as object"},
        {"12", "cannot decode number as object"},
        {"", "syntax error at offset 0: unexpected end of input"},
        {"{\"flow\":1", "syntax error at offset 9: unexpected end of input"},
        {"{\"flow\":1} x", "syntax error at offset 11: unexpected character 'x' after the value"},
        {"{\"flow\":[}", "syntax error at offset 9: unexpected character '}'"},
        {"nope", "syntax error at offset 1: unexpected character 'o'"},
    };
    for (const auto& c : cases) {
        auto r = memberSpan(c.in, "flow");
        ASSERT_FALSE(r) << c.in;
        EXPECT_EQ(r.error().message, c.err) << c.in;
    }
}

TEST(JsonRawChildren, MembersAndElementsKeepTheirBytes) {
    auto m = objectMembers(R"( {"a" : [1, 2 ] ,"b\u0021":"x\n", "a":{ }} )");
    ASSERT_TRUE(m) << m.error().message;
    ASSERT_EQ(m->size(), 3u);
    EXPECT_EQ((*m)[0].key, "a");
    EXPECT_EQ((*m)[0].value, "[1, 2 ]");
    EXPECT_EQ((*m)[1].key, "b!");
    EXPECT_EQ((*m)[1].value, R"("x\n")");
    EXPECT_EQ((*m)[2].value, "{ }");
    EXPECT_TRUE(objectMembers("null")->empty());
    EXPECT_TRUE(objectMembers("{}")->empty());
    EXPECT_EQ(objectMembers("[]").error().message, "cannot decode array as object");

    auto e = arrayElements(R"([ 1.50 , "a" ,null, {"k":[]} ])");
    ASSERT_TRUE(e) << e.error().message;
    EXPECT_EQ(*e, (std::vector<std::string_view>{"1.50", "\"a\"", "null", R"({"k":[]})"}));
    EXPECT_TRUE(arrayElements(" null ")->empty());
    EXPECT_EQ(arrayElements("{}").error().message, "cannot decode object as array");
    EXPECT_EQ(arrayElements("[1,]").error().message, "syntax error at offset 3: unexpected character ']'");
    EXPECT_FALSE(arrayElements("[" + nested(kMaxDepth) + "]"));
}

TEST(JsonCursor, ReadsMembersInPlaceAndNamesNumbersAsWritten) {
    const std::string text = R"( {"a": [1.50, "x\u0041", {}], "b" : null, "c": 1e999, "d": {"k": 2}} )";
    ASSERT_TRUE(check(text));
    Cursor c(text);
    ASSERT_EQ(c.peek(), '{');
    c.enterObject();
    std::string key, str;
    std::vector<std::string> seen;
    while (c.nextMember(key)) {
        if (key == "a") {
            EXPECT_EQ(c.countElements(), 3u);
            c.enterArray();
            ASSERT_TRUE(c.nextElement());
            EXPECT_EQ(rawTypeError("a[0]", c.skip(), "integer").message, "a[0]: cannot decode number 1.50 as integer");
            ASSERT_TRUE(c.nextElement());
            c.string(str);
            EXPECT_EQ(str, "xA");
            ASSERT_TRUE(c.nextElement());
            EXPECT_EQ(rawTypeError("", c.skip(), "string").message, "cannot decode object as string");
            EXPECT_FALSE(c.nextElement());
        } else if (key == "d") {
            auto v = c.value();
            ASSERT_TRUE(v);
            EXPECT_EQ(encode(*v), R"({"k":2})");
        } else {
            seen.push_back(key + "=" + std::string(c.skip()));  // 1e999 is only stepped over
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"b=null", "c=1e999"}));

    // A value built in place keeps a number beyond a double's range as written.
    Cursor d(R"({"n": [1e999]})");
    d.enterObject();
    ASSERT_TRUE(d.nextMember(key));
    auto n = d.value();
    ASSERT_TRUE(n);
    EXPECT_EQ(encode(*n), "[1e999]");
    EXPECT_TRUE(d.nextMember(key) == false && d.finished());
}

// What a reader through a double refuses, for a checker that must say so: a number above
// the largest double, at its offset in the document; one below the smallest reads as zero
// there, and a number with more digits than a double keeps is rounded, not refused.
TEST(JsonCheckDoubleRange, RefusesOnlyNumbersAboveTheLargestDouble) {
    struct Case { std::string in; std::size_t offset; std::string err; };
    const Case cases[] = {
        {R"({"a":[1, 1e400]})", 0, "syntax error at offset 9: number 1e400 is out of range"},
        {R"({"a":-1E+999})", 30, "syntax error at offset 35: number -1E+999 is out of range"},
        {"[" + std::string(400, '9') + "]", 0, "syntax error at offset 1: number " + std::string(400, '9') + " is out of range"},
        {"[1e-400, -1e-400, 123456789012345678901234567890, 0.1000000000000000055, 1.7976931348623157e308]", 0, ""},
        {R"({"s":"1e400"})", 0, ""},
    };
    for (const Case& c : cases) {
        auto st = checkDoubleRange(c.in, c.offset);
        EXPECT_EQ(st ? std::string() : st.error().message, c.err) << c.in;
    }
}

// The nearest double of any number, as a reader through a double takes it.
TEST(JsonAsDouble, GivesTheNearestDoubleUpToTheRange) {
    EXPECT_EQ(asDouble(*parse("42")), 42.0);
    EXPECT_EQ(asDouble(*parse("18446744073709551615")), 18446744073709551615.0);
    EXPECT_EQ(asDouble(*parse("1.5")), 1.5);
    EXPECT_EQ(asDouble(*parse("123456789012345678901234567890")), 1.2345678901234568e29);
    EXPECT_EQ(asDouble(*parse("0.1000000000000000055")), 0.1);
    const auto tiny = asDouble(*parse("-1e-400"));
    ASSERT_TRUE(tiny);
    EXPECT_TRUE(*tiny == 0 && std::signbit(*tiny));
    EXPECT_EQ(asDouble(*parse("1e400")), std::nullopt);
    EXPECT_EQ(asDouble(*parse("\"1\"")), std::nullopt);
}

TEST(JsonCursor, RawInt64TakesPlainIntegersInRange) {
    EXPECT_EQ(rawInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(rawInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(rawInt64("-0"), 0);
    for (const char* raw : {"9223372036854775808", "1.0", "1e2", "1E2", "", "\"1\""})
        EXPECT_EQ(rawInt64(raw), std::nullopt) << raw;
}

TEST(JsonRawChildren, RawKindNamesTheFirstByte) {
    EXPECT_EQ(rawKind(" {}"), "object");
    EXPECT_EQ(rawKind("[1]"), "array");
    EXPECT_EQ(rawKind("\"s\""), "string");
    EXPECT_EQ(rawKind("false"), "boolean");
    EXPECT_EQ(rawKind("null"), "null");
    EXPECT_EQ(rawKind("-1"), "number");
    EXPECT_EQ(rawKind("  "), "");
}

TEST(JsonMember, ExactOrCaseInsensitiveLastMatchWins) {
    auto v = *parse(R"({"Name":"a","other":1,"NAME":"b"})");
    ASSERT_NE(member(v, "name"), nullptr);
    EXPECT_EQ(*member(v, "name"), "b");
    EXPECT_EQ(*member(v, "OTHER"), 1);
    EXPECT_EQ(member(v, "missing"), nullptr);
    EXPECT_EQ(member(Value::array(), "a"), nullptr);
    auto k = *parse("{\"\u212aey\":1}");  // KELVIN SIGN folds to k
    ASSERT_NE(member(k, "key"), nullptr);
}

TEST(JsonDecodeHelpers, MatchFieldPrefersExactNames) {
    const std::string_view fields[] = {"Slug", "slug", "name"};
    EXPECT_EQ(matchField("slug", fields), 1u);
    EXPECT_EQ(matchField("Slug", fields), 0u);
    EXPECT_EQ(matchField("SLUG", fields), 0u);
    EXPECT_EQ(matchField("Name", fields), 2u);
    EXPECT_EQ(matchField("x", fields), std::nullopt);
}

TEST(JsonDecodeHelpers, AsInt64ChecksTheRangeFirst) {
    EXPECT_EQ(asInt64(*parse("-0")), 0);
    EXPECT_EQ(asInt64(*parse("18446744073709551616")), std::nullopt);
    EXPECT_EQ(asInt64(*parse("-9223372036854775809")), std::nullopt);
    EXPECT_EQ(asInt64(*parse("2")), 2);
    EXPECT_EQ(asInt64(*parse("-9223372036854775808")), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(asInt64(*parse("9223372036854775807")), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(asInt64(*parse("9223372036854775808")), std::nullopt);
    EXPECT_EQ(asInt64(*parse("2.0")), std::nullopt);
    EXPECT_EQ(asInt64(*parse("2.5")), std::nullopt);
    EXPECT_EQ(asInt64(*parse("1e300")), std::nullopt);
    EXPECT_EQ(asInt64(*parse("\"2\"")), std::nullopt);
}

TEST(JsonDecodeHelpers, TypeErrorNamesPathKindAndWant) {
    EXPECT_EQ(typeError("version", Value(2.5), "integer").message, "version: cannot decode number 2.5 as integer");
    EXPECT_EQ(typeError("nodes[0].id", Value::object(), "string").message,
              "nodes[0].id: cannot decode object as string");
    EXPECT_EQ(typeError("", Value::array(), "flow document").message, "cannot decode array as flow document");
    EXPECT_EQ(typeError("x", Value(true), "string").message, "x: cannot decode boolean as string");
}

// A double read from a text the writers would write otherwise is refused as written, by the
// reader's values and the cursor's alike, in a copy too; it is still the double to every
// other use, and is written in its own shortest form.
TEST(JsonDecodeHelpers, ARefusedNumberIsQuotedAsWritten) {
    const std::pair<std::string, std::string> cases[] = {
        {"1.0", "1"}, {"1e2", "100"}, {"1E2", "100"}, {"2.50", "2.5"}, {"1e-7", "1e-7"}, {"1E-7", "1e-7"},
        {"2.5e+1", "25"}, {"0.5", "0.5"}, {"-12.340", "-12.34"}, {"1e21", "1e+21"}, {"100.0e-2", "1"},
    };
    for (const auto& [written, shortest] : cases) {
        const std::string doc = R"({"n":)" + written + "}";
        const Value read = *parse(doc);
        Cursor cur(doc);
        cur.enterObject();
        std::string key;
        ASSERT_TRUE(cur.nextMember(key));
        const Value built = *cur.value();
        const Value copy = read["n"];
        Value moved = Value(read);
        Value assigned;
        assigned = moved["n"];
        const std::string want = "n: cannot decode number " + written + " as integer";
        for (const Value* v : std::initializer_list<const Value*>{&read["n"], &built, &copy, &assigned}) {
            std::int64_t i = 0;
            auto st = readInt(Value{{"n", *v}}, "n", "", i);
            ASSERT_FALSE(st) << written;
            EXPECT_EQ(st.error().message, want);
            EXPECT_EQ(typeError("n", *v, "integer").message, want);
            EXPECT_TRUE(isDouble(*v)) << written;
            EXPECT_EQ(encode(*v), shortest);
            EXPECT_EQ(*v, parse(shortest).value()) << written;
            EXPECT_EQ(asDouble(*v), asDouble(parse(shortest).value()));
        }
    }
}

}  // namespace
}  // namespace zarnik::base::json

namespace zarnik::base::json {
namespace {

TEST(JsonRecordFields, AbsentAndNullKeepTheFieldAndOtherKindsNameThePath) {
    const Value obj = *parse(R"({"Name":"a","n":null,"count":2.5,"on":true,"tags":["x",null],"bad":["x",3]})");
    std::string name = "keep";
    EXPECT_TRUE(readText(obj, "name", "", name));
    EXPECT_EQ(name, "a");  // member names match without regard to case
    std::string untouched = "keep";
    EXPECT_TRUE(readText(obj, "n", "", untouched));
    EXPECT_TRUE(readText(obj, "missing", "", untouched));
    EXPECT_EQ(untouched, "keep");
    std::optional<std::string> opt;
    EXPECT_TRUE(readText(obj, "n", "", opt));
    EXPECT_FALSE(opt);

    std::int64_t count = 0;
    auto st = readInt(obj, "count", "data.site", count);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, "data.site.count: cannot decode number 2.5 as integer");
    count = 7;
    EXPECT_TRUE(readInt(*parse(R"({"count":-0})"), "count", "", count));
    EXPECT_EQ(count, 0);
    bool on = false;
    EXPECT_TRUE(readBool(obj, "on", "", on));
    EXPECT_TRUE(on);
    auto wrong = readBool(obj, "name", "", on);
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().message.starts_with("name: ")) << wrong.error().message;

    std::optional<std::vector<std::string>> tags;
    EXPECT_TRUE(readTextList(obj, "tags", "", tags));
    EXPECT_EQ(tags, (std::vector<std::string>{"x", ""}));
    std::vector<std::string> bad;
    auto badList = readTextList(obj, "bad", "row", bad);
    ASSERT_FALSE(badList);
    EXPECT_TRUE(badList.error().message.starts_with("row.bad[1]: ")) << badList.error().message;
}

// ---- numbers kept as written ----

// A reader that wants a number of a kind the written one does not fit refuses it naming the
// number as written, and one that wants another kind names it too.
TEST(JsonRecordFields, NumbersHeldAsWrittenAreRefusedAsWritten) {
    const Value obj = *parse(R"({"huge":1e400,"tiny":-1e-400,"big":123456789012345678901234567890,)"
                             R"("u":18446744073709551615,"fine":0.1000000000000000055,"list":["a",1e400],)"
                             R"("rows":[{},1e400]})");
    struct Case { std::string label; Status st; std::string err; };
    std::int64_t i = 0;
    std::string text;
    bool b = false;
    std::vector<std::string> list;
    struct Row {};
    std::vector<Row> rows;
    auto status = [](const Result<const Value*>& r) -> Status {
        if (r) return {};
        return std::unexpected(r.error());
    };
    const Case cases[] = {
        {"readInt 1e400", readInt(obj, "huge", "data", i), "data.huge: cannot decode number 1e400 as integer"},
        {"readInt 30 digits", readInt(obj, "big", "", i),
         "big: cannot decode number 123456789012345678901234567890 as integer"},
        {"readInt above int64", readInt(obj, "u", "", i), "u: cannot decode number 18446744073709551615 as integer"},
        {"readInt 23 digits", readInt(obj, "fine", "", i), "fine: cannot decode number 0.1000000000000000055 as integer"},
        {"readText", readText(obj, "huge", "", text), "huge: cannot decode number 1e400 as string"},
        {"readBool", readBool(obj, "tiny", "", b), "tiny: cannot decode number -1e-400 as boolean"},
        {"readTextList", readTextList(obj, "list", "", list), "list[1]: cannot decode number 1e400 as string"},
        {"readObject", status(readObject(obj, "big", "")),
         "big: cannot decode number 123456789012345678901234567890 as object"},
        {"readObjectList", readObjectList(obj, "rows", "", rows, [](const Value&, const std::string&, Row&) -> Status { return {}; }),
         "rows[1]: cannot decode number 1e400 as object"},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.st) << c.label;
        EXPECT_EQ(c.st.error().message, c.err) << c.label;
    }
    // A number held as written that a double reaches is taken as its nearest double.
    EXPECT_EQ(asDouble(obj["big"]), 1.2345678901234568e29);
    EXPECT_EQ(asDouble(obj["fine"]), 0.1);
    EXPECT_EQ(asDouble(obj["huge"]), std::nullopt);
    EXPECT_EQ(typeError("n", numberText("1E400"), "integer").message, "n: cannot decode number 1E400 as integer");
}

// The strict writer refuses invalid UTF-8 in any string, a key included, naming the offset
// in that string; the other writers replace each bad byte with U+FFFD.
TEST(JsonEncodeStrict, RefusesInvalidUTF8WithItsOffset) {
    struct Case { Value in; std::string err; std::string replaced; };
    const Case cases[] = {
        {Value("ab\xff" "cd"), "string is not valid UTF-8 (byte offset 2)", R"("ab\ufffdcd")"},
        {Value::array({"ok", Value::object({{"k", "caf\xc3"}})}), "string is not valid UTF-8 (byte offset 3)",
         R"(["ok",{"k":"caf\ufffd"}])"},
        {Value::object({{"\xc0\xaf", 1}}), "string is not valid UTF-8 (byte offset 0)", R"({"\ufffd\ufffd":1})"},
        {Value("\xed\xa0\x80"), "string is not valid UTF-8 (byte offset 0)", R"("\ufffd\ufffd\ufffd")"},
        {Value("x\x80"), "string is not valid UTF-8 (byte offset 1)", R"("x\ufffd")"},
        {Value::array({"\xf5\x80\x80\x80"}), "string is not valid UTF-8 (byte offset 0)",
         R"(["\ufffd\ufffd\ufffd\ufffd"])"},
    };
    for (const Case& c : cases) {
        auto strict = encodeStrict(c.in);
        ASSERT_FALSE(strict) << c.replaced;
        EXPECT_EQ(strict.error().message, c.err) << c.replaced;
        EXPECT_EQ(encode(c.in), c.replaced);
        EXPECT_EQ(encodeChecked(c.in), c.replaced);
    }
    // Valid text, numbers held as written and the escapes go out as the other writers give them.
    const Value ok = *parse(R"({"s":"caf\u00e9 \u2028 <\n>","n":[1e400,0.1000000000000000055,1.50]})");
    EXPECT_EQ(encodeStrict(ok, 2), encode(ok, 2));
    EXPECT_EQ(encodeStrict(Value::array({std::nan("")})).error().message, "unsupported value: NaN");
}

// The cursor builds in place what the reader builds, numbers held as written included.
TEST(JsonParse, TheCursorBuildsWhatTheReaderBuilds) {
    const std::string text = R"({"b":[1,12345678901234567890123,{"x":0.1000000000000000055}],"a":"caf\u00e9","b":true,"n":null,)"
                             R"("s":"\ud800 \"q\" \u0041)" "\xff" R"(","k":{"a":1,"z":2,"a":3},"h":1e400})";
    auto whole = parse(text);
    ASSERT_TRUE(whole);
    Cursor c(text);
    auto inPlace = c.value();
    ASSERT_TRUE(inPlace);
    EXPECT_EQ(*inPlace, *whole);
    EXPECT_EQ(encode(*whole),
              "{\"a\":\"caf\u00e9\",\"b\":true,\"n\":null,\"s\":\"\ufffd \\\"q\\\" A\ufffd\",\"k\":{\"z\":2,\"a\":3},\"h\":1e400}");
}

}  // namespace
}  // namespace zarnik::base::json

namespace zarnik::base::json {
namespace {

// Reads every value of the text through the cursor, as a decoder that reads or steps over
// each member does; true when the cursor ends finished.
bool readAll(Cursor& c) {
    std::string key, str;
    std::function<void()> value = [&] {
        switch (c.peek()) {
            case '{':
                c.enterObject();
                while (c.nextMember(key)) value();
                break;
            case '[':
                c.enterArray();
                while (c.nextElement()) value();
                break;
            case '"': c.string(str); break;
            default: c.skip();
        }
    };
    value();
    return c.finished();
}

TEST(JsonCursorChecking, EveryStepChecksWhatItReads) {
    const char* valid[] = {
        R"({"a": [1, -0, 2.5e3, "x\n\u00e9", true, false, null, {}], "b": {"c": []}})", " [ ] ", "\"s\"", "0",
        R"({"é": "ü"})",
    };
    for (const char* text : valid) {
        Cursor c(text);
        EXPECT_TRUE(readAll(c)) << text;
        EXPECT_FALSE(c.failed()) << text;
    }
    const std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
    const std::string invalid[] = {
        "",          "{",          R"({"a":1,})",   "[1,]",        R"({"a" 1})",   R"({"a":1 "b":2})",
        "[1 2]",     R"({a:1})",   R"(["abc)",      R"(["a\x"])",  "[nul]",        "[01]",
        "[-]",       "[\"a\x01\"]", deep,        R"({"a":})",    R"({"a":1]})",
    };
    for (const std::string& text : invalid) {
        ASSERT_FALSE(check(text)) << text;
        Cursor c(text);
        EXPECT_FALSE(readAll(c)) << text;
        EXPECT_TRUE(c.failed()) << text;
        EXPECT_EQ(c.peek(), '\0') << text;  // after a fault the cursor stands at the end
    }
    // Text after the value is no fault of a step, but the reading is not finished.
    for (const std::string text : {"[1] x", "{}}", "\"a\"\"b\""}) {
        Cursor c(text);
        EXPECT_FALSE(readAll(c)) << text;
        EXPECT_FALSE(c.failed()) << text;
    }
}

TEST(JsonCursorChecking, OffsetsAreWhereValuesBeginAndEnd) {
    const std::string text = R"({"a":  [1, 2] , "b": "x"})";
    Cursor c(text);
    c.enterObject();
    std::string key;
    ASSERT_TRUE(c.nextMember(key));
    ASSERT_EQ(c.peek(), '[');
    EXPECT_EQ(c.offset(), text.find('['));
    EXPECT_EQ(c.skip(), "[1, 2]");
    EXPECT_EQ(c.offset(), text.find(']') + 1);
    ASSERT_TRUE(c.nextMember(key));
    c.string(key);
    EXPECT_EQ(key, "x");
    EXPECT_EQ(c.offset(), text.rfind('"') + 1);
    EXPECT_FALSE(c.nextMember(key));
    EXPECT_TRUE(c.finished());
}

TEST(JsonCursorChecking, CountsElementsByTheirStructure) {
    struct Case {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"[]", 0},
        {" [ ] ", 0},
        {"[[]]", 1},
        {R"([1, "a,]\"[", {"k": [1, 2], "s": "}"}, [], "\\", null])", 6},
        {"[\"" + std::string(20, 'x') + ",\\\"" + std::string(9, ',') + "\", 2]", 2},
    };
    for (const Case& c : cases) {
        Cursor cur(c.text);
        EXPECT_EQ(cur.countElements(), c.count) << c.text;
        EXPECT_EQ(cur.peek(), '[') << c.text;  // the count does not move the cursor
    }
}

// The string scan reads eight bytes at a time: each literal is tried at every offset of a
// word, so that its bytes fall on every side of a word's edge and at the end of the text.
TEST(JsonStringScan, LiteralsReadAlikeAtEveryOffset) {
    struct Case {
        std::string literal;
        std::string decoded;
    } cases[] = {
        {R"("")", ""},
        {R"("abc")", "abc"},
        {R"("abcdefgh")", "abcdefgh"},
        {R"("abcdefghijklmnopq")", "abcdefghijklmnopq"},
        {"\"caf\xc3\xa9 au lait\"", "caf\xc3\xa9 au lait"},
        {R"("1234567\"8")", "1234567\"8"},
        {R"("a\nb\\c\/d")", "a\nb\\c/d"},
        {R"("\u00e9\ud83d\ude00x")", "\xc3\xa9\xf0\x9f\x98\x80x"},
        {"\"bad \xff byte\"", "bad \xef\xbf\xbd byte"},
        {"\"\xe2\x80\xa8\"", "\xe2\x80\xa8"},
    };
    for (const Case& c : cases) {
        for (std::size_t pad = 0; pad < 17; ++pad) {
            SCOPED_TRACE(c.literal + " after " + std::to_string(pad) + " blanks");
            const std::string text = std::string(pad, ' ') + c.literal;
            auto v = parse(text);
            ASSERT_TRUE(v) << v.error().message;
            EXPECT_EQ(v->get<std::string>(), c.decoded);
            auto inArray = parse(std::string(pad, ' ') + "[" + c.literal + "," + c.literal + "]");
            ASSERT_TRUE(inArray) << inArray.error().message;
            EXPECT_EQ((*inArray)[1].get<std::string>(), c.decoded);
            Cursor cur(text);
            std::string got;
            cur.string(got);
            EXPECT_EQ(got, c.decoded);
            EXPECT_TRUE(cur.finished());
            auto members = objectMembers("{" + std::string(pad, ' ') + c.literal + ":1}");
            ASSERT_TRUE(members) << members.error().message;
            ASSERT_EQ(members->size(), 1u);
            EXPECT_EQ((*members)[0].key, c.decoded);
        }
    }
}

TEST(JsonStringScan, FaultsAreNamedAtTheirOffset) {
    for (std::size_t n = 0; n < 20; ++n) {
        SCOPED_TRACE(n);
        const std::string body(n, 'a');
        EXPECT_EQ(check("\"" + body + "\x01\"").error().message,
                  fmt::format("syntax error at offset {}: control character 0x01 in string", n + 1));
        EXPECT_EQ(check("\"" + body).error().message,
                  fmt::format("syntax error at offset {}: unexpected end of input", n + 1));
        EXPECT_EQ(check("\"" + body + "\\q\"").error().message,
                  fmt::format("syntax error at offset {}: invalid escape in string: \\q", n + 1));
        EXPECT_EQ(parse("[\"" + body + "\",\"\n\"]").error().message,
                  fmt::format("syntax error at offset {}: control character 0x0a in string", n + 5));
    }
}

TEST(JsonNumberScan, IntegersAndTheirFaults) {
    EXPECT_EQ(encode(*parse("[0,-0,12,-12,9007199254740993,1.5e3,-2E-2]")),
              "[0,-0,12,-12,9007199254740993,1500,-0.02]");
    struct Case {
        const char* text;
        const char* err;
    } cases[] = {
        {"[01]", "syntax error at offset 2: expected ',' or ']', found character '1'"},
        {"[-]", "syntax error at offset 1: invalid number"},
        {"[-a]", "syntax error at offset 1: invalid number"},
        {"[1.]", "syntax error at offset 1: invalid number"},
        {"[1e]", "syntax error at offset 1: invalid number"},
        {"-", "syntax error at offset 1: unexpected end of input"},
        {"[12a]", "syntax error at offset 3: expected ',' or ']', found character 'a'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.text).error().message, c.err) << c.text;
        EXPECT_EQ(check(c.text).error().message, c.err) << c.text;
    }
}

}  // namespace
}  // namespace zarnik::base::json
