// GoogleTest's main with a widget application on the offscreen platform; tests never touch the
// user's own settings or boards.
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "widgets/theme.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-ui-tests"));
    QStandardPaths::setTestModeEnabled(true);
    corvane::board::ui::applyTheme(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
