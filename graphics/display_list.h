#pragma once
// The picture display list: a small set of drawing commands that both back ends (our SVG writer
// and the QPainter painter) draw the same way. Everything the map draws for a mark goes through it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo.h"
#include "core/json.h"
#include "core/text.h"

namespace corvane::graphics {

using geo::Point;

// --- colours ------------------------------------------------------------------------------------

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0;
    double a = 1;  // 0..1
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Reads a CSS colour: #rgb, #rgba, #rrggbb, #rrggbbaa (alpha last, as CSS means it), rgb()/rgba()
// with numbers or percentages, and the named colours. Nothing for anything else.
std::optional<Rgba> parseColour(std::string_view text);

// A colour taken from a board: used only when it is 1 to 48 characters of letters, digits,
// "#(),.%-" and white space, and reads as a real colour; otherwise the fallback. The character
// check keeps markup out of pictures; the parse keeps out url(...), var(...) and other paints.
std::string checkedColour(std::string_view text, std::string_view fallback);
std::string checkedColourValue(const json::Value& value, std::string_view fallback);
bool isSafeColour(std::string_view text);

// --- commands -----------------------------------------------------------------------------------

enum class Cap { Butt, Round, Square };
enum class Join { Miter, Round, Bevel };

struct Segment {
    enum Kind : std::uint8_t { Move, Line, Quad, Cubic, Close } kind;
    Point p{0, 0};   // end point
    Point c1{0, 0};  // control (quad, cubic)
    Point c2{0, 0};  // second control (cubic)
};

struct PathData {
    std::vector<Segment> segs;
    void moveTo(const Point& p) { segs.push_back({Segment::Move, p}); }
    void lineTo(const Point& p) { segs.push_back({Segment::Line, p}); }
    void quadTo(const Point& c, const Point& p) { segs.push_back({Segment::Quad, p, c}); }
    void cubicTo(const Point& c1, const Point& c2, const Point& p) { segs.push_back({Segment::Cubic, p, c1, c2}); }
    void close() { segs.push_back({Segment::Close}); }
    void polyline(const std::vector<Point>& pts, bool closed);
    void circle(const Point& c, double r);
    void roundedRect(double x, double y, double w, double h, double r);
    bool empty() const { return segs.empty(); }
};

struct PathStyle {
    std::string fill;  // CSS colour, empty for none
    double fillOpacity = 1;
    std::string stroke;  // CSS colour, empty for none
    double strokeWidth = 1;
    std::vector<double> dash;  // in user units; empty for solid
    Cap cap = Cap::Butt;
    Join join = Join::Miter;
    double opacity = 1;
};

struct TextStyle {
    double size = 11.5;
    int weight = 600;
    std::string fill = "#101012";
    double halo = 3.2;  // width of the white stroke painted under the text; 0 for none
    double rot = 0;     // degrees clockwise about the anchor
};

// An SVG picture drawn from another source (a symbol), placed with
// translate(x y) scale(s) translate(-ax -ay).
struct Embedded {
    std::string svg;
    double width = 0, height = 0;
    double x = 0, y = 0, scale = 1, ax = 0, ay = 0;
    // A hash of `svg` when its source already has one (the symbol cache), so painters that keep
    // drawn pictures need not hash the text again; 0 when unknown.
    std::size_t svgHash = 0;
};

struct Item {
    enum Kind : std::uint8_t { Path, Text, Picture, Group } kind = Path;
    PathData path;
    PathStyle style;
    Point at{0, 0};  // text anchor: the text is centred on it both ways
    std::string text;
    TextStyle textStyle;
    Embedded picture;
    double opacity = 1;  // groups and pictures
    std::vector<Item> children;
};

class DisplayList {
public:
    std::vector<Item> items;

    void path(PathData d, PathStyle s);
    void polyline(const std::vector<Point>& pts, bool closed, PathStyle s);
    void text(const Point& at, std::string_view text, TextStyle s);
    void picture(Embedded e, double opacity = 1);
    // Items added to `group` become one group with its own opacity.
    void group(DisplayList inner, double opacity);
    void append(const DisplayList& other);
    bool empty() const { return items.empty(); }
};

// --- shared text conventions --------------------------------------------------------------------

using text::escapeXml;
using text::pictureText;

// Vertical shift (in ems) that centres a line of Geist text on its anchor; both back ends use it.
inline constexpr double kTextCentreShift = 0.35;
inline constexpr std::string_view kFontFamily = "Geist";

// Dash patterns whose period is so short a path would need more dashes than this are drawn solid:
// a dense pattern at close zoom would otherwise stall either back end.
inline constexpr double kMaxDashes = 20000;

// The dash pattern a back end should draw: empty (solid) for an all-zero, negative or non-finite
// pattern and for one too dense for the path's length; odd patterns repeated to an even count,
// as SVG does.
std::vector<double> effectiveDash(const PathData& path, const std::vector<double>& dash);
double pathDataLength(const PathData& path);

}  // namespace corvane::graphics
