#pragma once
// The desktop's part of the board interface: linked board files and their commands (Open, Save,
// Save As, Show in Folder, Check for Updates, Exit), the window title, the close handshake, the
// native menu bar kept in step, the updates dialog and the files handed over from outside.

#include <memory>

#include "desktop/bridge.h"
#include "desktop/disk_files.h"
#include "desktop/updates_dialog.h"

class QWidget;

namespace corvane::board::ui {
class BoardUi;
struct FileTypeSpec;
}  // namespace corvane::board::ui

namespace corvane::desktop {

// Call once the board interface has been started (its library and store exist); the desktop's
// parts live as long as the interface. In self-test mode the checks run once the files that
// arrived at start are open.
void startDesktop(QWidget* window, board::ui::BoardUi& ui, std::shared_ptr<Bridge> bridge, std::unique_ptr<DiskFiles> files,
                  UpdatePages pages, bool selfTest = false);

// A file type of the board interface as the shell's dialogs take it.
FileType fileTypeOf(const board::ui::FileTypeSpec& type);

}  // namespace corvane::desktop
