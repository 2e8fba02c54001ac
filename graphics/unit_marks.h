#pragma once
// The mark kind "unit": a military symbol standing at the unit's position in the current phase,
// sized by the map's level of detail, with the trail of its move into the phase. Pictures come
// from the render context's symbol source, so the same code draws on the screen (the renderer
// behind the picture cache), in exports and in the viewer file (a placeholder source).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "graphics/marks.h"
#include "symbols/sidc.h"
#include "symbols/symbol_picture.h"

namespace corvane::graphics {

// The unit record's symbol input: code, designation, higher formation and the modifiers of the
// fixed list whose values are texts or numbers (other keys stay in the board, unused here).
symbols::UnitSymbolInput unitSymbolInput(const json::Value& unit);

// Where a unit stands in a picture: the projected position, the drawn scale and the box it covers
// (view pixels).
struct UnitPlacement {
    Point at{0, 0};
    double scale = 1;
    double opacity = 1;
    double x = 0, y = 0, w = 0, h = 0;  // box
    symbols::SymbolPicture picture;
};

inline constexpr int kTrailLayer = 45;
inline constexpr double kTrailOpacity = 0.75;
inline constexpr std::string_view kTrailColour = "#6b6c74";

// The trail from a (the projected start) to b (the projected end): nothing when they are less
// than 30 × scale pixels apart.
std::optional<DisplayList> unitTrail(const Point& a, const Point& b, double scale);

class UnitMarkKind final : public MarkKind {
public:
    std::string_view kind() const override { return "unit"; }
    int z(const json::Value&) const override { return 50; }
    bool spans() const override { return false; }
    std::optional<DisplayList> render(const json::Value& item, const RenderContext& ctx) const override;
    std::vector<MarkExtra> extras(const json::Value& item, const RenderContext& ctx) const override;
    std::optional<double> hitTest(const json::Value& item, const Point& p, double tolerance,
                                  const RenderContext& ctx) const override;
    DisplayList highlight(const json::Value& item, const RenderContext& ctx) const override;
    std::vector<Handle> handles(const json::Value&, const RenderContext&) const override { return {}; }
    std::optional<json::Value> reshape(const json::Value&, const ReshapeRequest&) const override { return std::nullopt; }
    std::optional<json::Value> removeHandle(const json::Value&, int) const override { return std::nullopt; }
    Description describe(const json::Value& item, std::string_view darvName) const override;
    std::optional<Position> anchor(const json::Value& item) const override;
    std::optional<Position> anchorInPhase(const json::Value& item, const json::Value& board,
                                          std::string_view phase) const override;

    // Where the unit draws in this context; nothing when it has no position there.
    std::optional<UnitPlacement> place(const json::Value& item, const RenderContext& ctx) const;

    // The symbol title of a code, for the tooltip words. The program sets one that reads the
    // catalogue in the chosen standard; until then the title is the code's own rough reading.
    using TitleFunction = std::function<std::string(std::string_view sidc)>;
    void setTitleFunction(TitleFunction title) { title_ = std::move(title); }

private:
    TitleFunction title_;
};

// The program's one unit kind (also reachable as markKind("unit")).
UnitMarkKind& unitMarkKind();

}  // namespace corvane::graphics
