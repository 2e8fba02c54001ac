#pragma once
// Helpers of the shell and desktop tests: a QApplication for the whole program (offscreen),
// waiting for answers while the event loop turns, and temporary folders.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/host_types.h"

namespace corvane::testing {

// Turns the event loop until the condition holds or 10 s have gone by.
inline bool spinUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

template <typename T>
T await(QFuture<T> future) {
    EXPECT_TRUE(spinUntil([&] { return future.isFinished(); })) << "no answer";
    if (!future.isFinished() || future.isCanceled() || future.resultCount() == 0) return T{};
    return future.result();
}

inline std::string readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll().toStdString();
}

inline void writeText(const QString& path, const std::string& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), qint64(text.size()));
}

}  // namespace corvane::testing
