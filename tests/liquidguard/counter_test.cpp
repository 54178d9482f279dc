/*
 * Checks Counter, which keeps a depth per id. enter raises an id's depth and returns it, exit
 * lowers it and removes the entry at zero, and exit of an absent id does nothing, so size() counts
 * only ids currently entered. Eight threads then nest their own id three deep while sharing id 1,
 * and currentThreadId is checked to stay fixed within a thread and differ between two.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "liquidguard/guard.h"

namespace zarnik::liquidguard {
namespace {

TEST(Counter, ExitOfAnIdThatNeverEnteredDoesNothing) {
    Counter c;
    c.exit(42);
    EXPECT_EQ(c.size(), 0u);
    EXPECT_EQ(c.enter(42), 1);
    c.exit(7);
    EXPECT_EQ(c.depth(42), 1);
    EXPECT_EQ(c.size(), 1u);
}

TEST(Counter, NestedEntriesCountUpAndLeaveNoEntry) {
    Counter c;
    EXPECT_EQ(c.enter(5), 1);
    EXPECT_EQ(c.enter(5), 2);
    EXPECT_EQ(c.enter(6), 1);  // another thread's depth is its own
    c.exit(5);
    EXPECT_EQ(c.depth(5), 1);
    c.exit(5);
    EXPECT_EQ(c.depth(5), 0);
    EXPECT_EQ(c.size(), 1u);
    c.exit(6);
    EXPECT_EQ(c.size(), 0u);
    c.exit(5);  // once more than entered: still nothing
    EXPECT_EQ(c.size(), 0u);
}

TEST(Counter, ManyThreadsEnterAndExitAtOnce) {
    Counter c;
    constexpr int kThreads = 8, kRounds = 5000;
    std::atomic<int> wrongDepth{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            const std::uint64_t own = 1000 + t;
            for (int r = 0; r < kRounds; ++r) {
                // Its own id nests three deep; a shared id is entered by every thread.
                for (int d = 1; d <= 3; ++d)
                    if (c.enter(own) != d) ++wrongDepth;
                // Id 1 may be held by up to kThreads threads at once, so any depth from 1 to 8 is
                // correct here.
                std::int32_t shared = c.enter(1);
                if (shared < 1 || shared > kThreads) ++wrongDepth;
                c.exit(1);
                for (int d = 0; d < 3; ++d) c.exit(own);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrongDepth.load(), 0);
    EXPECT_EQ(c.size(), 0u);
}

TEST(Counter, ThreadIdentityDiffersBetweenThreadsAndStaysPut) {
    auto here = currentThreadId();
    ASSERT_TRUE(here.has_value());
    EXPECT_EQ(currentThreadId(), here);
    std::optional<std::uint64_t> there;
    std::thread([&] { there = currentThreadId(); }).join();
    ASSERT_TRUE(there.has_value());
    EXPECT_NE(*there, *here);
}

}  // namespace
}  // namespace zarnik::liquidguard
