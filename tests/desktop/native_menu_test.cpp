// The native menu tree built from the commands: layout, labels, accelerators, tidy separators.

#include <gtest/gtest.h>

#include "core/json_write.h"
#include "desktop/native_menu.h"

namespace corvane::desktop {
namespace {

// Sets only what the tests vary; the remaining fields keep the defaults of MenuCommand, so a case
// that needs inFields sets it by hand.
MenuCommand cmd(std::string id, std::string title, std::string group, std::vector<std::string> shortcuts = {},
                bool enabled = true) {
    MenuCommand c;
    c.id = std::move(id);
    c.title = std::move(title);
    c.group = std::move(group);
    c.shortcuts = std::move(shortcuts);
    c.enabled = enabled;
    return c;
}

// Looks at the top level only. The result points into the tree, so the tree has to outlive it, and
// it is null when no menu has the label.
const json::Value* findMenu(const json::Array& tree, std::string_view label) {
    for (const json::Value& m : tree)
        if (m.get("label").stringOr("") == label) return &m;
    return nullptr;
}

// "id" for items, "-" for separators, "(role)" for standard items, ">label" for submenus.
std::vector<std::string> tokens(const json::Value& menu) {
    // One level only: a submenu adds its label and not its contents, so a list of tokens checks a
    // menu's layout without depending on what its submenus hold.
    std::vector<std::string> out;
    for (const json::Value& n : menu.get("items").asArray()) {
        const std::string_view kind = n.get("kind").stringOr("");
        if (kind == "item") out.emplace_back(n.get("id").stringOr(""));
        else if (kind == "separator") out.emplace_back("-");
        else if (kind == "native") out.push_back("(" + std::string(n.get("role").stringOr("")) + ")");
        else out.push_back(">" + std::string(n.get("label").stringOr("")));
    }
    return out;
}

// Searches depth first and returns the first hit. Only nodes of kind "item" match, so a separator,
// a standard item or a submenu is never returned. The pointer refers into the node passed in.
const json::Value* findItem(const json::Value& node, std::string_view id) {
    if (node.get("kind").stringOr("") == "item" && node.get("id").stringOr("") == id) return &node;
    for (const json::Value& child : node.get("items").asArray())
        if (const json::Value* hit = findItem(child, id)) return hit;
    return nullptr;
}

// The same search over a whole bar, menu by menu from the left.
const json::Value* findItem(const json::Array& tree, std::string_view id) {
    for (const json::Value& m : tree)
        if (const json::Value* hit = findItem(m, id)) return hit;
    return nullptr;
}

std::vector<MenuCommand> workspaceCommands() {
    return {cmd("app.palette", "Commands…", "App", {"Mod+K"}),
            cmd("app.settings", "Settings", "App", {"Mod+,"}),
            cmd("app.about", "About Corvane", "App"),
            cmd("app.check-updates", "Check for Updates…", "App"),
            cmd("app.quit", "Exit", "App"),
            cmd("app.install", "Install", "App"),
            cmd("board.home", "All boards", "Board"),
            cmd("board.new", "New board", "Board", {"Mod+N"}),
            cmd("board.open-file", "Open a board file…", "Board", {"Mod+O"}),
            cmd("board.details", "Board name and details", "Board"),
            cmd("file.save", "Save", "File", {"Mod+S"}),
            cmd("file.save-as", "Save As…", "File", {"Shift+Mod+S"}),
            cmd("edit.undo", "Undo", "Edit", {"Mod+Z"}),
            cmd("edit.redo", "Redo", "Edit", {"Shift+Mod+Z", "Mod+Y"}),
            cmd("phase.next", "Next phase", "Phases", {"ArrowRight"}),
            cmd("darv.add", "New darv", "Darvs"),
            cmd("tool.select", "Select and move", "Tools", {"V"}),
            cmd("planning.learn", "Learn mode", "View"),
            cmd("maps.offline", "Offline maps", "Map"),
            cmd("export.open", "Export…", "Board"),
            cmd("export.kml", "Export: KML", "Board"),
            cmd("export.png", "Export:   Picture (PNG)", "Board")};
}

// Compares whole token lists rather than single items, so a command placed twice, a lost one and a
// doubled separator all fail here.
TEST(NativeMenu, LayoutPlacesEveryCommandOnceAndTidiesAroundTheGaps) {
    // One recent file is given, but Open Recent would be in the File menu without it too, since
    // "Clear Menu" keeps the submenu from being empty.
    const std::vector<json::Value> recent = {
        json::Value::object({{"path", json::Value("/b/plan.darv")}, {"name", json::Value("plan.darv")}})};
    const json::Array tree = buildNativeMenu(false, recent, workspaceCommands());

    std::vector<std::string> labels;
    for (const json::Value& m : tree) labels.emplace_back(m.get("label").stringOr(""));
    // No application menu elsewhere than macOS.
    EXPECT_EQ(labels, (std::vector<std::string>{"File", "Edit", "View", "Board", "Tools", "Window", "Help"}));

    // file.reveal and share.copy-link are not registered: their separators do not double up.
    EXPECT_EQ(tokens(*findMenu(tree, "File")),
              (std::vector<std::string>{"board.new", "board.open-file", ">Open Recent", "-", "file.save", "file.save-as", "-",
                                        "export.open", ">Export As", "-", "board.home", "-", "app.settings", "-", "app.quit"}));
    // Edit's own commands that are missing leave no trailing separator.
    EXPECT_EQ(tokens(*findMenu(tree, "Edit")),
              (std::vector<std::string>{"edit.undo", "edit.redo", "-", "(cut)", "(copy)", "(paste)", "(select-all)"}));
    // Learn mode is the one View command in the set, and the separator stays because the standard
    // full screen item follows it.
    EXPECT_EQ(tokens(*findMenu(tree, "View")), (std::vector<std::string>{"planning.learn", "-", "(fullscreen)"}));
    // "*" gathers groups without a menu of their own ("Map"), never the export commands.
    EXPECT_EQ(tokens(*findMenu(tree, "Board")),
              (std::vector<std::string>{"board.details", "-", "phase.next", "-", "darv.add", "-", "maps.offline"}));
    EXPECT_EQ(tokens(*findMenu(tree, "Window")), (std::vector<std::string>{"(minimize)", "(maximize)", "-", "(close-window)"}));
    // The role sits on the menu itself, apart from its label, and is separate from the roles of
    // the standard items inside it.
    EXPECT_EQ(findMenu(tree, "Window")->get("role").stringOr(""), "window");
    EXPECT_EQ(findMenu(tree, "Help")->get("role").stringOr(""), "help");
    // app.install never shows; the App commands placed elsewhere are not repeated under *App.
    EXPECT_EQ(tokens(*findMenu(tree, "Help")), (std::vector<std::string>{"app.palette", "-", "app.check-updates", "app.about"}));
    // Searches the submenus as well, which the token lists above do not open.
    EXPECT_EQ(findItem(tree, "app.install"), nullptr);
}

// About, Settings, Check for Updates and Exit move to the application menu here, so the other
// menus have to give them up and not show them a second time.
TEST(NativeMenu, MacLayoutHasTheApplicationMenu) {
    const json::Array tree = buildNativeMenu(true, {}, workspaceCommands());
    // Stops the test on an empty tree, since the next lines index its first menu.
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree[0].get("label").stringOr(""), "Corvane");
    EXPECT_EQ(tokens(tree[0]), (std::vector<std::string>{"app.about", "-", "app.settings", "app.check-updates", "-", "(services)",
                                                         "-", "(hide)", "(hide-others)", "(show-all)", "-", "app.quit"}));
    // Close Window ends the File menu on macOS; in the other layout it stands in the Window menu.
    EXPECT_EQ(tokens(*findMenu(tree, "File")).back(), "(close-window)");
    // With About and the update check in the application menu, only the palette is left, and the
    // separator after it goes as well.
    EXPECT_EQ(tokens(*findMenu(tree, "Help")), (std::vector<std::string>{"app.palette"}));
}

TEST(NativeMenu, LabelsRecentAndExportSubmenus) {
    const std::vector<json::Value> recent = {
        json::Value::object({{"path", json::Value("/b/a.darv")}, {"name", json::Value("a.darv")}}),
        json::Value::object({{"path", json::Value("/b/b.darv")}, {"name", json::Value("b.darv")}})};
    // Recent files get ids by their position in this list, so a.darv is recent:0 and b.darv is
    // recent:1.
    const json::Array tree = buildNativeMenu(false, recent, workspaceCommands());
    // Several labels are fixed by the layout whatever the command's title says: "Open a board
    // file…" is shown as "Open…". Items under Export As use the title without its "Export:" prefix
    // and the spaces after it, so "Export:   Picture (PNG)" becomes "Picture (PNG)".
    const struct {
        const char* id;
        const char* label;
    } cases[] = {{"board.new", "New Board"},
                 {"board.open-file", "Open…"},
                 {"board.home", "All Boards"},
                 {"board.details", "Name and Details…"},
                 {"export.open", "Export…"},
                 {"app.settings", "Settings…"},
                 {"app.palette", "Find a Command…"},
                 {"file.save", "Save"},
                 {"export.kml", "KML"},
                 {"export.png", "Picture (PNG)"},
                 {"recent:0", "a.darv"},
                 {"recent:1", "b.darv"},
                 {"recent:clear", "Clear Menu"}};
    for (const auto& c : cases) {
        const json::Value* item = findItem(tree, c.id);
        // An ASSERT and not an EXPECT, because the next line dereferences the item.
        ASSERT_NE(item, nullptr) << c.id;
        EXPECT_EQ(item->get("label").stringOr(""), c.label) << c.id;
    }
    EXPECT_TRUE(findItem(tree, "recent:clear")->get("enabled").asBool());
    // With nothing recent, "Clear Menu" is alone and disabled.
    const json::Array empty = buildNativeMenu(false, {}, workspaceCommands());
    const json::Value* file = findMenu(empty, "File");
    // Index 2 is Open Recent: New and Open come before it, and both are in the command set.
    const json::Value& openRecent = file->get("items")[2];
    EXPECT_EQ(tokens(openRecent), (std::vector<std::string>{"recent:clear"}));
    EXPECT_FALSE(findItem(empty, "recent:clear")->get("enabled").asBool());
}

// Modifiers come out in a fixed order, Shift, Alt, CmdOrCtrl, whatever order they were written in,
// and a letter is made upper case: "Mod+Alt+Shift+k" gives "Shift+Alt+CmdOrCtrl+K". Minus and
// Equals turn into their characters, while Plus stays a word, as a bare plus is what joins the
// parts. Arrow keys lose their "Arrow". A shortcut with nothing after "Mod+" gives none.
TEST(NativeMenu, AcceleratorsFromShortcuts) {
    const struct {
        std::vector<std::string> shortcuts;
        const char* accelerator;  // nullptr: none
    } cases[] = {
        {{"Mod+S"}, "CmdOrCtrl+S"},
        {{"Shift+Mod+S"}, "Shift+CmdOrCtrl+S"},
        {{"Mod+Alt+Shift+k"}, "Shift+Alt+CmdOrCtrl+K"},
        {{"Mod+Plus"}, "CmdOrCtrl+Plus"},
        {{"Mod+Minus"}, "CmdOrCtrl+-"},
        {{"Mod+Equals"}, "CmdOrCtrl+="},
        {{"Mod+Space"}, "CmdOrCtrl+Space"},
        {{"Mod+Enter"}, "CmdOrCtrl+Enter"},
        {{"Mod+Backspace"}, "CmdOrCtrl+Backspace"},
        {{"Mod+Escape"}, "CmdOrCtrl+Escape"},
        {{"Mod+ArrowLeft"}, "CmdOrCtrl+Left"},
        {{"Mod+ArrowDown"}, "CmdOrCtrl+Down"},
        {{"Mod+,"}, "CmdOrCtrl+,"},
        {{"Mod+]"}, "CmdOrCtrl+]"},
        // Only a shortcut with Mod gives one; the first such one counts.
        {{"ArrowRight", "]"}, nullptr},
        {{"B", "Mod+B", "Mod+X"}, "CmdOrCtrl+B"},
        {{"Shift+Mod+Z", "Mod+Y"}, "Shift+CmdOrCtrl+Z"},
        {{}, nullptr},
        {{"Mod+"}, nullptr},
    };
    for (const auto& c : cases) {
        const auto got = toAccelerator(c.shortcuts);
        const std::string label = c.shortcuts.empty() ? "(none)" : c.shortcuts.front();
        if (c.accelerator) {
            // The fallback text turns a missing accelerator into an ordinary mismatch instead of
            // reading an empty optional.
            EXPECT_EQ(got.value_or("(none)"), c.accelerator) << label;
        } else {
            // The message is built only when the check fails, which is when there is a value, so
            // reading it here is fine.
            EXPECT_FALSE(got.has_value()) << label << " gave " << *got;
        }
    }
}

// A key goes to at most one item. Standard items come first, then the commands in the order the
// finished menus show them, not the order they were registered in. A command that loses its key
// stays in the menu without an accelerator.
TEST(NativeMenu, ReservedAndDuplicateAcceleratorsGoToNobodyOrTheFirst) {
    std::vector<MenuCommand> commands = workspaceCommands();
    // Copy's and Close Window's keys belong to the standard items.
    commands.push_back(cmd("marks.copy", "Copy marks", "Edit", {"Mod+C"}));
    commands.push_back(cmd("board.close", "Close board", "Board", {"Mod+W"}));
    // Asked for twice: Edit comes before Board in menu order, so the Edit command keeps it.
    commands.push_back(cmd("board.lock", "Lock board", "Board", {"Mod+L"}));
    // Pushed after board.lock, so it could not win if registration order decided.
    commands.push_back(cmd("edit.lock-item", "Lock item", "Edit", {"Mod+L"}));
    // A submenu item counts in menu order too: Export As comes before the Edit menu.
    commands.push_back(cmd("export.geojson", "Export: GeoJSON", "Board", {"Mod+E"}));
    // Nothing else in the set uses Mod+E, export.open having no shortcut here, so these two
    // compete with each other alone.
    commands.push_back(cmd("edit.extend", "Extend", "Edit", {"Mod+E"}));
    const json::Array tree = buildNativeMenu(false, {}, commands);
    // Tells an item without an accelerator, "(none)", from one that is not in the tree,
    // "(missing)". It uses EXPECT because a gtest ASSERT cannot return from a lambda that yields a
    // value.
    auto accelerator = [&](const char* id) {
        const json::Value* item = findItem(tree, id);
        EXPECT_NE(item, nullptr) << id;
        return item ? std::string(item->get("accelerator").stringOr("(none)")) : std::string("(missing)");
    };
    EXPECT_EQ(accelerator("marks.copy"), "(none)");
    EXPECT_EQ(accelerator("board.close"), "(none)");
    EXPECT_EQ(accelerator("edit.lock-item"), "CmdOrCtrl+L");
    EXPECT_EQ(accelerator("board.lock"), "(none)");
    EXPECT_EQ(accelerator("export.geojson"), "CmdOrCtrl+E");
    EXPECT_EQ(accelerator("edit.extend"), "(none)");
    // The first shortcut with Mod is the one shown; redo's second, Mod+Y, does not become its
    // accelerator.
    EXPECT_EQ(accelerator("edit.redo"), "Shift+CmdOrCtrl+Z");
    for (const char* r : {"CmdOrCtrl+C", "CmdOrCtrl+X", "CmdOrCtrl+V", "CmdOrCtrl+A", "CmdOrCtrl+W", "CmdOrCtrl+M", "CmdOrCtrl+H",
                          "Ctrl+CmdOrCtrl+F"})
        EXPECT_TRUE(reservedAccelerator(r)) << r;
    // An ordinary command key is not reserved, so the check does not simply say yes to everything.
    EXPECT_FALSE(reservedAccelerator("CmdOrCtrl+S"));
}

// Tidying has to work from the inside out, because removing an inner submenu can leave its parent
// with nothing but separators.
TEST(NativeMenu, TidyDropsEmptySubmenusAndStraySeparators) {
    auto sep = json::Value::object({{"kind", json::Value("separator")}});
    auto item = [](const char* id) {
        return json::Value::object(
            {{"kind", json::Value("item")}, {"id", json::Value(id)}, {"label", json::Value(id)}, {"enabled", json::Value(true)}});
    };
    auto sub = [](const char* label, json::Array items) {
        return json::Value::object(
            {{"kind", json::Value("submenu")}, {"label", json::Value(label)}, {"items", json::Value::array(std::move(items))}});
    };
    // "Empty inside" loses "Nothing" first, is then left with one separator, and so goes too. In
    // "Kept" the separators at both ends go, and once "Gone" is removed the three between a and b
    // fold into one, leaving a, -, b.
    const json::Array tidied = tidyMenuItems({sub("Only separators", {sep, sep}), sub("Empty inside", {sub("Nothing", {}), sep}),
                                              sub("Kept", {sep, item("a"), sep, sep, sub("Gone", {sep}), sep, item("b"), sep})});
    // The size is asserted before the first element is read.
    ASSERT_EQ(tidied.size(), 1u);
    EXPECT_EQ(tidied[0].get("label").stringOr(""), "Kept");
    EXPECT_EQ(tokens(tidied[0]), (std::vector<std::string>{"a", "-", "b"}));
}

// The first half checks when an item is enabled, the second what counts as a change of structure.
// The menu sync rests on that split: a change of structure sends the whole bar, a change of
// availability only the ids concerned.
TEST(NativeMenu, MenuEnabledRuleAndStructureIgnoresEnabled) {
    // Undo is on while a text field has focus, even with the registry saying no and a popup open.
    // A popup turns off a command that does not work in fields, but leaves one with inFields
    // alone. Text focus by itself disables nothing, as the last case shows.
    const struct {
        MenuCommand command;
        bool textFocus, popup, expected;
    } cases[] = {
        {cmd("edit.undo", "Undo", "Edit", {}, false), true, true, true},     // acts on the field
        {cmd("edit.undo", "Undo", "Edit", {}, false), false, false, false},  // the registry says no
        {cmd("board.new", "New", "Board"), false, true, false},              // a dialog is open
        {[] {
             MenuCommand c = cmd("file.save", "Save", "File");
             c.inFields = true;
             return c;
         }(),
         true, true, true},
        {cmd("board.new", "New", "Board"), true, false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(menuEnabled(c.command, c.textFocus, c.popup), c.expected)
            << c.command.id << " focus " << c.textFocus << " popup " << c.popup;

    std::vector<MenuCommand> commands = workspaceCommands();
    const json::Array before = buildNativeMenu(false, {}, commands);
    // Index 0 is the palette command, which has a place in the Help menu, so the change reaches
    // the tree.
    commands[0].enabled = false;
    const json::Array after = buildNativeMenu(false, {}, commands);
    EXPECT_EQ(menuStructure(before), menuStructure(after));
    // Proves that the availability did change the tree; without this the equality above could hold
    // for two identical trees.
    EXPECT_NE(json::write(json::Value::array(before)), json::write(json::Value::array(after)));
    commands[0].title = "Other";
    EXPECT_EQ(menuStructure(after), menuStructure(buildNativeMenu(false, {}, commands)));  // palette label is fixed
    // Index 1 is the settings command. Its accelerator changes from "CmdOrCtrl+," to
    // "CmdOrCtrl+J", and accelerators are part of the structure.
    commands[1].shortcuts = {"Mod+J"};
    EXPECT_NE(menuStructure(after), menuStructure(buildNativeMenu(false, {}, commands)));
}

}  // namespace
}  // namespace corvane::desktop
