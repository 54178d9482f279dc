/*
 * Guards include nesting for the check engine. enter raises a thread's depth in a mutex-protected
 * map, and the guarded include tag compares the result with its limit. A scope object calls exit
 * on every return, so a refused level is counted only until the tag returns. newCheckEngine
 * installs this tag and then a store that refuses every read, so any include that passes the depth
 * test still fails when its file is read.
 */
#include "liquidguard/guard.h"

#include <functional>
#include <limits>
#include <thread>

#include "base/text_format.h"

namespace zarnik::liquidguard {

using lang::liquid::Engine;
using lang::liquid::RenderContext;
using lang::liquid::TemplateError;

// Defined once here so that err.is can compare errors by the address of these objects.
const lang::liquid::Sentinel ErrDepthExceeded{"include depth exceeded"};
const lang::liquid::Sentinel ErrGuardUnavailable{"include depth guard unavailable"};
const lang::liquid::Sentinel ErrIncludesDisabled{"includes are disabled on this engine"};

std::int32_t Counter::enter(std::uint64_t id) {
    std::lock_guard lock(mu_);
    // operator[] inserts a zero entry for an id it has not seen, so the first enter returns 1.
    std::int32_t& d = depths_[id];
    // Saturates instead of overflowing; the guard leaves long before.
    if (d < std::numeric_limits<std::int32_t>::max()) ++d;
    return d;
}

void Counter::exit(std::uint64_t id) {
    std::lock_guard lock(mu_);
    auto it = depths_.find(id);
    if (it == depths_.end()) return;
    // The entry is erased as soon as it reaches 0 or below, which keeps size() equal to the number
    // of threads inside an include.
    if (--it->second <= 0) depths_.erase(it);
}

std::int32_t Counter::depth(std::uint64_t id) const {
    std::lock_guard lock(mu_);
    auto it = depths_.find(id);
    return it == depths_.end() ? 0 : it->second;
}

std::size_t Counter::size() const {
    std::lock_guard lock(mu_);
    return depths_.size();
}

std::optional<std::uint64_t> currentThreadId() {
    // The value is a hash of the thread id. It always holds a value here.
    return static_cast<std::uint64_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

lang::liquid::TagRenderer guardedIncludeTag(int maxDepth, std::shared_ptr<Counter> depths) {
    return [maxDepth, depths = std::move(depths)](RenderContext& ctx) -> std::expected<std::string, TemplateError> {
        std::optional<std::uint64_t> id = currentThreadId();
        if (!id) return std::unexpected(lang::liquid::sentinelError(ErrGuardUnavailable));
        Counter& counter = *depths;
        // The depth is raised before the limit test. With maxDepth 16, the seventeenth nested
        // include gets 17 and is refused, and the scope object below takes it back to 16.
        const std::int32_t depth = counter.enter(*id);
        // Every way out of the tag, errors included, takes the depth back down.
        struct Leave {
            Counter& counter;
            std::uint64_t id;
            ~Leave() { counter.exit(id); }
        } leave{counter, *id};

        // Past this point the tag renders exactly as renderInclude does. A nested include renders
        // on the same thread, so it re-enters this tag and raises the same entry.
        if (depth > maxDepth) return std::unexpected(lang::liquid::sentinelError(ErrDepthExceeded));
        auto value = ctx.evaluateString(ctx.tagArgs());
        if (!value) return std::unexpected(value.error());
        if (!value->isString())
            return std::unexpected(ctx.error("include requires a string argument; got " +
                                             lang::liquid::formatValue(*value)));
        return ctx.renderFile(lang::liquid::resolveInclude(ctx.sourceFile(), value->asString()), {});
    };
}

std::shared_ptr<const Counter> registerGuard(Engine& engine, int maxDepth) {
    auto depths = std::make_shared<Counter>();
    // Registering under the name "include" takes the place of the standard include for this
    // engine.
    engine.registerTag("include", guardedIncludeTag(maxDepth, depths));
    return depths;
}

std::expected<std::string, TemplateError> RejectStore::readTemplate(std::string_view name) const {
    return std::unexpected(lang::liquid::sentinelError(ErrIncludesDisabled, base::quote(name)));
}

void rejectIncludes(Engine& engine) { engine.setTemplateStore(std::make_shared<RejectStore>()); }

Engine newCheckEngine(std::shared_ptr<const Counter>* depths) {
    Engine engine;
    // The guard is registered before the store is replaced; both steps act on the same engine,
    // which is then returned.
    auto counter = registerGuard(engine, kCheckIncludeDepth);
    if (depths) *depths = std::move(counter);
    rejectIncludes(engine);
    return engine;
}

}  // namespace zarnik::liquidguard
