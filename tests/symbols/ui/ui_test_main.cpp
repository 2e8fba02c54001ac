// GoogleTest's main with a widget application on the offscreen platform: symbol pictures are
// drawn with QtSvg, which needs the fonts of a GUI application.
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "widgets/theme.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // The program's own look, so sizes measured here are the sizes the planner sees.
    corvane::board::ui::loadFonts();
    corvane::board::ui::applyTheme(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
