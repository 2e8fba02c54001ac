/*
 * Keeps the commands, menu placements and tools of the board editor and decides what a key press
 * does. A press enters through handleKey, which tries popups, text fields, the current tool and
 * the board's modes before the registry's shortcuts. A tool is also registered as a command, so
 * menus, shortcuts and direct calls can all end in chooseTool. Registrations raise version_, which
 * the listing methods read so that a reader tracking it learns of changes. Registering an id again
 * replaces the earlier entry in its old place.
 */
#include "board/commands.h"

#include <algorithm>
#include <exception>
#include <iostream>

namespace corvane::board {

CommandRegistry::CommandRegistry(RegistryHooks hooks) : hooks_(std::move(hooks)) {}

void CommandRegistry::logFailure(const std::string& line, const std::string& error) const {
    if (hooks_.log) {
        hooks_.log(line, error);
    } else {
        std::cerr << line << ": " << error << '\n';
    }
}

// Shortcuts are parsed once here, so key matching never parses text; a notation that does not
// parse is left out, and the command stays registered. A replaced command keeps its position, and
// with it its precedence in commandForKey.
void CommandRegistry::registerCommand(Command command) {
    Entry entry;
    for (const std::string& notation : command.shortcuts) {
        if (auto s = parseShortcut(notation)) entry.parsed.push_back(std::move(*s));
    }
    entry.command = std::move(command);
    auto it = index_.find(entry.command.id);
    if (it != index_.end()) {
        entries_[it->second] = std::move(entry);
    } else {
        index_.emplace(entry.command.id, entries_.size());
        entries_.push_back(std::move(entry));
    }
    version_.set(version_.peek() + 1);
}

// The pointer leads into entries_, so it must not be kept across a registration, which may
// overwrite or move the entry.
const Command* CommandRegistry::find(std::string_view id) const {
    auto it = index_.find(std::string(id));
    return it == index_.end() ? nullptr : &entries_[it->second].command;
}

std::vector<const Command*> CommandRegistry::commands() const {
    (void)version_.get();
    std::vector<const Command*> out;
    out.reserve(entries_.size());
    for (const Entry& e : entries_) out.push_back(&e.command);
    return out;
}

bool CommandRegistry::isAvailable(const Command& command) { return !command.when || command.when(); }

bool CommandRegistry::isAvailable(std::string_view id) const {
    const Command* c = find(id);
    return c && isAvailable(*c);
}

// True means the command was found and available, not that it succeeded: an action that throws is
// logged and still counts as run, so its key press is not passed on.
bool CommandRegistry::run(std::string_view id) {
    const Command* c = find(id);
    if (!c || !isAvailable(*c)) return false;
    // A copy: the action may register its own command again, replacing the one running.
    const std::string commandId = c->id;
    const auto action = c->run;
    if (!action) return true;
    try {
        action();
    } catch (const std::exception& e) {
        logFailure("Command " + commandId + " failed", e.what());
    } catch (...) {
        logFailure("Command " + commandId + " failed", "unknown error");
    }
    return true;
}

// The first registered match that is available wins. If two commands share a shortcut and the
// first one's `when` answers false, the second is returned. While typing, only commands marked
// inFields take part.
const Command* CommandRegistry::commandForKey(const KeyPress& press, bool typing) const {
    for (const Entry& e : entries_) {
        if (e.parsed.empty()) continue;
        if (typing && !e.command.inFields) continue;
        bool matched = false;
        for (const Shortcut& s : e.parsed) {
            if (shortcutMatches(s, press)) {
                matched = true;
                break;
            }
        }
        if (matched && isAvailable(e.command)) return &e.command;
    }
    return nullptr;
}

bool CommandRegistry::dispatchKey(const KeyPress& press, bool typing) {
    const Command* c = commandForKey(press, typing);
    if (!c) return false;
    return run(c->id);
}

// A placement is identified by menu and command together, so one command may stand in several
// menus but only once in each.
void CommandRegistry::placeInMenu(MenuPlacement placement) {
    auto it = std::find_if(placements_.begin(), placements_.end(),
                           [&](const MenuPlacement& p) { return p.menu == placement.menu && p.command == placement.command; });
    if (it != placements_.end()) {
        *it = std::move(placement);
    } else {
        placements_.push_back(std::move(placement));
    }
    version_.set(version_.peek() + 1);
}

std::vector<MenuPlacement> CommandRegistry::menu(std::string_view name) const {
    (void)version_.get();
    std::vector<MenuPlacement> out;
    for (const MenuPlacement& p : placements_) {
        if (p.menu == name) out.push_back(p);
    }
    // Stable, so equal orders keep placement order: A, B, C with orders 10, 5, 10 come out as B,
    // A, C.
    std::stable_sort(out.begin(), out.end(), [](const MenuPlacement& a, const MenuPlacement& b) { return a.order < b.order; });
    return out;
}

void CommandRegistry::registerTool(Tool tool) {
    const std::string id = tool.id;
    Command command;
    command.id = "tool." + id;
    command.title = tool.label;
    command.group = "Tools";
    command.icon = tool.icon;
    if (!tool.shortcut.empty()) command.shortcuts.push_back(tool.shortcut);
    command.when = [this] { return !hooks_.editingAllowed || hooks_.editingAllowed(); };
    // Captures the id by value because `tool` is moved away below. Capturing `this` means the
    // registry must stay at its address while the command can run.
    command.run = [this, id] { chooseTool(id); };
    auto it = std::find_if(tools_.begin(), tools_.end(), [&](const Tool& t) { return t.id == id; });
    if (it != tools_.end()) {
        *it = std::move(tool);
    } else {
        tools_.push_back(std::move(tool));
    }
    // Comes after the tool is stored, since this call raises version_ and a reader woken by it
    // must already find the tool.
    registerCommand(std::move(command));
}

std::vector<const Tool*> CommandRegistry::tools() const {
    (void)version_.get();
    std::vector<const Tool*> out;
    for (const Tool& t : tools_) out.push_back(&t);
    std::stable_sort(out.begin(), out.end(), [](const Tool* a, const Tool* b) { return a->order < b->order; });
    return out;
}

const Tool* CommandRegistry::findTool(std::string_view id) const {
    for (const Tool& t : tools_) {
        if (t.id == id) return &t;
    }
    return nullptr;
}

// An id with no registered tool reads as "select", which may itself be unregistered, so callers
// still have to expect no tool.
std::string CommandRegistry::currentToolId() const {
    const std::string& id = currentTool_.get();
    return findTool(id) ? id : std::string("select");
}

// Choosing the current tool again skips deactivated and activated but still clears the selection,
// if the tool asks for that, and the search marker. The old tool's deactivated runs before
// currentTool_ changes, the new one's activated after it. An unknown id changes nothing.
void CommandRegistry::chooseTool(std::string_view id) {
    const Tool* next = findTool(id);
    if (!next) return;
    const Tool* previous = findTool(currentToolId());
    const bool changed = previous != next;
    batch([&] {
        if (changed && previous && previous->deactivated) previous->deactivated();
        if (next->clearsSelection && hooks_.clearSelection) hooks_.clearSelection();
        if (hooks_.removeSearchMarker) hooks_.removeSearchMarker();
        currentTool_.set(next->id);
        if (changed && next->activated) next->activated();
    });
}

namespace {

bool isEscape(const KeyPress& p) { return p.key == "Escape"; }

}  // namespace

KeyOutcome handleKey(const KeyPress& press, CommandRegistry& registry, KeyboardContext& context) {
    // Escape undoes one layer per press, from the innermost outwards, and is reported as handled
    // even when nothing was left to close.
    if (isEscape(press)) {
        if (context.popupOpen()) {
            context.closeTopmostPopup();
            return KeyOutcome::Handled;
        }
        if (context.focusInTextField()) {
            context.leaveTextField();
            return KeyOutcome::Handled;
        }
        const Tool* tool = registry.currentTool();
        if (tool && tool->key && tool->key(press)) return KeyOutcome::Handled;
        // Does not use up the press: the steps below still run.
        context.cancelPreview();
        if (registry.currentToolId() != "select" && registry.findTool("select")) {
            // Calls chooseTool directly, not the "tool.select" command, so leaving a tool works
            // even when editingAllowed answers false.
            registry.chooseTool("select");
            return KeyOutcome::Handled;
        }
        if (context.hasSelection()) {
            context.clearSelection();
            return KeyOutcome::Handled;
        }
        if (context.briefMode()) {
            context.leaveBrief();
            return KeyOutcome::Handled;
        }
        if (context.drawerOpen()) context.closeDrawer();
        return KeyOutcome::Handled;
    }

    // Left to the focused control, which these keys normally press; this must precede the tool and
    // the shortcuts, or they could take the key first.
    if ((press.key == " " || press.key == "Enter") && context.focusOnControl()) return KeyOutcome::Ignored;

    // An open popup counts as typing, so behind it only inFields commands respond.
    const bool typing = context.focusInTextField() || context.popupOpen();
    if (!typing) {
        const bool brief = context.briefMode();
        if (press.key == "/" && !press.hasMod() && !brief) {
            context.focusSearch();
            return KeyOutcome::Handled;
        }
        // In brief mode the tool gets no keys, while registered shortcuts still go through
        // dispatchKey below.
        if (!brief) {
            const Tool* tool = registry.currentTool();
            if (tool && tool->key && tool->key(press)) return KeyOutcome::Handled;
        }
    }
    return registry.dispatchKey(press, typing) ? KeyOutcome::Handled : KeyOutcome::Ignored;
}

// Only asks, without running anything: true when an available inFields command matches the press.
bool shortcutOverridesField(const KeyPress& press, const CommandRegistry& registry) {
    return registry.commandForKey(press, true) != nullptr;
}

std::string commandShortcutDisplay(const Command& command, Platform platform) {
    if (command.shortcuts.empty()) return {};
    return shortcutDisplay(command.shortcuts.front(), platform);
}

}  // namespace corvane::board
