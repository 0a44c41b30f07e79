#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

// Runs the benchmarks of a program that needs widgets, on the offscreen platform unless
// QT_QPA_PLATFORM names another (xcb, to pay what painting on an X server costs).
inline int RunQtBenchmarks(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
