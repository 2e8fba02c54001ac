#pragma once
// The board interface's root inside the window: the screens ("loading", "home", "editor") with the
// dialog layer and the notice area above every screen.

#include <QStackedLayout>
#include <QWidget>

#include "board/store.h"

namespace corvane::board::ui {

class NoticeArea;
class OverlayStack;


class ScreenRoot : public QWidget {
    Q_OBJECT
public:
    explicit ScreenRoot(QWidget* parent = nullptr);

    // The root takes the widgets.
    void setHome(QWidget* home);
    void setEditor(QWidget* editor);
    void show(Screen screen);
    Screen screen() const { return screen_; }
    OverlayStack* overlays() const { return overlays_; }
    NoticeArea* notices() const { return notices_; }

signals:
    void screenChanged(Screen screen);

private:
    QStackedLayout* stack_;
    QWidget* loading_;
    QWidget* home_ = nullptr;
    QWidget* editor_ = nullptr;
    OverlayStack* overlays_;
    NoticeArea* notices_;
    Screen screen_ = Screen::Loading;
};

}  // namespace corvane::board::ui
