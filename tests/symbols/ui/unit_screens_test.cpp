/*
 * Mounts the unit screens on a small host and works them as a user would, through search results,
 * map presses, buttons and typing. The screens act on the host's store, tool registry and dialogs,
 * and the tests read the outcome from there, from the recorded notices and from the widgets.
 * Widgets catch up through the event loop, so settle() has to run between a change and a look at
 * them. Widgets that are searched for by visibility also need the host's window to be shown first.
 */
#include "symbols/ui/unit_screens.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

#include <gtest/gtest.h>

#include "board/commands.h"
#include "board/darv_ops.h"
#include "board/item_ops.h"
#include "board/settings_registry.h"
#include "board/store.h"
#include "core/json_parse.h"
#include "graphics/point_symbols.h"
#include "map/view/map_tool.h"
#include "symbols/catalogue.h"
#include "symbols/catalogue_loader.h"
#include "symbols/explain.h"
#include "symbols/search.h"
#include "symbols/symbol_pictures.h"
#include "symbols/ui/symbols_screens.h"
#include "symbols/ui/unit_models.h"
#include "widgets/overlay_stack.h"
#include "../catalogue_fixture.h"

using namespace corvane;
using namespace corvane::symbols::ui;

namespace {

class MemoryStore : public symbols::KeyValueStore {
public:
    // Replies during the call with nothing stored, so the lists are ready as soon as the host is
    // built.
    void read(std::string_view, ReadDone done) override { done(std::nullopt); }
    void write(std::string_view, std::string_view) override {}
};

// The workspace's side, as small as the screens need.
class TestHost final : public board::ScreenHost {
public:
    // Members are built in the order written: the window comes before the overlay stack, the clock
    // before the store and the memory before the lists, because each later one takes the earlier
    // one's address or reference.
    QWidget window;
    board::CommandRegistry registry;
    board::SettingsRegistry settingsRegistry;
    board::FakeTime time;
    board::BoardStore boardStore{time};
    board::ui::OverlayStack* overlays = new board::ui::OverlayStack(&window);
    MemoryStore memory;
    symbols::SymbolLists lists{&memory};
    std::vector<board::SearchSource> sources;
    std::vector<QString> notices;
    // The action of the latest notice. Calling it stands for pressing the notice's button.
    std::function<void()> noticeAction;
    QWidget* overlay = nullptr;

    TestHost() {
        window.resize(1200, 800);
        // The select tool has to be registered because editing a placed unit switches back to it.
        registry.registerTool({"select", "Select and move", "select", "V", 10});
        lists.load();
        // Both darvs are shown, Own forces is active and there are no items, so a unit found later
        // was put there by the test.
        boardStore.loadIntoStore(board::Board(*json::parse(R"({"v":1,"id":"b","title":"T",
          "darvs":[{"id":"t1","name":"Own forces","on":true},{"id":"t2","name":"Enemy","on":true}],"active":"t1",
          "phases":[{"id":"p0","name":"Phase 0"},{"id":"p1","name":"Phase 1"}],"items":[]})")));
        boardStore.screen.set(board::Screen::Editor);
    }
    board::CommandRegistry& commands() override { return registry; }
    board::SettingsRegistry& settings() override { return settingsRegistry; }
    board::BoardStore& store() override { return boardStore; }
    board::ui::OverlayStack& dialogs() override { return *overlays; }
    bool inEditor() const override { return true; }
    bool editorEditing() const override { return !brief; }
    // A plain flag that tells no one when it changes. The board has to change as well before the
    // panel reads it.
    bool brief = false;
    void addSearchSource(board::SearchSource source) override { sources.push_back(std::move(source)); }
    void showNotice(const QString& message, const QString&, std::function<void()> action) override {
        notices.push_back(message);
        noticeAction = std::move(action);
    }
    // The new parent takes ownership, so the panel is destroyed with the window. The pointer kept
    // here is only for looking at it.
    void addBoardOverlay(const QString&, int, QWidget* w) override {
        w->setParent(&window);
        overlay = w;
    }
    symbols::SymbolLists* symbolLists() override { return &lists; }
    bool noClipboard = false;  // a platform without one
    // Returning null stands for a platform without a clipboard and sends the copy buttons down
    // their other path.
    QClipboard* clipboard() override { return noClipboard ? nullptr : board::ScreenHost::clipboard(); }
    // The result points into the vector, so it holds only while no further source is added.
    const board::SearchSource* source(const char* id) const {
        for (const auto& s : sources)
            if (s.id == QLatin1String(id)) return &s;
        return nullptr;
    }
};

struct Mounted {
    // Declared first and so destroyed last, after the tool registry.
    TestHost host;
    UnitScreens* screens;
    map::MapToolRegistry tools;
    Mounted() {
        // Set before the screens are mounted, so that they start with the symbols already there.
        // The deleter is empty because the fixture keeps the catalogue.
        symbols::setCatalogueLoaded(std::shared_ptr<const symbols::Catalogue>(&symbols::test::shippedCatalogue(), [](auto*) {}));
        screens = &mountSymbolScreens(host);
        screens->registerMapTools(tools);
    }
};

// Handling one event can post another, such as a layout after a rebuild, so a few rounds are run.
// It does not wait for timers.
void settle() {
    QApplication::sendPostedEvents();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// What the inspector panel shows now: its own scroll area, or the one of the tool's panel that
// stands in its place.
QScrollArea* shownScroll(QWidget* panel) {
    // isVisible is false for a child of a hidden window, so this finds nothing until the window is
    // shown. Null is returned when no filled scroll area is visible.
    for (auto* s : panel->findChildren<QScrollArea*>())
        if (s->isVisible() && s->widget()) return s;
    return nullptr;
}

}  // namespace

TEST(UnitScreens, SearchWordsPlaceAUnitWithTheTool) {
    Mounted m;
    const board::SearchSource* describe = m.host.source("describe-unit");
    ASSERT_TRUE(describe);
    EXPECT_EQ(describe->order, 40);
    // A source answers with no results when it reads no unit, so ordinary searches get no
    // placement offer.
    EXPECT_TRUE(describe->search(QStringLiteral("the")).empty());  // no unit in these words
    const auto results = describe->search(QStringLiteral("enemy tank platoon"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].title.startsWith(QStringLiteral("Place: ")));
    EXPECT_EQ(results[0].detail, QStringLiteral("Then click the map"));
    EXPECT_FALSE(results[0].picture.isNull());
    // Running the result does three things at once: it fills the placement with code and words,
    // chooses the unit tool and makes the darv of that side active.
    results[0].run();
    EXPECT_EQ(m.screens->placement().code(), "10061000141205000000");
    EXPECT_EQ(m.screens->placement().text(), "enemy tank platoon");
    EXPECT_EQ(m.host.registry.currentToolId(), "unit");
    EXPECT_EQ(board::BoardView(m.host.boardStore.present()).active(), "t2");  // the enemy's darv

    // A press on the map places it, takes the gesture and offers to edit it.
    map::MapTool* tool = m.tools.find("unit");
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->cursor(), "copy");
    map::PointerInput in;
    // Longitude comes first, then latitude.
    in.lonLat = {1.5, 52.25};
    // Capture keeps the rest of the gesture with this tool, so the same press does not also move
    // the map.
    EXPECT_EQ(tool->onDown(in), map::DownResult::Capture);
    ASSERT_EQ(m.host.notices.size(), 1u);
    EXPECT_EQ(m.host.notices[0], QStringLiteral("Placed on Enemy"));
    const json::List items = board::BoardView(m.host.boardStore.present()).items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(board::UnitView(items[0]).sidc(), "10061000141205000000");
    // The notice's action goes back to the select tool and selects just the new unit, which is
    // what brings up the inspector.
    m.host.noticeAction();
    EXPECT_EQ(m.host.registry.currentToolId(), "select");
    EXPECT_EQ(m.host.boardStore.selection.peek(), std::vector<std::string>{std::string(board::UnitView(items[0]).id())});
    // Placing through the map tool also records the symbol as recent, by its key without side and
    // size.
    EXPECT_EQ(m.host.lists.recents().front(), "10:120500:00:00");
}

TEST(UnitScreens, PanelShowsThePlacementPanelThenTheInspector) {
    Mounted m;
    ASSERT_TRUE(m.host.overlay);
    m.host.window.show();
    settle();
    // No tool with a panel is chosen and nothing is selected, so there is nothing to show.
    EXPECT_FALSE(m.host.overlay->isVisible());
    m.host.registry.chooseTool("unit");
    settle();
    ASSERT_TRUE(m.host.overlay->isVisible());
    // Fetched again after the tool changes, because another scroll area may then be the visible
    // one.
    QScrollArea* scroll = shownScroll(m.host.overlay);
    ASSERT_TRUE(scroll);
    // Everything fits the panel's width: nothing is cut off at the right.
    const int viewport = scroll->viewport()->width();
    EXPECT_LE(scroll->widget()->minimumSizeHint().width(), viewport);
    bool heading = false;
    for (auto* l : scroll->widget()->findChildren<QLabel*>()) heading |= l->text() == QStringLiteral("Place a unit");
    EXPECT_TRUE(heading);

    map::PointerInput in;
    in.lonLat = {1, 52};
    m.tools.find("unit")->onDown(in);
    m.host.noticeAction();  // "Edit"
    settle();
    ASSERT_TRUE(m.host.overlay->isVisible());
    // The tool changed, so its panel gave way to the inspector of the unit placed.
    ASSERT_TRUE(shownScroll(m.host.overlay));
    auto* inspector = shownScroll(m.host.overlay)->widget();
    // The flag is used again, this time for visible labels only, since the placement panel may
    // still exist while hidden.
    heading = false;
    for (auto* l : m.host.overlay->findChildren<QLabel*>())
        heading |= l->isVisible() && l->text() == QStringLiteral("Place a unit");
    EXPECT_FALSE(heading);
    EXPECT_LE(inspector->minimumSizeHint().width(), viewport);
    QLineEdit* name = nullptr;
    // Found by its accessible name, which therefore has to stay as it is for this test.
    for (auto* e : inspector->findChildren<QLineEdit*>())
        if (e->accessibleName() == QStringLiteral("Name on the map")) name = e;
    ASSERT_TRUE(name);
    // A character over the limit is never stored, and the limit counts characters.
    name->setFocus();
    name->setText(QString());
    // Fourteen characters, but twenty UTF-16 units, as each of the six emoji takes two. A limit
    // based on QString's length would cut in a different place.
    const QString typed = QStringLiteral("\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600abcdefgh");
    name->setText(typed);
    // setText emits textChanged but not textEdited, which Qt keeps for the user's typing, so the
    // signal is sent by hand.
    emit name->textEdited(typed);
    const std::string id = m.host.boardStore.selection.peek()[0];
    // The stored name has exactly the limit in characters, although the field was given more.
    EXPECT_EQ(charCount(board::UnitView(*board::findItem(m.host.boardStore.present(), id)).designation()), kDesignationChars);
    // The field keeps the focus while the line above it follows the typing.
    settle();
    auto* names = m.host.overlay->findChild<QLabel*>(QStringLiteral("unitNames"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->text().toStdString(),
              std::string(board::UnitView(*board::findItem(m.host.boardStore.present(), id)).designation()));
}

TEST(UnitScreens, InspectorIsReadOnlyInBriefModeAndOnALockedDarv) {
    Mounted m;
    m.host.window.show();
    // The function gets the present board and returns the changed one. The fixed id lets the
    // selection name the unit.
    m.host.boardStore.commit([](const board::Board& b) {
        board::NewUnit u;
        u.sidc = "10031000141211000000";
        u.id = "u1";
        u.note = "Holds the bridge";
        return board::addUnit(b, u);
    });
    m.host.boardStore.selection.set({"u1"});
    // Collects what the panel holds after it has settled, or nothing when it is hidden. Line edits
    // get the prefix "field:" so that an editable name cannot be taken for a label with the same
    // words. Hidden children are collected too, so a control must be gone from the panel to count
    // as absent.
    auto texts = [&] {
        settle();
        std::vector<QString> out;
        if (!m.host.overlay->isVisible()) return out;
        for (auto* l : m.host.overlay->findChildren<QLabel*>()) out.push_back(l->text());
        for (auto* b : m.host.overlay->findChildren<QToolButton*>()) out.push_back(b->text());
        for (auto* e : m.host.overlay->findChildren<QLineEdit*>()) out.push_back(QStringLiteral("field:") + e->accessibleName());
        return out;
    };
    auto has = [](const std::vector<QString>& all, const QString& t) {
        return std::find(all.begin(), all.end(), t) != all.end();
    };
    // The starting point: without it, the missing controls below would prove nothing.
    auto editing = texts();
    EXPECT_TRUE(has(editing, QStringLiteral("field:Name on the map")));
    EXPECT_TRUE(has(editing, QStringLiteral("Delete")));

    m.host.brief = true;
    m.host.boardStore.currentPhase.set("p1");  // any change makes the panel look again
    auto brief = texts();
    EXPECT_FALSE(has(brief, QStringLiteral("field:Name on the map")));
    EXPECT_FALSE(has(brief, QStringLiteral("Delete")));
    // The note can still be read, as plain text, when it cannot be edited.
    EXPECT_TRUE(has(brief, QStringLiteral("Holds the bridge")));
    // Brief mode is not explained as a lock. That line belongs to a locked darv alone.
    EXPECT_FALSE(has(brief, QStringLiteral("Its darv is locked.")));

    m.host.brief = false;
    // The commit that locks the darv also makes the panel look again, so no other change is needed
    // after leaving brief mode.
    m.host.boardStore.commit([](const board::Board& b) {
        return board::updateDarv(b, "t1", board::Patch{{"locked", json::Value(true)}});
    });
    auto locked = texts();
    ASSERT_TRUE(board::DarvView(*board::findDarv(m.host.boardStore.present(), "t1")).locked());
    EXPECT_TRUE(has(locked, QStringLiteral("Its darv is locked.")));
    EXPECT_FALSE(has(locked, QStringLiteral("field:Name on the map")));
    // A locked unit can still be closed, so the panel does not trap the user.
    EXPECT_TRUE(has(locked, QStringLiteral("Close")));
}

TEST(UnitScreens, SwitchingTheStandardRedrawsEverySymbol) {
    Mounted m;
    int changed = 0;
    QObject::connect(m.screens, &UnitScreens::symbolsChanged, [&] { ++changed; });
    const std::uint64_t revision = m.screens->symbolsRevision();
    // Fetched once and used on both sides of the switch: the same source must follow the new
    // standard without being asked for again.
    const graphics::PointSymbolSource* source = m.screens->mapSymbols();
    // Drawn under APP-6, so the count for the other standard stays at 0. This shows that pictures
    // are kept apart by standard.
    source->unitPicture({"10031000141211000000", "", "", {}});
    EXPECT_EQ(m.screens->pictures().cachedCount(symbols::Standard::Std2525), 0u);
    // The command switches between the two standards, so running it twice ends where it began.
    m.host.registry.run("symbols.standard");
    EXPECT_EQ(m.host.notices.back(), QStringLiteral("Symbols follow MIL-STD-2525"));
    // At least one signal is required, not exactly one, so a switch may announce itself more than
    // once.
    EXPECT_GE(changed, 1);
    // The revision lets the map notice that pictures it already has are out of date.
    EXPECT_NE(m.screens->symbolsRevision(), revision);
    source->unitPicture({"10031000141211000000", "", "", {}});
    EXPECT_EQ(m.screens->pictures().cachedCount(symbols::Standard::Std2525), 1u);
    m.host.registry.run("symbols.standard");
    EXPECT_EQ(m.host.notices.back(), QStringLiteral("Symbols follow APP-6"));
}

TEST(UnitScreens, BuilderCopiesWithANoticeOrOffersTheTextToCopyByHand) {
    // With a clipboard, each button copies and says so. Without one, text can still be offered for
    // copying by hand, but a picture cannot, so that case ends in a notice and no dialog.
    struct Case {
        const char* button;
        bool clipboard;
        const char* notice;      // told when the copy went through (or was refused)
        bool copyThis;           // the text waits in the "Copy this" dialog instead
        const char* startsWith;  // what was copied or offered
    };
    const Case cases[] = {
        {"Copy code", true, "Code copied", false, "10031000141211000000"},
        {"Copy code", false, "", true, "10031000141211000000"},
        {"Copy SVG", true, "SVG copied", false, "<svg"},
        {"Copy SVG", false, "", true, "<svg"},
        {"Copy PNG", true, "Picture copied", false, ""},
        {"Copy PNG", false, "This browser will not copy pictures. Save it as a PNG instead.", false, ""},
    };
    for (const Case& c : cases) {
        // Mounted anew for each case, so notices and dialogs from the last one cannot be counted.
        Mounted m;
        m.host.window.show();
        m.host.noClipboard = !c.clipboard;
        // The clipboard belongs to the application and outlives the host. Clearing it keeps the
        // last case's text from passing this one.
        QGuiApplication::clipboard()->clear();
        m.screens->openBuilder("10031000141211000000");
        settle();
        ASSERT_EQ(m.host.overlays->topmostLabel(), QStringLiteral("Symbol builder"));
        QPushButton* button = nullptr;
        for (auto* b : m.host.overlays->topmost()->findChildren<QPushButton*>())
            if (b->text() == QLatin1String(c.button)) button = b;
        ASSERT_TRUE(button) << c.button;
        button->click();
        settle();
        // A case without a notice expects the list to be empty, so an unexpected notice fails too.
        const std::vector<QString> told = *c.notice ? std::vector<QString>{QString::fromUtf8(c.notice)} : std::vector<QString>{};
        EXPECT_EQ(m.host.notices, told) << c.button << " " << c.clipboard;
        if (c.copyThis) {
            EXPECT_EQ(m.host.overlays->topmostLabel(), QStringLiteral("Copy this")) << c.button;
            auto* field = m.host.overlays->topmost()->findChild<QLineEdit*>(QStringLiteral("copyField"));
            ASSERT_TRUE(field) << c.button;
            EXPECT_TRUE(field->isReadOnly());
            EXPECT_TRUE(field->text().startsWith(QLatin1String(c.startsWith))) << c.button;
            // The whole text is selected beforehand, so one key press copies it.
            EXPECT_EQ(field->selectedText(), field->text());
        } else {
            EXPECT_EQ(m.host.overlays->topmostLabel(), QStringLiteral("Symbol builder")) << c.button;
            // Only text can be checked by its beginning, so the picture case is left out.
            if (c.clipboard && *c.startsWith) {
                EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QLatin1String(c.startsWith))) << c.button;
            }
        }
    }
}

TEST(UnitScreens, ThePlacementPanelReadsAgainOnlyTheTextThatGaveTheCode) {
    Mounted m;
    m.host.window.show();
    m.host.registry.chooseTool("unit");
    settle();
    // Searches afresh on each call, because the panel may have built a new box since the last one.
    auto box = [&]() -> QLineEdit* {
        for (auto* e : m.host.overlay->findChildren<QLineEdit*>())
            if (e->accessibleName() == QStringLiteral("Describe the unit")) return e;
        return nullptr;
    };
    // Looks for a label with the title of the code, so it checks what the user sees and not only
    // the model.
    auto shows = [&](const std::string& code) {
        const QString title =
            QString::fromStdString(symbols::symbolTitle(code, &symbols::test::shippedCatalogue(), symbols::Standard::App6));
        for (auto* l : m.host.overlay->findChildren<QLabel*>())
            if (l->isVisibleTo(m.host.overlay) && l->text() == title) return true;
        return false;
    };
    ASSERT_TRUE(box());
    const QString typed = QStringLiteral("enemy anti-tank platoon");
    box()->setText(typed);
    emit box()->textEdited(typed);
    settle();
    const std::string antiTank = m.screens->placement().code();
    // Both phrases contain "tank", so the two codes must differ for the steps below to tell old
    // words from new.
    EXPECT_NE(antiTank, "10061000141205000000");

    // Chosen in the search box: the box now holds those words, and nothing reads the old ones.
    const std::string tank = "10061000141205000000";
    // Replaces both the code and the words from outside the panel. If the box kept the old words,
    // the next reading would bring back the anti-tank code.
    m.host.source("describe-unit")->search(QStringLiteral("enemy tank platoon"))[0].run();
    settle();
    EXPECT_EQ(box()->text(), QStringLiteral("enemy tank platoon"));
    struct Step {
        const char* what;
        std::function<void()> run;
    };
    // Three events that can make the panel refresh. None of them may change the chosen code, not
    // even when the active darv goes back to Own forces while the code is an enemy one.
    const Step steps[] = {
        {"symbols drawn again", [&] { emit m.screens->symbolsChanged(); }},
        {"the catalogue arrives", [&] { emit symbols::CatalogueLoader::instance().done(); }},
        {"the active darv changes",
         [&] { m.host.boardStore.commit([](const board::Board& b) { return board::setActiveDarv(b, "t1"); }); }},
    };
    for (const Step& step : steps) {
        step.run();
        settle();
        EXPECT_EQ(m.screens->placement().code(), tank) << step.what;
        EXPECT_TRUE(shows(tank)) << step.what;
    }

    // A side chosen by hand stays when the catalogue arrives later.
    QPushButton* friendly = nullptr;
    for (auto* b : m.host.overlay->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Friendly")) friendly = b;
    ASSERT_TRUE(friendly);
    // The side now comes from the button and no longer from the words, which still say "enemy".
    // Reading them again would turn the unit back.
    friendly->click();
    settle();
    const std::string ownTank = m.screens->placement().code();
    // An assertion, because the comparison below means something only if the click changed the
    // side.
    ASSERT_EQ(symbols::sidcSide(ownTank), 'F');
    emit symbols::CatalogueLoader::instance().done();
    settle();
    EXPECT_EQ(m.screens->placement().code(), ownTank);
    EXPECT_EQ(box()->text(), QStringLiteral("enemy tank platoon"));
}

TEST(UnitScreens, AStarSetInThePickerLeadsThePlacementPanelsQuickButtons) {
    Mounted m;
    m.host.window.show();
    // Gives the quick buttons a recent symbol, so the starred one has something to come before.
    m.host.lists.addRecent("10031000141211000000");  // infantry, recent
    m.host.registry.chooseTool("unit");
    settle();
    m.screens->openPicker("10031000141211020000");
    settle();
    ASSERT_EQ(m.host.overlays->topmostLabel(), QStringLiteral("All symbols"));
    auto headings = [&] {
        std::vector<QString> out;
        for (auto* l : m.host.overlays->topmost()->findChildren<QLabel*>()) out.push_back(l->text());
        return out;
    };
    auto has = [](const std::vector<QString>& all, const char* t) {
        return std::find(all.begin(), all.end(), QString::fromUtf8(t)) != all.end();
    };
    EXPECT_FALSE(has(headings(), "Starred"));
    QToolButton* star = nullptr;
    // Takes the first match only. The space after "Star" keeps a name such as "Starred" from
    // matching.
    for (auto* b : m.host.overlays->topmost()->findChildren<QToolButton*>())
        if (!star && b->accessibleName().startsWith(QStringLiteral("Star "))) star = b;
    ASSERT_TRUE(star);
    // Drops the five characters of "Star " and keeps the symbol's title.
    const QString starredTitle = star->accessibleName().mid(5);
    star->click();
    settle();
    ASSERT_EQ(m.host.lists.starred().size(), 1u);
    EXPECT_TRUE(has(headings(), "Starred"));
    bool unstar = false;
    // The button with the same title now offers the opposite action, which shows that the picker
    // was refreshed after the click.
    for (auto* b : m.host.overlays->topmost()->findChildren<QToolButton*>())
        unstar |= b->accessibleName() == QStringLiteral("Unstar ") + starredTitle;
    EXPECT_TRUE(unstar);

    // In the panel, the first button after "Starred and recent" is the starred symbol.
    ASSERT_TRUE(shownScroll(m.host.overlay));
    auto* body = shownScroll(m.host.overlay)->widget();
    QToolButton* first = nullptr;
    bool after = false;
    // findChildren goes through the children in the order they were added, so the first button met
    // after the label is the first one below it.
    for (QObject* o : body->findChildren<QObject*>()) {
        if (auto* l = qobject_cast<QLabel*>(o); l && l->text() == QStringLiteral("Starred and recent")) after = true;
        if (auto* b = qobject_cast<QToolButton*>(o); after && b && !first) first = b;
    }
    ASSERT_TRUE(first);
    // The key has fixed columns, as in "10:120500:00:00": set at 0, entity at 3 and the modifiers
    // at 10 and 13. Side and size come from the present placement, as they do for the button.
    const std::string key = m.host.lists.starred()[0];
    const std::string code = symbols::withEntity(m.screens->placement().code(),
                                                 {key.substr(0, 2), key.substr(3, 6), key.substr(10, 2), key.substr(13, 2)});
    // Qt can read a tooltip as rich text, so the title is escaped there and has to be escaped here
    // as well.
    EXPECT_EQ(first->toolTip(),
              QString::fromStdString(symbols::symbolTitle(code, &symbols::test::shippedCatalogue(), symbols::Standard::App6))
                  .toHtmlEscaped());
}
