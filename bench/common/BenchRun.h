#pragma once

// The one way the benchmark programs run: an application object of the kind their code needs,
// an optional set-up once it exists, then the registered benchmarks.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>

namespace benchsupport {

// Widgets and images render offscreen unless the caller chose a platform.
inline void useOffscreenPlatform()
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

template <typename Application>
int runBenchmarks(int argc, char** argv, const std::function<void()>& setUp = {})
{
    Application application(argc, argv);
    if (setUp)
        setUp();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace benchsupport
