/*
 * Drives real widgets with synthetic keys, mouse events and resizes, then reads back focus,
 * geometry, texts and stored values. Notice tests take time out of the picture: ManualTimers
 * collects the callbacks and the test fires them in the order it wants. Dialog tests start from
 * Window, whose focused button is where the focus must return. Bar tests resize one living board
 * again and again, and mostly let the event loop run before they measure, so they also check that
 * nothing is left over from the size before.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "workspace/board_lists.h"
#include "workspace/map_board.h"
#include "widgets/menu_list.h"
#include "widgets/notice.h"
#include "widgets/overlay_stack.h"

using namespace corvane::board::ui;
namespace json = corvane::json;

namespace {

// Timers that fire only when told to.
struct ManualTimers {
    // One timer a NoticeArea asked for: its delay and what to call when the time is up.
    struct Shot {
        int ms;
        std::function<void()> fire;
    };
    // In the order they were asked for. Fired entries stay, so an index keeps naming the same
    // notice's timer and can be fired after that notice has been replaced.
    std::vector<Shot> shots;
    // The returned function holds a pointer to this object, so the ManualTimers must outlive the
    // NoticeArea; the tests declare it first for that reason.
    NoticeArea::Schedule schedule() {
        return [this](int ms, std::function<void()> fire) { shots.push_back({ms, std::move(fire)}); };
    }
};

// A shown, active window with a focused button to open things from and an overlay stack over it.
// Both are children of the window and are deleted with it.
struct Window {
    QWidget window;
    QPushButton* opener;
    OverlayStack* overlays;
    Window() {
        window.resize(900, 640);
        auto* col = new QVBoxLayout(&window);
        opener = new QPushButton(QStringLiteral("Open"), &window);
        col->addWidget(opener);
        col->addStretch(1);
        overlays = new OverlayStack(&window);
        window.show();
        // QApplication::focusWidget() reports a widget of the active window, so without this the
        // focus checks would have nothing to compare.
        QApplication::setActiveWindow(&window);
        opener->setFocus();
    }
};

// Builds a form of two fields and hands back pointers to them. The fields belong to the form, so
// the pointers are good only while it lives.
QWidget* formWith(QLineEdit** first, QLineEdit** second) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    *first = new QLineEdit(QStringLiteral("first text"), w);
    *second = new QLineEdit(w);
    col->addWidget(*first);
    col->addWidget(*second);
    return w;
}

}  // namespace

// Each timed notice has a timer of its own, and a timer whose notice has been replaced must do
// nothing when it fires.
TEST(Notices, ANewerNoticeIsNeverHiddenByAnOlderTimer) {
    QWidget host;
    host.resize(800, 600);
    ManualTimers timers;
    NoticeArea notices(&host, timers.schedule());
    notices.show(QStringLiteral("Board file saved"));
    ASSERT_EQ(timers.shots.size(), 1u);
    EXPECT_EQ(timers.shots[0].ms, kNoticeMs);
    int undone = 0;
    notices.show(QStringLiteral("Deleted Plan"), QStringLiteral("Undo"), [&] { ++undone; });
    ASSERT_EQ(timers.shots.size(), 2u);
    EXPECT_EQ(timers.shots[1].ms, kNoticeWithActionMs);
    timers.shots[0].fire();  // the first notice's time is up
    EXPECT_TRUE(notices.showing());
    EXPECT_EQ(notices.message(), QStringLiteral("Deleted Plan"));
    // Running the action also closes the notice, so the user is not offered the same undo twice.
    notices.runAction();
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(notices.showing());

    // No timer is asked for, so the count stays at 2 and the next timed notice gets index 2.
    notices.show(QStringLiteral("Stays"), {}, {}, /*sticky=*/true);
    EXPECT_EQ(timers.shots.size(), 2u) << "a sticky notice has no timer";
    // This timer belonged to "Deleted Plan", which its action has already closed; it must not take
    // the sticky notice down.
    timers.shots[1].fire();
    EXPECT_TRUE(notices.showing());
    // A sticky notice can still be replaced. The new one is timed, and its own timer, index 2,
    // does end it.
    notices.show(QStringLiteral("Replaced"));
    timers.shots[2].fire();
    EXPECT_FALSE(notices.showing());
}

// "Storage unavailable …" at start-up was replaced by "Opened …" of a file named at launch and
// never seen. A standing notice comes back after what replaced it, until it has been seen.
TEST(Notices, AStandingNoticeComesBackUntilSeen) {
    QWidget host;
    host.resize(800, 600);
    ManualTimers timers;
    NoticeArea notices(&host, timers.schedule());
    const QString storage = QStringLiteral("Storage unavailable. Export your work before closing or reloading.");
    // Asks for a timer at once, which is index 0; the notice shown next gets index 1.
    notices.setStanding(storage);
    notices.show(QStringLiteral("Opened Plan"));
    EXPECT_EQ(notices.message(), QStringLiteral("Opened Plan"));
    timers.shots[0].fire();  // the storage notice's own timer: it was replaced, nothing happens
    EXPECT_EQ(notices.message(), QStringLiteral("Opened Plan"));
    timers.shots[1].fire();  // "Opened Plan" ends: the storage notice is back
    EXPECT_TRUE(notices.showing());
    EXPECT_EQ(notices.message(), storage);
    // Dismissed by hand it counts as seen, just as after its full time.
    notices.dismiss();
    EXPECT_FALSE(notices.showing());
    notices.show(QStringLiteral("Board file saved"));
    // The last timer asked for is this notice's own. When it ends nothing comes back, since the
    // standing notice was dismissed.
    timers.shots.back().fire();
    EXPECT_FALSE(notices.showing());
}

// A message can carry a name with tags in it, which must appear as typed and not as formatting.
TEST(Notices, MessagesArePlainText) {
    QWidget host;
    // This scheduler drops every callback, so the notice cannot time out.
    NoticeArea notices(&host, [](int, std::function<void()>) {});
    notices.show(QStringLiteral("Opened <b>x</b>"));
    auto* label = notices.findChild<QLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// A dialog takes the focus when it opens, keeps it while Tab is pressed, and gives it back to the
// widget that had it before.
TEST(Dialogs, FocusStaysInsideAndReturnsOnClose) {
    Window w;
    QLineEdit *first, *second;
    QWidget* form = formWith(&first, &second);
    // The returned function closes this dialog; it is called below to check where the focus goes.
    auto close = w.overlays->pushDialog(form, QStringLiteral("Board"));
    EXPECT_EQ(QApplication::focusWidget(), first) << "the first field takes the focus";
    // The text is selected too, so typing replaces it.
    EXPECT_EQ(first->selectedText(), QStringLiteral("first text"));
    // Tab cycles within the dialog (first field, second field, the header's Close, first again).
    QSet<QWidget*> seen;
    // Six presses go twice round the three stops, so leaving the dialog at either end would show.
    // Three distinct widgets in the set prove that no stop is skipped.
    for (int i = 0; i < 6; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* f = QApplication::focusWidget();
        ASSERT_TRUE(f);
        EXPECT_TRUE(w.overlays->topmost()->isAncestorOf(f)) << "focus left the dialog";
        seen.insert(f);
    }
    EXPECT_EQ(seen.size(), 3);
    close();
    EXPECT_EQ(QApplication::focusWidget(), w.opener);
}

// The focus is on a menu row when the dialog opens, and the menu closes with it. The focus must
// therefore return to the button behind the menu, not to a row that is no longer there.
TEST(Dialogs, ADialogOpenedFromAMenuGivesFocusBackToTheMenusButton) {
    Window w;
    auto* list = new MenuList;
    // Declared out here because the row's callback fills it in, and the test calls it after the
    // menu has closed.
    std::function<void()> closeDialog;
    list->setRows({[&] {
        MenuRow r;
        r.label = QStringLiteral("Settings");
        r.choose = [&] {
            QLineEdit *a, *b;
            closeDialog = w.overlays->pushDialog(formWith(&a, &b), QStringLiteral("Settings"));
        };
        return r;
    }()});
    w.overlays->openMenu(w.opener, list);
    ASSERT_TRUE(w.overlays->hasMenu());
    EXPECT_EQ(QApplication::focusWidget(), list->items()[0]);
    // Return on the focused row runs its choose function, which pushes the dialog while the menu
    // is still open.
    QTest::keyClick(list->items()[0], Qt::Key_Return);
    EXPECT_FALSE(w.overlays->hasMenu()) << "opening a dialog closes the menu";
    // The closed menu is not counted, so one dialog gives a depth of 1.
    EXPECT_EQ(w.overlays->depth(), 1);
    closeDialog();
    EXPECT_EQ(QApplication::focusWidget(), w.opener);
}

// An unknown id is reported by false and leaves the stack as it was. Closing works from the top
// down and returns false once nothing is left to close.
TEST(Dialogs, UnregisteredIdsOpenNothingAndTheTopmostClosesFirst) {
    Window w;
    EXPECT_FALSE(w.overlays->openDialog(QStringLiteral("nothing")));
    w.overlays->registerDialog(QStringLiteral("a"), QStringLiteral("A"), [](const QVariant&, auto) { return new QLineEdit; });
    w.overlays->registerDialog(QStringLiteral("b"), QStringLiteral("B"), [](const QVariant&, auto) { return new QLineEdit; });
    EXPECT_TRUE(w.overlays->openDialog(QStringLiteral("a")));
    EXPECT_TRUE(w.overlays->openDialog(QStringLiteral("b")));
    EXPECT_TRUE(w.overlays->closeTopmost());
    EXPECT_EQ(w.overlays->topmostLabel(), QStringLiteral("A"));
    EXPECT_TRUE(w.overlays->closeTopmost());
    EXPECT_FALSE(w.overlays->closeTopmost());
}

// A registered id has at most one dialog open. Opening it again raises the existing one with its
// contents and does not call the factory a second time.
TEST(Dialogs, OpeningADialogAlreadyOpenBringsThatOneToTheFront) {
    Window w;
    int built = 0;
    for (const char* id : {"a", "b"})
        w.overlays->registerDialog(QString::fromLatin1(id), QString::fromLatin1(id).toUpper(), [&built](const QVariant&, auto) {
            // Counts factory calls: five openings of "a" must leave this at 1.
            ++built;
            return new QLineEdit;
        });
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(w.overlays->openDialog(QStringLiteral("a")));
    EXPECT_EQ(w.overlays->depth(), 1);
    EXPECT_EQ(built, 1);
    EXPECT_TRUE(w.overlays->openDialog(QStringLiteral("b")));
    // The stack was A under B and becomes B under A: the depth stays 2 while the top changes.
    EXPECT_TRUE(w.overlays->openDialog(QStringLiteral("a")));
    ASSERT_EQ(w.overlays->depth(), 2);
    EXPECT_EQ(w.overlays->topmostLabel(), QStringLiteral("A"));
    // Raising has to move the focus as well, or keys would still go to the dialog underneath.
    EXPECT_TRUE(w.overlays->topmost()->isAncestorOf(QApplication::focusWidget()));
    // It closes as the topmost, and "B" under it is next.
    EXPECT_TRUE(w.overlays->closeTopmost());
    EXPECT_EQ(w.overlays->topmostLabel(), QStringLiteral("B"));
}

// The place of a bar is kept relative to the free area, so a bar at its right edge follows that
// edge. Its last pixel is 786 on the 800-wide board and 1286 on the 1300-wide one.
TEST(FloatingBars, ABarAtTheRightEdgeStaysThereWhenTheBoardWidens) {
    MapBoard board;
    board.resize(800, 600);
    FloatingBar bar(QStringLiteral("Zoom"), Qt::Vertical, &board);
    auto* b = new QPushButton(QStringLiteral("+"), &bar);
    bar.addWidget(b);
    QString stored;
    // Stands in for the saved setting: it receives the text to keep, and an empty text means that
    // no place is stored.
    bar.store = [&](const QString& s) { stored = s; };
    board.show();
    bar.adjustSize();
    // Dragged to the right edge: the grip moves the bar and the position is stored on release.
    QTest::mousePress(bar.grip(), Qt::LeftButton, {}, QPoint(5, 5));
    // Far beyond the board, so the bar has to be held at the limit, 13 pixels short of the right
    // edge.
    QTest::mouseMove(bar.grip(), QPoint(2000, 5));
    QTest::mouseRelease(bar.grip(), Qt::LeftButton, {}, QPoint(2000, 5));
    EXPECT_EQ(bar.geometry().right(), 800 - 13 - 1);
    EXPECT_FALSE(stored.isEmpty());
    board.resize(1300, 700);
    EXPECT_EQ(bar.geometry().right(), 1300 - 13 - 1);
    // A click on the grip without movement goes home and clears the stored place.
    QTest::mouseClick(bar.grip(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(stored.isEmpty());
    // Home for this bar is the left limit of the free area, 31 pixels in.
    EXPECT_EQ(bar.pos().x(), 31);
}

// The board follows the "inspector" overlay: while it shows, the phase bar (its strip narrowed),
// a bar stored at the right edge and the self-placing selection-style bar all keep left of it.
TEST(FloatingBars, BarsKeepClearOfTheOpenInspector) {
    MapBoard board;
    board.resize(1000, 600);
    PhaseBar phaseBar(&board, {});
    json::Array phases;
    // Eleven long names, with the last phase current below, so the strip has to show its far end
    // in whatever room is left.
    for (int i = 0; i < 11; ++i)
        phases.push_back(json::Value::object({{"id", "p" + std::to_string(i)}, {"name", "Phase number " + std::to_string(i)}}));
    phaseBar.setBoard(json::Value::object({{"phases", json::Value(phases)}}), "p10", false, false);
    FloatingBar zoom(QStringLiteral("Zoom"), Qt::Vertical, &board);
    zoom.addWidget(new QPushButton(QStringLiteral("+"), &zoom));
    // Fractions of the free area: the right edge, halfway down. This bar has no stored place, so
    // home decides where it stands.
    zoom.home = QPointF(1.0, 0.5);
    auto* inspector = new QWidget;
    inspector->setGeometry(inspectorRect(board.size()));
    // The board recognises the inspector by this name and reserves room for it while it is
    // visible.
    board.addOverlay(QStringLiteral("inspector"), 50, inspector);
    inspector->hide();
    auto* selection = new QWidget;
    // These two properties ask the board to place the widget itself, at the foot with a margin of
    // 96 pixels.
    selection->setProperty(kBarAnchorProperty, QStringLiteral("foot"));
    selection->setProperty(kBarMarginProperty, 96);
    selection->resize(300, 36);
    board.addOverlay(QStringLiteral("selection-bar"), 47, selection);
    board.show();
    QTest::qWait(10);

    struct Case {
        QSize size;
        bool open;
    };
    // One board goes through all the cases, so the inspector opens, is resized and closes again;
    // the last case checks that the room it took is given back.
    for (const Case& c : {Case{{1000, 600}, false}, Case{{1000, 600}, true}, Case{{1400, 900}, true}, Case{{820, 500}, true},
                          Case{{1400, 900}, false}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(c.size.width()).arg(c.size.height()).arg(c.open).toStdString());
        board.resize(c.size);
        inspector->setGeometry(inspectorRect(board.size()));
        inspector->setVisible(c.open);
        // Lets pending layout and show or hide events run before anything is measured.
        QTest::qWait(10);
        // The first x a bar may not cover. On the 1000-wide board the open panel starts at 628,
        // which gives 615; closed, it is 987.
        const int limit = c.open ? inspector->geometry().left() - 13 : c.size.width() - 13;
        // The reserve is the panel plus its 12-pixel right margin: 360 + 12 = 372 where the panel
        // has its full width.
        EXPECT_EQ(board.inspectorWidth(), c.open ? inspectorRect(c.size).width() + 12 : 0);
        for (QWidget* w : {static_cast<QWidget*>(phaseBar.bar()), static_cast<QWidget*>(&zoom), selection}) {
            SCOPED_TRACE(w->accessibleName().toStdString());
            // QRect::right() is the last pixel inside, so 1 is added to get the edge itself.
            EXPECT_LE(w->geometry().right() + 1, limit);
            EXPECT_GE(w->geometry().left(), 31);
        }
        // The selection bar stands centred in what is left, 96 pixels above the foot.
        EXPECT_EQ(selection->geometry().bottom() + 1, c.size.height() - 96);
        // Half widths are rounded to whole pixels, hence the tolerance of 2. With the limit at 615
        // the centre is expected near 323.
        EXPECT_NEAR(selection->geometry().center().x(), (31 + limit) / 2.0, 2);
    }
}

// The bar may shrink and its strip may scroll, but the current phase and both stepping buttons
// must stay wholly visible at each width.
TEST(PhaseBar, ElevenPhasesOrANarrowBoardKeepTheBarInsideWithTheCurrentPhaseAndNextInView) {
    MapBoard board;
    PhaseBar phaseBar(&board, {});
    board.show();
    json::Array phases;
    for (int i = 0; i < 11; ++i)
        phases.push_back(json::Value::object({{"id", "p" + std::to_string(i)}, {"name", "Phase number " + std::to_string(i)}}));
    const json::Value b = json::Value::object({{"phases", json::Value(phases)}});
    // The part of a control that shows, in board pixels; empty when it is scrolled out of view
    // or only partly in view.
    auto shown = [&](const QString& accessibleName) -> QRect {
        // Controls are looked up by accessible name, because on a very narrow board a phase
        // button's text is cut down to its number.
        for (auto* w : phaseBar.bar()->findChildren<QWidget*>())
            if (w->accessibleName() == accessibleName && w->isVisibleTo(&board)) {
                // Everything is mapped to board coordinates, so that rectangles from different
                // parents can be compared.
                const QRect r(w->mapTo(&board, QPoint(0, 0)), w->size());
                // Every ancestor up to the board must hold it whole (the strip's viewport too).
                for (QWidget* p = w->parentWidget(); p && p != &board; p = p->parentWidget())
                    if (!QRect(p->mapTo(&board, QPoint(0, 0)), p->size()).contains(r)) return {};
                // The board is checked last, as the loop above stops before it.
                return QRect(QPoint(0, 0), board.size()).contains(r) ? r : QRect();
            }
        return {};
    };
    struct Case {
        int width;
        const char* current;
        const char* phaseLabel;
    } cases[] = {{620, "p10", "Phase 10: Phase number 10"},
                 {620, "p0", "Phase 0: Phase number 0"},
                 {1280, "p5", "Phase 5: Phase number 5"},
                 {400, "p7", "Phase 7: Phase number 7"},
                 // Narrower than one phase's button with its name: the buttons show their numbers.
                 {230, "p3", "Phase 3: Phase number 3"}};
    // The bar is reused from case to case. Going from p10 to p0 at the same width of 620 forces
    // the strip to scroll back as well as forward.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.current);
        board.resize(c.width, 500);
        phaseBar.setBoard(b, c.current, false, false);
        QTest::qWait(10);
        const QRect bar = phaseBar.bar()->geometry();
        EXPECT_GE(bar.left(), 31);
        EXPECT_LE(bar.right(), c.width - 13 - 1);
        for (const char* name : {"Previous phase", "Next phase", c.phaseLabel})
            EXPECT_FALSE(shown(QString::fromLatin1(name)).isEmpty()) << name << " is wholly in view";
    }
    // A wide board shows every phase.
    board.resize(2400, 500);
    phaseBar.setBoard(b, "p0", false, false);
    QTest::qWait(10);
    for (int i = 0; i < 11; ++i) EXPECT_FALSE(shown(QStringLiteral("Phase %1: Phase number %1").arg(i)).isEmpty()) << i;
}

#include "widgets/elided_text.h"

// Text that is cut must still be readable somewhere, so the whole of it moves into the tip; text
// that fits is not repeated there.
TEST(ElidedText, TextsThatDoNotFitAreCutWithAnEllipsisAndShownWholeInTheTip) {
    QWidget host;
    auto* col = new QVBoxLayout(&host);
    auto* label = new ElidedLabel(&host);
    auto* button = new ElidedButton(&host);
    // Lets the layout squeeze the button below its size hint; otherwise the button could keep its
    // full width at 160 pixels and cut nothing.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    col->addWidget(label);
    col->addWidget(button);
    // The "&" is there on purpose, since buttons and labels need it written differently.
    const QString whole = QStringLiteral("Exploit to OBJ HAWK & hold the ridge until relieved");
    // The second text is a hint for the tip. It stands alone when the label fits, and follows the
    // whole text after a dot when the label is cut.
    label->setFullText(whole, QStringLiteral("Double-click to rename"));
    button->setFullText(whole);
    host.show();
    struct Case {
        int width;
        bool cut;
    } cases[] = {{160, true}, {900, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        host.resize(c.width, 100);
        QTest::qWait(5);
        EXPECT_EQ(label->isCut(), c.cut);
        EXPECT_EQ(button->isCut(), c.cut);
        if (c.cut) {
            EXPECT_TRUE(label->text().endsWith(QStringLiteral("…")));
            // The ellipsis counts too: the shortened text must fit inside the label, not run past
            // its edge.
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
            EXPECT_TRUE(button->text().endsWith(QStringLiteral("…")));
            EXPECT_EQ(label->property("corvaneTip").toString(), whole + QStringLiteral(" · Double-click to rename"));
        } else {
            EXPECT_EQ(label->text(), whole);
            // A button takes a single "&" as the mark of a shortcut key, so it must be doubled to
            // show one. The label keeps the text unchanged.
            EXPECT_EQ(button->text(), QString(whole).replace(QStringLiteral("&"), QStringLiteral("&&")));
            EXPECT_EQ(label->property("corvaneTip").toString(), QStringLiteral("Double-click to rename"));
        }
    }
    // The label asks for its whole text and accepts much less.
    EXPECT_GE(label->sizeHint().width(), label->fontMetrics().horizontalAdvance(whole));
    EXPECT_LT(label->minimumSizeHint().width(), 40);
}

// Names are shown as typed, tags and "&" included, and setting a changed board must update the
// existing rows, not build new ones.
TEST(DarvList, RowsAreKeptByIdAndShowNamesLiterally) {
    QWidget host;
    OverlayStack overlays(&host);
    std::vector<std::string> toggled;
    DarvActions actions;
    actions.toggleShown = [&](const std::string& id) { toggled.push_back(id); };
    DarvList list(&overlays, actions);
    // Makes one darv that is switched on, with the given id and name.
    auto darv = [](const char* id, const char* name) { return json::Value::object({{"id", id}, {"name", name}, {"on", true}}); };
    json::Value board = json::Value::object({{"darvs", json::Value(json::Array{darv("t1", "<b>x</b>"), darv("t2", "B & C")})},
                                             {"active", "t1"},
                                             {"items", json::Value(json::Array{})}});
    list.setBoard(board, true);
    QWidget* row = list.rowFor("t1");
    ASSERT_TRUE(row);
    // The first push button in the row is the one that bears the name.
    auto* name = row->findChildren<QPushButton*>().value(0);
    ASSERT_TRUE(name);
    EXPECT_EQ(name->accessibleName(), QStringLiteral("<b>x</b>"));
    // The mark count reads 0 for an empty darv, not nothing.
    QStringList counts;
    // Picks the small labels by their role property. The board has no items, so the one label
    // found must read "0".
    for (QLabel* l : row->findChildren<QLabel*>())
        if (l->property("role").toString() == QLatin1String("small")) counts << l->text();
    EXPECT_EQ(counts, QStringList{QStringLiteral("0")});
    list.startRename("t2");
    QLineEdit* field = list.renameField();
    ASSERT_TRUE(field);
    // The field holds the plain name with a single "&", so saving it unchanged would not alter the
    // name.
    EXPECT_EQ(field->text(), QStringLiteral("B & C"));
    // Another darv changes; the row in rename keeps its field.
    json::Value next = board.with("darvs", board.get("darvs").withElement(0, darv("t1", "Renamed elsewhere")));
    // Only element 0, "t1", differs. The update arrives while "t2" is being renamed, as a change
    // made elsewhere would.
    list.setBoard(next, true);
    // The pointers are compared: the same row and the same field mean that text being typed is not
    // lost.
    EXPECT_EQ(list.rowFor("t1"), row);
    EXPECT_EQ(list.renameField(), field);
}

#include "board/settings_registry.h"
#include "workspace/sidebar.h"
#include "workspace/workspace.h"

// Keys store a width at once, while a drag only shows one until it ends. Both stay in the range
// that the window's width allows.
TEST(SidebarDivider, KeysDragsAndCancelKeepTheWidthInRange) {
    struct Case {
        int window;
        // Pressed in this order on the divider, with nothing stored beforehand.
        std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
        // What the setting holds afterwards; 0 stands for the default width, which is 264 here.
        int stored;
    };
    // Right adds 10, so 264 becomes 274. Shift+Right adds 40 and Left takes 10 away: 264 + 40 - 10
    // = 294. End and Home go to the limits of the range, and Return goes back to the default by
    // storing 0.
    const std::vector<Case> cases = {
        {1280, {{Qt::Key_Right, {}}}, 274}, {1280, {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Left, {}}}, 294},
        {1280, {{Qt::Key_End, {}}}, 460},   {1000, {{Qt::Key_End, {}}}, 380},
        {1280, {{Qt::Key_Home, {}}}, 212},  {1280, {{Qt::Key_Right, {}}, {Qt::Key_Return, {}}}, 0},
        {500, {{Qt::Key_End, {}}}, 212},  // a narrow window's range is [212, 212], never empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        QWidget window;
        window.resize(c.window, 700);
        auto* overlays = new OverlayStack(&window);
        corvane::board::SettingsRegistry settings;
        // Declared after the window and the settings, so it is destroyed first, while both still
        // exist. It also leaves its parent then, so the window does not delete it again.
        Workspace ws(overlays, &settings, nullptr, &window);
        ws.resize(window.size());
        for (auto [key, mods] : c.keys) QTest::keyClick(ws.divider(), static_cast<Qt::Key>(key), mods);
        EXPECT_EQ(settings.numberValue(QStringLiteral("layout.sideWidth")), c.stored);
    }
    // Dragging follows the pointer; Escape during the drag goes back to the stored width.
    QWidget window;
    window.resize(1280, 700);
    auto* overlays = new OverlayStack(&window);
    corvane::board::SettingsRegistry settings;
    Workspace ws(overlays, &settings, nullptr, &window);
    ws.resize(window.size());
    window.show();
    QTest::mousePress(ws.divider(), Qt::LeftButton, {}, QPoint(3, 100));
    // Built by hand so that it states outright that the left button is held. The pointer goes from
    // x 3 to x 63, and 264 + 60 gives the 324 expected below.
    QMouseEvent move(QEvent::MouseMove, QPointF(3 + 60, 100), ws.divider()->mapToGlobal(QPointF(3 + 60, 100)), Qt::LeftButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(ws.divider(), &move);
    EXPECT_EQ(ws.shownSidebarWidth(), 324);
    QTest::keyClick(ws.divider(), Qt::Key_Escape);
    EXPECT_EQ(ws.shownSidebarWidth(), 264);
    // The drag was given up, so nothing was stored and the setting still means the default.
    EXPECT_EQ(settings.numberValue(QStringLiteral("layout.sideWidth")), 0);
}

// A stored value is used only if its type fits the setting, so a damaged or foreign entry cannot
// change what kind of value the readers get.
TEST(Settings, StoredValuesOfTheWrongTypeAreIgnored) {
    corvane::board::SettingsRegistry settings;
    corvane::board::registerWorkspaceSettings(settings);
    // The opacity is given as text where a number belongs, and must read as the number 50
    // afterwards. The other two entries have fitting types and are taken over.
    settings.applyStored({{"view.glassOpacity", json::Value("50")}, {"view.frostedGlass", false}, {"symbols.other", "kept"}});
    EXPECT_EQ(settings.value(QStringLiteral("view.glassOpacity")), json::Value(50));
    EXPECT_FALSE(settings.boolValue(QStringLiteral("view.frostedGlass")));
    EXPECT_EQ(settings.textValue(QStringLiteral("symbols.other")), QStringLiteral("kept"));
}

#include "workspace/search_box.h"

using corvane::board::SearchDone;

// Results appear once every source has answered or failed for the current query; answers to an
// earlier query are dropped.
TEST(SearchBox, OnlyTheLatestQueryShowsAndAFailingSourceGivesNothingOfItsOwn) {
    Window w;
    auto* box = new SearchBox(w.overlays, &w.window);
    box->show();
    // A slow source answers when told; a fast one at once; a failing one fails.
    std::vector<std::pair<QString, std::function<void(std::vector<SearchResult>, bool)>>> slow;
    // Keeps each query with its callback, so the test can answer them late and in any order. The
    // number sets the source's rank: 10 puts it ahead of "fast" at 20.
    box->addSource({QStringLiteral("slow"), 10, {}, [&](const QString& q, SearchDone done) { slow.push_back({q, done}); }});
    // The true passed to done reports a failure. It counts as an answer, so the others are not
    // held up.
    box->addSource({QStringLiteral("broken"), 5, {}, [](const QString&, SearchDone done) { done({}, true); }});
    box->addSource(
        {QStringLiteral("throws"), 6, [](const QString&) -> std::vector<SearchResult> { throw std::runtime_error("no"); }});
    // Results of "fast" add 1 and those of "slow" add 100, so the total tells which result ran and
    // how often.
    int ran = 0;
    // Answers directly through the return value with six results named after the query, "ab0" to
    // "ab5" for "ab".
    box->addSource({QStringLiteral("fast"), 20, [&](const QString& q) {
                        std::vector<SearchResult> out;
                        for (int i = 0; i < 6; ++i) out.push_back({q + QString::number(i), {}, {}, {}, [&] { ++ran; }});
                        return out;
                    }});
    box->setFocus();
    QTest::keyClicks(box, "ab");
    // Each typed letter is a query of its own: "a" first, then "ab".
    ASSERT_EQ(slow.size(), 2u);
    EXPECT_FALSE(box->results().has_value()) << "waits for every source";
    // Enter before the answers: runs the first result once they are in.
    QTest::keyClick(box, Qt::Key_Return);
    // The older query answers late: ignored.
    slow[0].second({{QStringLiteral("old"), {}, {}, {}, {}}}, false);
    EXPECT_FALSE(box->results().has_value());
    // The Enter pressed earlier is still waiting; the late answer to "a" must not set it off.
    EXPECT_EQ(ran, 0);
    std::vector<SearchResult> mine;
    for (int i = 0; i < 4; ++i) mine.push_back({QStringLiteral("slow") + QString::number(i), {}, {}, {}, [&] { ran += 100; }});
    // The last answer missing for "ab". It completes the list and releases the waiting Enter
    // within this call.
    slow[1].second(mine, false);
    ASSERT_TRUE(box->results().has_value());
    // Source order, cut to eight.
    ASSERT_EQ(box->results()->size(), static_cast<std::size_t>(kSearchResultLimit));
    EXPECT_EQ((*box->results())[0].title, QStringLiteral("slow0"));
    // Four results of "slow" come first, so "fast" starts at index 4. Of the ten in all, its last
    // two are cut off.
    EXPECT_EQ((*box->results())[4].title, QStringLiteral("ab0"));
    EXPECT_EQ(ran, 100) << "Enter ran the first result of the latest query";
    EXPECT_FALSE(box->resultsOpen());
    // An empty query asks nothing and closes the results.
    box->setFocus();
    box->clear();
    EXPECT_FALSE(box->resultsOpen());
    // Still the two queries from before: clearing the box did not reach the sources.
    EXPECT_EQ(slow.size(), 2u);
}
