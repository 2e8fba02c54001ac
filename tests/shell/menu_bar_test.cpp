// The native menu bar: menu_set builds it from the tree, menu_update sets enabled states, a click
// comes back as "corvane:menu"; bad trees change nothing.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "app_fixture.h"
#include "shell/menu_bar.h"

namespace corvane::shell {
namespace {

using testing::AppTest;

json::Value item(const char* id, const char* label, const char* accelerator = nullptr, bool enabled = true) {
    json::Object m{{"kind", json::Value("item")}, {"id", json::Value(id)}, {"label", json::Value(label)}};
    if (accelerator) m.push_back({"accelerator", json::Value(accelerator)});
    m.push_back({"enabled", json::Value(enabled)});
    return json::Value::object(std::move(m));
}
// Carries no label: the shell supplies the text for the role, so close-window shows up as Close
// Window.
json::Value native(const char* role) {
    return json::Value::object({{"kind", json::Value("native")}, {"role", json::Value(role)}});
}
json::Value separator() { return json::Value::object({{"kind", json::Value("separator")}}); }
json::Value submenu(const char* label, json::Array items) {
    return json::Value::object(
        {{"kind", json::Value("submenu")}, {"label", json::Value(label)}, {"items", json::Value::array(std::move(items))}});
}
json::Value menus(json::Array tree) { return json::Value::object({{"menus", json::Value::array(std::move(tree))}}); }

// Looks at the top level only and skips entries without a menu. Gives null when nothing matches.
QMenu* menuTitled(QMenuBar* bar, const QString& title) {
    for (QAction* a : bar->actions())
        if (a->menu() && a->text() == title) return a->menu();
    return nullptr;
}
// Finds the first action with exactly this text, in this menu only; an action inside a submenu
// needs a second call on that submenu.
QAction* actionTexted(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

TEST(MenuBarRules, AcceleratorsBecomeKeySequences) {
    // The order of the modifiers does not matter, and Enter means the main Return key,
    // Qt::Key_Return, not the keypad's Qt::Key_Enter. One bad part refuses the whole text: Hyper+K
    // does not fall back to a bare K.
    const struct {
        const char* accelerator;
        QKeySequence expected;  // empty: not accepted
    } cases[] = {
        {"CmdOrCtrl+S", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"Shift+CmdOrCtrl+S", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {"Shift+Alt+CmdOrCtrl+K", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_K)},
        {"CmdOrCtrl+Plus", QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        {"CmdOrCtrl+-", QKeySequence(Qt::CTRL | Qt::Key_Minus)},
        {"CmdOrCtrl+=", QKeySequence(Qt::CTRL | Qt::Key_Equal)},
        {"CmdOrCtrl+,", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"CmdOrCtrl+Left", QKeySequence(Qt::CTRL | Qt::Key_Left)},
        {"CmdOrCtrl+Enter", QKeySequence(Qt::CTRL | Qt::Key_Return)},
        {"CmdOrCtrl+Space", QKeySequence(Qt::CTRL | Qt::Key_Space)},
        {"CmdOrCtrl+F5", QKeySequence(Qt::CTRL | Qt::Key_F5)},
        {"CmdOrCtrl+7", QKeySequence(Qt::CTRL | Qt::Key_7)},
        {"CmdOrCtrl+Nonsense", QKeySequence()},
        {"Hyper+K", QKeySequence()},
        {"CmdOrCtrl+F99", QKeySequence()},
        {"", QKeySequence()},
    };
    for (const auto& c : cases) {
        const auto got = acceleratorSequence(c.accelerator);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(got.has_value()) << c.accelerator;
        } else {
            EXPECT_EQ(got.value_or(QKeySequence()), c.expected) << c.accelerator;
        }
    }
}

TEST_F(AppTest, MenuSetBuildsTheBarAndClicksComeBack) {
    start();
    // The tree mixes good entries with faults that menu_set tolerates: an accelerator it cannot
    // read, an unknown role and an item at the top level. The ids counted are file.save,
    // file.save-as, recent:0 and recent:clear; stray is not among them, because it is never built.
    const HostReply set =
        call("menu_set",
             menus({submenu("File", {item("file.save", "Save", "CmdOrCtrl+S"), item("file.save-as", "Save As…", "Nonsense+Key"),
                                     submenu("Open Recent", {item("recent:0", "plan.darv"), separator(),
                                                             item("recent:clear", "Clear Menu", nullptr, false)}),
                                     separator(), native("close-window")}),
                    submenu("Edit", {native("copy"), native("no-such-role"), item("file.save", "Save again")}),
                    // Only submenus make menus of the bar.
                    item("stray", "Stray")}));
    ASSERT_TRUE(set.ok()) << set.error;
    // Four distinct ids: the later "file.save" replaced the earlier in the map.
    EXPECT_EQ(set.value.asNumber(), 4);

    // Kept to compare with later: a refused menu_set must leave this same bar in the window.
    QMenuBar* bar = app->window()->menuBar();
    ASSERT_EQ(bar->actions().size(), 2);
    QMenu* fileMenu = menuTitled(bar, QStringLiteral("File"));
    ASSERT_NE(fileMenu, nullptr);
    QAction* save = actionTexted(fileMenu, QStringLiteral("Save"));
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_S));
    // Shown, but the keyboard handler of the board UI owns the key.
    EXPECT_EQ(save->shortcutContext(), Qt::WidgetShortcut);
    // An accelerator that is not accepted only costs the item its accelerator.
    QAction* saveAs = actionTexted(fileMenu, QStringLiteral("Save As…"));
    ASSERT_NE(saveAs, nullptr);
    EXPECT_TRUE(saveAs->shortcut().isEmpty());
    QMenu* recent = actionTexted(fileMenu, QStringLiteral("Open Recent"))->menu();
    ASSERT_NE(recent, nullptr);
    EXPECT_FALSE(actionTexted(recent, QStringLiteral("Clear Menu"))->isEnabled());
    EXPECT_NE(actionTexted(fileMenu, QStringLiteral("Close Window")), nullptr);
    QMenu* edit = menuTitled(bar, QStringLiteral("Edit"));
    ASSERT_EQ(edit->actions().size(), 3);
    EXPECT_EQ(edit->actions()[0]->text(), QStringLiteral("Copy"));
    EXPECT_TRUE(edit->actions()[1]->isSeparator()) << "an unknown role becomes a separator";

    std::vector<std::string> chosen;
    // An event whose payload is no string shows up as a question mark, so it fails the comparison
    // below instead of passing unseen.
    app->subscribe("corvane:menu", [&](const json::Value& id) { chosen.emplace_back(id.stringOr("?")); });
    save->trigger();
    actionTexted(recent, QStringLiteral("plan.darv"))->trigger();
    // The clicks may come back through the event loop, so the test has to run it before comparing.
    // The comparison checks the order as well.
    ASSERT_TRUE(testing::spinUntil([&] { return chosen.size() == 2; }));
    EXPECT_EQ(chosen, (std::vector<std::string>{"file.save", "recent:0"}));

    // Enabled states: known ids change, unknown ids are skipped, a bad value stops the update.
    ASSERT_TRUE(call("menu_update", json::Value::object({{"enabled", json::Value::object({{"recent:clear", json::Value(true)},
                                                                                          {"gone", json::Value(false)}})}}))
                    .ok());
    // Clear Menu was built disabled, so this change comes from the update, and the live action was
    // altered without building the bar again.
    EXPECT_TRUE(actionTexted(recent, QStringLiteral("Clear Menu"))->isEnabled());
    // The order of the entries matters here: recent:0 is read first and stops the update, so
    // recent:clear must keep the true it got above.
    const HostReply bad =
        call("menu_update",
             json::Value::object(
                 {{"enabled", json::Value::object({{"recent:0", json::Value("no")}, {"recent:clear", json::Value(false)}})}}));
    EXPECT_EQ(bad.error, "The enabled state of the menu item recent:0 is not true or false.");
    EXPECT_TRUE(actionTexted(recent, QStringLiteral("Clear Menu"))->isEnabled()) << "entries after the failure are not applied";

    // A tree that cannot be built leaves the bar and the map as they were.
    const struct {
        json::Array tree;
        const char* error;
    } refused[] = {
        {{submenu("File", {json::Value::object({{"kind", json::Value("item")}, {"label", json::Value("No id")}})})},
         "A menu item needs an id and a label."},
        {{submenu("File", {json::Value(3)})}, "A menu entry has no kind."},
        {{submenu("File", {json::Value::object({{"kind", json::Value("widget")}})})},
         "A menu entry has the unknown kind widget."},
        {{json::Value::object({{"kind", json::Value("submenu")}, {"label", json::Value("File")}})},
         "A submenu needs a label and items."},
    };
    // These calls fail as a whole, unlike the tolerated faults above. The same bar pointer and the
    // count of 4 show that nothing was replaced on the way to the error.
    for (const auto& r : refused) {
        EXPECT_EQ(call("menu_set", menus(r.tree)).error, r.error);
        EXPECT_EQ(app->window()->menuBar(), bar);
        EXPECT_EQ(app->menuState().items().size(), 4u);
    }
    // Too deep a tree is refused rather than recursed into.
    json::Value deep = submenu("Deep", {item("x", "x")});
    // One submenu wrapped 20 times gives 21 levels. The item at the bottom is valid, so depth is
    // the only ground for refusal.
    for (int i = 0; i < 20; ++i) deep = submenu("Deep", {deep});
    EXPECT_EQ(call("menu_set", menus({deep})).error, "The menu is nested too deeply.");

    // A new bar forgets the old one's items: updating them does nothing, and nothing crashes.
    ASSERT_TRUE(call("menu_set", menus({submenu("Help", {item("app.about", "About Corvane")})})).ok());
    EXPECT_EQ(app->menuState().items().size(), 1u);
    // file.save belonged to the earlier tree, so it now counts as an unknown id and is skipped
    // like gone was. A map that still held the old action would reach into a menu that has been
    // replaced.
    EXPECT_TRUE(
        call("menu_update", json::Value::object({{"enabled", json::Value::object({{"file.save", json::Value(false)}})}})).ok());
    // The bar is fetched again, since menu_set may have replaced the one that bar points to.
    EXPECT_EQ(app->window()->menuBar()->actions().size(), 1);
}

TEST_F(AppTest, StandardEditItemsActOnTheFocusedField) {
    start();
    // Owned by the central widget, which deletes it with the window.
    auto* field = new QLineEdit(app->window()->centralWidget());
    field->setText(QStringLiteral("Op Kestrel"));
    field->show();
    app->window()->activateWindow();
    field->setFocus();
    // Focus depends on the window system activating the window, so it can come late. Without it
    // the standard items would have no field to act on, and the test stops here.
    ASSERT_TRUE(testing::spinUntil([&] { return QApplication::focusWidget() == field; }, 3000));
    ASSERT_TRUE(call("menu_set", menus({submenu("Edit", {native("select-all"), native("cut")})})).ok());
    QMenu* edit = menuTitled(app->window()->menuBar(), QStringLiteral("Edit"));
    actionTexted(edit, QStringLiteral("Select All"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("Op Kestrel"));
    // Cut removes only what is selected, so it relies on Select All having run just before; an
    // empty field shows that both worked.
    actionTexted(edit, QStringLiteral("Cut"))->trigger();
    EXPECT_TRUE(field->text().isEmpty());
    // The field handles its own keys: the standard items only show them.
    EXPECT_EQ(actionTexted(edit, QStringLiteral("Cut"))->shortcutContext(), Qt::WidgetShortcut);
}

}  // namespace
}  // namespace corvane::shell
