// The main of a benchmark whose cases need widgets but no screen: Qt's
// offscreen platform and an application object around Google Benchmark's run.
#pragma once

#include <QApplication>

#include <benchmark/benchmark.h>

#define TOLKARO_WIDGETS_BENCHMARK_MAIN()                                                                               \
    int main(int argc, char** argv) {                                                                                  \
        qputenv("QT_QPA_PLATFORM", "offscreen");                                                                       \
        QApplication app(argc, argv);                                                                                  \
        benchmark::Initialize(&argc, argv);                                                                            \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
