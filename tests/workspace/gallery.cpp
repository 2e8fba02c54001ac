// Renders the board interface in its main states to PNG files, for looking at the design:
//   workspace_gallery OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "board/commands.h"
#include "board/store.h"
#include "board/settings_registry.h"
#include "workspace/board_ui.h"
#include "workspace/home_screen.h"
#include "widgets/overlay_stack.h"
#include "workspace/screens.h"
#include "workspace/sidebar.h"
#include "widgets/theme.h"
#include "workspace/workspace.h"

using namespace corvane::board;
using namespace corvane::board::ui;

// Runs one BoardUi through its states in a fixed order and saves a picture after each; every step
// starts from what the step before left open or set.
int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the default must be in
    // place first. A value from the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    applyTheme(app);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    // Declared before the BoardUi, so it is destroyed after it and the database's folder outlasts
    // its user.
    QTemporaryDir dir;
    QWidget window;
    window.resize(1280, 820);
    BoardUiPlatform p;
    p.databasePath = dir.filePath("corvane.sqlite");
    BoardUi ui(&window, p);
    window.show();
    ui.start();
    QTest::qWait(400);
    // The wait runs the event loop, so pending layout and painting finish before the grab. With no
    // argument, "editor" is saved as ./editor.png.
    auto shot = [&](const char* name) {
        QTest::qWait(250);
        window.grab().save(out + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
    };
    auto closeAll = [&] { ui.root()->overlays()->closeAll(); };
    shot("editor");
    ui.commands().run("app.palette");
    // The keys go to whatever holds the focus, so the palette must have taken it by now.
    QTest::keyClicks(QApplication::focusWidget(), "pha");
    shot("palette");
    closeAll();
    emit ui.workspace()->sidebar()->brandPressed();
    shot("board-menu");
    closeAll();
    ui.commands().run("board.details");
    shot("board-details");
    closeAll();
    ui.commands().run("app.settings");
    shot("settings");
    closeAll();
    ui.commands().run("phase.edit");
    shot("phase");
    closeAll();
    ui.commands().run("planning.learn");
    shot("learn");
    // Clicks only if a push button holds the focus; otherwise the next picture shows the dialog as
    // it was.
    if (auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget())) b->click();
    shot("learn-answer");
    closeAll();
    ui.commands().run("planning.examples");
    shot("examples");
    if (auto* b = qobject_cast<QPushButton*>(QApplication::focusWidget())) b->click();
    // With the wait inside shot, the opened example gets 650 ms before its picture.
    QTest::qWait(400);
    shot("example-opened");
    closeAll();
    ui.commands().run("app.about");
    shot("about");
    closeAll();
    ui.showNotice(QStringLiteral("Deleted Enemy"), QStringLiteral("Undo"), [] {});
    shot("notice");
    ui.settings().set(QStringLiteral("layout.collapsed"), true);
    shot("collapsed");
    // Put back, as later pictures share this window and these settings.
    ui.settings().set(QStringLiteral("layout.collapsed"), false);
    ui.setBriefMode(true);
    shot("brief");
    ui.setBriefMode(false);
    window.resize(700, 600);
    shot("narrow");
    ui.workspace()->openDrawer();
    shot("narrow-drawer");
    window.resize(1280, 820);
    ui.goHome();
    QTest::qWait(300);
    shot("home");
    return 0;
}
