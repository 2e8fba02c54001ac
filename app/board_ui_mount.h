#pragma once
// Mounts the board interface in the shell's main window and connects it to the host bridge.

namespace corvane::shell {
class App;
}

namespace corvane::app {

// Builds the board interface inside the main window, starts it and its desktop part. Call after
// App::setup.
void mountBoardUi(shell::App& app);

}  // namespace corvane::app
