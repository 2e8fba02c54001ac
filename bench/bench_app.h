#pragma once
// The application object the picture-drawing benchmarks need, made once, on the offscreen platform.

#include <QCoreApplication>
#include <QGuiApplication>

namespace corvane::bench {

inline void ensureGuiApp() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

}  // namespace corvane::bench
