#pragma once
// The native menu bar, built from the tree the board UI sends (menu_set) and kept in step with
// its enabled states (menu_update). A click on a custom item goes back as "corvane:menu" with
// the item's id; standard items (Cut, Copy, Minimize, …) act without the board UI.
//
// One key owner: the board UI's keyboard handler runs the commands' shortcuts, so a custom
// item only shows its accelerator here (outside macOS, where the system menu bar owns them).

#include <QKeySequence>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

class QMenuBar;
class QWidget;

namespace corvane::shell {

class App;

// The key sequence of an accelerator ("Shift+CmdOrCtrl+S", "CmdOrCtrl+Plus"); nothing for one the
// program does not accept.
std::optional<QKeySequence> acceleratorSequence(std::string_view accelerator);

// Why the tree cannot be built, or empty when it can.
std::string checkMenuTree(const json::Value& menus);

// Registers menu_set and menu_update.
void registerMenuCommands(App& app);

}  // namespace corvane::shell
