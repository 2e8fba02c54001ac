#include "map/engine/colour.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace corvane::map::engine {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view s) {
    std::string out;
    for (char c : s)
        if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Numbers of a functional form, percentages marked.
bool readArgs(std::string_view body, std::vector<double>& nums, std::vector<bool>& percent) {
    std::size_t i = 0;
    while (i < body.size()) {
        std::size_t j = body.find_first_of(",/", i);
        if (j == std::string_view::npos) j = body.size();
        std::string_view part = body.substr(i, j - i);
        bool pc = !part.empty() && part.back() == '%';
        if (pc) part.remove_suffix(1);
        double v = 0;
        auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        if (ec != std::errc() || p != part.data() + part.size() || part.empty()) return false;
        nums.push_back(v);
        percent.push_back(pc);
        i = j + 1;
    }
    return true;
}

float clamp01(double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); }

float hue(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return static_cast<float>(p + (q - p) * 6 * t);
    if (t < 0.5) return static_cast<float>(q);
    if (t < 2.0 / 3) return static_cast<float>(p + (q - p) * (2.0 / 3 - t) * 6);
    return static_cast<float>(p);
}

}  // namespace

std::optional<Rgba> parseColour(std::string_view text) {
    std::string s = lower(text);
    if (s.empty()) return std::nullopt;
    if (s[0] == '#') {
        std::string_view h(s);
        h.remove_prefix(1);
        for (char c : h)
            if (hexDigit(c) < 0) return std::nullopt;
        if (h.size() == 3 || h.size() == 4) {
            Rgba c{hexDigit(h[0]) * 17 / 255.f, hexDigit(h[1]) * 17 / 255.f, hexDigit(h[2]) * 17 / 255.f, 1};
            if (h.size() == 4) c.a = hexDigit(h[3]) * 17 / 255.f;
            return c;
        }
        if (h.size() == 6 || h.size() == 8) {
            auto byte = [&](int i) { return (hexDigit(h[i]) * 16 + hexDigit(h[i + 1])) / 255.f; };
            Rgba c{byte(0), byte(2), byte(4), 1};
            if (h.size() == 8) c.a = byte(6);
            return c;
        }
        return std::nullopt;
    }
    auto open = s.find('(');
    if (open != std::string::npos && s.back() == ')') {
        std::string fn = s.substr(0, open);
        std::string_view body(s);
        body = body.substr(open + 1, body.size() - open - 2);
        std::vector<double> n;
        std::vector<bool> pc;
        if (!readArgs(body, n, pc)) return std::nullopt;
        if ((fn == "rgb" || fn == "rgba") && (n.size() == 3 || n.size() == 4)) {
            Rgba c;
            float* ch[3] = {&c.r, &c.g, &c.b};
            for (int i = 0; i < 3; ++i) *ch[i] = clamp01(pc[i] ? n[i] / 100 : n[i] / 255);
            if (n.size() == 4) c.a = clamp01(pc[3] ? n[3] / 100 : n[3]);
            return c;
        }
        if ((fn == "hsl" || fn == "hsla") && (n.size() == 3 || n.size() == 4)) {
            double h = std::fmod(std::fmod(n[0], 360) + 360, 360) / 360, sat = std::clamp(n[1] / 100, 0.0, 1.0),
                   l = std::clamp(n[2] / 100, 0.0, 1.0);
            double q = l < 0.5 ? l * (1 + sat) : l + sat - l * sat, p = 2 * l - q;
            Rgba c{hue(p, q, h + 1.0 / 3), hue(p, q, h), hue(p, q, h - 1.0 / 3), 1};
            if (n.size() == 4) c.a = clamp01(pc[3] ? n[3] / 100 : n[3]);
            return c;
        }
        return std::nullopt;
    }
    struct Named {
        const char* name;
        unsigned rgb;
    };
    static const Named names[] = {{"black", 0x000000}, {"white", 0xffffff}, {"red", 0xff0000},
                                  {"green", 0x008000}, {"blue", 0x0000ff}, {"yellow", 0xffff00},
                                  {"grey", 0x808080}, {"gray", 0x808080}, {"orange", 0xffa500},
                                  {"silver", 0xc0c0c0}, {"navy", 0x000080}, {"purple", 0x800080}};
    if (s == "transparent") return Rgba{0, 0, 0, 0};
    for (const auto& nm : names)
        if (s == nm.name)
            return Rgba{((nm.rgb >> 16) & 255) / 255.f, ((nm.rgb >> 8) & 255) / 255.f, (nm.rgb & 255) / 255.f, 1};
    return std::nullopt;
}

Rgba mixColour(const Rgba& a, const Rgba& b, double t) {
    auto m = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

std::string colourText(const Rgba& c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "rgba(%.4g,%.4g,%.4g,%.4g)", c.r * 255.0, c.g * 255.0, c.b * 255.0,
                  static_cast<double>(c.a));
    return buf;
}

}  // namespace corvane::map::engine
