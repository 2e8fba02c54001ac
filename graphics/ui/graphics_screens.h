#pragma once
// The screens of control measures as the workspace mounts them: for now their settings (snapping,
// and the range presets with their readers).

#include <vector>

#include "board/screen_host.h"
#include "graphics/range_rings.h"

namespace corvane::board {
class SettingsRegistry;
}

namespace corvane::graphics::ui {

// Registers `graphics.snap` and `ranges.presets` (the latter edited in its own dialog, so the
// settings dialog leaves it out).
void mountGraphicsScreens(board::ScreenHost& host);

// The presets as read from their setting (the defaults when it holds no usable list), and the
// list written back.
std::vector<RangePreset> rangePresets(const board::SettingsRegistry& settings);
void saveRangePresets(board::SettingsRegistry& settings, const std::vector<RangePreset>& presets);

}  // namespace corvane::graphics::ui
