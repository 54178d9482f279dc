// The Liquid check engine on arbitrary text: the parse of a configuration string, the parse
// of a named template, and, for what parses, the render of the guarded engine (whose
// include tag refuses to nest and whose store refuses every read).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "liquidguard/guard.h"

namespace liquid = zarnik::lang::liquid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const liquid::Engine engine = zarnik::liquidguard::newCheckEngine();
    static const liquid::Bindings vars = {
        {"name", liquid::Value::string("a.html")},
        {"n", liquid::Value::integer(3)},
        {"f", liquid::Value::number(2.5)},
        {"ok", liquid::Value::boolean(true)},
        {"list", liquid::Value::array({liquid::Value::integer(1), liquid::Value::string("x")})},
        {"form", liquid::Value::map({{"email", liquid::Value::string("a@b.c")}})},
    };
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto parsed = engine.parse(text);
    if (parsed) {
        if (parsed->source() != text) std::abort();
        (void)engine.render(*parsed, vars);
        (void)engine.render(*parsed);
    } else if (parsed.error().message.empty()) {
        std::abort();
    }
    auto named = engine.parse(text, "dir/page.html", 1);
    if (named.has_value() != parsed.has_value()) std::abort();
    if (named) (void)engine.render(*named, vars);
    return 0;
}
