#pragma once
// Showing a file selected in the desktop's file manager, without any shell command line.

#include <QString>

#include <functional>
#include <string>

namespace corvane::shell {

// Linux: the file manager's D-Bus call (org.freedesktop.FileManager1.ShowItems), else the folder
// opened by the desktop. Calls `done` on the GUI thread with an empty text or the failure.
void revealInFileManager(const QString& path, std::function<void(std::string failure)> done);

}  // namespace corvane::shell
