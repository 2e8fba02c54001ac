#pragma once
// Keyboard shortcuts in the program's "Mod+K" notation: parts joined by "+", letter case ignored,
// an optional "Mod" (Command on macOS, Control elsewhere; either key satisfies it), optional
// "Shift" and "Alt", then the key: a single character or one of "Plus", "Minus", "Equals",
// "Space", "Enter", "Backspace", "Delete", "Escape", "ArrowLeft", "ArrowRight", "ArrowUp",
// "ArrowDown".

#include <optional>
#include <string>
#include <string_view>

namespace corvane::board {

enum class Platform { MacOS, Other };

// macOS is recognised from a platform name holding "Mac", "iPhone" or "iPad".
Platform platformFromName(std::string_view name) noexcept;
// The platform this program was built for.
Platform currentPlatform() noexcept;

// A key press as the window saw it. `key` names the key by what it stands for, never by the text
// the press produced (under Control that text is a control character): a single character ("a",
// "]", "+", " ") or a key name ("Enter", "Escape", "Backspace", "Delete", "ArrowLeft", "Tab", ...).
struct KeyPress {
    std::string key;
    bool ctrl = false;
    bool meta = false;  // Command on macOS, the logo key elsewhere
    bool shift = false;
    bool alt = false;
    bool hasMod() const noexcept { return ctrl || meta; }
};

struct Shortcut {
    bool mod = false;
    bool shift = false;
    bool alt = false;
    // What the press must produce, in lower case: "k", "+", " ", "arrowleft", "enter".
    std::string key;
    // The key as the notation wrote it, for display: "K", "Plus", "ArrowLeft".
    std::string name;
};

// Nothing for a notation without a key or with an unknown modifier.
std::optional<Shortcut> parseShortcut(std::string_view notation);

// Mod must match (Control or Command both count); Alt must match; Shift must match only when the
// shortcut has Mod, so that "]" and "}" match however the layout makes them; and the key, in lower
// case, must be the shortcut's.
bool shortcutMatches(const Shortcut& shortcut, const KeyPress& press);
bool shortcutMatches(std::string_view notation, const KeyPress& press);

// "⌘⇧Z" on macOS, "Ctrl+Shift+Z" elsewhere; empty for a notation that does not parse.
std::string shortcutDisplay(std::string_view notation, Platform platform);

}  // namespace corvane::board
