/*
 * Builds the menu bar as a JSON tree from a fixed layout and the current commands. Builder expands
 * the layout's tokens into items, giving out accelerators in menu order, and tidyMenuItems then
 * removes what came out empty. The finished tree is read back in two halves: menuStructure gives a
 * text of everything except enabled states, and menuEnabledStates gives those states by id.
 * Together they let a caller tell a new bar from a mere change of availability.
 */
#include "desktop/native_menu.h"

#include <algorithm>
#include <set>

#include "core/json_write.h"
#include "board/shortcuts.h"

namespace corvane::desktop {

namespace {

using json::Array;
using json::Value;

// A menu of the layout: its label, an optional role, and its tokens.
struct MenuLayout {
    const char* label;
    const char* role;  // nullptr for none
    // "-" is a separator, "(x)" a native item with role x, ">recent" and ">export" are built
    // submenus, "*G" takes the commands of group G that have no place of their own, "*" the
    // leftover groups, and anything else is a command id.
    std::vector<const char*> tokens;
};

// Separators may be placed freely here, even last as in the File menu, because tidying drops the
// ones that end up at an edge or side by side.
std::vector<MenuLayout> layoutFor(bool macOS) {
    std::vector<MenuLayout> menus;
    if (macOS) {
        menus.push_back({"Corvane",
                         nullptr,
                         {"app.about", "-", "app.settings", "app.check-updates", "-", "(services)", "-", "(hide)",
                          "(hide-others)", "(show-all)", "-", "app.quit"}});
    }
    std::vector<const char*> file = {
        "board.new", "board.open-file", ">recent", "-",          "file.save", "file.save-as", "file.reveal", "-", "export.open",
        ">export",   "share.copy-link", "-",       "board.home", "-"};
    if (macOS) {
        file.push_back("(close-window)");
    } else {
        for (const char* t : {"app.settings", "-", "app.quit"}) file.push_back(t);
    }
    menus.push_back({"File", nullptr, file});
    menus.push_back({"Edit",
                     nullptr,
                     {"edit.undo", "edit.redo", "-", "(cut)", "(copy)", "(paste)", "(select-all)", "-", "edit.delete",
                      "edit.duplicate", "*Edit"}});
    menus.push_back({"View", nullptr, {"*View", "-", "(fullscreen)"}});
    menus.push_back({"Board", nullptr, {"board.details", "*Board", "-", "*Phases", "-", "*Darvs", "-", "*"}});
    menus.push_back({"Tools", nullptr, {"*Tools"}});
    if (macOS) {
        menus.push_back({"Window", "window", {"(minimize)", "(maximize)", "-", "(bring-all-to-front)"}});
        menus.push_back({"Help", "help", {"app.palette", "*App"}});
    } else {
        menus.push_back({"Window", "window", {"(minimize)", "(maximize)", "-", "(close-window)"}});
        menus.push_back({"Help", "help", {"app.palette", "*App", "-", "app.check-updates", "app.about"}});
    }
    return menus;
}

// Groups that have menus of their own; "*" alone gathers the rest.
bool hasOwnMenu(std::string_view group) {
    // Keep this in step with the "*" tokens of the layout. A group with a token but missing here
    // would be listed twice, and one named here without a token would lose its commands that are
    // not placed by id.
    for (const char* g : {"Edit", "View", "Board", "Phases", "Darvs", "Tools", "App"})
        if (group == g) return true;
    return false;
}

// "export.open" opens from the File menu under its own id; the other "export." commands go to the
// Export As submenu.
bool isExport(std::string_view id) { return id.rfind("export.", 0) == 0 && id != "export.open"; }

std::string labelFor(const MenuCommand& c) {
    static const std::pair<const char*, const char*> kLabels[] = {{"board.new", "New Board"},
                                                                  {"board.open-file", "Open\u2026"},
                                                                  {"board.home", "All Boards"},
                                                                  {"board.details", "Name and Details\u2026"},
                                                                  {"export.open", "Export\u2026"},
                                                                  {"app.settings", "Settings\u2026"},
                                                                  {"app.palette", "Find a Command\u2026"}};
    // These ids get a menu wording of their own; other commands show their title.
    for (auto& [id, label] : kLabels)
        if (c.id == id) return label;
    return c.title;
}

std::string exportLabel(const std::string& title) {
    constexpr std::string_view prefix = "Export:";
    if (title.rfind(prefix, 0) != 0) return title;
    // "Export: PNG" becomes "PNG", while a title without the prefix was returned whole above.
    std::size_t i = prefix.size();
    while (i < title.size() && title[i] == ' ') ++i;
    return title.substr(i);
}

// The table comes first, then single characters with a to z in upper case, then the name from the
// parsed shortcut. "+" has to be spelled "Plus" because "+" joins the parts of an accelerator.
std::string keyName(const board::Shortcut& s) {
    static const std::pair<const char*, const char*> kKeys[] = {
        {"+", "Plus"},        {"plus", "Plus"},     {"-", "-"},         {"minus", "-"},        {"=", "="},
        {"equals", "="},      {" ", "Space"},       {"space", "Space"}, {"enter", "Enter"},    {"backspace", "Backspace"},
        {"delete", "Delete"}, {"escape", "Escape"}, {"tab", "Tab"},     {"arrowleft", "Left"}, {"arrowright", "Right"},
        {"arrowup", "Up"},    {"arrowdown", "Down"}};
    for (auto& [key, name] : kKeys)
        if (s.key == key) return name;
    if (s.key.size() == 1) {
        char c = s.key[0];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return std::string(1, c);
    }
    return s.name;
}

Value item(const std::string& id, const std::string& label, const std::optional<std::string>& accelerator, bool enabled) {
    json::Object members{{"kind", Value("item")}, {"id", Value(id)}, {"label", Value(label)}};
    // Left out rather than written empty: MenuSync finds accelerated items by the presence of this
    // member.
    if (accelerator) members.push_back({"accelerator", Value(*accelerator)});
    members.push_back({"enabled", Value(enabled)});
    return Value::object(std::move(members));
}

Value separator() { return Value::object({{"kind", Value("separator")}}); }

Value submenu(const std::string& label, Array items, const char* role = nullptr) {
    json::Object members{{"kind", Value("submenu")}, {"label", Value(label)}, {"items", Value::array(std::move(items))}};
    if (role) members.push_back({"role", Value(role)});
    return Value::object(std::move(members));
}

// Serves one build: the accelerators handed out stay taken, so a second build would leave its
// items without them. The recent list is held by reference and must outlive the builder.
class Builder {
public:
    Builder(bool macOS, const std::vector<json::Value>& recent, const std::vector<MenuCommand>& commands) : recent_(recent) {
        for (const MenuCommand& c : commands) {
            // Commands kept out of the palette, and these two ids, do not reach the menu even if
            // the layout names them.
            if (!c.palette || c.id == "app.install" || c.id == "app.update") continue;
            candidates_.push_back(c);
        }
        layout_ = layoutFor(macOS);
        // Collected from the whole layout before anything is expanded, so a "*" token also skips
        // commands that a later menu names.
        for (const MenuLayout& m : layout_)
            for (const char* t : m.tokens)
                if (isCommandToken(t)) placed_.insert(t);
    }

    Array build() {
        Array bar;
        for (const MenuLayout& m : layout_) {
            Array items;
            for (const char* t : m.tokens) expand(t, items);
            bar.push_back(submenu(m.label, std::move(items), m.role));
        }
        return tidyMenuItems(bar);
    }

private:
    const std::vector<json::Value>& recent_;
    std::vector<MenuCommand> candidates_;
    std::vector<MenuLayout> layout_;
    std::set<std::string, std::less<>> placed_;
    std::set<std::string, std::less<>> takenAccelerators_;

    static bool isCommandToken(std::string_view t) { return !t.empty() && t != "-" && t[0] != '(' && t[0] != '*' && t[0] != '>'; }

    const MenuCommand* find(std::string_view id) const {
        for (const MenuCommand& c : candidates_)
            if (c.id == id) return &c;
        return nullptr;
    }

    // The first item in menu order to ask for an accelerator gets it.
    std::optional<std::string> claim(const MenuCommand& c) {
        auto accelerator = toAccelerator(c.shortcuts);
        // Only the command's first usable shortcut is considered. If that one is reserved or
        // already taken, the item stays in the menu without an accelerator and its other shortcuts
        // are not tried.
        if (!accelerator || reservedAccelerator(*accelerator)) return std::nullopt;
        if (!takenAccelerators_.insert(*accelerator).second) return std::nullopt;
        return accelerator;
    }

    Value commandItem(const MenuCommand& c, std::string label) {
        auto accelerator = claim(c);
        return item(c.id, label, accelerator, c.enabled);
    }

    void expand(std::string_view token, Array& out) {
        if (token == "-") {
            out.push_back(separator());
        } else if (token.front() == '(') {
            // Cuts the brackets: "(close-window)" has 14 characters, so 12 are taken from position
            // 1, giving "close-window".
            const std::string role(token.substr(1, token.size() - 2));
            out.push_back(Value::object({{"kind", Value("native")}, {"role", Value(role)}}));
        } else if (token == ">recent") {
            Array items;
            // The id holds the position in the list, so a click can be resolved only with the same
            // list this tree was built from.
            for (std::size_t i = 0; i < recent_.size(); ++i) {
                const json::Value& info = recent_[i];
                items.push_back(
                    item("recent:" + std::to_string(i), std::string(info.get("name").stringOr("")), std::nullopt, true));
            }
            // With no recent files this separator comes first and is tidied away, which leaves a
            // disabled "Clear Menu" alone in the submenu.
            items.push_back(separator());
            items.push_back(item("recent:clear", "Clear Menu", std::nullopt, !recent_.empty()));
            out.push_back(submenu("Open Recent", std::move(items)));
        } else if (token == ">export") {
            Array items;
            for (const MenuCommand& c : candidates_)
                if (isExport(c.id)) items.push_back(commandItem(c, exportLabel(c.title)));
            out.push_back(submenu("Export As", std::move(items)));
        } else if (token.front() == '*') {
            // "*Edit" gives "Edit"; a bare "*" gives an empty group, which stands for commands
            // whose group has no menu of its own.
            const std::string_view group = token.substr(1);
            for (const MenuCommand& c : candidates_) {
                if (placed_.count(c.id) != 0 || isExport(c.id)) continue;
                const bool fits = group.empty() ? !hasOwnMenu(c.group) : c.group == group;
                if (fits) out.push_back(commandItem(c, labelFor(c)));
            }
        } else if (const MenuCommand* c = find(token)) {
            // An id without a candidate adds nothing, so the layout may name commands that are not
            // registered.
            out.push_back(commandItem(*c, labelFor(*c)));
        }
    }
};

// Writes a node without its enabled members at any depth, so two trees that differ only there give
// the same text.
void stripEnabled(const Value& node, std::string& out) {
    if (node.isObject()) {
        json::Object kept;
        for (const auto& m : node.asObject()) {
            if (m.key == "enabled") continue;
            if (m.key == "items") {
                std::string inner = "[";
                bool first = true;
                for (const Value& child : m.value.asArray()) {
                    if (!first) inner += ",";
                    first = false;
                    stripEnabled(child, inner);
                }
                inner += "]";
                // The children go in as one string, which is enough because the text is made for
                // comparing and not for parsing back.
                kept.push_back({m.key, Value(inner)});
                continue;
            }
            kept.push_back(m);
        }
        out += json::write(Value::object(std::move(kept)));
        return;
    }
    out += json::write(node);
}

void collectEnabled(const Value& node, std::vector<std::pair<std::string, bool>>& out) {
    const std::string_view kind = node.get("kind").stringOr("");
    // Separators and native items carry no state of ours and are passed over; submenus add their
    // items in menu order.
    if (kind == "item") out.emplace_back(std::string(node.get("id").stringOr("")), node.get("enabled").asBool());
    if (kind == "submenu")
        for (const Value& child : node.get("items").asArray()) collectEnabled(child, out);
}

}  // namespace

// The order of the tests matters. With a text field focused, undo and redo are enabled even when
// the command is not or a popup is open, since MenuSync sends them to the field. Next, a popup
// disables whatever is not meant for fields.
bool menuEnabled(const MenuCommand& c, bool textFocus, bool popupOpen) {
    if (textFocus && (c.id == "edit.undo" || c.id == "edit.redo")) return true;
    if (popupOpen && !c.inFields) return false;
    return c.enabled;
}

std::optional<std::string> toAccelerator(const std::vector<std::string>& shortcuts) {
    for (const std::string& notation : shortcuts) {
        auto s = board::parseShortcut(notation);
        // Shortcuts that do not parse, lack the main modifier or have no key are skipped, and the
        // next one is tried.
        if (!s || !s->mod || s->key.empty()) continue;
        std::string out;
        // The modifiers have a fixed order, so equal shortcuts give equal strings, which the
        // comparison with reserved and taken ones relies on. Shift, the main modifier and "k" give
        // "Shift+CmdOrCtrl+K".
        if (s->shift) out += "Shift+";
        if (s->alt) out += "Alt+";
        out += "CmdOrCtrl+";
        out += keyName(*s);
        return out;
    }
    return std::nullopt;
}

bool reservedAccelerator(std::string_view accelerator) {
    // Matched as whole strings: "CmdOrCtrl+C" is refused but "Shift+CmdOrCtrl+C" is free.
    for (const char* r : {"CmdOrCtrl+C", "CmdOrCtrl+X", "CmdOrCtrl+V", "CmdOrCtrl+A", "CmdOrCtrl+W", "CmdOrCtrl+M", "CmdOrCtrl+H",
                          "Ctrl+CmdOrCtrl+F"})
        if (accelerator == r) return true;
    return false;
}

json::Array tidyMenuItems(const json::Array& items) {
    json::Array out;
    for (const Value& node : items) {
        const std::string_view kind = node.get("kind").stringOr("");
        if (kind == "submenu") {
            // The inside is tidied first, so a submenu holding nothing but separators counts as
            // empty and goes, and the separators around it then meet and fold.
            json::Array inner = tidyMenuItems(node.get("items").asArray().toVector());
            if (inner.empty()) continue;
            out.push_back(node.with("items", Value::array(std::move(inner))));
        } else if (kind == "separator") {
            // Drops a leading or repeated separator, and the loop at the end drops a trailing one:
            // [-, A, -, -, B, -] becomes [A, -, B].
            if (out.empty() || out.back().get("kind").stringOr("") == "separator") continue;
            out.push_back(node);
        } else {
            out.push_back(node);
        }
    }
    while (!out.empty() && out.back().get("kind").stringOr("") == "separator") out.pop_back();
    return out;
}

json::Array buildNativeMenu(bool macOS, const std::vector<json::Value>& recent, const std::vector<MenuCommand>& commands) {
    return Builder(macOS, recent, commands).build();
}

// Labels, ids, accelerators, roles and order all enter the text, so a change in one of them makes
// MenuSync send the whole bar.
std::string menuStructure(const json::Array& tree) {
    std::string out = "[";
    bool first = true;
    for (const Value& node : tree) {
        if (!first) out += ",";
        first = false;
        stripEnabled(node, out);
    }
    return out + "]";
}

std::vector<std::pair<std::string, bool>> menuEnabledStates(const json::Array& tree) {
    std::vector<std::pair<std::string, bool>> out;
    for (const Value& node : tree) collectEnabled(node, out);
    return out;
}

}  // namespace corvane::desktop
