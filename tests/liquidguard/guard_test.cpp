// The check engine as `validate` uses it (parse only), and the guarded include and the
// rejecting store as they behave when an engine with them renders.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "liquidguard/guard.h"

namespace zarnik::liquidguard {
namespace {

using lang::liquid::Bindings;
using lang::liquid::Engine;
using lang::liquid::TemplateError;
using lang::liquid::TemplateStore;
using lang::liquid::Value;

// A store that serves fixed texts and counts its reads.
class MapStore : public TemplateStore {
public:
    explicit MapStore(std::map<std::string, std::string> files) : files_(std::move(files)) {}
    // Every call counts and logs its name first, even when the name is then missing. reads is
    // atomic and names is appended under mu_, so concurrent renders can use one store.
    std::expected<std::string, TemplateError> readTemplate(std::string_view name) const override {
        ++reads;
        {
            std::lock_guard lock(mu_);
            names.emplace_back(name);
        }
        auto it = files_.find(std::string(name));
        if (it == files_.end()) {
            TemplateError e;
            e.message = "no template " + std::string(name);
            return std::unexpected(e);
        }
        return it->second;
    }
    mutable std::atomic<int> reads{0};
    mutable std::vector<std::string> names;

private:
    std::map<std::string, std::string> files_;
    mutable std::mutex mu_;
};

std::expected<std::string, TemplateError> renderWith(const Engine& engine, std::string_view src,
                                                     const Bindings& vars = {}) {
    auto t = engine.parse(src);
    if (!t) return std::unexpected(t.error());
    return engine.render(*t, vars);
}

// registerGuard installs the guarded include on e with kCheckIncludeDepth and returns its counter
// through depths, so a test can check afterwards that no entry is left behind.
Engine guardedEngine(std::shared_ptr<const TemplateStore> store, std::shared_ptr<const Counter>* depths) {
    Engine e;
    *depths = registerGuard(e, kCheckIncludeDepth);
    e.setTemplateStore(std::move(store));
    return e;
}

// The check engine accepts any argument text for include, even none or a non-expression, because
// the argument is only evaluated when rendering. include is a simple tag there, so endinclude
// stays undefined.
TEST(CheckEngine, ParsesIncludesWithoutLookingAtTheirArgument) {
    const Engine engine = newCheckEngine();
    for (const char* src : {"{% include 'a.html' %}", "{% include \"a.html\" %}", "{% include %}",
                            "{% include !!! %}", "{% include 5 %}", "x {% include 'a' with b %} y"}) {
        SCOPED_TRACE(src);
        auto t = engine.parse(src);
        EXPECT_TRUE(t.has_value()) << t.error().message;
    }
    auto end = engine.parse("{% include 'a' %}{% endinclude %}");
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error().message, "Liquid error: undefined tag \"endinclude\" in {% endinclude %}");
}

TEST(CheckEngine, ReportsParseErrorsWithTheirLine) {
    const Engine engine = newCheckEngine();
    struct Case {
        const char* src;
        const char* message;
        int line;
    } cases[] = {
        {"{% if x %}", "Liquid error: unterminated \"if\" block in {% if x %}", 0},
        {"Dear {{ name }},\n\n{% if vip %}\nthanks", "Liquid error (line 2): unterminated \"if\" block in {% if vip %}", 2},
        {"a\nb\n{{ 1 + }}", "Liquid error (line 2): syntax error in \"1 +\" in {{ 1 + }}", 2},
        {"{% echo x %}", "Liquid error: undefined tag \"echo\" in {% echo x %}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        auto t = engine.parse(c.src);
        ASSERT_FALSE(t.has_value());
        EXPECT_EQ(t.error().message, c.message);
        EXPECT_EQ(t.error().line, c.line);
    }
}

// newCheckEngine hands out its counter through the pointer. Render stops at the first include with
// ErrIncludesDisabled, so b.html is never named. The message quotes the resolved name ('./a'
// becomes "a"), and no depth entry is left after the failure.
TEST(CheckEngine, RenderingFailsAtTheFirstIncludeAndLeavesNoCounter) {
    std::shared_ptr<const Counter> depths;
    const Engine engine = newCheckEngine(&depths);
    ASSERT_TRUE(depths);
    struct Case {
        const char* src;
        const char* message;
    } cases[] = {
        {"before {% include 'a.html' %} {% include 'b.html' %}",
         "Liquid error: includes are disabled on this engine: \"a.html\" in {% include 'a.html' %}"},
        {"a\n{% include 'dir/x.html' %}",
         "Liquid error (line 1): includes are disabled on this engine: \"dir/x.html\" in {% include 'dir/x.html' %}"},
        {"{% include './a' %}", "Liquid error: includes are disabled on this engine: \"a\" in {% include './a' %}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        auto out = renderWith(engine, c.src);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message, c.message);
        EXPECT_TRUE(out.error().is(ErrIncludesDisabled));
        EXPECT_FALSE(out.error().is(ErrDepthExceeded));
        EXPECT_EQ(depths->size(), 0u);
    }
}

// Names of any shape are refused, the empty one included. The message quotes the name with
// escapes, so a newline appears as \n. After rejectIncludes, the engine's store refuses in the
// same way.
TEST(CheckEngine, RejectStoreRefusesEveryName) {
    RejectStore store;
    for (const char* name : {"a.html", "", "../../etc/passwd", "x\ny"}) {
        auto r = store.readTemplate(name);
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(r.error().is(ErrIncludesDisabled));
    }
    EXPECT_EQ(store.readTemplate("x\ny").error().message, "includes are disabled on this engine: \"x\\ny\"");

    Engine e;
    rejectIncludes(e);
    EXPECT_TRUE(e.templateStore().readTemplate("a").error().is(ErrIncludesDisabled));
}

TEST(GuardedInclude, SelfIncludeStopsAtTheSeventeenthAndResetsTheCounter) {
    auto store = std::make_shared<MapStore>(std::map<std::string, std::string>{
        {"self.html", "[{% include 'self.html' %}]"}});
    std::shared_ptr<const Counter> depths;
    const Engine engine = guardedEngine(store, &depths);
    auto out = renderWith(engine, "{% include 'self.html' %}");
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message, "Liquid error (line 1): include depth exceeded in self.html");
    EXPECT_TRUE(out.error().is(ErrDepthExceeded));
    EXPECT_EQ(store->reads.load(), 16);  // the seventeenth include fails before reading
    EXPECT_EQ(depths->size(), 0u);
}

// f16 as plain "16" ends the chain at sixteen nested includes, which render. Pointing f16 at f17
// makes a seventeenth, which fails with the error named at f16. The counter is empty again after
// both.
TEST(GuardedInclude, SixteenNestedIncludesRenderAndSeventeenDoNot) {
    std::map<std::string, std::string> files;
    for (int i = 1; i <= 17; ++i)
        files["f" + std::to_string(i)] = std::to_string(i) + "{% include 'f" + std::to_string(i + 1) + "' %}";
    files["f16"] = "16";
    auto sixteen = std::make_shared<MapStore>(files);
    std::shared_ptr<const Counter> depths;
    auto out = renderWith(guardedEngine(sixteen, &depths), "{% include 'f1' %}");
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, "12345678910111213141516");

    files["f16"] = "16{% include 'f17' %}";
    files["f17"] = "17";
    auto seventeen = std::make_shared<MapStore>(files);
    auto failed = renderWith(guardedEngine(seventeen, &depths), "{% include 'f1' %}");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "Liquid error (line 1): include depth exceeded in f16");
    EXPECT_EQ(depths->size(), 0u);
}

// The argument is evaluated before any store is asked. A non-string value fails with its
// formatValue text: an array gives [1 a], an unbound name <nil>, a comparison true. No argument,
// or extra text, is a syntax error, and an unknown filter is undefined. None of these is
// ErrIncludesDisabled, and none leaves a depth entry.
TEST(GuardedInclude, ArgumentMustEvaluateToAString) {
    std::shared_ptr<const Counter> depths;
    const Engine engine = newCheckEngine(&depths);
    Bindings vars{{"x", Value::array({Value::integer(1), Value::string("a")})}};
    struct Case {
        const char* src;
        const char* message;
        int line;
    } cases[] = {
        {"{% include 5 %}", "Liquid error: include requires a string argument; got 5 in {% include 5 %}", 0},
        {"x\n\n{% include 3.5 %}",
         "Liquid error (line 2): include requires a string argument; got 3.5 in {% include 3.5 %}", 2},
        {"{% include x %}", "Liquid error: include requires a string argument; got [1 a] in {% include x %}", 0},
        {"{% include y %}", "Liquid error: include requires a string argument; got <nil> in {% include y %}", 0},
        {"{% include 1 == 1 %}", "Liquid error: include requires a string argument; got true in {% include 1 == 1 %}", 0},
        {"{% include %}", "Liquid error: syntax error in \"\" in {% include %}", 0},
        {"{% include 'a.html' with b %}",
         "Liquid error: syntax error in \"'a.html' with b\" in {% include 'a.html' with b %}", 0},
        {"{% include 'a' | nosuch %}", "Liquid error: undefined filter \"nosuch\" in {% include 'a' | nosuch %}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.src);
        auto out = renderWith(engine, c.src, vars);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().message, c.message);
        EXPECT_EQ(out.error().line, c.line);
        EXPECT_FALSE(out.error().is(ErrIncludesDisabled));
        EXPECT_EQ(depths->size(), 0u);
    }
}

// dir/a.html's 'b.html' reads dir/b.html and '../top.html' reads top.html. names shows the store
// receives resolved names in render order, and the caller's bindings reach included files ("B
// me").
TEST(GuardedInclude, NamesAreRelativeToTheIncludingTemplate) {
    auto store = std::make_shared<MapStore>(std::map<std::string, std::string>{
        {"dir/a.html", "<{% include 'b.html' %}|{% include '../top.html' %}>"},
        {"dir/b.html", "B {{ who }}"},
        {"top.html", "T"},
        {"p.html", "a\nb\n{{ 1 + }}"},
    });
    std::shared_ptr<const Counter> depths;
    const Engine engine = guardedEngine(store, &depths);
    auto out = renderWith(engine, "{% include 'dir/a.html' %}", {{"who", Value::string("me")}});
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(*out, "<B me|T>");
    EXPECT_EQ(store->names, (std::vector<std::string>{"dir/a.html", "dir/b.html", "top.html"}));

    // An error of the included file names that file and its line, counted from 1.
    auto bad = renderWith(engine, "x\n{% include 'p.html' %}");
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().message, "Liquid error (line 3): syntax error in \"1 +\" in p.html");
    EXPECT_EQ(depths->size(), 0u);
}

// Both threads hold sixteen includes open at the same moment; a shared depth would be 32.
TEST(GuardedInclude, EachThreadCountsItsOwnDepth) {
    // f1 to f15 each include the next. Reading f16 blocks until both threads have arrived, for at
    // most ten seconds, so both renders hold sixteen includes open together. met tells whether
    // that meeting happened or the wait timed out.
    class MeetingStore : public TemplateStore {
    public:
        std::expected<std::string, TemplateError> readTemplate(std::string_view name) const override {
            int i = std::stoi(std::string(name.substr(1)));
            if (i < 16) return std::to_string(i) + "{% include 'f" + std::to_string(i + 1) + "' %}";
            std::unique_lock lock(mu_);
            ++arrived_;
            cv_.notify_all();
            met = cv_.wait_for(lock, std::chrono::seconds(10), [&] { return arrived_ >= 2; });
            return std::string("16");
        }
        mutable bool met = false;

    private:
        mutable std::mutex mu_;
        mutable std::condition_variable cv_;
        mutable int arrived_ = 0;
    };
    auto store = std::make_shared<MeetingStore>();
    std::shared_ptr<const Counter> depths;
    const Engine engine = guardedEngine(store, &depths);
    std::expected<std::string, TemplateError> results[2];
    std::thread a([&] { results[0] = renderWith(engine, "{% include 'f1' %}"); });
    std::thread b([&] { results[1] = renderWith(engine, "{% include 'f1' %}"); });
    a.join();
    b.join();
    EXPECT_TRUE(store->met);
    for (const auto& r : results) {
        ASSERT_TRUE(r.has_value()) << r.error().message;
        EXPECT_EQ(*r, "12345678910111213141516");
    }
    EXPECT_EQ(depths->size(), 0u);
}

// is() matches the sentinel object itself, not its text. sentinelError builds an error tagged with
// ErrDepthExceeded, and a separate Sentinel with the same text does not match it.
TEST(GuardedInclude, ErrorsAreDistinctValues) {
    EXPECT_EQ(ErrDepthExceeded.text, "include depth exceeded");
    EXPECT_EQ(ErrGuardUnavailable.text, "include depth guard unavailable");
    EXPECT_EQ(ErrIncludesDisabled.text, "includes are disabled on this engine");
    TemplateError e = lang::liquid::sentinelError(ErrDepthExceeded);
    EXPECT_TRUE(e.is(ErrDepthExceeded));
    EXPECT_FALSE(e.is(ErrGuardUnavailable));
    // Equal text is not the same error.
    const lang::liquid::Sentinel lookalike{"include depth exceeded"};
    EXPECT_FALSE(e.is(lookalike));
}

}  // namespace
}  // namespace zarnik::liquidguard
