#include "graphics/display_list.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <map>

#include "graphics/vec.h"

namespace corvane::graphics {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

const std::map<std::string, Rgba, std::less<>>& namedColours() {
    static const std::map<std::string, Rgba, std::less<>> names = {
        {"black", {0, 0, 0}},          {"white", {255, 255, 255}},   {"red", {255, 0, 0}},
        {"green", {0, 128, 0}},        {"blue", {0, 0, 255}},        {"yellow", {255, 255, 0}},
        {"orange", {255, 165, 0}},     {"purple", {128, 0, 128}},    {"grey", {128, 128, 128}},
        {"gray", {128, 128, 128}},     {"brown", {165, 42, 42}},     {"pink", {255, 192, 203}},
        {"cyan", {0, 255, 255}},       {"magenta", {255, 0, 255}},   {"lime", {0, 255, 0}},
        {"navy", {0, 0, 128}},         {"maroon", {128, 0, 0}},      {"olive", {128, 128, 0}},
        {"teal", {0, 128, 128}},       {"silver", {192, 192, 192}},  {"gold", {255, 215, 0}},
        {"darkgreen", {0, 100, 0}},    {"darkred", {139, 0, 0}},     {"darkblue", {0, 0, 139}},
        {"lightgrey", {211, 211, 211}}, {"lightgray", {211, 211, 211}}, {"darkgrey", {169, 169, 169}},
        {"darkgray", {169, 169, 169}}, {"transparent", {0, 0, 0, 0}},
        // Icons take the colour of the text around them; drawn alone they are black.
        {"currentcolor", {0, 0, 0}},
    };
    return names;
}

// One rgb() component: a number 0..255 or a percentage.
std::optional<double> channel(std::string_view s, bool alpha) {
    s = trim(s);
    bool percent = false;
    if (!s.empty() && s.back() == '%') {
        percent = true;
        s.remove_suffix(1);
    }
    if (s.empty()) return std::nullopt;
    // Plain decimal numbers only (strtod alone would also take hex, "inf" and "nan").
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+')) return std::nullopt;
    const std::string buf(s);
    char* end = nullptr;
    const double v = std::strtod(buf.c_str(), &end);
    if (end != buf.c_str() + buf.size() || !std::isfinite(v)) return std::nullopt;
    if (alpha) return std::clamp(percent ? v / 100 : v, 0.0, 1.0);
    return std::clamp(percent ? v * 255 / 100 : v, 0.0, 255.0);
}

}  // namespace

std::optional<Rgba> parseColour(std::string_view input) {
    const std::string_view text = trim(input);
    if (text.empty()) return std::nullopt;
    if (text.front() == '#') {
        const std::string_view h = text.substr(1);
        for (char c : h)
            if (hexDigit(c) < 0) return std::nullopt;
        auto two = [&](std::size_t i) { return static_cast<std::uint8_t>(hexDigit(h[i]) * 16 + hexDigit(h[i + 1])); };
        auto one = [&](std::size_t i) { return static_cast<std::uint8_t>(hexDigit(h[i]) * 17); };
        switch (h.size()) {
            case 3: return Rgba{one(0), one(1), one(2), 1};
            case 4: return Rgba{one(0), one(1), one(2), one(3) / 255.0};
            case 6: return Rgba{two(0), two(2), two(4), 1};
            case 8: return Rgba{two(0), two(2), two(4), two(6) / 255.0};
            default: return std::nullopt;
        }
    }
    const std::string l = lower(text);
    if (auto it = namedColours().find(l); it != namedColours().end()) return it->second;
    const bool rgba = l.rfind("rgba(", 0) == 0;
    const bool rgb = l.rfind("rgb(", 0) == 0;
    if (!(rgb || rgba) || l.back() != ')') return std::nullopt;
    const std::string_view inner = std::string_view(l).substr(rgba ? 5 : 4, l.size() - (rgba ? 6 : 5));
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i == inner.size() || inner[i] == ',') {
            parts.push_back(inner.substr(start, i - start));
            start = i + 1;
        }
    }
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    Rgba out;
    for (std::size_t i = 0; i < 3; ++i) {
        auto v = channel(parts[i], false);
        if (!v) return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(std::lround(*v));
        (i == 0 ? out.r : i == 1 ? out.g : out.b) = byte;
    }
    if (parts.size() == 4) {
        auto a = channel(parts[3], true);
        if (!a) return std::nullopt;
        out.a = *a;
    }
    return out;
}

bool isSafeColour(std::string_view text) {
    if (text.empty() || text.size() > 48) return false;
    for (unsigned char c : text) {
        const bool ok = std::isalnum(c) || c == '#' || c == '(' || c == ')' || c == ',' || c == '.' || c == '%' ||
                        c == '-' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
        if (!ok) return false;
    }
    return parseColour(text).has_value();
}

std::string checkedColour(std::string_view text, std::string_view fallback) {
    return isSafeColour(text) ? std::string(trim(text)) : std::string(fallback);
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
    if (closed && !pts.empty()) close();
}

void PathData::circle(const Point& c, double r) {
    // Four cubic quarters; 0.5523 is the usual circle constant.
    const double k = 0.5522847498 * r;
    const double x = c[0], y = c[1];
    moveTo({x + r, y});
    cubicTo({x + r, y + k}, {x + k, y + r}, {x, y + r});
    cubicTo({x - k, y + r}, {x - r, y + k}, {x - r, y});
    cubicTo({x - r, y - k}, {x - k, y - r}, {x, y - r});
    cubicTo({x + k, y - r}, {x + r, y - k}, {x + r, y});
    close();
}

void PathData::roundedRect(double x, double y, double w, double h, double r) {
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
            case Segment::Close: total += vlen(start - cur); cur = start; break;
            // Control polygons bound curve lengths from above, which is what a cap needs.
            case Segment::Quad: total += vlen(s.c1 - cur) + vlen(s.p - s.c1); cur = s.p; break;
            case Segment::Cubic: total += vlen(s.c1 - cur) + vlen(s.c2 - s.c1) + vlen(s.p - s.c2); cur = s.p; break;
            default: total += vlen(s.p - cur); cur = s.p; break;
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
    if (!(period > 0)) return {};
    std::vector<double> out = dash;
    if (out.size() % 2 == 1) out.insert(out.end(), dash.begin(), dash.end());
    const double length = pathDataLength(path);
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
    if (inner.empty()) return;
    Item it;
    it.kind = Item::Group;
    it.opacity = opacity;
    it.children = std::move(inner.items);
    items.push_back(std::move(it));
}

void DisplayList::append(const DisplayList& other) { items.insert(items.end(), other.items.begin(), other.items.end()); }



}  // namespace corvane::graphics
