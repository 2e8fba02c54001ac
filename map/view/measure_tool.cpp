/*
 * Holds one measurement through its life: a first click sets the start, a second sets the end, and
 * a third starts again. Changes of the stored measurement go through set(), which then tells the
 * listener. draft() turns the state into a drawing and, while the end is open, lets the pointer
 * stand in for it.
 */
#include "map/view/measure_tool.h"

#include "core/geo.h"

namespace corvane::map {

namespace {

constexpr const char* kInk = "#101012";

}  // namespace

// The bearing is the one at a, looking towards b, so swapping the ends changes the label.
std::string measureLabel(const geo::Position& a, const geo::Position& b) {
    return geo::formatDistance(geo::distance(a, b)) + " \u00b7 " + geo::formatBearing(geo::initialBearing(a, b));
}

graphics::DisplayList measureDraft(const Projection& projection, const geo::Position& a, const geo::Position& b) {
    graphics::DisplayList out;
    const geo::Point pa = projection.project(a);
    const geo::Point pb = projection.project(b);
    graphics::PathStyle line;
    line.stroke = kInk;
    line.strokeWidth = 1.6;
    line.dash = {6, 4};
    out.polyline({pa, pb}, false, line);
    graphics::PathStyle dot;
    dot.fill = kInk;
    dot.stroke = "#ffffff";
    dot.strokeWidth = 1.5;
    for (const geo::Point& p : {pa, pb}) {
        graphics::PathData d;
        d.circle(p, 4);
        out.path(std::move(d), dot);
    }
    // Ground distance decides this, not pixels, so the pill still shows when both dots nearly
    // coincide on a zoomed-out map.
    if (geo::distance(a, b) > kMeasureMinimumMetres) {
        const std::string text = measureLabel(a, b);
        // The pill's width follows the text's length in characters, not bytes.
        std::size_t characters = 0;
        // UTF-8 continuation bytes are skipped, so "·" counts once despite its two bytes; 20
        // characters give 6.6 * 20 + 18 = 150 pixels.
        for (unsigned char c : text)
            if ((c & 0xC0) != 0x80) ++characters;
        const double width = 6.6 * static_cast<double>(characters) + 18;
        // Centred 16 pixels above the midpoint, the 24 pixel high pill ends 4 pixels above it.
        const geo::Point mid{(pa[0] + pb[0]) / 2, (pa[1] + pb[1]) / 2 - 16};
        graphics::PathData pill;
        pill.roundedRect(mid[0] - width / 2, mid[1] - 12, width, 24, 12);
        graphics::PathStyle fill;
        fill.fill = kInk;
        out.path(std::move(pill), fill);
        graphics::TextStyle label;
        label.size = 12;
        label.weight = 500;
        label.fill = "#ffffff";
        label.halo = 0;
        out.text(mid, text, label);
    }
    return out;
}

DownResult MeasureTool::onDown(const PointerInput& input) {
    if (!measurement_ || measurement_->b) set(Measurement{input.lonLat, std::nullopt});
    else set(Measurement{measurement_->a, input.lonLat});
    return DownResult::Capture;
}

bool MeasureTool::onKey(const board::KeyPress& key) {
    if (key.key != "Escape" || key.hasMod()) return false;
    clear();
    return true;
}

void MeasureTool::clear() {
    if (measurement_) set(std::nullopt);
}

void MeasureTool::set(std::optional<Measurement> m) {
    measurement_ = std::move(m);
    if (changed) changed();
}

std::optional<graphics::DisplayList> MeasureTool::draft(const DraftContext& context) const {
    if (!measurement_ || !context.projection) return std::nullopt;
    // Without a pointer position the end falls back to a, giving a ruler of no length and no pill.
    const geo::Position b = measurement_->b ? *measurement_->b : context.pointer.value_or(measurement_->a);
    return measureDraft(*context.projection, measurement_->a, b);
}

bool MeasureTool::profileAvailable(const BaseMap* map) const {
    return measurement_ && measurement_->b && map && map->elevation &&
           geo::distance(measurement_->a, *measurement_->b) >= kMeasureMinimumMetres;
}

}  // namespace corvane::map
