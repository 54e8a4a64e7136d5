// The one main of the export dialog benchmarks: widgets need an application object.
#include "common/BenchRun.h"
#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    benchsupport::useOffscreenPlatform();
    return benchsupport::runBenchmarks<QApplication>(argc, argv);
}
