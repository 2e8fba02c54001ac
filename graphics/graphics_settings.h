#pragma once
// The graphics' settings: snapping while placing or dragging points, and the range presets
// (stored as the JSON text that range_rings.h reads and writes).

#include <string_view>

namespace corvane::graphics {

struct SnapSetting {
    static constexpr std::string_view key = "graphics.snap";
    static constexpr std::string_view label = "Snap to graphics";
    static constexpr std::string_view description =
        "Points you place or drag jump to nearby points and lines of other graphics. Hold Alt to "
        "switch it off for one drag.";
    static constexpr bool defaultValue = true;
};

// Edited in a dialog of its own, so the settings dialog does not list it.
struct RangePresetsSetting {
    static constexpr std::string_view key = "ranges.presets";
    static constexpr std::string_view label = "Range presets";
};

// The palette's recently drawn types, ids joined by ","; not listed in the settings dialog.
struct RecentGraphicsSetting {
    static constexpr std::string_view key = "graphics.recent";
    static constexpr std::string_view label = "Recent graphics";
};

}  // namespace corvane::graphics
