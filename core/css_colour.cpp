/*
 * Turns CSS colour text into unrounded channel values. The text is trimmed and then tried as a hex
 * form, a name and a functional form in that order; the first that fits decides. Functional
 * arguments are split and checked one by one, and a single bad one makes the whole colour nothing.
 * Numbers out of range are pulled into range rather than refused.
 */
#include "core/css_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>


namespace corvane::css {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Changes ASCII letters only, so the result does not depend on the process's locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Keys are in lower case, because the lookup uses lowered text. The transparent comparator lets
// the map be searched without building a string.
const std::map<std::string, Colour, std::less<>>& namedColours() {
    static const std::map<std::string, Colour, std::less<>> names = {
        {"black", {0, 0, 0}},
        {"white", {255, 255, 255}},
        {"red", {255, 0, 0}},
        {"green", {0, 128, 0}},
        {"blue", {0, 0, 255}},
        {"yellow", {255, 255, 0}},
        {"orange", {255, 165, 0}},
        {"purple", {128, 0, 128}},
        {"grey", {128, 128, 128}},
        {"gray", {128, 128, 128}},
        {"brown", {165, 42, 42}},
        {"pink", {255, 192, 203}},
        {"cyan", {0, 255, 255}},
        {"magenta", {255, 0, 255}},
        {"lime", {0, 255, 0}},
        {"navy", {0, 0, 128}},
        {"maroon", {128, 0, 0}},
        {"olive", {128, 128, 0}},
        {"teal", {0, 128, 128}},
        {"silver", {192, 192, 192}},
        {"gold", {255, 215, 0}},
        {"darkgreen", {0, 100, 0}},
        {"darkred", {139, 0, 0}},
        {"darkblue", {0, 0, 139}},
        {"lightgrey", {211, 211, 211}},
        {"lightgray", {211, 211, 211}},
        {"darkgrey", {169, 169, 169}},
        {"darkgray", {169, 169, 169}},
        {"transparent", {0, 0, 0, 0}},
        // Icons take the colour of the text around them; drawn alone they are black.
        {"currentcolor", {0, 0, 0}},
    };
    return names;
}

// One argument of a functional form: a plain decimal number, perhaps a percentage. strtod alone
// would also take hex, "inf" and "nan".
struct Arg {
    double value = 0;
    bool percent = false;
};

// Gives nothing for an empty argument, a stray character or a number that is not finite. The
// percent sign is removed and remembered, since its meaning depends on the channel.
std::optional<Arg> readArg(std::string_view s) {
    s = trim(s);
    Arg arg;
    if (!s.empty() && s.back() == '%') {
        arg.percent = true;
        s.remove_suffix(1);
    }
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e')) return std::nullopt;
    // strtod needs a terminated string, which a view into the middle of the text is not.
    const std::string buf(s);
    char* end = nullptr;
    arg.value = std::strtod(buf.c_str(), &end);
    // The character check still lets through text such as "1-2"; strtod stops after the 1 there,
    // so the end pointer shows that something was left over.
    if (end != buf.c_str() + buf.size() || !std::isfinite(arg.value)) return std::nullopt;
    return arg;
}

double alpha(const Arg& a) { return std::clamp(a.percent ? a.value / 100 : a.value, 0.0, 1.0); }

// Gives one channel from the hue circle, where t is a fraction of a turn. The channel climbs from
// p to q over the first sixth, stays at q until a half, falls back by two thirds and then stays at
// p. The callers shift t by a third at most, so one correction by 1 is enough.
double hue(double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

}  // namespace

std::optional<Colour> parseColour(std::string_view input) {
    const std::string_view text = trim(input);
    if (text.empty()) return std::nullopt;
    if (text.front() == '#') {
        const std::string_view h = text.substr(1);
        for (char c : h)
            if (hexDigit(c) < 0) return std::nullopt;
        auto two = [&](std::size_t i) { return double(hexDigit(h[i]) * 16 + hexDigit(h[i + 1])); };
        // A single digit stands for itself doubled, and 17 is 16 + 1: "8" gives 136, the same as
        // "88".
        auto one = [&](std::size_t i) { return double(hexDigit(h[i]) * 17); };
        switch (h.size()) {
            case 3: return Colour{one(0), one(1), one(2), 1};
            case 4: return Colour{one(0), one(1), one(2), one(3) / 255.0};
            case 6: return Colour{two(0), two(2), two(4), 1};
            case 8: return Colour{two(0), two(2), two(4), two(6) / 255.0};
            default: return std::nullopt;
        }
    }
    const std::string l = lower(text);
    if (auto it = namedColours().find(l); it != namedColours().end()) return it->second;
    const auto open = l.find('(');
    if (open == std::string::npos || l.back() != ')') return std::nullopt;
    const std::string fn(trim(std::string_view(l).substr(0, open)));
    // The text between the brackets. For "rgb(1,2,3)" the length is 10 and the bracket is at 3, so
    // 5 characters are taken from index 4. The final ")" was checked above, so the length cannot
    // go below zero.
    const std::string_view inner = std::string_view(l).substr(open + 1, l.size() - open - 2);
    std::vector<Arg> args;
    std::size_t start = 0;
    // Runs one step past the end so that the last argument is closed like the others. Empty
    // brackets thus yield one empty argument, which readArg refuses.
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i == inner.size() || inner[i] == ',' || inner[i] == '/') {
            auto a = readArg(inner.substr(start, i - start));
            if (!a) return std::nullopt;
            args.push_back(*a);
            start = i + 1;
        }
    }
    if (args.size() != 3 && args.size() != 4) return std::nullopt;
    Colour c;
    if (fn == "rgb" || fn == "rgba") {
        double* ch[3] = {&c.r, &c.g, &c.b};
        // A percentage is taken of 255, so 50% gives 127.5; plain numbers are used as they are.
        for (int i = 0; i < 3; ++i) *ch[i] = std::clamp(args[i].percent ? args[i].value * 255 / 100 : args[i].value, 0.0, 255.0);
    } else if (fn == "hsl" || fn == "hsla") {
        // Brings any angle into one turn: -30 becomes 330, or about 0.917 of a turn. The second
        // remainder is needed because fmod keeps the sign of its input.
        const double h = std::fmod(std::fmod(args[0].value, 360) + 360, 360) / 360;
        const double sat = std::clamp(args[1].value / 100, 0.0, 1.0), light = std::clamp(args[2].value / 100, 0.0, 1.0);
        // q is the highest channel and p the lowest. For hsl(120,100%,50%) q is 1 and p is 0; with
        // h at a third, green falls on the flat top and gives 255, while red and blue give 0.
        const double q = light < 0.5 ? light * (1 + sat) : light + sat - light * sat, p = 2 * light - q;
        c.r = hue(p, q, h + 1.0 / 3) * 255;
        c.g = hue(p, q, h) * 255;
        c.b = hue(p, q, h - 1.0 / 3) * 255;
    } else {
        return std::nullopt;
    }
    // Without a fourth argument alpha keeps its default of 1, whether or not the name ends in "a".
    if (args.size() == 4) c.a = alpha(args[3]);
    return c;
}

}  // namespace corvane::css
