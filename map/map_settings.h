#pragma once
// The user's choices for positions on real maps, kept as settings: the display format of the
// read-out and grid lines, and whether kilometre grid lines are drawn.

#include <array>
#include <string_view>

namespace corvane::map {

struct SettingChoice {
    std::string_view value;
    std::string_view label;
};

struct CoordinatesSetting {
    static constexpr std::string_view key = "map.coordinates";
    static constexpr std::string_view label = "Map coordinates";
    static constexpr std::string_view description = "Search accepts all three formats. British grid positions are approximate.";
    static constexpr std::string_view defaultValue = "mgrs";
    // Format ids of coordinate_format.h, in the order the choice shows them.
    static constexpr std::array<SettingChoice, 3> choices{{
        {"latlon", "Lat, lon"},
        {"mgrs", "MGRS"},
        {"bng", "British grid"},
    }};
};

struct GridSetting {
    static constexpr std::string_view key = "map.grid";
    static constexpr std::string_view label = "Kilometre grid";
    static constexpr std::string_view description = "Zoom in to see grid lines. Uses the centre UTM zone or the British grid.";
    static constexpr bool defaultValue = true;
};

}  // namespace corvane::map
