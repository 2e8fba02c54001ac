#pragma once
// The native menu bar's tree, built from the command registry: the layout of menus and the tokens
// that fill them, item labels, the Open Recent and Export As submenus, accelerators from the
// commands' shortcuts (the standard items' own keys left out) and tidy separators.
//
// The tree is the wire shape of menu_set: a list of nodes tagged by "kind" ("item", "separator",
// "native", "submenu").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace corvane::desktop {

// One command as the menu sees it.
struct MenuCommand {
    std::string id;
    std::string title;
    std::string group;
    std::vector<std::string> shortcuts;
    bool palette = true;
    bool inFields = false;  // also runs while typing or with a dialog open
    bool enabled = true;    // the registry's availability (see menuEnabled for the menu's own rule)
    bool operator==(const MenuCommand&) const = default;
};

// The menu's enabled state of a command: undo and redo while a text field has the focus (they act
// on the field); nothing else while a dialog or pop-up is open unless it works there; otherwise the
// registry's availability.
bool menuEnabled(const MenuCommand& command, bool textFocus, bool popupOpen);

// "Shift+Alt+CmdOrCtrl+K" from the first shortcut that has "Mod" and a key; nothing without one.
std::optional<std::string> toAccelerator(const std::vector<std::string>& shortcuts);

// Accelerators that belong to the standard items (Copy, Close Window, …).
bool reservedAccelerator(std::string_view accelerator);

// Drops submenus without items, separators at the start, after another separator or at the end,
// at every level.
json::Array tidyMenuItems(const json::Array& items);

// The whole tree for this platform, the recent files ({path, name}) and the commands in
// registration order.
json::Array buildNativeMenu(bool macOS, const std::vector<json::Value>& recent, const std::vector<MenuCommand>& commands);

// The tree without any "enabled" key, as text: two trees with the same structure give the same text.
std::string menuStructure(const json::Array& tree);
// Every custom item's enabled state, by id.
std::vector<std::pair<std::string, bool>> menuEnabledStates(const json::Array& tree);

}  // namespace corvane::desktop
