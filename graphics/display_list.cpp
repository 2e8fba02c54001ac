/*
 * Screens colours, collects and measures path segments, and queues finished drawing items in the
 * order they are added. A caller fills a PathData and hands it with a style to a DisplayList,
 * which stores both as one Item; a nested list becomes a single group item holding its items as
 * children. DisplayList keeps each style as given and runs neither the colour checks nor
 * effectiveDash itself, so those are separate calls.
 */
#include "graphics/display_list.h"
#include "core/text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <map>

#include "core/css_colour.h"
#include "graphics/vec.h"

namespace corvane::graphics {

namespace {}  // namespace

// Channels are rounded to the nearest whole number, so 127.5 becomes 128, while alpha stays a
// fraction.
std::optional<Rgba> parseColour(std::string_view input) {
    const auto c = css::parseColour(input);
    if (!c) return std::nullopt;
    auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v)); };
    return Rgba{byte(c->r), byte(c->g), byte(c->b), c->a};
}

bool isSafeColour(std::string_view text) {
    if (text.empty() || text.size() > 48) return false;
    // The loop variable is unsigned because std::isalnum is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    for (unsigned char c : text) {
        const bool ok = std::isalnum(c) || c == '#' || c == '(' || c == ')' || c == ',' || c == '.' || c == '%' || c == '-' ||
                        c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (!ok) return false;
    }
    return parseColour(text).has_value();
}

// Accepted text comes back trimmed, although the 48-character limit has already counted its outer
// white space. The fallback is returned as given, without a check.
std::string checkedColour(std::string_view text, std::string_view fallback) {
    return isSafeColour(text) ? std::string(text::trimmedAscii(text)) : std::string(fallback);
}

std::string checkedColourValue(const json::Value& value, std::string_view fallback) {
    if (!value.isString()) return std::string(fallback);
    return checkedColour(value.asString(), fallback);
}

// --- path data ----------------------------------------------------------------------------------

void PathData::polyline(const std::vector<Point>& pts, bool closed) {
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i == 0) moveTo(pts[i]);
        else lineTo(pts[i]);
    }
    // A single closed point still gives a Move and a Close; an empty list adds nothing, so no
    // Close is left without a start point.
    if (closed && !pts.empty()) close();
}

void PathData::circle(const Point& c, double r) {
    // Four cubic quarters; 0.5523 is the usual circle constant.
    const double k = 0.5522847498 * r;
    const double x = c[0], y = c[1];
    // The outline starts at the right-hand point and heads towards larger y, which is clockwise
    // with y down; a dash pattern begins there too.
    moveTo({x + r, y});
    cubicTo({x + r, y + k}, {x + k, y + r}, {x, y + r});
    cubicTo({x - k, y + r}, {x - r, y + k}, {x - r, y});
    cubicTo({x - r, y - k}, {x - k, y - r}, {x, y - r});
    cubicTo({x + k, y - r}, {x + r, y - k}, {x + r, y});
    close();
}

void PathData::roundedRect(double x, double y, double w, double h, double r) {
    // Limits the radius to half the shorter side so that opposite corners cannot overlap: a 10 by
    // 4 box with r = 5 gets r = 2. A negative radius becomes 0, giving square corners.
    r = std::max(0.0, std::min({r, w / 2, h / 2}));
    const double k = 0.5522847498 * r;
    moveTo({x + r, y});
    lineTo({x + w - r, y});
    cubicTo({x + w - r + k, y}, {x + w, y + r - k}, {x + w, y + r});
    lineTo({x + w, y + h - r});
    cubicTo({x + w, y + h - r + k}, {x + w - r + k, y + h}, {x + w - r, y + h});
    lineTo({x + r, y + h});
    cubicTo({x + r - k, y + h}, {x, y + h - r + k}, {x, y + h - r});
    lineTo({x, y + r});
    cubicTo({x, y + r - k}, {x + r - k, y}, {x + r, y});
    close();
}

double pathDataLength(const PathData& path) {
    double total = 0;
    Point cur{0, 0}, start{0, 0};
    for (const Segment& s : path.segs) {
        switch (s.kind) {
            case Segment::Move: cur = start = s.p; break;
            // Closing adds the edge back to the last Move and leaves the pen there. A closed path
            // through (0,0), (3,0), (3,4) measures 3 + 4 + 5 = 12.
            case Segment::Close:
                total += vlen(start - cur);
                cur = start;
                break;
            // Control polygons bound curve lengths from above, which is what a cap needs.
            case Segment::Quad:
                total += vlen(s.c1 - cur) + vlen(s.p - s.c1);
                cur = s.p;
                break;
            case Segment::Cubic:
                total += vlen(s.c1 - cur) + vlen(s.c2 - s.c1) + vlen(s.p - s.c2);
                cur = s.p;
                break;
            default:
                total += vlen(s.p - cur);
                cur = s.p;
                break;
        }
    }
    return total;
}

std::vector<double> effectiveDash(const PathData& path, const std::vector<double>& dash) {
    if (dash.empty()) return {};
    double period = 0;
    for (double d : dash) {
        if (!std::isfinite(d) || d < 0) return {};
        period += d;
    }
    // An all-zero pattern stops here, before the period is used as a divisor below.
    if (!(period > 0)) return {};
    std::vector<double> out = dash;
    if (out.size() % 2 == 1) out.insert(out.end(), dash.begin(), dash.end());
    const double length = pathDataLength(path);
    // Estimates the dash count as periods times dashes per period. A {6, 4} pattern on a path of
    // length 1,000,000 gives 100,000, which is over kMaxDashes, so the line is drawn solid.
    if (!std::isfinite(length) || length / period * static_cast<double>(out.size()) / 2 > kMaxDashes) return {};
    return out;
}

// --- display list -------------------------------------------------------------------------------

void DisplayList::path(PathData d, PathStyle s) {
    if (d.empty()) return;
    Item it;
    it.kind = Item::Path;
    it.path = std::move(d);
    it.style = std::move(s);
    items.push_back(std::move(it));
}

void DisplayList::polyline(const std::vector<Point>& pts, bool closed, PathStyle s) {
    // Fewer than two points make no line, so no item is added, even when the outline is closed.
    if (pts.size() < 2) return;
    PathData d;
    d.polyline(pts, closed);
    path(std::move(d), std::move(s));
}

void DisplayList::text(const Point& at, std::string_view text, TextStyle s) {
    Item it;
    it.kind = Item::Text;
    it.at = at;
    it.text = pictureText(text);
    it.textStyle = std::move(s);
    items.push_back(std::move(it));
}

void DisplayList::picture(Embedded e, double opacity) {
    Item it;
    it.kind = Item::Picture;
    it.picture = std::move(e);
    it.opacity = opacity;
    items.push_back(std::move(it));
}

void DisplayList::group(DisplayList inner, double opacity) {
    // The children share one opacity held on the group item; their own opacities stay untouched.
    if (inner.empty()) return;
    Item it;
    it.kind = Item::Group;
    it.opacity = opacity;
    it.children = std::move(inner.items);
    items.push_back(std::move(it));
}

// Copies the items, so the other list stays usable. It must not be this same list, because
// std::vector::insert does not accept a range from the vector it changes.
void DisplayList::append(const DisplayList& other) { items.insert(items.end(), other.items.begin(), other.items.end()); }


}  // namespace corvane::graphics
