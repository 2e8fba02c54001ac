// The desktop's part of the running program, end to end: the real shell and board interface, a
// file named at launch, the native menu bar, a menu click, and the close handshake.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "board/board_file.h"
#include "board/store.h"
#include "desktop/start_desktop.h"
#include "fake_channel.h"
#include "widgets/overlay_stack.h"
#include "widgets/theme.h"
#include "workspace/board_ui.h"
#include "workspace/screens.h"

namespace corvane::desktop {
namespace {

using testing::answerWith;

class Running : public DesktopTest {
protected:
    void launch(const QString& boardFile) {
        start(std::nullopt, {QStringLiteral("corvane"), boardFile});
        startDesktopUi();
        // The pending file opens once the interface has started.
        ASSERT_TRUE(testing::spinUntil([&] { return app->window()->windowTitle().contains(QStringLiteral("plan.darv")); }));
    }
    QAction* menuItem(const QString& menu, const QString& label) {
        for (QAction* m : app->window()->menuBar()->actions())
            if (m->menu() && m->text() == menu)
                for (QAction* a : m->menu()->actions())
                    if (a->text() == label) return a;
        return nullptr;
    }
};

TEST_F(Running, ALaunchFileOpensLinkedAndTheCloseAsksAboutItsEdits) {
    const QString path = file("plan.darv");
    board::NewBoardOptions o;
    o.title = "Op Kestrel";
    testing::writeText(path, board::serialiseBoard(board::newBoard(o), 1));
    launch(path);
    EXPECT_EQ(app->window()->windowTitle(), QStringLiteral("Op Kestrel \u2014 plan.darv \u00b7 Corvane"));

    // The bar mirrors the commands, with their shortcuts shown.
    ASSERT_TRUE(testing::spinUntil([&] { return menuItem(QStringLiteral("File"), QStringLiteral("Save")) != nullptr; }));
    EXPECT_EQ(menuItem(QStringLiteral("File"), QStringLiteral("Save"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    EXPECT_NE(menuItem(QStringLiteral("File"), QStringLiteral("Exit")), nullptr);
    // A click runs the command in the board interface.
    menuItem(QStringLiteral("Help"), QStringLiteral("About Corvane"))->trigger();
    ASSERT_TRUE(testing::spinUntil([&] { return !ui->root()->overlays()->empty(); }));
    EXPECT_EQ(ui->root()->overlays()->topmostLabel(), QStringLiteral("About Corvane"));
    ui->root()->overlays()->closeAll();

    ui->store().commit([](const board::Board& b) { return board::Board(b.value().with("title", json::Value("Op Kestrel 2"))); });
    ASSERT_TRUE(testing::spinUntil([&] { return app->window()->windowTitle().startsWith(QStringLiteral("\u2022 ")); }));

    // Cancel keeps the window; closing again asks again; "Don't Save" closes and the file keeps
    // its old content.
    const std::string before = testing::readText(path);
    channel->answers["dialog_ask_save"] = answerWith(json::Value("cancel"));
    app->window()->close();
    ASSERT_TRUE(testing::spinUntil([&] { return channel->count("dialog_ask_save") == 1; }));
    QCoreApplication::processEvents();
    ASSERT_FALSE(app->window() == nullptr);
    EXPECT_TRUE(app->window()->isVisible());
    channel->answers["dialog_ask_save"] = answerWith(json::Value("discard"));
    app->window()->close();
    ASSERT_TRUE(testing::spinUntil([&] { return app->window() == nullptr; }));
    EXPECT_EQ(channel->count("dialog_ask_save"), 2);
    EXPECT_EQ(testing::readText(path), before);
}

}  // namespace
}  // namespace corvane::desktop
