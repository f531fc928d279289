#pragma once

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <optional>

namespace zaz::test {

namespace detail {
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, std::optional<T>* result, bool* done, QEventLoop* loop) {
    result->emplace(co_await std::move(task));
    *done = true;
    loop->quit();
}

inline QCoro::Task<> collectVoid(QCoro::Task<> task, bool* done, QEventLoop* loop) {
    co_await std::move(task);
    *done = true;
    loop->quit();
}

inline void runUntil(QEventLoop& loop, const bool& done, int timeoutMs) {
    if (done)
        return;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!done)
        qFatal("a coroutine under test did not finish within %d ms", timeoutMs);
}
} // namespace detail

// Runs the event loop until the task finishes and returns its result. Tests only: product code
// awaits with co_await and never spins a nested loop. A task that hangs ends the test run.
template <typename T> T awaitTask(QCoro::Task<T> task, int timeoutMs = 20000) {
    std::optional<T> result;
    bool done = false;
    QEventLoop loop;
    detail::collect(std::move(task), &result, &done, &loop);
    detail::runUntil(loop, done, timeoutMs);
    return std::move(*result);
}

inline void awaitTask(QCoro::Task<> task, int timeoutMs = 20000) {
    bool done = false;
    QEventLoop loop;
    detail::collectVoid(std::move(task), &done, &loop);
    detail::runUntil(loop, done, timeoutMs);
}

} // namespace zaz::test
