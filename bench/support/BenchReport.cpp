/*
 * Reduces timing samples to count, median, nearest-rank p95 and p99, and max, then wraps them as
 * JSON objects that printJson writes under "benchmarks". It also reads command-line options and
 * polls a condition in a local event loop. The helpers share no state.
 */
#include "bench/support/BenchReport.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zaz::bench {

// Takes the samples by value, so sorting leaves the caller's vector untouched; empty input returns
// count 0 with every statistic 0.
Stats stats(std::vector<double> values) {
    Stats out;
    out.count = values.size();
    if (values.empty())
        return out;
    std::sort(values.begin(), values.end());
    // Nearest rank: the smallest sample with at least p% of the samples at or below it.
    const auto rank = [&](double p) {
        // Example: 10 samples at p 0.99 give ceil(9.9) - 1 = index 9, the largest; max(1.0, ...)
        // keeps a small p*n from going below index 0.
        const auto index = std::size_t(std::max(1.0, std::ceil(p * double(values.size()))) - 1);
        return values[std::min(index, values.size() - 1)];
    };
    // An even count averages the two middle samples: {1, 2, 3, 4} gives 2.5.
    out.median = values.size() % 2 ? values[values.size() / 2]
                                   : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    out.p95 = rank(0.95);
    out.p99 = rank(0.99);
    out.max = values.back();
    return out;
}

QJsonObject distribution(const QString& name, const Stats& values, const QString& unit) {
    return QJsonObject{{QStringLiteral("name"), name},      {QStringLiteral("median"), values.median},
                       {QStringLiteral("p95"), values.p95}, {QStringLiteral("p99"), values.p99},
                       {QStringLiteral("max"), values.max}, {QStringLiteral("samples"), double(values.count)},
                       {QStringLiteral("time_unit"), unit}};
}

int intOption(const QStringList& arguments, const QString& name, int fallback) {
    const qsizetype at = arguments.indexOf(name);
    bool ok = false;
    // A missing name, no value after it or a non-integer value leaves ok false, so fallback is
    // returned.
    const int value = at >= 0 ? arguments.value(at + 1).toInt(&ok) : 0;
    return ok ? value : fallback;
}

bool jsonRequested(const QStringList& arguments) {
    return arguments.contains(QLatin1String("--benchmark_format=json"));
}

void printJson(const QJsonArray& results, const QJsonObject& context) {
    QJsonObject document{{QStringLiteral("benchmarks"), results}};
    if (!context.isEmpty())
        document.insert(QStringLiteral("context"), context);
    std::printf("%s\n", QJsonDocument(document).toJson().constData());
    std::fflush(stdout);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    // Polls every millisecond because condition has no signal to wait on; the single shot ends the
    // loop at the timeout.
    poll.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

} // namespace zaz::bench
