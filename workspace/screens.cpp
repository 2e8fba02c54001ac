/*
 * Keeps the loading, home and editor pages in one stacked layout, with the dialog layer and the
 * notice area as children outside it. `show` switches the page, restores the layers' place on top
 * and then tells listeners. A page that has not been set yet falls back to the empty loading page.
 */
#include "workspace/screens.h"

#include "widgets/notice.h"
#include "widgets/overlay_stack.h"
#include "widgets/theme.h"

namespace corvane::board::ui {

ScreenRoot::ScreenRoot(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("boardUi"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, colour::paper);
    setPalette(pal);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    loading_ = new QWidget(this);  // an empty page while starting
    stack_->addWidget(loading_);
    overlays_ = new OverlayStack(this);
    notices_ = new NoticeArea(this);
}

void ScreenRoot::setHome(QWidget* home) {
    home_ = home;
    stack_->addWidget(home);
}

void ScreenRoot::setEditor(QWidget* editor) {
    editor_ = editor;
    stack_->addWidget(editor);
}

void ScreenRoot::show(Screen screen) {
    QWidget* w = screen == Screen::Home ? home_ : screen == Screen::Editor ? editor_ : loading_;
    if (!w) w = loading_;
    stack_->setCurrentWidget(w);
    screen_ = screen;
    // Pages added after the constructor become later siblings and would cover both layers, so the
    // layers are raised on each switch, notices last to stay above dialogs.
    overlays_->raise();
    notices_->raise();
    emit screenChanged(screen);
}

}  // namespace corvane::board::ui
