// GoogleTest's main with a widget application on the offscreen platform; tests never touch the
// user's own settings or boards.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "widgets/theme.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Each test program gets data, cache, configuration and state folders of its own. ctest runs
    // several of these processes at once, and a shared folder (Qt's test mode uses one per
    // program name) let one test's offline packs appear in another's list.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/corvane-ui-tests-XXXXXX"));
    if (!home.isValid()) return 2;
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
        const QString path = home.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-ui-tests"));
    corvane::board::ui::applyTheme(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
