#pragma once
// The command registry: every named user action, keyed by a dotted id ("board.new", "edit.undo").
// Shortcuts, the palette, the board menu, buttons and the native menu bar all read this one
// registry. Also the board menu's placements, the tools, and the keyboard handler of the window.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "board/shortcuts.h"
#include "core/signals.h"

namespace corvane::board {

struct Command {
    std::string id;
    std::string title;
    // "App", "Board", "Edit", "View", "Tools", "Phases", "Darvs", "Map", "Planning", "File".
    std::string group;
    std::string icon;                    // empty: none
    std::vector<std::string> shortcuts;  // the first is the one displayed
    bool inFields = false;               // also works while typing in a field or with a dialog or menu open
    bool palette = true;                 // false hides it from the palette and the native menu
    std::function<bool()> when;          // availability; empty means always
    std::function<void()> run;           // may start asynchronous work, which reports its own failures
};

struct MenuPlacement {
    std::string menu = "board";
    std::string command;
    double order = 0;
    std::string group;  // "boards", "board" or "app"
};

struct Tool {
    std::string id;
    std::string label;
    std::string icon;
    std::string shortcut;
    double order = 100;
    bool clearsSelection = false;
    std::function<void()> activated;
    std::function<void()> deactivated;
    // A key press offered to the tool (Escape to abandon a half-drawn line, arrows to nudge,
    // Enter to finish); true when the tool used it.
    std::function<bool(const KeyPress&)> key;
};

// What the registry needs from the workspace around it.
struct RegistryHooks {
    std::function<bool()> editingAllowed;  // brief mode off; empty means always
    std::function<void()> clearSelection;
    std::function<void()> removeSearchMarker;
    // A diagnostic line and the error that caused it; empty writes to the standard error stream.
    std::function<void(const std::string& line, const std::string& error)> log;
};

class CommandRegistry {
public:
    explicit CommandRegistry(RegistryHooks hooks = {});

    // Adds a command, or replaces the entry with the same id in place (keeping its position).
    void registerCommand(Command command);
    const Command* find(std::string_view id) const;
    // In the order in which ids were first registered.
    std::vector<const Command*> commands() const;
    // Exists and its `when` is absent or true.
    bool isAvailable(std::string_view id) const;
    static bool isAvailable(const Command& command);
    // Starts the command when available; false when it is not (or not registered). A failure is
    // logged as "Command {id} failed" and never shown.
    bool run(std::string_view id);
    // Moves with every registration, so that menus rebuild. Reading it inside a computed value or
    // effect subscribes to it.
    std::uint64_t version() const { return version_.get(); }

    // The first command, in registry order, with a shortcut matching the press that is available;
    // while typing only commands with `inFields` count. A combination matching an unavailable
    // command falls through to the next.
    const Command* commandForKey(const KeyPress& press, bool typing) const;
    // Runs commandForKey's command; true when one ran.
    bool dispatchKey(const KeyPress& press, bool typing);

    // Placing a command in a menu again replaces the first placement.
    void placeInMenu(MenuPlacement placement);
    // Sorted by order (placement order among equal orders).
    std::vector<MenuPlacement> menu(std::string_view name) const;

    // Adds the tool and its command "tool." + id (group "Tools", available when editing is
    // allowed, choosing the tool).
    void registerTool(Tool tool);
    // Sorted by order.
    std::vector<const Tool*> tools() const;
    const Tool* findTool(std::string_view id) const;
    void chooseTool(std::string_view id);
    // The current tool's id; "select" when the current one is not registered.
    std::string currentToolId() const;
    const Tool* currentTool() const { return findTool(currentToolId()); }

    const RegistryHooks& hooks() const { return hooks_; }
    void logFailure(const std::string& line, const std::string& error) const;

private:
    struct Entry {
        Command command;
        std::vector<Shortcut> parsed;
    };
    RegistryHooks hooks_;
    std::deque<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<MenuPlacement> placements_;
    std::deque<Tool> tools_;
    Signal<std::uint64_t> version_{0};
    Signal<std::string> currentTool_{std::string("select")};
};

// The window's side of the keyboard handler: what it knows about focus, dialogs and modes.
class KeyboardContext {
public:
    virtual ~KeyboardContext() = default;
    // A dialog or pop-up menu is open.
    virtual bool popupOpen() const = 0;
    virtual void closeTopmostPopup() = 0;
    virtual bool focusInTextField() const = 0;
    virtual void leaveTextField() = 0;
    // The focus is on a button, link or disclosure (which handle their own Space and Enter).
    virtual bool focusOnControl() const = 0;
    virtual void cancelPreview() = 0;
    virtual bool hasSelection() const = 0;
    virtual void clearSelection() = 0;
    virtual bool briefMode() const = 0;
    virtual void leaveBrief() = 0;
    virtual bool drawerOpen() const = 0;
    virtual void closeDrawer() = 0;
    virtual void focusSearch() = 0;
};

enum class KeyOutcome {
    Ignored,  // left to the focused control or the default handling
    Handled,  // used; the press goes no further
};

// The one key handler of the window: the Escape ladder, keys left to controls, the search key
// and the current tool, then shortcut dispatch.
KeyOutcome handleKey(const KeyPress& press, CommandRegistry& registry, KeyboardContext& context);

// True when the press must be taken from a focused text field because a command that works in
// fields wants it (a line edit would otherwise swallow Ctrl+K).
bool shortcutOverridesField(const KeyPress& press, const CommandRegistry& registry);

// The shortcut display of the command's first combination, or empty.
std::string commandShortcutDisplay(const Command& command, Platform platform);

}  // namespace corvane::board
