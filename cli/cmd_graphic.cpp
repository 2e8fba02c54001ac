// corvane-cli graphic TYPE --points "LON,LAT;LON,LAT;..." [--stored] [--name N] [--props JSON]
//                      [--standard APP6|2525] [--out OUT.svg|OUT.png] [--json]
// The points are clicks, completed as the drawing tool completes them; with --stored they are the
// graphic's points as a board stores them (a sector's third point where it was put, for example).
// corvane-cli graphic --list
// Draws one control measure as it appears on the map at zoom 14, or prints its geographic geometry.
// Point measures are drawn by the symbol renderer, as on the map.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>

#include "core/geo.h"
#include "core/json.h"
#include "core/json_parse.h"
#include "core/json_write.h"
#include "cli/board_io.h"
#include "cli/cli.h"
#include "graphics/catalogue.h"
#include "graphics/geo_output.h"
#include "graphics/marks.h"
#include "graphics/painter_sink.h"
#include "graphics/range_rings.h"
#include "graphics/renderer_point_symbols.h"
#include "graphics/svg_writer.h"
#include "symbols/script_symbol_renderer.h"
#include "symbols/symbol_pictures.h"

namespace {

namespace geo = corvane::geo;
namespace g = corvane::graphics;
using corvane::json::Value;

// Clicks, line geometry and the finished picture all use this zoom, so one pixel means the same
// step throughout.
constexpr double kZoom = 14;
constexpr double kMargin = 90;  // pixels round the drawing


// Splits at semicolons and skips parts that hold only spaces, so a trailing semicolon does no
// harm: "8.5,47.4; ;8.6,47.5;" gives two points. One bad pair refuses the whole text. Empty text
// gives an empty list, not a failure, and is left to the count check in graphic().
std::optional<std::vector<geo::Position>> parsePoints(const std::string& text) {
    std::vector<geo::Position> out;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ';');) {
        if (part.find_first_not_of(' ') == std::string::npos) continue;
        auto p = corvane::cli::parseLonLat(part);
        if (!p || (*p)[0] < -180 || (*p)[0] > 180 || (*p)[1] < -85 || (*p)[1] > 85) return std::nullopt;
        out.push_back(*p);
    }
    return out;
}

// Compares without regard to case in s, so "MAP.PNG" matches ".png". The tail itself is not
// lowered and must be passed in lower case.
bool endsWith(const std::string& s, std::string_view tail) {
    if (s.size() < tail.size()) return false;
    std::string end = s.substr(s.size() - tail.size());
    // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
    // above 127 have where char is signed.
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == tail;
}

// One line per type with tabs between the type, its name and the id of its drawing rule, so the
// output is easy to cut into columns.
int list(corvane::cli::Io& io) {
    for (const g::CatalogueEntry& e : g::catalogue()) io.out << e.type << '\t' << e.name << '\t' << e.ruleInfo().id << '\n';
    return corvane::cli::kOk;
}

// Works in stages: validate the words, complete the clicks into geographic points, build the
// geometry, then either print it as JSON or frame and render it as a picture.
int graphic(const std::vector<std::string>& argv, corvane::cli::Io& io) {
    corvane::cli::Args args(argv, {"points", "name", "props", "out", "standard"}, {"json", "list", "stored"});
    if (!args.ok()) return corvane::cli::usage(io, "graphic");
    // An empty optional marks an unknown standard, while leaving the option out keeps APP6. The
    // comparison is exact, so "app6" is a usage error.
    auto standard = std::optional<corvane::symbols::Standard>(corvane::symbols::Standard::App6);
    if (auto v = args.value("standard")) {
        if (*v == "2525") standard = corvane::symbols::Standard::Std2525;
        else if (*v != "APP6") standard.reset();
    }
    if (!standard) return corvane::cli::usage(io, "graphic");
    // Comes before the check for a type and points because --list takes neither; a stray
    // positional word beside it is refused.
    if (args.flag("list")) return args.positional().empty() ? list(io) : corvane::cli::usage(io, "graphic");
    if (args.positional().size() != 1 || !args.value("points")) return corvane::cli::usage(io, "graphic");

    const std::string type = args.positional()[0];
    const g::CatalogueEntry* entry = g::catalogueEntry(type);
    if (!entry) {
        io.err << "There is no graphic type called " << corvane::cli::terminalText(type)
               << ". corvane-cli graphic --list shows them all.\n";
        return corvane::cli::kRefused;
    }
    auto clicked = parsePoints(*args.value("points"));
    if (!clicked) {
        io.err << "Points must be LON,LAT pairs separated by semicolons, within the map's latitudes.\n";
        return corvane::cli::kUsage;
    }
    const g::RuleInfo& rule = entry->ruleInfo();
    const bool stored = args.flag("stored");
    // Clicks beyond what the rule takes are ignored; stored points are taken as they are.
    if (!stored && !rule.open && static_cast<int>(clicked->size()) > rule.clicks)
        clicked->resize(static_cast<std::size_t>(rule.clicks));
    // Applies to stored points as well: a rule of three clicks refuses two points either way. It
    // also comes before the averaging below, which divides by the number of points.
    if (static_cast<int>(clicked->size()) < rule.clicks) {
        io.err << entry->name << " takes " << rule.clicks << (rule.clicks == 1 ? " point" : " points") << ".\n";
        return corvane::cli::kRefused;
    }
    Value props = Value::object({});
    if (auto text = args.value("props")) {
        auto parsed = corvane::json::parse(*text);
        if (!parsed || !parsed->isObject()) {
            io.err << "The properties must be a JSON object.\n";
            return corvane::cli::kRefused;
        }
        props = *parsed;
    }
    // A new ring takes the default rings, as when it is placed on the map; radii that were given
    // are the ring's own, even when none of them counts (0 means no ring).
    if (entry->rule == g::Rule::Ring && !g::hasRingKeys(props)) {
        // Default radii are stored under keys counted from 1: the first goes into r1, the second
        // into r2.
        const std::vector<double> rings = g::defaultRings();
        for (std::size_t i = 0; i < rings.size(); ++i)
            props = props.with(std::string("r").append(std::to_string(i + 1)), Value(rings[i]));
    }
    const std::string name = args.value("name").value_or("");

    // Complete the clicks in view pixels at zoom 14, as the drawing tool does.
    double lon = 0, lat = 0;
    // The mean of the points becomes the centre of the working view, which keeps their pixel
    // coordinates near the middle of it.
    for (const auto& p : *clicked) lon += p[0], lat += p[1];
    lon /= static_cast<double>(clicked->size());
    lat /= static_cast<double>(clicked->size());
    // This view serves only to convert between degrees and pixels and to give the ground scale;
    // its 1000 by 1000 size is not the size of the picture.
    const geo::Viewport probe({{lon, lat}, kZoom}, 1000, 1000);
    std::vector<geo::Point> px;
    for (const auto& p : *clicked) px.push_back(probe.project(p));
    // Tested on pixels, not degrees, so points that differ slightly on the ground can still count
    // as one spot at this zoom.
    if (!g::canCreateGraphic(type, px)) {
        io.err << "The points land on one spot, so there is nothing to draw.\n";
        return corvane::cli::kRefused;
    }
    std::vector<geo::Position> pts;
    if (stored) {
        // Stored points skip completion and the sector step; they are only rounded, as the
        // completed ones are.
        for (const auto& p : *clicked) pts.push_back(geo::roundPosition(p));
    } else {
        for (const auto& q : g::completePoints(*entry, px)) pts.push_back(geo::roundPosition(probe.unproject(q)));
        // The third point keeps its bearing from the centre but is moved to the second point's
        // distance. With the second point 2 km out and the third 5 km out, the third ends up 2 km
        // out in its own direction.
        if (entry->rule == g::Rule::Sector && pts.size() >= 3)
            pts[2] =
                geo::roundPosition(geo::destination(pts[0], geo::initialBearing(pts[0], pts[2]), geo::distance(pts[0], pts[1])));
    }

    auto geometry = g::graphicGeometry(type, name, pts, props, probe.metresPerPixel());
    // Prints an empty object when the type yields no geometry. It returns before --out is looked
    // at, so no picture is written with --json.
    if (args.flag("json")) {
        io.out << corvane::json::write(geometry ? g::geometryJson(*geometry) : Value::object({})) << '\n';
        return corvane::cli::kOk;
    }

    // Frame the picture round everything it draws.
    double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
    // Widens the frame to take in one position. The bounds start at opposite extremes, so the
    // first point sets all four.
    auto grow = [&](const geo::Position& p) {
        const geo::Point q = probe.project(p);
        minX = std::min(minX, q[0]), maxX = std::max(maxX, q[0]);
        minY = std::min(minY, q[1]), maxY = std::max(maxY, q[1]);
    };
    // The points are counted in before the paths, so there is a valid frame even when there is no
    // geometry.
    for (const auto& p : pts) grow(p);
    if (geometry)
        for (const auto& path : geometry->paths)
            for (const auto& p : path.d) grow(p);
    // The margin is added on both sides: points from x = 100 to x = 300 give 200 + 180 = 380
    // pixels, and a single point gives 180 by 180. Each side is capped at 4000.
    const double width = std::min(4000.0, maxX - minX + 2 * kMargin), height = std::min(4000.0, maxY - minY + 2 * kMargin);
    // The final view is centred on the middle of the frame and keeps the zoom, so the measured
    // pixel size still holds.
    const geo::Viewport view({probe.unproject({(minX + maxX) / 2, (minY + maxY) / 2}), kZoom}, width, height);
    const g::ViewportProjection projection(view);
    const std::string out = args.value("out").value_or("");
    const bool png = endsWith(out, ".png");
    // An empty path is allowed and means SVG on the output stream; any other ending is refused
    // before something is drawn.
    if (!out.empty() && !png && !endsWith(out, ".svg")) {
        io.err << "The picture is written as .svg or .png.\n";
        return corvane::cli::kUsage;
    }
    // Fonts, glyph outlines and the symbol renderer need a GUI application; no window is opened.
    const bool needsSymbols = entry->rule == g::Rule::Point && !entry->code.empty();
    if (png || needsSymbols) corvane::cli::ensureGuiApplication();
    // Declared in order of dependence: pictures holds the renderer's raw address and symbols is
    // built on pictures, so destruction in reverse order takes the users down first.
    std::unique_ptr<corvane::symbols::SymbolRenderer> renderer;
    std::unique_ptr<corvane::symbols::SymbolPictures> pictures;
    std::unique_ptr<g::RendererPointSymbols> symbols;
    if (needsSymbols) {
        renderer = corvane::symbols::makeScriptRenderer();
        // A renderer that failed to load is reported here with its own reason instead of being
        // used for drawing.
        if (!renderer->ready()) {
            io.err << "corvane-cli: " << renderer->loadError() << '\n';
            return corvane::cli::kRefused;
        }
        pictures = std::make_unique<corvane::symbols::SymbolPictures>(renderer.get());
        symbols = std::make_unique<g::RendererPointSymbols>(*pictures, *standard);
    }
    g::RenderContext ctx;
    ctx.projection = &projection;
    // Null for every graphic that needs no symbol renderer.
    ctx.symbols = symbols.get();
    // Builds the graphic as a JSON item because the mark kind renders from one; name and props are
    // added only when they hold something.
    Value item = Value::object({{"kind", "graphic"}, {"type", Value(type)}, {"pts", g::positionsJson(pts)}});
    if (!name.empty()) item = item.with("name", Value(name));
    if (!props.empty()) item = item.with("props", props);
    // If the mark kind returns nothing, an empty display list takes its place and the result is a
    // blank picture, not an error.
    const auto picture = g::markKind("graphic")->render(item, ctx).value_or(g::DisplayList{});

    if (png) {
        // Fonts must be loaded before the image is rendered, or its text could not use them.
        g::loadPictureFonts();
        // Sizes are rounded up so the last partial pixel is kept: 379.2 becomes 380.
        const QImage image =
            g::renderImage(picture, static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)), "#ffffff");
        return corvane::cli::writePngOutput(out, image, io) ? corvane::cli::kOk : corvane::cli::kRefused;
    }
    const std::string svg = g::svgDocument(picture, std::ceil(width), std::ceil(height), "#ffffff");
    if (out.empty()) {
        io.out << svg;
        return corvane::cli::kOk;
    }
    return corvane::cli::writeOutput(out, svg, io) ? corvane::cli::kOk : corvane::cli::kRefused;
}

}  // namespace

// The adjacent string literals join into a single macro argument, and commas inside quotes do not
// split it.
CORVANE_CLI_COMMAND(graphic,
                    "TYPE --points \"LON,LAT;LON,LAT;...\" [--stored] [--name N] [--props JSON] [--standard APP6|2525] "
                    "[--out OUT.svg|OUT.png] [--json] "
                    "| --list",
                    graphic)
