#pragma once
// The map engine draws text, which needs a GUI application (on the offscreen platform).
#include <QGuiApplication>

namespace corvane::map::testing {
inline void ensureGuiApp() {
    if (QCoreApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "map-tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}
}  // namespace corvane::map::testing
