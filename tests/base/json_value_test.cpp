// The value type itself: building, member lookup in large objects, comparison, and a
// destruction that neither allocates nor recurses.
#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "support/json_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

namespace {

// Counts the allocations made while a counter is alive (this test binary's operator new).
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};

struct AllocationCounter {
    AllocationCounter() {
        gAllocations = 0;
        gCounting = true;
    }
    ~AllocationCounter() { gCounting = false; }
    long count() const { return gAllocations.load(); }
};

}  // namespace

// Every form of the plain operators, so that what one allocates another frees alike.
void* operator new(std::size_t n) {
    if (gCounting) ++gAllocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (gCounting) ++gAllocations;
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zarnik::base::json {
namespace {

using zarnik::testing::parseJson;
using zarnik::testing::parseUnorderedJson;

// A chain of `depth` containers, arrays and objects in turn, each also holding a string
// and a number beside the next level.
Value chain(int depth) {
    Value root = Value::array();
    Value* at = &root;
    for (int i = 0; i < depth; ++i) {
        Value next = i % 2 ? Value::array() : Value::object();
        if (at->is_array()) {
            at->push_back("a string long enough to be held on the heap");
            at->push_back(i);
            at->push_back(std::move(next));
            at = &at->back();
        } else {
            at->set("s", "a string long enough to be held on the heap");
            at->set("n", i);
            at = &at->set("next", std::move(next));
        }
    }
    return root;
}

TEST(JsonValue, DestroyingAnyDepthNeitherAllocatesNorRecurses) {
    // Far deeper than the reader accepts, and deeper than a recursive destructor survives.
    for (int depth : {0, 1, 2, 3, 200000}) {
        auto v = std::make_unique<Value>(chain(depth));
        AllocationCounter counter;
        v.reset();
        EXPECT_EQ(counter.count(), 0) << depth;
    }
    // A value that was read, and one replaced by assignment, go the same way.
    auto read = std::make_unique<Value>(*parse(R"({"a":[1,{"b":[[],{}]},"text of some length, past the small buffer"],"c":{"d":null}})"));
    Value replaced = chain(5000);
    {
        AllocationCounter counter;
        read.reset();
        replaced = Value();
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_TRUE(replaced.is_null());
}

TEST(JsonValue, AssigningAValueOneOfItsOwnMembers) {
    Value v = parseJson(R"({"a":{"b":[1,2]},"c":3})");
    v = v["a"];
    EXPECT_EQ(v, parseJson(R"({"b":[1,2]})"));
    v = std::move(v["b"]);
    EXPECT_EQ(v, parseJson("[1,2]"));
}

TEST(JsonValue, LargeObjectsFindEveryMemberInOrder) {
    constexpr int kMembers = 100000;
    Value built = Value::object();
    std::string text = "{";
    for (int i = 0; i < kMembers; ++i) {
        const std::string key = "key" + std::to_string(i);
        built[key] = i;
        text += (i ? ",\"" : "\"") + key + "\":" + std::to_string(i);
    }
    // A repeated key read keeps the last value, in the last place.
    text += ",\"key7\":\"again\"}";
    Value read = parseJson(text);
    ASSERT_EQ(built.size(), static_cast<std::size_t>(kMembers));
    ASSERT_EQ(read.size(), static_cast<std::size_t>(kMembers));
    for (int i = 0; i < kMembers; i += 997) {
        const std::string key = "key" + std::to_string(i);
        ASSERT_TRUE(built.contains(key)) << key;
        EXPECT_EQ(built[key], i);
        EXPECT_EQ(built.items()[static_cast<std::size_t>(i)].first, key);
        if (i != 7) {
            EXPECT_EQ(read.at(key), i);
        }
    }
    EXPECT_EQ(read["key7"], "again");
    EXPECT_EQ(read.items().back().first, "key7");
    EXPECT_FALSE(built.contains("key100000"));
    EXPECT_EQ(built.find("nope"), built.end());

    // A member given a new value keeps its place; one removed is gone and the others stay
    // where they are found.
    built["key5"] = "five";
    EXPECT_EQ(built.items()[5].second, "five");
    EXPECT_EQ(built.erase("key3"), 1u);
    EXPECT_EQ(built.erase("key3"), 0u);
    EXPECT_FALSE(built.contains("key3"));
    EXPECT_EQ(built.items()[3].first, "key4");
    EXPECT_EQ(built["key99999"], 99999);
    EXPECT_EQ(built.size(), static_cast<std::size_t>(kMembers - 1));
    // A copy finds its members as the original does.
    const Value copy = built;
    EXPECT_EQ(copy["key42"], 42);
    EXPECT_TRUE(copy["key3"].is_null());
    EXPECT_EQ(copy, built);
}

TEST(JsonValue, ListsOfPairsAreObjectsAndOthersArrays) {
    struct Case {
        Value built;
        std::string want;
    };
    const Case cases[] = {
        {Value{{"a", 1}, {"b", {1, 2}}}, R"({"a":1,"b":[1,2]})"},
        {Value{{"data", {{"x", {{"y", nullptr}}}}}}, R"({"data":{"x":{"y":null}}})"},
        {Value{1, 2, 3}, "[1,2,3]"},
        {Value{{"a", 1}, 2}, R"([["a",1],2])"},
        {Value{{1, "a"}}, R"([[1,"a"]])"},
        {Value{"a", "b"}, R"(["a","b"])"},
        {Value::array({{"a", 1}}), R"([["a",1]])"},
        {Value::array({{{"a", 1}}}), R"([{"a":1}])"},
        {Value::array(), "[]"},
        {Value::object(), "{}"},
        {Value(std::vector<std::string>{"x", "y"}), R"(["x","y"])"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode(c.built), c.want);
}

// A repeated key keeps its last value at its last place, however the object is built: read,
// listed, or set member by member, in a small object and in one past the index's threshold.
TEST(JsonValue, ARepeatedKeyKeepsItsLastValueAtItsLastPlace) {
    Value bySet;
    bySet.set("a", 1);
    bySet.set("b", 2);
    bySet.set("a", 3);
    Value wide;
    std::string wideText = "{";
    for (int i = 0; i < 40; ++i) {
        wide.set("k" + std::to_string(i), i);
        wideText += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    }
    wide.set("k5", "again");
    wideText += "\"k5\":\"again\"}";
    const Value wideRead = parseJson(wideText);
    struct Case {
        std::string label;
        Value built;
        std::string want;
    };
    const Case cases[] = {
        {"read", parseJson(R"({"a":1,"b":2,"a":3})"), R"({"b":2,"a":3})"},
        {"listed", Value{{"a", 1}, {"b", 2}, {"a", 3}}, R"({"b":2,"a":3})"},
        {"object()", Value::object({{"a", 1}, {"b", 2}, {"a", 3}}), R"({"b":2,"a":3})"},
        {"set", bySet, R"({"b":2,"a":3})"},
        {"wide, set", wide, encode(wideRead)},
    };
    for (const Case& c : cases) EXPECT_EQ(encode(c.built), c.want) << c.label;
    EXPECT_EQ(wide.size(), 40u);
    EXPECT_EQ(wide["k5"], "again");
    EXPECT_EQ(wide.items().back().first, "k5");
    EXPECT_EQ(wide, wideRead);
}

// The members of a mutable value hand out their keys read-only, through items() and the
// iterator alike, and their values mutable; a value changed so is found under its key, in an
// object past the index's threshold too.
TEST(JsonValue, KeysAreReadOnlyAndValuesMutable) {
    using ItemKey = decltype((std::declval<Value&>().items()[0].first));
    using ItemValue = decltype((std::declval<Value&>().items()[0].second));
    using IterKey = decltype(std::declval<Value::iterator>().key());
    static_assert(std::is_const_v<std::remove_reference_t<ItemKey>>);
    static_assert(std::is_const_v<std::remove_reference_t<IterKey>>);
    static_assert(!std::is_const_v<std::remove_reference_t<ItemValue>>);
    static_assert(!std::is_convertible_v<Value::MemberRange, std::span<Member>>);
    Value o;
    for (int i = 0; i < 40; ++i) o["k" + std::to_string(i)] = i;
    for (auto&& [key, value] : o.items()) value = key + "!";
    for (auto it = o.begin(); it != o.end(); ++it) *it = Value(it->get<std::string>() + "?");
    for (int i = 0; i < 40; ++i) EXPECT_EQ(o["k" + std::to_string(i)], "k" + std::to_string(i) + "!?");
    EXPECT_EQ(o.size(), 40u);
}

TEST(JsonValue, EqualityOfNumbersAcrossKindsAndOfMembersInOrder) {
    EXPECT_EQ(Value(1), Value(1u));
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_EQ(Value(18446744073709551615ull), parseJson("18446744073709551615"));
    EXPECT_NE(Value(-1), Value(18446744073709551615ull));
    EXPECT_NE(Value(1), Value("1"));
    EXPECT_NE(Value(true), Value(1));
    // An integer and a double are equal only when they are the same number: 2^53 + 1 is not
    // the double 2^53 it would convert to, nor 2^64 - 1 the double 2^64.
    struct Case {
        Value a, b;
        bool equal;
    };
    const Case cases[] = {
        {Value(9007199254740992LL), Value(9007199254740992.0), true},
        {Value(9007199254740993LL), Value(9007199254740992.0), false},
        {Value(9007199254740992.0), Value(9007199254740993LL), false},
        {Value(18446744073709551615ull), Value(18446744073709551616.0), false},
        {Value(9223372036854775807LL), Value(9223372036854775808.0), false},
        {Value(9223372036854775808ull), Value(9223372036854775808.0), true},
        {Value(-9223372036854775807LL - 1), Value(-9223372036854775808.0), true},
        {Value(0), Value(-0.0), true},
        {Value(1), Value(1.5), false},
        {Value(1u), Value(-1.0), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.a.dump() << " == " << c.b.dump();
    EXPECT_EQ(parseJson("1e400"), numberText("1e400"));
    EXPECT_NE(parseJson("1e400"), numberText("1E400"));
    EXPECT_NE(parseJson(R"({"a":1,"b":2})"), parseJson(R"({"b":2,"a":1})"));
    EXPECT_EQ(parseUnorderedJson(R"({"a":1,"b":{"d":1,"c":2}})"), parseUnorderedJson(R"({"b":{"c":2,"d":1},"a":1})"));
}

TEST(JsonValue, AccessOfAbsentMembersAndOtherKinds) {
    const Value v = parseJson(R"({"s":"x","n":2,"a":[true]})");
    EXPECT_TRUE(v["missing"].is_null());
    EXPECT_TRUE(v["a"][5].is_null());
    EXPECT_TRUE(v["s"]["inner"].is_null());
    EXPECT_THROW(v.at("missing"), std::out_of_range);
    EXPECT_THROW(v["s"].get<bool>(), std::runtime_error);
    EXPECT_THROW(v["n"].get<std::string>(), std::runtime_error);
    // A boolean is no number, whatever arithmetic type it is asked for as.
    EXPECT_THROW(v["a"][0].get<int>(), std::runtime_error);
    EXPECT_THROW(v["a"][0].get<long long>(), std::runtime_error);
    EXPECT_THROW(v["a"][0].get<double>(), std::runtime_error);
    // A number held as written says so when no arithmetic type holds it.
    try {
        (void)numberText("1e400").get<double>();
        ADD_FAILURE() << "get<double> of 1e400 did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "JSON value is number held as written, not number");
    }
    EXPECT_EQ(v["n"].get<double>(), 2.0);
    EXPECT_EQ(v.value("s", "fallback"), "x");
    EXPECT_EQ(v.value("missing", "fallback"), "fallback");
    EXPECT_EQ(v.value("n", 0LL), 2);
    // An int fallback is taken as it is written; a null member gives the fallback as an
    // absent one does.
    EXPECT_EQ(v.value("n", 0), 2);
    EXPECT_EQ(v.value("missing", 7), 7);
    const Value nulls = parseJson(R"({"s":null,"n":null,"b":null})");
    EXPECT_EQ(nulls.value("s", "fallback"), "fallback");
    EXPECT_EQ(nulls.value("s", std::string("fallback")), "fallback");
    EXPECT_EQ(nulls.value("n", 3), 3);
    EXPECT_EQ(nulls.value("n", 2.5), 2.5);
    EXPECT_TRUE(nulls.value("b", true));
    // Writing through a null value makes it an object or an array.
    Value w;
    w["k"]["l"] = 1;
    w["list"][2] = "c";
    EXPECT_EQ(encode(w), R"({"k":{"l":1},"list":[null,null,"c"]})");
    Value s = "text";
    EXPECT_THROW(s["k"], std::runtime_error);
    EXPECT_THROW(s.push_back(1), std::runtime_error);
}

}  // namespace
}  // namespace zarnik::base::json
