#include "core/WorkerThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace std::chrono_literals;

// A run that ends in time hands its result over; one that does not is left running with the
// state it shares, and the caller is back at the limit.
TEST(RunWithTimeLimit, FinishedRunsHandOverAndLateOnesAreLeftBehind)
{
    auto quick = std::make_shared<int>(0);
    EXPECT_TRUE(core::runWithTimeLimit([quick] { *quick = 42; }, 5000));
    EXPECT_EQ(*quick, 42);

    auto release = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    int waits = 0;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(core::runWithTimeLimit(
        [release, ended] {
            while (!*release)
                std::this_thread::sleep_for(1ms);
            *ended = true;
        },
        200, [&waits] { ++waits; }));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 5s);
    EXPECT_GT(waits, 3);
    EXPECT_FALSE(*ended);
    *release = true;
    for (int i = 0; i < 5000 && !*ended; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(*ended);
}
