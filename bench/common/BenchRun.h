#pragma once

// The one way the benchmark programs run: an application object of the kind their code needs,
// an optional set-up once it exists, then the registered benchmarks.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <functional>
#include <memory>

namespace benchsupport {

// Widgets and images render offscreen unless the caller chose a platform.
inline void useOffscreenPlatform()
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// An application object on this thread for one benchmark of a program that has none (Google
// Benchmark's own main), so that code turning the event loop on the GUI thread does so.
class ScopedCoreApplication {
public:
    ScopedCoreApplication()
    {
        if (!QCoreApplication::instance())
            m_application = std::make_unique<QCoreApplication>(m_argc, m_argv);
    }

private:
    int m_argc = 1;
    char m_name[6] = "bench";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QCoreApplication> m_application;
};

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
