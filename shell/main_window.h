#pragma once
// The one main window of the program.

#include <QMainWindow>

namespace corvane::shell {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    static constexpr int kWidth = 1280;   // logical pixels
    static constexpr int kHeight = 820;
    static constexpr int kMinWidth = 640;
    static constexpr int kMinHeight = 480;
};

}  // namespace corvane::shell
