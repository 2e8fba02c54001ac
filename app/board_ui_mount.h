#pragma once
// Mounts the board interface in the shell's main window and connects it to the host bridge.

#include <memory>

namespace corvane::shell {
class App;
}
namespace corvane::board::ui {
class BoardUi;
}
namespace corvane::desktop {
class Bridge;
class DiskFiles;
}

namespace corvane::app {

// Builds the board interface inside the main window and starts it. Call after App::setup.
void mountBoardUi(shell::App& app);

// The desktop's part of the board interface, once it has started: linked board files and their
// commands, the window title, the close handshake, the native menu bar, the updates dialog and
// the files handed over from outside.
void startDesktop(shell::App& app, board::ui::BoardUi& ui, std::shared_ptr<desktop::Bridge> bridge,
                  std::unique_ptr<desktop::DiskFiles> files);

}  // namespace corvane::app
