#pragma once
// The measure tool: two clicks give the great-circle distance and true bearing between them, drawn
// as a dashed ruler with a pill showing "{distance} · {bearing}". A finished measurement can be
// opened as a terrain profile when the map has heights.

#include <functional>
#include <optional>
#include <string>

#include "core/geo.h"
#include "map/view/map_tool.h"

namespace corvane::map {

struct Measurement {
    geo::Position a{0, 0};
    std::optional<geo::Position> b;  // none until the second click
};

// "1.24 km · 027° · 0472 mils"
std::string measureLabel(const geo::Position& a, const geo::Position& b);

// Below this the ends count as one point: no label and no profile.
inline constexpr double kMeasureMinimumMetres = 1;

class MeasureTool final : public MapTool {
public:
    DownResult onDown(const PointerInput& input) override;
    bool onKey(const board::KeyPress& key) override;
    std::optional<graphics::DisplayList> draft(const DraftContext& context) const override;
    std::string cursor() const override { return "crosshair"; }
    std::string hint() const override { return "Click two points for distance and bearing."; }

    const std::optional<Measurement>& measurement() const { return measurement_; }
    // Leaving the tool forgets the measurement.
    void clear();
    // Whether the "Terrain profile" button shows: a finished measurement at least 1 m long on a map
    // with heights.
    bool profileAvailable(const BaseMap* map) const;

    // Called after every change of the measurement (the tool options follow it).
    std::function<void()> changed;

private:
    std::optional<Measurement> measurement_;
    void set(std::optional<Measurement> m);
};

// The ruler from a to b (or to a itself), in view pixels.
graphics::DisplayList measureDraft(const Projection& projection, const geo::Position& a, const geo::Position& b);

}  // namespace corvane::map
