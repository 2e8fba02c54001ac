// Every command the planner can reach, as the running desktop program registers it: its id, its
// group, its shortcuts (the first one displayed), whether it works while typing, whether it is
// hidden from the palette, and the board menu's placements. A command that a module forgets to
// register, or registers with another key, shows up here.

#include <QApplication>

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "desktop_fixture.h"
#include "board/commands.h"
#include "desktop/start_desktop.h"
#include "fake_channel.h"
#include "widgets/theme.h"
#include "workspace/board_ui.h"

namespace corvane::desktop {
namespace {

struct Expected {
    const char* id;
    const char* group;                   // nullptr: not fixed
    std::vector<std::string> shortcuts;  // in order; the first is displayed
    bool inFields = false;
    bool palette = true;
};

// Linux desktop: no Mod+Q for Exit (macOS only); "Install" and "Reload to update" are the web's.
const Expected kCommands[] = {
    // App
    {"app.palette", "App", {"Mod+K"}, true},
    {"app.settings", "App", {"Mod+,"}, true},
    {"app.about", "App", {}},
    {"app.check-updates", "App", {}},
    {"app.quit", "App", {}, true},
    // Board
    {"board.home", "Board", {}},
    {"board.new", "Board", {"Mod+N"}},
    {"board.new-training-area", "Board", {}},
    {"board.new-world", "Board", {}},
    {"board.open-file", "Board", {"Mod+O"}},
    {"board.details", "Board", {}},
    {"board.change-map", "Board", {}},
    {"share.copy-link", "Board", {}},
    {"export.open", "Board", {"Mod+E"}},
    {"export.darv-pack", "Board", {}},
    {"export.png", "Board", {}},
    {"export.pdf", "Board", {}},
    {"export.pptx", "Board", {}},
    {"export.gif", "Board", {}},
    {"export.video", "Board", {}},
    {"export.geojson", "Board", {}},
    {"export.darv", "Board", {}},
    {"export.kml", "Board", {}},
    {"export.kmz", "Board", {}},
    {"export.gpx", "Board", {}},
    {"export.nvg", "Board", {}},
    {"export.milx", "Board", {}},
    {"planning.open", nullptr, {}},
    {"planning.examples", "Board", {}},
    {"ranges.presets", nullptr, {}},
    // Edit
    {"edit.undo", "Edit", {"Mod+Z"}},
    {"edit.redo", "Edit", {"Shift+Mod+Z", "Mod+Y"}},
    {"edit.delete", "Edit", {"Backspace", "Delete"}},
    {"edit.duplicate", "Edit", {"Mod+D"}},
    {"edit.copy", "Edit", {"Mod+C"}},
    {"edit.cut", "Edit", {"Mod+X"}},
    {"edit.paste", "Edit", {"Mod+V"}},
    {"edit.select-all", "Edit", {"Mod+A"}},
    {"edit.forward", "Edit", {"Mod+]"}},
    {"edit.backward", "Edit", {"Mod+["}},
    {"edit.front", "Edit", {"Shift+Mod+}"}},
    {"edit.back", "Edit", {"Shift+Mod+{"}},
    {"edit.lock", "Edit", {"Shift+Mod+L"}},
    {"label.edit", "Edit", {"Enter"}},
    // View
    {"view.zoom-in", "View", {"Plus", "Equals"}},
    {"view.zoom-out", "View", {"Minus"}},
    {"view.fit", "View", {"F"}},
    {"view.reset-layout", "View", {}},
    {"key.open", "View", {"K"}},
    {"brief.toggle", "View", {"B"}},
    {"brief.exit", "View", {}, false, false},
    {"planning.learn", "View", {}},
    {"symbols.standard", "View", {}},
    // Tools
    {"tool.select", "Tools", {"V"}},
    {"tool.unit", "Tools", {"U"}},
    {"tool.line", "Tools", {"L"}},
    {"tool.axis", "Tools", {"A"}},
    {"tool.area", "Tools", {"O"}},
    {"tool.graphics", "Tools", {}},
    {"tool.text", "Tools", {"T"}},
    {"tool.ink", "Tools", {"P"}},
    {"tool.measure", "Tools", {"M"}},
    {"graphics.palette", "Tools", {"G"}},
    {"symbols.browse", "Tools", {}},
    {"symbols.builder", "Tools", {}},
    // Phases and darvs
    {"phase.next", "Phases", {"ArrowRight", "]"}},
    {"phase.previous", "Phases", {"ArrowLeft", "["}},
    {"phase.play", "Phases", {}},
    {"phase.play-key", "Phases", {"Space"}, false, false},
    {"phase.add", "Phases", {}},
    {"phase.edit", "Phases", {}},
    {"darv.add", "Darvs", {}},
    {"darv.show-all", "Darvs", {}},
    // Planning
    {"planning.orbat", "Planning", {}},
    {"planning.sync", "Planning", {}},
    {"planning.route", "Planning", {}},
    // Map
    {"maps.offline", nullptr, {}},
    {"maps.download", "Map", {}},
    {"maps.coverage", "Map", {}},
    // File (the desktop's own)
    {"file.save", "File", {"Mod+S"}, true},
    {"file.save-as", "File", {"Shift+Mod+S"}, true},
    {"file.reveal", "File", {}},
};

// The board menu: order, command and group ("Install" and "Reload to update" are the web's).
const std::tuple<double, const char*, const char*> kBoardMenu[] = {
    {10, "board.home", "boards"},    {20, "board.new", "boards"},       {30, "board.open-file", "boards"},
    {32, "file.save", "boards"},     {34, "file.save-as", "boards"},    {35, "planning.examples", "boards"},
    {40, "board.details", "board"},  {43, "board.change-map", "board"}, {45, "planning.open", "board"},
    {46, "planning.learn", "board"}, {50, "export.open", "board"},      {60, "app.palette", "app"},
    {65, "maps.offline", "app"},     {70, "app.settings", "app"},       {71, "view.reset-layout", "app"},
    {72, "ranges.presets", "app"},   {90, "app.about", "app"},
};

class Commands : public DesktopTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        startDesktopUi();
    }
    // The window (and the interface in it) goes before the channel its subscriptions are on.
    void TearDown() override { app.reset(); }
};

TEST_F(Commands, EveryCommandIsRegisteredWithItsKeysAndGroup) {
    const board::CommandRegistry& r = ui->commands();
    std::set<std::string> seen;
    for (const Expected& e : kCommands) {
        SCOPED_TRACE(e.id);
        EXPECT_TRUE(seen.insert(e.id).second) << "listed twice";
        const board::Command* c = r.find(e.id);
        if (c == nullptr) {
            ADD_FAILURE() << "not registered";
            continue;
        }
        if (e.group) {
            EXPECT_EQ(c->group, e.group);
        }
        EXPECT_EQ(c->shortcuts, e.shortcuts);
        EXPECT_EQ(c->inFields, e.inFields);
        EXPECT_EQ(c->palette, e.palette);
        EXPECT_FALSE(c->title.empty());
    }
    // Nothing registered twice under one id, and every registered command is one of the list
    // (a new command belongs in the list too, with its keys).
    std::set<std::string> registered;
    for (const board::Command* c : r.commands()) {
        EXPECT_TRUE(registered.insert(c->id).second) << c->id << " registered twice";
        EXPECT_TRUE(seen.count(c->id)) << c->id << " is not in the command list";
    }
}

TEST_F(Commands, TheBoardMenuHoldsItsPlacementsInOrder) {
    std::vector<std::tuple<double, std::string, std::string>> got;
    for (const board::MenuPlacement& p : ui->commands().menu("board"))
        if (p.command != "app.install" && p.command != "app.update") got.emplace_back(p.order, p.command, p.group);
    std::vector<std::tuple<double, std::string, std::string>> want;
    for (const auto& [order, id, group] : kBoardMenu) want.emplace_back(order, id, group);
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace corvane::desktop
