/*
 * Turns a picture pinned by its corners into a base map, and keeps a board's saved view in step
 * with its base map and camera. A picture value has to pass checkPictureBasemap before it goes to
 * pictureMap, which indexes the corners without counting them. Corners run clockwise from the top
 * left throughout. The board functions leave their argument untouched and return either an equal
 * board or a new one.
 */
#include "map/view/picture_map.h"

#include <cmath>
#include <tuple>

#include "board/board.h"

namespace corvane::map {

std::vector<geo::Position> cornersFrom(const geo::Position& tl, const geo::Position& br) {
    return {tl, {br[0], tl[1]}, br, {tl[0], br[1]}};
}

std::vector<geo::Position> fictionalCorners(double width, double height) {
    // A missing or zero size counts as square. A 2000 by 1000 picture has ratio 0.5, so its top
    // left is (0, 0.045).
    const double ratio = width > 0 && height > 0 ? height / width : 1;
    return cornersFrom({0, 0.09 * ratio}, {0.09, 0});
}

namespace {

// The prefix must match exactly, case included, and something must follow it; the base64 text
// itself is not decoded here.
bool isPictureDataUrl(std::string_view src) {
    for (std::string_view type : {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"})
        if (src.substr(0, type.size()) == type) return src.size() > type.size();
    return false;
}

}  // namespace

std::optional<std::string> checkPictureBasemap(const json::Value& v) {
    if (!v.isObject() || v.get("kind").stringOr("") != "image") return std::string(kNotPictureError);
    const std::vector<geo::Position> c = board::positionsOf(v.get("corners"));
    // Both the parsed positions and the raw list must number four, so a list with a surplus entry
    // is refused even if parsing passes over it. This has to be settled before the corners are
    // indexed below.
    const bool shaped = c.size() == 4 && v.get("corners").size() == 4;
    const auto bad = [] { return std::optional<std::string>(std::string(kPictureCornersError)); };
    if (!shaped || !v.get("src").isString() || !isPictureDataUrl(v.get("src").asString())) return bad();
    for (const auto& p : c)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return bad();
    const auto& [tl, tr, br, bl] = std::tie(c[0], c[1], c[2], c[3]);
    const double west = tl[0], east = tr[0], north = tl[1], south = bl[1];
    // Exact equality, without tolerance: each side must run due north-south or east-west, so a
    // rotated or skewed sheet is refused.
    if (tl[0] != bl[0] || tr[0] != br[0] || tl[1] != tr[1] || bl[1] != br[1]) return bad();
    // The checks above make one value per side enough here. Longitudes have no limit of their own,
    // only the width does: 170 to 190 passes, while -100 to 100 is too wide.
    if (!(west < east) || !(north > south) || north > 85 || south < -85 || east - west > 180) return bad();
    return std::nullopt;
}

// A boolean flag settles the answer before the corners are looked at; a value without exactly four
// positions counts as calibrated.
bool pictureCalibrated(const json::Value& v) {
    const json::Value& flag = v.get("calibrated");
    if (flag.isBool()) return flag.asBool();
    const std::vector<geo::Position> c = board::positionsOf(v.get("corners"));
    if (c.size() != 4) return true;
    const auto w = v.get("width").number();
    const auto h = v.get("height").number();
    // The default corners depend on the picture's shape; without a size only the shape of the
    // corners themselves can say, so compare the fixed corners and the west/south origin.
    const double defaultNorth = (w && h && *w > 0) ? 0.09 * *h / *w : c[0][1];
    return !(c[0][0] == 0 && c[3][1] == 0 && c[2][0] == 0.09 && c[0][1] == defaultNorth);
}

BaseMapPtr pictureMap(const json::Value& v) {
    const std::vector<geo::Position> c = board::positionsOf(v.get("corners"));
    auto m = std::make_shared<BaseMap>();
    m->name = std::string(v.get("name").isString() && !v.get("name").asString().empty() ? v.get("name").asString()
                                                                                        : std::string("Picture"));
    // The order is west, south, east, north, each taken from a corner that lies on that side.
    m->bounds = {c[0][0], c[3][1], c[1][0], c[0][1]};
    m->maxZoom = kPictureMaxZoom;
    m->formatter = pictureCalibrated(v) ? "latlon" : "picture-local";
    json::Array coords;
    for (const auto& p : c) coords.push_back(json::Value::array({p[0], p[1]}));
    // Layers draw in list order, so the paper colour lies beneath the sheet and shows wherever the
    // picture does not reach.
    m->style = json::Value::object({
        {"version", 8},
        {"sources", json::Value::object({{"sheet", json::Value::object({
                                                       {"type", "image"},
                                                       {"url", v.get("src")},
                                                       {"coordinates", json::Value(std::move(coords))},
                                                   })}})},
        {"layers", json::Value::array({
                       json::Value::object({{"id", "paper"},
                                            {"type", "background"},
                                            {"paint", json::Value::object({{"background-color", std::string(kPaperColour)}})}}),
                       json::Value::object({{"id", "sheet"},
                                            {"type", "raster"},
                                            {"source", "sheet"},
                                            {"paint", json::Value::object({{"raster-fade-duration", 0}})}}),
                   })},
    });
    const std::string src = v.get("src").asString();
    const double width = v.get("width").number().value_or(0), height = v.get("height").number().value_or(0);
    const geo::Bounds bounds = m->bounds;
    // The captures are copies, so the snapshot does not depend on v staying alive. Capturing m
    // instead would make the map own itself and never be freed. Width and height are 0 when the
    // value has none.
    m->snapshot = [src, width, height, bounds](const SnapshotOptions&) {
        BaseSnapshot s;
        s.kind = BaseSnapshot::Kind::Image;
        s.background = std::string(kPaperColour);
        s.dataUrl = src;
        s.width = width;
        s.height = height;
        s.bounds = bounds;
        return s;
    };
    return m;
}

json::Value pictureBasemap(const std::string& dataUrl, const std::vector<geo::Position>& corners, const std::string& name,
                           int width, int height, bool calibrated) {
    json::Array c;
    for (const auto& p : corners) c.push_back(board::positionValue(p));
    json::Object o{{"kind", "image"}, {"src", dataUrl}, {"corners", json::Value(std::move(c))}};
    // An empty name is left out of the value; pictureMap then shows "Picture".
    if (!name.empty()) o.push_back({"name", name});
    o.push_back({"width", width});
    o.push_back({"height", height});
    o.push_back({"calibrated", calibrated});
    return json::Value(std::move(o));
}

}  // namespace corvane::map

#include "core/json_write.h"

namespace corvane::map {

namespace {

// Only a style string that begins with "pack:" rules a world map out; a missing style or one given
// as an object still counts as plain.
bool isPlainRealMap(const json::Value& v) {
    if (v.get("kind").stringOr("") != "world") return false;
    const json::Value& style = v.get("style");
    return !(style.isString() && style.asString().rfind("pack:", 0) == 0);
}

}  // namespace

// Six decimals of a degree are about 0.1 m of latitude. Rounding also lets withSavedView treat
// tiny camera movements as no change.
json::Value savedViewValue(const geo::View& view) {
    return json::Value::object({
        {"centre", json::Value::array({geo::roundTo(view.centre[0], 6), geo::roundTo(view.centre[1], 6)})},
        {"zoom", geo::roundTo(view.zoom, 2)},
    });
}

board::Board withBasemap(const board::Board& b, const json::Value& basemap, const std::optional<geo::View>& current) {
    const json::Value& old = b.value().get("basemap");
    if (json::write(old) == json::write(basemap)) return b;
    json::Value v = b.value().with("basemap", basemap);
    // Without a current view even two plain maps take the other branch, because there is no camera
    // position to keep.
    if (current && isPlainRealMap(old) && isPlainRealMap(basemap)) v = v.with("view", savedViewValue(*current));
    else if (v.has("view")) v = v.without("view");
    return board::Board(std::move(v));
}

board::Board withSavedView(const board::Board& b, const geo::View& view) {
    // Rounding comes before the comparison: zooms 12.341 and 12.343 both become 12.34, so with the
    // same centre the second gives back the same board.
    const json::Value next = savedViewValue(view);
    if (b.value().has("view") && json::write(b.value().get("view")) == json::write(next)) return b;
    return board::Board(b.value().with("view", next));
}

}  // namespace corvane::map
