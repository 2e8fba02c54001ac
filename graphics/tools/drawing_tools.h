#pragma once
// The drawing tools: the graphic tools (phase line, axis, objective and the palette's type), the
// Chinagraph (freehand ink and its eraser), the text tool with the label editor, and the search of
// the graphics palette.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/catalogue.h"
#include "graphics/tools/tool_host.h"

namespace corvane::graphics::tools {

// ---- the graphics palette ------------------------------------------------------------------

inline constexpr std::string_view kRecentKey = "graphics.recent";
inline constexpr std::size_t kRecentMax = 8;
// The catalogue types of a query, best first: by the summed score of its words (name starts 0,
// alias word 1, name contains 2, alias text contains 3, extra text contains 6), ties in
// catalogue order; a word matching nothing drops the type. No words: the whole catalogue.
std::vector<const CatalogueEntry*> searchPalette(std::string_view query);
// The stored recent types, unknown ones left out, at most eight.
std::vector<std::string> readRecent(std::string_view text);
std::string recentWith(std::string_view text, std::string_view type);
const std::vector<std::string>& commonGraphics();
// Up to ten chips: the recent types, then the common ones not already listed.
std::vector<std::string> paletteChips(const std::vector<std::string>& recent);

// The chosen palette type and whether the palette is open; lives as long as the program.
struct PaletteState {
    std::string type = "phase-line";
    bool open = false;
    std::string query;
};

// ---- graphic tools -------------------------------------------------------------------------

class GraphicTool final : public Tool {
public:
    // `fixedType` empty: the palette's chosen type.
    GraphicTool(ToolHost& host, std::string id, std::string fixedType, PaletteState* palette = nullptr)
        : host_(host), id_(std::move(id)), fixed_(std::move(fixedType)), palette_(palette) {}

    std::string type() const { return fixed_.empty() && palette_ ? palette_->type : fixed_; }
    Press onDown(const ToolInput& in) override;
    void onDrag(const ToolInput& in) override;
    void onUp(const ToolInput& in) override;
    void onCancel() override { clear(); }
    void onHover(const ToolInput& in) override;
    void onDoubleClick(const ToolInput& in) override;
    bool onKey(const board::KeyPress& key) override;
    void activated() override { clear(); }
    void deactivated() override { clear(); }
    std::optional<DisplayList> draft(const Projection& projection, const std::optional<Point>& pointer) const override;
    std::string hint() const override;

    // Finishes the graphic when its clicks are complete; true when one was added.
    bool finish();
    const std::vector<Position>& clicked() const { return clicked_; }
    bool canFinishEarly() const;  // an open rule with at least one point

private:
    ToolHost& host_;
    std::string id_, fixed_;
    PaletteState* palette_;
    std::vector<Position> clicked_;
    std::optional<Position> hover_;
    std::optional<Point> press_;
    std::optional<Position> snapMarker_;

    void clear();
    int clicks() const;
    bool open() const;
    void addClick(const ToolInput& in);
};

// ---- Chinagraph ----------------------------------------------------------------------------

inline constexpr std::int64_t kPenRestMs = 300000;

struct InkColour {
    std::string_view name, colour;
};
const std::vector<InkColour>& inkColours();
struct InkWidth {
    std::string_view name;
    double width;
};
const std::vector<InkWidth>& inkWidths();

enum class EraseMode { Stroke, Part };
// The board after rubbing out at a view point: whole strokes within the tolerance plus half
// their width, or the parts of strokes within 10 pixels (a cut stroke keeps its id on its first
// piece). The same board when nothing was touched.
board::Board eraseAt(const board::Board& board, std::string_view phase, const Projection& projection, const Point& point,
                     double tolerance, EraseMode mode, const board::RandomSource& random = {});

class InkTool final : public Tool {
public:
    explicit InkTool(ToolHost& host) : host_(host) {}

    Press onDown(const ToolInput& in) override;
    void onDrag(const ToolInput& in) override;
    void onUp(const ToolInput& in) override;
    void onCancel() override;
    void onHover(const ToolInput& in) override;
    bool onKey(const board::KeyPress& key) override;
    void deactivated() override;
    std::optional<DisplayList> draft(const Projection& projection, const std::optional<Point>& pointer) const override;
    std::string hint() const override;

    std::string colour = "#c8372d";
    double width = 3.2;
    bool eraser = false;
    EraseMode mode = EraseMode::Stroke;

private:
    struct Stroke {
        std::vector<Position> pts;
        std::vector<double> pressures;
        bool real = false;
        Point last;
    };
    struct Erase {
        board::Board working;
        bool changed = false;
    };
    ToolHost& host_;
    std::optional<Stroke> stroke_;
    std::optional<Erase> erase_;
    std::optional<std::int64_t> lastPen_;
    std::optional<Point> pointer_;

    void eraseHere(const ToolInput& in);
};

// ---- labels --------------------------------------------------------------------------------

inline constexpr std::size_t kLabelMax = 80;
inline constexpr std::string_view kLabelBlack = "#101012";

struct LabelEdit {
    Position at{0, 0};
    std::string text;
    double size = 14;
    std::string colour{kLabelBlack};
    double rot = 0;
    std::optional<std::string> id;  // an existing label
};

// The label being typed on the map, shared by the text tool and the label.edit command.
class LabelEditor {
public:
    explicit LabelEditor(ToolHost& host) : host_(host) {}
    const std::optional<LabelEdit>& editing() const { return edit_; }
    void start(LabelEdit edit);
    // Opens the editor on an existing label; false when it is no label.
    bool open(std::string_view id);
    void setText(std::string text);
    void setColour(std::string colour);
    void setSize(double size);
    // Enter or losing the focus.
    void finish();
    // Escape.
    void cancel();

private:
    ToolHost& host_;
    std::optional<LabelEdit> edit_;
};

class TextTool final : public Tool {
public:
    TextTool(ToolHost& host, LabelEditor& editor) : host_(host), editor_(editor) {}
    Press onDown(const ToolInput&) override { return Press::Take; }
    void onUp(const ToolInput& in) override;
    void deactivated() override { editor_.finish(); }
    std::string cursor() const override { return "text"; }
    std::string hint() const override { return "Click the map, type, then press Enter."; }

    void setColour(std::string c);
    void setSize(double s);
    std::string colour{kLabelBlack};
    double size = 14;

private:
    ToolHost& host_;
    LabelEditor& editor_;
};

}  // namespace corvane::graphics::tools
