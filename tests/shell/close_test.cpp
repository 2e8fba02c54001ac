// The close handshake, quitting and the remembered window geometry, with a fake board UI that
// answers the close request the way the real one does (or does not answer at all).

#include <QPointer>
#include <QSettings>

#include "app_fixture.h"
#include "desktop/bridge.h"

namespace corvane::shell {
namespace {

using testing::AppTest;

// The board UI's side of the handshake: acknowledge, settle, close when settling allows it.
struct FakeBoardUi {
    FakeBoardUi(App& app, bool settles) : bridge(app) {
        stop = bridge.listen("corvane:close-requested", [this, settles](const json::Value&) {
            ++requests;
            bridge.invoke("window_close_ack").then([this, settles](const HostReply&) {
                if (settles) bridge.invoke("window_close");
            });
        });
    }
    desktop::Bridge bridge;
    std::function<void()> stop;
    int requests = 0;
};

TEST_F(AppTest, AnAnsweringBoardUiDecidesTheClose) {
    start();
    QPointer<MainWindow> window = app->window();
    FakeBoardUi ui(*app, true);
    window->close();
    EXPECT_FALSE(window.isNull());  // held for the board UI
    ASSERT_TRUE(testing::spinUntil([&] { return window.isNull(); }));
    EXPECT_EQ(ui.requests, 1);
    EXPECT_TRUE(app->shellState().closing.load());
    EXPECT_EQ(app->shellState().acked.load(), 1u);
}

TEST_F(AppTest, ABoardUiThatKeepsTheWindowOpenIsAskedAgainNextTime) {
    start();
    QPointer<MainWindow> window = app->window();
    FakeBoardUi ui(*app, false);  // e.g. the user chose Cancel in the save question
    window->close();
    ASSERT_TRUE(testing::spinUntil([&] { return app->shellState().acked.load() == 1; }));
    // Well past the wait: an acknowledged request keeps the window as long as the board UI needs.
    QElapsedTimer t;
    t.start();
    testing::spinUntil([&] { return t.elapsed() > 300; });
    EXPECT_FALSE(window.isNull());
    EXPECT_FALSE(app->shellState().closing.load());
    window->close();
    ASSERT_TRUE(testing::spinUntil([&] { return ui.requests == 2; }));
    EXPECT_EQ(app->shellState().requests.load(), 2u);
}

TEST_F(AppTest, ASilentBoardUiLosesItsSayAfterTheWait) {
    start();
    QPointer<MainWindow> window = app->window();
    window->close();
    EXPECT_FALSE(window.isNull());
    ASSERT_TRUE(testing::spinUntil([&] { return window.isNull(); }));
    EXPECT_TRUE(app->shellState().closing.load());
    EXPECT_EQ(app->shellState().acked.load(), 0u);
}

TEST_F(AppTest, TheRealWaitIsTwoSeconds) {
    start(std::nullopt, {QStringLiteral("corvane")}, std::chrono::milliseconds(2000));
    QPointer<MainWindow> window = app->window();
    QElapsedTimer t;
    t.start();
    window->close();
    testing::spinUntil([&] { return t.elapsed() > 1500; });
    EXPECT_FALSE(window.isNull());
    ASSERT_TRUE(testing::spinUntil([&] { return window.isNull(); }, 3000));
}

TEST_F(AppTest, SelfTestNeverHoldsTheClose) {
    start(SelfTest{});
    QPointer<MainWindow> window = app->window();
    int requests = 0;
    app->subscribe("corvane:close-requested", [&](const json::Value&) { ++requests; });
    window->close();
    ASSERT_TRUE(testing::spinUntil([&] { return window.isNull(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(requests, 0);
    EXPECT_FALSE(QFile::exists(file("window.ini")));  // geometry is not remembered in self-test
}

TEST_F(AppTest, EventsGoToTheMainWindowOnlyAndInOrder) {
    start();
    std::vector<std::string> seen;
    desktop::Bridge bridge(*app);
    auto stopA = bridge.listen("corvane:menu", [&](const json::Value& p) { seen.push_back(p.asString()); });
    for (const char* id : {"board.new", "edit.undo", "phase.next"}) app->events().send("corvane:menu", json::Value(id));
    ASSERT_TRUE(testing::spinUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"board.new", "edit.undo", "phase.next"}));
    stopA();
    stopA();  // harmless twice
    app->events().send("corvane:menu", json::Value("after"));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 3u);
    // No window, no events.
    auto stopB = bridge.listen("corvane:menu", [&](const json::Value& p) { seen.push_back(p.asString()); });
    app->closeWindow();
    ASSERT_TRUE(testing::spinUntil([&] { return app->window() == nullptr; }));
    app->events().send("corvane:menu", json::Value("late"));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 3u);
    stopB();
}

TEST_F(AppTest, QuitEndsWithCodeZeroWithoutAskingTheBoardUi) {
    start();
    int requests = 0;
    app->subscribe("corvane:close-requested", [&](const json::Value&) { ++requests; });
    EXPECT_TRUE(call("app_quit").ok());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_TRUE(app->shellState().closing.load());
    EXPECT_EQ(requests, 0);
}

TEST_F(AppTest, GeometryIsRememberedBetweenRuns) {
    start();
    app->window()->setGeometry(40, 50, 900, 700);
    app->closeWindow();
    ASSERT_TRUE(testing::spinUntil([&] { return app->window() == nullptr; }));
    app.reset();
    start();
    EXPECT_EQ(app->window()->size(), QSize(900, 700));
    // A fresh settings file gives the configured size.
    QFile::remove(file("window.ini"));
    app.reset();
    start();
    EXPECT_EQ(app->window()->size(), QSize(MainWindow::kWidth, MainWindow::kHeight));
    EXPECT_EQ(app->window()->minimumSize(), QSize(MainWindow::kMinWidth, MainWindow::kMinHeight));
    EXPECT_EQ(app->window()->objectName(), QStringLiteral("main"));
    EXPECT_EQ(app->window()->windowTitle(), QStringLiteral("Corvane"));
}

}  // namespace
}  // namespace corvane::shell
