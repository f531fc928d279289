#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <vector>

// What the timing harnesses of bench/ share: order statistics of their samples, the JSON shape
// scripts/bench merges into build/bench.json, and waiting on an event loop.
namespace zaz::bench {

struct Stats {
    std::size_t count = 0;
    double median = 0;
    double p95 = 0;
    double p99 = 0;
    double max = 0;
};

Stats stats(std::vector<double> values);

// One measured distribution: {"name", "median", "p95", "p99", "max", "samples", "time_unit"}.
QJsonObject distribution(const QString& name, const Stats& values, const QString& unit);

// The integer after `name` on the command line ("--runs 40"), or `fallback`.
int intOption(const QStringList& arguments, const QString& name, int fallback);

// Whether the harness was asked for JSON (scripts/bench passes --benchmark_format=json): the
// results then go to standard output and the readable report to standard error.
bool jsonRequested(const QStringList& arguments);
// Writes {"context": context, "benchmarks": results} to standard output.
void printJson(const QJsonArray& results, const QJsonObject& context = {});

// Runs the event loop until `condition` holds or `timeoutMs` passed; whether it holds.
bool waitFor(const std::function<bool()>& condition, int timeoutMs);

} // namespace zaz::bench
