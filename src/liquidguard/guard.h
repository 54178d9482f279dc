#pragma once
// The Liquid engine that `validate` checks configuration strings with. It parses like the
// platform's renderer, but its include tag counts how deeply includes nest on each thread
// (and stops past a limit), and its template store refuses every read, so a template
// handled by it can never read a file.
//
// The validate command makes one engine per flow document and parses each string with it:
//
//     const zarnik::lang::liquid::Engine engine = zarnik::liquidguard::newCheckEngine();
//     auto parsed = engine.parse(text);
//     if (!parsed) {
//         parsed.error().message;  // "Liquid error (line 2): syntax error in \"1 +\" in {{ 1 + }}"
//         parsed.error().line;     // 2 (counted from 0; 0 also on the first line)
//     }
//
// The engine is never asked to render there; what rendering with it does is defined (and
// tested) for callers that do.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "lang/liquid/liquid.h"

namespace zarnik::liquidguard {

// Fixed errors, compared by identity: `err.is(ErrDepthExceeded)`.
extern const lang::liquid::Sentinel ErrDepthExceeded;     // "include depth exceeded"
extern const lang::liquid::Sentinel ErrGuardUnavailable;  // "include depth guard unavailable"
extern const lang::liquid::Sentinel ErrIncludesDisabled;  // "includes are disabled on this engine"

// The include depth of each thread of control, safe for any number of threads at once: every
// lookup, insert, change and removal of an entry is one atomic step. A thread that has left
// all its includes has no entry.
class Counter {
public:
    // Adds 1 to the depth of `id` (an absent entry counts as 0) and returns the new depth.
    std::int32_t enter(std::uint64_t id);
    // Subtracts 1, removing the entry when it reaches 0; an id without entry is left alone.
    void exit(std::uint64_t id);

    std::int32_t depth(std::uint64_t id) const;  // 0 for an id without entry
    std::size_t size() const;                    // the number of entries

private:
    mutable std::mutex mu_;
    std::unordered_map<std::uint64_t, std::int32_t> depths_;
};

// The identity of the calling thread.
std::optional<std::uint64_t> currentThreadId();

// The include tag that refuses to nest deeper than `maxDepth` on one thread: its argument is
// evaluated, must be a string, and names the template (relative to the including one's
// directory) that is rendered in its place through the engine's store. Depths are kept in
// `depths`, which every render through the tag shares, on any number of threads; it is
// owned by the tag (and whoever else holds it), never by the process.
lang::liquid::TagRenderer guardedIncludeTag(int maxDepth, std::shared_ptr<Counter> depths);

// Replaces the engine's include tag with the guarded one, with a counter of its own, and
// returns that counter so a caller can see the depths it holds.
std::shared_ptr<const Counter> registerGuard(lang::liquid::Engine& engine, int maxDepth);

// The store that refuses every read: "includes are disabled on this engine: \"a.html\"",
// wrapping ErrIncludesDisabled.
struct RejectStore final : lang::liquid::TemplateStore {
    std::expected<std::string, lang::liquid::TemplateError> readTemplate(
        std::string_view name) const override;
};

// Makes RejectStore the engine's template store.
void rejectIncludes(lang::liquid::Engine& engine);

inline constexpr int kCheckIncludeDepth = 16;

// The standard tags and filters, then the guard with depth limit 16, then the rejecting store.
// When `depths` is given it receives the guard's counter.
lang::liquid::Engine newCheckEngine(std::shared_ptr<const Counter>* depths = nullptr);

}  // namespace zarnik::liquidguard
