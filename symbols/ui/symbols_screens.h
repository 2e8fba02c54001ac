#pragma once
// Symbology's screens as the workspace mounts them: the symbol standard setting and learn mode
// with its dialog and command.

#include "board/screen_host.h"
#include "symbols/sidc.h"

namespace corvane::board {
class SettingsRegistry;
}

namespace corvane::symbols::ui {

class UnitScreens;

// Registers the `symbols.standard` setting, the "learn" dialog and the command `planning.learn`
// (with its place in the board menu), and keeps learn mode's cards on the chosen standard.
// Also mounts the unit screens (unit_screens.h) and answers them, for the workspace's glue.
UnitScreens& mountSymbolScreens(board::ScreenHost& host);

// The `symbols.standard` setting, read and written.
Standard symbolStandard(const board::SettingsRegistry& settings);
void setSymbolStandard(board::SettingsRegistry& settings, Standard standard);

}  // namespace corvane::symbols::ui
