/*
 * Parses shortcut notation into modifiers and a key, then either compares that with a key press or
 * renders it as text for a platform. Matching a notation and displaying it both start from
 * parseShortcut but use different fields: key, the lower-case character or name a press must
 * carry, and name, the spelling from the notation. A notation that does not parse matches nothing
 * and displays as empty text.
 */
#include "core/text.h"
#include "board/shortcuts.h"

#include <array>
#include <utility>
#include <vector>

namespace corvane::board {

namespace {


// Key names whose press produces a character: the notation spells them out because "+" joins parts.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kCharacterNames{{
    {"plus", "+"},
    {"minus", "-"},
    {"space", " "},
    {"equals", "="},
}};

struct Shown {
    std::string_view name;  // lower case
    std::string_view text;
};
constexpr std::array<Shown, 11> kShownNames{{
    {"arrowleft", "\u2190"},
    {"arrowright", "\u2192"},
    {"arrowup", "\u2191"},
    {"arrowdown", "\u2193"},
    {"backspace", "\u232b"},
    {"delete", "Del"},
    {"escape", "Esc"},
    {"enter", "\u21b5"},
    {"plus", "+"},
    {"minus", "\u2212"},
    {"space", "Space"},
}};

// True when the UTF-8 text is exactly one character.
bool isSingleCharacter(std::string_view s) {
    // Only the lead byte is read to learn the expected length: "é" starts with 0xC3, so two bytes
    // are expected.
    if (s.empty()) return false;
    const auto lead = static_cast<unsigned char>(s[0]);
    std::size_t n = 1;
    if (lead >= 0xF0) {
        n = 4;
    } else if (lead >= 0xE0) {
        n = 3;
    } else if (lead >= 0xC0) {
        n = 2;
    }
    return s.size() == n;
}

}  // namespace

Platform platformFromName(std::string_view name) noexcept {
    for (std::string_view word : {"Mac", "iPhone", "iPad"}) {
        if (name.find(word) != std::string_view::npos) return Platform::MacOS;
    }
    return Platform::Other;
}

Platform currentPlatform() noexcept {
#if defined(__APPLE__)
    return Platform::MacOS;
#else
    return Platform::Other;
#endif
}

std::optional<Shortcut> parseShortcut(std::string_view notation) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The <= matters: after a trailing "+" start equals the size, and one more pass adds the empty
    // last part that the checks below rely on.
    while (start <= notation.size()) {
        std::size_t plus = notation.find('+', start);
        if (plus == std::string_view::npos) plus = notation.size();
        parts.push_back(notation.substr(start, plus - start));
        start = plus + 1;
    }
    // "Mod++" : a trailing "+" key leaves two empty parts at the end.
    if (parts.size() >= 2 && parts.back().empty() && parts[parts.size() - 2].empty()) {
        // "Mod++" splits into "Mod", "", "" and becomes "Mod", "+"; a lone "+" splits into two
        // empty parts and becomes "+".
        parts.pop_back();
        parts.back() = "+";
    }
    if (parts.empty() || parts.back().empty()) return std::nullopt;

    Shortcut s;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string m = text::asciiLower(parts[i]);
        if (m == "mod") {
            s.mod = true;
        } else if (m == "shift") {
            s.shift = true;
        } else if (m == "alt") {
            s.alt = true;
        } else {
            return std::nullopt;
        }
    }
    // Stored before key is translated: for "Mod+Plus" name stays "Plus" while key becomes "+".
    s.name = std::string(parts.back());
    s.key = text::asciiLower(s.name);
    for (const auto& [name, character] : kCharacterNames) {
        if (s.key == name) s.key = std::string(character);
    }
    return s;
}

bool shortcutMatches(const Shortcut& shortcut, const KeyPress& press) {
    if (press.hasMod() != shortcut.mod) return false;
    if (press.alt != shortcut.alt) return false;
    if (shortcut.mod && press.shift != shortcut.shift) return false;
    return text::asciiLower(press.key) == shortcut.key;
}

bool shortcutMatches(std::string_view notation, const KeyPress& press) {
    const auto s = parseShortcut(notation);
    return s && shortcutMatches(*s, press);
}

std::string shortcutDisplay(std::string_view notation, Platform platform) {
    const auto s = parseShortcut(notation);
    if (!s) return {};
    std::string key;
    // Looked up by name, not key: "Minus" shows the minus sign, while a "-" written in the
    // notation is not in the table and shows as itself.
    const std::string name = text::asciiLower(s->name);
    bool found = false;
    for (const Shown& shown : kShownNames) {
        if (name == shown.name) {
            key = std::string(shown.text);
            found = true;
            break;
        }
    }
    if (!found) key = isSingleCharacter(s->name) ? text::asciiUpper(s->name) : s->name;

    std::string out;
    if (platform == Platform::MacOS) {
        // The order is fixed here, whatever the notation's order: "Shift+Mod+z" gives "⌘⇧Z", or
        // "Ctrl+Shift+Z" below.
        if (s->mod) out += "\u2318";
        if (s->shift) out += "\u21e7";
        if (s->alt) out += "\u2325";
        out += key;
        return out;
    }
    if (s->mod) out += "Ctrl+";
    if (s->shift) out += "Shift+";
    if (s->alt) out += "Alt+";
    out += key;
    return out;
}

}  // namespace corvane::board
