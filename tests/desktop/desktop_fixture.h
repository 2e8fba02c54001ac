#pragma once
// A started application with the board interface and the desktop features in its window, as the
// program brings them up, over a fake channel.

#include <QApplication>

#include <memory>

#include "../shell/app_fixture.h"
#include "desktop/start_desktop.h"
#include "fake_channel.h"
#include "widgets/theme.h"
#include "workspace/board_ui.h"

namespace corvane::desktop {

class DesktopTest : public testing::AppTest {
protected:
    // Call after start(): builds the interface and the desktop features and waits until it started.
    void startDesktopUi() {
        channel = std::make_unique<testing::FakeChannel>(app.get());
        bridge = std::make_shared<Bridge>(*channel);
        board::ui::applyTheme(*qApp);
        board::ui::BoardUiPlatform platform;
        platform.databasePath = file("corvane.sqlite");
        ui = new board::ui::BoardUi(app->window()->centralWidget(), platform);
        bool started = false;
        QObject::connect(ui, &board::ui::BoardUi::started, ui, [&started] { started = true; });
        ui->start();
        startDesktop(app->window(), *ui, bridge, std::make_unique<DiskFiles>(*bridge), {"releases", "download"});
        ASSERT_TRUE(testing::spinUntil([&] { return started; }));
    }

    std::unique_ptr<testing::FakeChannel> channel;
    std::shared_ptr<Bridge> bridge;
    board::ui::BoardUi* ui = nullptr;  // owned by the window
};

}  // namespace corvane::desktop
