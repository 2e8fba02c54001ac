// Keeping the native menu in step: debounce, whole bar versus enabled-only updates, the 400 ms
// rule between a key press and a menu click, Open Recent from the menu's own snapshot.

#include <gtest/gtest.h>

#include "../shell/shell_test_support.h"
#include "core/clock.h"
#include "core/json_write.h"
#include "desktop/menu_sync.h"
#include "fake_channel.h"

namespace corvane::desktop {
namespace {

using testing::FakeChannel;

struct Registry {
    board::Signal<std::vector<MenuCommand>> commands{
        std::vector<MenuCommand>{{"board.new", "New board", "Board", {"Mod+N"}, true, false, true},
                                 {"edit.undo", "Undo", "Edit", {"Mod+Z"}, true, false, true},
                                 {"file.save", "Save", "File", {"Mod+S"}, true, true, true},
                                 {"app.about", "About Corvane", "App", {}, true, false, true}}};
    board::Signal<std::vector<json::Value>> recent{std::vector<json::Value>{}};
    std::vector<std::string> ran;
    std::vector<std::string> opened;
    int cleared = 0;
    std::vector<bool> textUndos;

    MenuSyncHooks hooks() {
        MenuSyncHooks h;
        h.commands = [this] { return commands.get(); };
        h.recent = [this] { return recent.get(); };
        h.openRecent = [this](const json::Value& info) { opened.emplace_back(info.get("path").stringOr("")); };
        h.clearRecent = [this] { ++cleared; };
        h.run = [this](const std::string& id) { ran.push_back(id); };
        h.textUndo = [this](bool redo) { textUndos.push_back(redo); };
        return h;
    }
    void setEnabled(const std::string& id, bool on) {
        auto list = commands.peek();
        for (auto& c : list)
            if (c.id == id) c.enabled = on;
        commands.set(list);
    }
};

json::Value info(const char* path, const char* name) {
    return json::Value::object({{"path", json::Value(path)}, {"name", json::Value(name)}});
}

class MenuSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        channel.answers["menu_set"] = [](const shell::HostArgs& args) {
            // The shell answers the number of custom items; a stand-in count is enough here.
            return shell::HostReply::of(json::Value(double(std::get<json::Value>(args).get("menus").size())));
        };
        sync = std::make_unique<MenuSync>(bridge, false, registry.hooks(), time, time);
    }
    // Moves the fake clock past the debounce and lets the answers arrive.
    void settle() {
        time.advance(MenuSync::kDebounceMs);
        bool done = false;
        sync->settled([&] { done = true; });
        ASSERT_TRUE(testing::spinUntil([&] { return done; }));
    }
    board::KeyPress ctrl(const char* key) {
        board::KeyPress p;
        p.key = key;
        p.ctrl = true;
        return p;
    }

    FakeChannel channel;
    Bridge bridge{channel};
    board::FakeTime time;
    Registry registry;
    std::unique_ptr<MenuSync> sync;
};

TEST_F(MenuSyncTest, StructureSendsTheBarEnabledStatesSendOnlyWhatChanged) {
    sync->start();
    settle();
    ASSERT_EQ(channel.names(), (std::vector<std::string>{"menu_set"}));
    EXPECT_EQ(sync->count(), int(sync->lastTree().size()));

    // Availability alone: one menu_update with the one id.
    registry.setEnabled("board.new", false);
    settle();
    ASSERT_EQ(channel.names(), (std::vector<std::string>{"menu_set", "menu_update"}));
    EXPECT_EQ(json::write(channel.lastArgs("menu_update")), "{\"enabled\":{\"board.new\":false}}");

    // A burst inside 30 ms folds into one send; changing back and forth sends nothing at all.
    registry.setEnabled("board.new", true);
    time.advance(10);
    registry.setEnabled("board.new", false);
    settle();
    EXPECT_EQ(channel.count("menu_update"), 1);
    EXPECT_EQ(channel.count("menu_set"), 1);

    // A new command is structure: the whole bar again.
    auto list = registry.commands.peek();
    list.push_back({"phase.next", "Next phase", "Phases", {}, true, false, true});
    registry.commands.set(list);
    settle();
    EXPECT_EQ(channel.count("menu_set"), 2);
    EXPECT_EQ(channel.count("menu_update"), 1);

    // Focus in a text field turns undo on (it acts on the field): enabled-only.
    registry.setEnabled("edit.undo", false);
    settle();
    sync->textFocus.set(true);
    settle();
    EXPECT_EQ(json::write(channel.lastArgs("menu_update")), "{\"enabled\":{\"edit.undo\":true}}");

    sync->stop();
    registry.setEnabled("board.new", true);
    time.advance(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(channel.count("menu_set") + channel.count("menu_update"), 5);
}

TEST_F(MenuSyncTest, AFailedMenuSetIsTriedAgainOnlyWhenTheStructureChanges) {
    channel.answers["menu_set"] = [](const shell::HostArgs&) { return shell::HostReply::failure("no bar"); };
    sync->start();
    settle();
    EXPECT_EQ(channel.count("menu_set"), 1);
    EXPECT_EQ(sync->count(), 0);
    registry.setEnabled("board.new", false);
    settle();
    EXPECT_EQ(channel.count("menu_set"), 1);
    EXPECT_EQ(channel.count("menu_update"), 1);
}

TEST_F(MenuSyncTest, AKeyAndAMenuClickWithin400MsRunOnce) {
    sync->start();
    settle();
    // The key went through to the page, which runs the command; the menu's click right after is
    // the same shortcut arriving twice.
    EXPECT_FALSE(sync->keyPressed(ctrl("n")));
    time.advance(100);
    channel.send("corvane:menu", json::Value("board.new"));
    EXPECT_TRUE(registry.ran.empty());
    // Later than 400 ms it is a click of its own.
    time.advance(400);
    channel.send("corvane:menu", json::Value("board.new"));
    EXPECT_EQ(registry.ran, (std::vector<std::string>{"board.new"}));
    // The menu first: the key press right after is held back from the page.
    time.advance(50);
    EXPECT_TRUE(sync->keyPressed(ctrl("n")));
    time.advance(400);
    EXPECT_FALSE(sync->keyPressed(ctrl("n")));
    // Without Control nothing is looked at; a key the page will not run (a dialog is open and
    // the command does not work there) does not swallow the next click.
    board::KeyPress plain;
    plain.key = "n";
    EXPECT_FALSE(sync->keyPressed(plain));
    sync->popupOpen.set(true);
    settle();
    time.advance(500);
    EXPECT_FALSE(sync->keyPressed(ctrl("n")));
    channel.send("corvane:menu", json::Value("board.new"));
    EXPECT_EQ(registry.ran, (std::vector<std::string>{"board.new", "board.new"}));
}

TEST_F(MenuSyncTest, UndoInATextFieldIsTheFieldsOwn) {
    sync->start();
    settle();
    sync->textFocus.set(true);
    settle();
    channel.send("corvane:menu", json::Value("edit.undo"));
    EXPECT_EQ(registry.textUndos, (std::vector<bool>{false}));
    EXPECT_TRUE(registry.ran.empty());
    sync->textFocus.set(false);
    time.advance(500);
    channel.send("corvane:menu", json::Value("edit.undo"));
    EXPECT_EQ(registry.ran, (std::vector<std::string>{"edit.undo"}));
}

TEST_F(MenuSyncTest, OpenRecentOpensTheFileTheClickedMenuShowed) {
    registry.recent.set({info("/b/first.darv", "first.darv"), info("/b/second.darv", "second.darv")});
    sync->start();
    settle();
    // The list changes (another file opened) but the bar has not been rebuilt yet.
    registry.recent.set({info("/b/third.darv", "third.darv"), info("/b/first.darv", "first.darv")});
    channel.send("corvane:menu", json::Value("recent:1"));
    EXPECT_EQ(registry.opened, (std::vector<std::string>{"/b/second.darv"}));
    settle();
    channel.send("corvane:menu", json::Value("recent:1"));
    channel.send("corvane:menu", json::Value("recent:9"));
    channel.send("corvane:menu", json::Value("recent:x"));
    EXPECT_EQ(registry.opened, (std::vector<std::string>{"/b/second.darv", "/b/first.darv"}));
    channel.send("corvane:menu", json::Value("recent:clear"));
    EXPECT_EQ(registry.cleared, 1);
}

}  // namespace
}  // namespace corvane::desktop
