#include "shell/main_window.h"

#include <QWidget>

namespace corvane::shell {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Corvane"));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kWidth, kHeight);
    // The board UI mounts its workspace here; until then the window shows the board background.
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("workspace"));
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, QColor(0xf3, 0xf1, 0xec));
    content->setPalette(pal);
    setCentralWidget(content);
}

}  // namespace corvane::shell
