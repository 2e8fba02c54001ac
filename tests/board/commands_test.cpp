/*
 * Checks how key presses, the command palette and the board menu find and run commands through one
 * registry. A fixture fills the registry with sample commands whose availability hangs on two
 * flags, and a fake window stands in for the user interface by recording what it is asked to do. A
 * press goes through handleKey, which consults the window's state and the registry, so tests
 * compare the outcome, the ids that ran and the window's record. The first two tests need neither,
 * as they cover the shortcut notation alone. Registration order matters, because several expected
 * lists depend on it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/commands.h"
#include "board/palette.h"
#include "board/shortcuts.h"

using namespace corvane::board;

namespace {

// Each letter in mods switches on one modifier, in any order: c for ctrl, m for meta, s for shift,
// a for alt. So key("z", "cs") is Z with ctrl and shift held, and leaving mods out gives a bare
// press.
KeyPress key(std::string k, std::string_view mods = "") {
    KeyPress p;
    p.key = std::move(k);
    p.ctrl = mods.find('c') != std::string_view::npos;
    p.meta = mods.find('m') != std::string_view::npos;
    p.shift = mods.find('s') != std::string_view::npos;
    p.alt = mods.find('a') != std::string_view::npos;
    return p;
}

}  // namespace

// Shift counts only when Mod is part of the combination: "Mod+Z" refuses ctrl+shift+z, while "]"
// accepts a shifted bracket, since some layouts need Shift to type a symbol. Alt must agree either
// way, so "A" refuses alt+a and "Alt+A" refuses a bare a. An unknown modifier such as "Bogus"
// makes the notation match nothing instead of being skipped.
TEST(Shortcuts, MatchingFollowsModShiftAndAltRules) {
    struct Case {
        const char* notation;
        KeyPress press;
        bool matches;
    };
    const Case cases[] = {
        {"Mod+K", key("k", "c"), true},
        {"Mod+K", key("k", "m"), true},  // Command satisfies Mod too
        {"mod+k", key("K", "c"), true},  // letter case ignored on both sides
        {"Mod+K", key("k"), false},
        {"K", key("k", "c"), false},  // a press with Mod never matches a plain key
        {"Mod+Z", key("z", "cs"), false},
        {"Shift+Mod+Z", key("z", "cs"), true},
        {"Shift+Mod+Z", key("z", "c"), false},
        {"]", key("]", "s"), true},  // without Mod, Shift is ignored
        {"Shift+Mod+}", key("}", "cs"), true},
        {"Alt+A", key("a"), false},
        {"A", key("a", "a"), false},
        {"Plus", key("+", "s"), true},
        {"Minus", key("-"), true},
        {"Equals", key("="), true},
        {"Space", key(" "), true},
        {"Backspace", key("Backspace"), true},
        {"ArrowLeft", key("ArrowLeft"), true},
        {"Enter", key("Enter"), true},
        {"Mod+,", key(",", "c"), true},
        {"Bogus+K", key("k"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortcutMatches(c.notation, c.press), c.matches) << c.notation << " vs " << c.press.key;
    }
}

// Modifiers come out in a fixed order whatever the notation's order: "Shift+Mod+Z" shows Mod first
// on both platforms. Letters are raised to capitals, as "Alt+Mod+x" shows. Plus and Minus turn
// into signs, while Space and Equals stay words.
TEST(Shortcuts, DisplayTextsOnBothPlatforms) {
    struct Case {
        const char* notation;
        const char* mac;
        const char* other;
    };
    const Case cases[] = {
        {"Mod+K", "\u2318K", "Ctrl+K"},
        {"Shift+Mod+Z", "\u2318\u21e7Z", "Ctrl+Shift+Z"},
        {"Alt+Mod+x", "\u2318\u2325X", "Ctrl+Alt+X"},
        {"ArrowLeft", "\u2190", "\u2190"},
        {"Backspace", "\u232b", "\u232b"},
        {"Delete", "Del", "Del"},
        {"Escape", "Esc", "Esc"},
        {"Enter", "\u21b5", "\u21b5"},
        {"Plus", "+", "+"},
        {"Minus", "\u2212", "\u2212"},
        {"Space", "Space", "Space"},
        {"Equals", "Equals", "Equals"},
        {"Mod+,", "\u2318,", "Ctrl+,"},
        {"Shift+Mod+}", "\u2318\u21e7}", "Ctrl+Shift+}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortcutDisplay(c.notation, Platform::MacOS), c.mac) << c.notation;
        EXPECT_EQ(shortcutDisplay(c.notation, Platform::Other), c.other) << c.notation;
    }
    EXPECT_EQ(platformFromName("MacIntel"), Platform::MacOS);
    EXPECT_EQ(platformFromName("iPad"), Platform::MacOS);
    EXPECT_EQ(platformFromName("Linux x86_64"), Platform::Other);
}

namespace {

// The hooks and the commands' lambdas capture this, so a Fixture must stay where it was built: a
// copy's registry would still read and write the original's flags and logs. The flags and vectors
// are declared before the registry, so they are constructed before it and destroyed after it.
struct Fixture {
    bool editing = true;
    bool selected = false;
    std::vector<std::string> log;
    std::vector<std::string> ran;
    // The hooks are given by position: whether editing is allowed, clear the selection, remove the
    // marker, and report a failure. The last joins its two texts with ": ", which is the form the
    // failure test expects in log.
    CommandRegistry registry{RegistryHooks{
        [this] { return editing; },
        [this] {
            selected = false;
            log.push_back("clear selection");
        },
        [this] { log.push_back("remove marker"); },
        [this](const std::string& line, const std::string& error) { log.push_back(line + ": " + error); },
    }};

    // The id is copied, not moved, because the run lambda needs its own copy to record in ran. An
    // empty when leaves the command available at all times.
    void add(std::string id, std::string title, std::string group, std::vector<std::string> shortcuts = {},
             std::function<bool()> when = {}, bool inFields = false, bool palette = true) {
        Command c;
        c.id = id;
        c.title = std::move(title);
        c.group = std::move(group);
        c.shortcuts = std::move(shortcuts);
        c.when = std::move(when);
        c.inFields = inFields;
        c.palette = palette;
        c.run = [this, id] { ran.push_back(id); };
        registry.registerCommand(std::move(c));
    }

    // The order here is part of what the tests check: board.new is the eleventh entry, so it is
    // found at index 10, and the palette lists equally good matches in this order. A new command
    // put in the middle shifts both. Only app.palette and file.save work in text fields, and only
    // phase.play-key is kept out of the palette.
    Fixture() {
        add("app.palette", "Commands\u2026", "App", {"Mod+K"}, {}, true);
        add("edit.undo", "Undo", "Edit", {"Mod+Z"}, [this] { return editing; });
        add("edit.redo", "Redo", "Edit", {"Shift+Mod+Z", "Mod+Y"}, [this] { return editing; });
        add("edit.delete", "Delete the selected mark", "Edit", {"Backspace", "Delete"}, [this] { return selected; });
        add("phase.next", "Next phase", "Phases", {"]"});
        add("phase.play-key", "Play", "Phases", {"Space"}, {}, false, false);
        add("phase.add", "Add a phase after this one", "Phases", {}, [this] { return editing; });
        add("view.zoom-in", "Zoom in", "View", {"Plus", "Equals"});
        add("view.zoom-out", "Zoom out", "View", {"Minus"});
        add("view.reset-layout", "Reset workspace layout", "View");
        add("board.new", "New board", "Board");
        add("file.save", "Save", "File", {"Mod+S"}, {}, true);
    }
};

// Actions that close or leave something also change the state behind the matching query, so a
// repeated Escape finds the next thing to undo. The selection is not held here but in the Fixture,
// where the registry's own hook and edit.delete's condition see the same flag.
struct FakeWindow : KeyboardContext {
    Fixture& f;
    std::vector<std::string> popups;
    bool inField = false;
    bool onControl = false;
    bool brief = false;
    bool drawer = false;
    std::vector<std::string> did;
    explicit FakeWindow(Fixture& fx) : f(fx) {}
    bool popupOpen() const override { return !popups.empty(); }
    // Takes the last entry as the topmost, and needs at least one: back() on an empty vector is
    // undefined, so callers must ask popupOpen() first.
    void closeTopmostPopup() override {
        did.push_back("close " + popups.back());
        popups.pop_back();
    }
    bool focusInTextField() const override { return inField; }
    void leaveTextField() override {
        inField = false;
        did.push_back("leave field");
    }
    bool focusOnControl() const override { return onControl; }
    // Changes no state, so it is recorded again on each Escape that gets this far.
    void cancelPreview() override { did.push_back("cancel preview"); }
    bool hasSelection() const override { return f.selected; }
    // Recorded in did, whereas the registry's hook for the same job writes to the Fixture's log.
    // That tells apart a selection cleared by the key handler from one cleared by choosing a tool.
    void clearSelection() override {
        f.selected = false;
        did.push_back("clear selection");
    }
    bool briefMode() const override { return brief; }
    void leaveBrief() override {
        brief = false;
        did.push_back("leave brief");
    }
    bool drawerOpen() const override { return drawer; }
    void closeDrawer() override {
        drawer = false;
        did.push_back("close drawer");
    }
    void focusSearch() override { did.push_back("focus search"); }
};

}  // namespace

// Registering an id again swaps the command in place instead of appending it: the count stays at
// 12 and board.new keeps index 10. The version must still rise, so that a holder of an earlier
// number can tell the contents changed.
TEST(CommandRegistryTest, ReRegisteringKeepsThePlaceAndReplacesTheAction) {
    Fixture f;
    const auto before = f.registry.version();
    Command again;
    again.id = "board.new";
    again.title = "New board";
    again.group = "Board";
    again.shortcuts = {"Mod+N"};
    again.run = [&] { f.ran.push_back("new action"); };
    f.registry.registerCommand(again);
    EXPECT_GT(f.registry.version(), before);
    std::vector<std::string> order;
    for (const Command* c : f.registry.commands()) order.push_back(c->id);
    EXPECT_EQ(order[10], "board.new");
    EXPECT_EQ(order.size(), 12u);
    EXPECT_TRUE(f.registry.run("board.new"));
    EXPECT_EQ(f.ran, std::vector<std::string>{"new action"});
}

// The result of run says whether the command was found and available, not whether it succeeded. A
// command that throws therefore still yields true, and its exception ends in the log hook instead
// of reaching the caller.
TEST(CommandRegistryTest, RunRefusesUnknownAndUnavailableAndLogsFailures) {
    Fixture f;
    EXPECT_FALSE(f.registry.run("no.such"));
    EXPECT_FALSE(f.registry.run("edit.delete"));  // nothing selected
    Command failing;
    failing.id = "board.broken";
    failing.run = [] { throw std::runtime_error("disk on fire"); };
    f.registry.registerCommand(failing);
    EXPECT_TRUE(f.registry.run("board.broken"));
    EXPECT_EQ(f.log, std::vector<std::string>{"Command board.broken failed: disk on fire"});
}

// A command marked inFields runs both while typing and with a popup open; the others are held back
// in either state. Ignored matters as much as not running, since it leaves the press to the field
// or to whatever else would handle it.
TEST(CommandRegistryTest, KeyboardDispatchWhileTypingAndWithDialogs) {
    struct Case {
        const char* what;
        KeyPress press;
        bool inField;
        bool dialog;
        bool selected;
        const char* expectRun;  // empty: nothing runs and the press is left alone
    };
    const Case cases[] = {
        {"undo in a field is the field's", key("z", "c"), true, false, false, ""},
        {"palette works in a field", key("k", "c"), true, false, false, "app.palette"},
        {"save works with a dialog open", key("s", "c"), false, true, false, "file.save"},
        {"undo does not with a dialog open", key("z", "c"), false, true, false, ""},
        {"undo", key("z", "c"), false, false, false, "edit.undo"},
        {"redo", key("z", "cs"), false, false, false, "edit.redo"},
        {"redo by its second combination", key("y", "m"), false, false, false, "edit.redo"},
        {"shifted bracket", key("]", "s"), false, false, false, "phase.next"},
        {"backspace with nothing selected falls through", key("Backspace"), false, false, false, ""},
        {"backspace deletes the selection", key("Backspace"), false, false, true, "edit.delete"},
        {"plus zooms", key("+", "s"), false, false, false, "view.zoom-in"},
    };
    for (const Case& c : cases) {
        // A fresh fixture and window for each case keep ran down to this one press, so the
        // comparison below also catches a command that runs twice.
        Fixture f;
        f.selected = c.selected;
        FakeWindow w(f);
        w.inField = c.inField;
        if (c.dialog) w.popups.push_back("dialog");
        const KeyOutcome out = handleKey(c.press, f.registry, w);
        const std::string want = c.expectRun;
        EXPECT_EQ(out, want.empty() ? KeyOutcome::Ignored : KeyOutcome::Handled) << c.what;
        EXPECT_EQ(f.ran, want.empty() ? std::vector<std::string>{} : std::vector<std::string>{want}) << c.what;
    }
}

// Two different reasons give false: Mod+Z belongs to a command that does not work in fields, and a
// plain "a" belongs to no command at all.
TEST(CommandRegistryTest, ShortcutOverrideIsOnlyForCommandsThatWorkInFields) {
    Fixture f;
    EXPECT_TRUE(shortcutOverridesField(key("k", "c"), f.registry));
    EXPECT_TRUE(shortcutOverridesField(key("s", "c"), f.registry));
    EXPECT_FALSE(shortcutOverridesField(key("z", "c"), f.registry));
    EXPECT_FALSE(shortcutOverridesField(key("a"), f.registry));
}

// Each Escape undoes one thing, the most immediate first. Everything that can be undone is set up
// at once, then eight presses are made: two popups, the text field, the half-drawn line, the tool,
// the selection, brief mode and the drawer.
TEST(CommandRegistryTest, EscapeLadderGoesOneRungAtATime) {
    Fixture f;
    std::vector<std::string> toolLog;
    bool halfDrawn = true;
    Tool select;
    select.id = "select";
    select.label = "Select and move";
    select.shortcut = "V";
    select.order = 10;
    f.registry.registerTool(select);
    Tool line;
    line.id = "line";
    line.label = "Phase line";
    line.order = 30;
    line.clearsSelection = true;
    line.activated = [&] { toolLog.push_back("line on"); };
    line.deactivated = [&] { toolLog.push_back("line off"); };
    // Claims Escape only while a line is half drawn. The first time it drops the line and returns
    // true, which ends that press; the next time it returns false, so the press goes on to switch
    // back to the select tool.
    line.key = [&](const KeyPress& p) {
        if (p.key != "Escape" || !halfDrawn) return false;
        halfDrawn = false;
        toolLog.push_back("abandon");
        return true;
    };
    f.registry.registerTool(line);
    f.selected = true;
    f.registry.chooseTool("line");
    EXPECT_FALSE(f.selected);  // the line tool clears the selection
    // Set again because choosing the line tool has just cleared it, and the sixth press needs a
    // selection to clear.
    f.selected = true;

    FakeWindow w(f);
    // The last entry is the topmost, so "dialog" closes before "menu".
    w.popups = {"menu", "dialog"};
    w.inField = true;
    w.brief = true;
    w.drawer = true;
    std::vector<std::string> rungs;
    for (int i = 0; i < 8; ++i) {
        // Both records are emptied before each press, so a rung holds only its own effects. This
        // also drops the "line on" left by choosing the tool.
        w.did.clear();
        toolLog.clear();
        EXPECT_EQ(handleKey(key("Escape"), f.registry, w), KeyOutcome::Handled);
        std::string step;
        // The window's entries are joined before the tool's, so a rung such as "cancel
        // preview;line off;select" shows what happened but not the order between the two records.
        // The tool id at the end is the one in force after the press.
        for (const auto& s : w.did) step += s + ";";
        for (const auto& s : toolLog) step += s + ";";
        step += f.registry.currentToolId();
        rungs.push_back(step);
    }
    // The preview is cancelled only from the fifth press on: popups, the field and the tool's own
    // key handler each end the press before that step. The selection outlives the return to the
    // select tool, as that tool does not ask for it to be cleared.
    EXPECT_EQ(rungs, (std::vector<std::string>{
                         "close dialog;line",
                         "close menu;line",
                         "leave field;line",
                         "abandon;line",
                         "cancel preview;line off;select",
                         "cancel preview;clear selection;select",
                         "cancel preview;leave brief;select",
                         "cancel preview;close drawer;select",
                     }));
    EXPECT_EQ(f.registry.tools().front()->id, "select");
}

// In brief mode "/" is passed over, with no search focused. Space is bound to phase.play-key, but
// a focused control gets it first; the same press runs the command once focus has moved off.
TEST(CommandRegistryTest, SlashFocusesSearchAndControlsKeepSpaceAndEnter) {
    Fixture f;
    FakeWindow w(f);
    EXPECT_EQ(handleKey(key("/"), f.registry, w), KeyOutcome::Handled);
    EXPECT_EQ(w.did, std::vector<std::string>{"focus search"});
    w.did.clear();
    w.brief = true;
    EXPECT_EQ(handleKey(key("/"), f.registry, w), KeyOutcome::Ignored);
    EXPECT_TRUE(w.did.empty());
    w.brief = false;
    w.onControl = true;
    EXPECT_EQ(handleKey(key(" "), f.registry, w), KeyOutcome::Ignored);
    EXPECT_TRUE(f.ran.empty());  // the play key is left to the button
    w.onControl = false;
    EXPECT_EQ(handleKey(key(" "), f.registry, w), KeyOutcome::Handled);
    EXPECT_EQ(f.ran, std::vector<std::string>{"phase.play-key"});
}

// Words in the query may come in any order and each must be found: "phase add" finds "Add a phase
// after this one" but not "Next phase". Case and surrounding blanks do not count. "VIEW" occurs in
// no title here, so its three results come from the group name and keep registry order.
TEST(Palette, MatchingAndScoring) {
    Fixture f;
    auto ids = [&](std::string_view q) {
        std::vector<std::string> out;
        for (const Command* c : paletteMatches(f.registry, q)) out.push_back(c->id);
        return out;
    };
    EXPECT_EQ(ids("phase add"), std::vector<std::string>{"phase.add"});
    // Titles starting with the word, then titles holding it, then groups alone.
    EXPECT_EQ(ids("zoom"), (std::vector<std::string>{"view.zoom-in", "view.zoom-out"}));
    EXPECT_EQ(ids("VIEW"), (std::vector<std::string>{"view.zoom-in", "view.zoom-out", "view.reset-layout"}));
    EXPECT_EQ(ids("  layout  "), std::vector<std::string>{"view.reset-layout"});
    EXPECT_EQ(ids("new"), std::vector<std::string>{"board.new"});
    // Both titles start with "ne" (registry order between them); "one" holds it further in.
    EXPECT_EQ(ids("ne"), (std::vector<std::string>{"phase.next", "board.new", "phase.add"}));
    // Never the palette itself, hidden or unavailable commands.
    const auto all = ids("");
    for (const char* hidden : {"app.palette", "phase.play-key", "edit.delete"}) {
        EXPECT_EQ(std::count(all.begin(), all.end(), hidden), 0) << hidden;
    }
    // Availability is asked anew at each search, so clearing the flag is enough to drop phase.add
    // without registering anything again.
    f.editing = false;
    EXPECT_TRUE(ids("phase add").empty());
}

// Rows follow the placement numbers, not the order of the calls: the app section is placed first
// but, at 60, comes after the boards section at 21 and 32.
TEST(Palette, BoardMenuGroupsPlacementsUnderHeadings) {
    Fixture f;
    f.registry.placeInMenu({"board", "app.palette", 60, "app"});
    f.registry.placeInMenu({"board", "board.new", 20, "boards"});
    f.registry.placeInMenu({"board", "file.save", 32, "boards"});
    f.registry.placeInMenu({"board", "edit.delete", 40, "board"});  // unavailable: left out
    f.registry.placeInMenu({"board", "board.new", 21, "boards"});   // replaces the first placement
    // Five placements leave four, since the second one for board.new replaces the first. The
    // unavailable edit.delete is still counted here; it is dropped only when the rows are built,
    // and its section then gets no heading.
    EXPECT_EQ(f.registry.menu("board").size(), 4u);
    std::vector<std::string> shown;
    for (const MenuRow& r : boardMenuRows(f.registry, "")) {
        if (r.kind == MenuRow::Kind::Heading) shown.push_back("# " + r.heading);
        if (r.kind == MenuRow::Kind::Separator) shown.push_back("--");
        if (r.kind == MenuRow::Kind::Command) shown.push_back(r.command->id);
    }
    // app.palette appears here although the palette's own search leaves it out: a menu placement
    // is enough to show it.
    EXPECT_EQ(shown, (std::vector<std::string>{"# File", "board.new", "file.save", "--", "# Workspace", "app.palette"}));
    const auto found = boardMenuRows(f.registry, "zoom");
    // A query searches beyond the placements: no zoom command was placed in this menu, yet two are
    // found under one heading. The check stops the test early, because found[0] needs at least one
    // row.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].heading, "Matches");
    // With no match there is not even a heading, so a caller can take an empty list to mean
    // nothing was found.
    EXPECT_TRUE(boardMenuRows(f.registry, "xyzzy").empty());
}
