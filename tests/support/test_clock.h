#pragma once
// A steady clock that stands still until the test moves it, for a client's Options::now:
// only what the test spends counts against a budget between hops, however slowly a loaded
// machine runs.
#include <atomic>
#include <chrono>
#include <functional>

namespace zarnik::testing {

class TestClock {
public:
    std::function<std::chrono::steady_clock::time_point()> now() const {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(spent_.load())); };
    }
    void spend(std::chrono::milliseconds d) { spent_ += d.count(); }

private:
    std::atomic<std::chrono::milliseconds::rep> spent_{0};
};

}  // namespace zarnik::testing
