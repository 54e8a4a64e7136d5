// The one main of the shared-widget benchmarks: widgets and icons need an application object.
#include "common/BenchRun.h"
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
