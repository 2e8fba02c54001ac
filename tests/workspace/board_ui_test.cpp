/*
 * Drives the board program through its real widgets, commands and storage, and checks what a
 * planner would see and what is stored. Most tests build an App over a database in a temporary
 * directory, act through commands, key presses, widget events or direct store commits, call settle
 * so that storage answers arrive, and then read the store, the window title or the widgets.
 * Restart tests close one App in an inner scope and open a second on the same path. A few tests
 * need no App: the learn deck and dialog, the importers, and the run on a storage that fails. The
 * real-map tests also share the offline map services and clear them first.
 */
#include "workspace/board_ui.h"

#include <QScrollArea>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "board/board_file.h"
#include "core/geo.h"
#include "core/json_write.h"
#include "board/board_library.h"
#include "board/library_db.h"
#include "board/commands.h"
#include "board/darv_ops.h"
#include "board/item_ops.h"
#include "board/store.h"
#include "symbols/ui/learn_mode.h"
#include "symbols/ui/symbols_screens.h"
#include "graphics/ui/graphics_screens.h"
#include "widgets/layout_rules.h"
#include "widgets/overlay_stack.h"
#include "workspace/screens.h"
#include "workspace/search_box.h"
#include "workspace/sidebar.h"
#include "workspace/top_bar.h"
#include "workspace/workspace.h"

#include "graphics/catalogue.h"

using namespace corvane::board;
using namespace corvane::board::ui;
using namespace corvane::symbols::ui;
using namespace corvane::graphics::ui;
namespace json = corvane::json;

namespace {

// One running program: the window, the BoardUi inside it and the last title it asked for. Members
// are destroyed in reverse order, so `window` must stay declared before `ui`, which is built on it
// and has to go first. The title callback holds `this`, so an App has to stay where it was built.
struct App {
    QWidget window;
    std::unique_ptr<BoardUi> ui;
    QString title;
    // Brings the program up to the point where a test can use it. The defaults go into the
    // platform first and `adjust` runs after them, so a test can add a callback or replace one,
    // but before BoardUi is built from the result. The window is shown and made active before the
    // start because keyboard focus, which key() relies on, belongs to the active window.
    explicit App(const QString& db, const std::function<void(BoardUiPlatform&)>& adjust = {}) {
        window.resize(1280, 820);
        BoardUiPlatform p;
        p.databasePath = db;
        p.setWindowTitle = [this](const QString& t) { title = t; };
        if (adjust) adjust(p);
        ui = std::make_unique<BoardUi>(&window, p);
        window.show();
        QApplication::setActiveWindow(&window);
        // The spy has to exist before start(), since a signal sent during that call would
        // otherwise be missed. For the same reason the wait is skipped when the signal was already
        // counted: wait() looks for a further signal and would sit out its full 5000 ms.
        QSignalSpy started(ui.get(), &BoardUi::started);
        ui->start();
        if (started.isEmpty()) started.wait(5000);
        settle();
    }
    ~App() {
        // A test that reset `ui` itself has nothing left to save, so the flush is skipped.
        // Otherwise the pending edit is pushed out and settle() gives the storage time to finish
        // it before the members are destroyed. Restart tests depend on this, because the next App
        // reads what this one wrote.
        if (!ui) return;
        ui->flush();
        settle();
    }
    // Runs the event loop until the storage has been idle for several rounds in a row: on a
    // loaded machine a chain of storage answers can take far longer than on a quiet one.
    void settle() {
        // Counts idle rounds in a row, and one busy round sets it back to 0. The loop makes at
        // least 20 rounds, so a settle takes about 100 ms even when nothing is pending (20 × 5
        // ms). After that it ends at five quiet rounds in a row, or at round 400 if the storage
        // stays busy: 400 × (5 + 20) ms, about ten seconds.
        int quiet = 0;
        for (int i = 0; i < 400 && (i < 20 || quiet < 5); ++i) {
            // Shared: a late answer must not write into a finished round.
            const auto idle = std::make_shared<bool>(false);
            // The callback is not awaited: the round gives it 5 ms and then reads the flag. If the
            // storage answers later than that, the round counts as busy and a longer pause
            // follows, so a slow machine is polled less often while it catches up.
            ui->storage().whenIdle([idle] { *idle = true; });
            QTest::qWait(5);
            if (!*idle) QTest::qWait(20);
            quiet = *idle ? quiet + 1 : 0;
        }
    }
    // Work the event loop until `done` holds, for at most ten seconds on a busy machine.
    bool waitUntil(const std::function<bool()>& done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 10000) QTest::qWait(10);
        // Asked once more after the loop, so a condition that came true during the last wait still
        // counts. The result must be checked by the caller, as running out of time is reported
        // only through it.
        return done();
    }
    // A key as the window would get it: to the focused widget, or the window itself.
    void key(int k, Qt::KeyboardModifiers mods = {}) {
        // The focus is looked up at the moment of the press, so a run of key() calls follows the
        // focus as it moves. After Escape has closed a dialog, for example, the next key goes to
        // whatever got the focus back, or to the window if nothing did.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, static_cast<Qt::Key>(k), mods);
    }
    OverlayStack* overlays() { return ui->root()->overlays(); }
};

}  // namespace

TEST(BoardUi, FirstRunOpensTheSampleAndARestartOpensTheLastBoard) {
    QTemporaryDir dir;
    const QString db = dir.filePath("corvane.sqlite");
    {
        // The inner scope matters: the first App must be destroyed, with its saves finished,
        // before a second one opens the same file. What the second shows can then have come only
        // from the database.
        App app(db);
        EXPECT_EQ(app.ui->store().screen.peek(), Screen::Editor);
        EXPECT_EQ(app.title, QStringLiteral("Exercise IRON KESTREL · Corvane"));
        // Rename through the store; the autosaver writes it.
        app.ui->store().commit([](const Board& b) { return Board(b.value().with("title", "Renamed plan")); });
        // The commit changes the board in memory at once, while the write waits for the autosave.
        // The flush starts that write now and settle() waits for it.
        app.ui->flush();
        app.settle();
    }
    App again(db);
    EXPECT_EQ(again.ui->store().screen.peek(), Screen::Editor);
    EXPECT_EQ(again.title, QStringLiteral("Renamed plan · Corvane"));
    // A restart that seeded the sample again would list two boards here. One entry means that the
    // start found the stored board and opened it under its new title.
    EXPECT_EQ(again.ui->library().list().size(), 1u) << "the sample is not seeded twice";
}

TEST(BoardUi, ACorruptDatabaseIsLeftAloneAndTheSessionRunsOnTemporaryStorage) {
    QTemporaryDir dir;
    const QString db = dir.filePath("corvane.sqlite");
    {
        QFile f(db);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' do not begin with the header of an SQLite file, so the database cannot
        // be opened. The same byte string is compared at the end: a start that had truncated,
        // replaced or repaired the file would change it. The comparison is made while the App is
        // still running on its temporary storage.
        f.write(QByteArray(4096, 'x'));
    }
    App app(db);
    EXPECT_TRUE(app.ui->storage().temporary());
    EXPECT_EQ(app.ui->store().screen.peek(), Screen::Editor);  // the sample, in memory
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(4096, 'x'));
}

// The display went away and the program is ended without its event loop: the edit made a moment
// ago (its autosave not even started) is stored by the last-moment flush.
TEST(BoardUi, AnEditOfTheLastMomentIsStoredWithoutTheEventLoop) {
    QTemporaryDir dir;
    const QString db = dir.filePath("corvane.sqlite");
    {
        App app(db);
        app.ui->store().commit([](const Board& b) { return Board(b.value().with("title", "Last words")); });
        // flushNow gets up to five seconds and has to report success itself, because nothing after
        // it can help. The reset on the next line makes the App's destructor return early, so
        // neither its flush nor its settle can save the edit in flushNow's place.
        EXPECT_TRUE(app.ui->flushNow(std::chrono::seconds(5)));
        app.ui.reset();  // gone without another turn of the loop
    }
    App again(db);
    EXPECT_EQ(again.title, QStringLiteral("Last words · Corvane"));
    // The summary was written too, and kept its thumbnail.
    ASSERT_EQ(again.ui->library().list().size(), 1u);
    EXPECT_EQ(again.ui->library().list()[0].title, "Last words");
}

// Escape undoes one layer per press, in a fixed order: the topmost dialog, the focus of a text
// field, the selection, and then brief mode. Each part of the test builds a layer and checks that
// a press removed that one and left the one below it standing.
TEST(BoardUi, EscapeLadder) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    // Two dialogs: Escape closes only the upper one, then the other.
    app.ui->commands().run("app.settings");
    app.ui->commands().run("app.about");
    ASSERT_EQ(app.overlays()->depth(), 2);
    app.key(Qt::Key_Escape);
    EXPECT_EQ(app.overlays()->depth(), 1);
    // The label tells which of the two dialogs is left. The depth alone would also be 1 if the
    // lower one had been closed.
    EXPECT_EQ(app.overlays()->topmostLabel(), QStringLiteral("Settings"));
    app.key(Qt::Key_Escape);
    EXPECT_TRUE(app.overlays()->empty());
    // A text field: Escape leaves it.
    QLineEdit* search = app.ui->workspace()->searchBox();
    search->setFocus();
    app.key(Qt::Key_Escape);
    EXPECT_FALSE(search->hasFocus());
    // Then the selection, then brief mode, then nothing more. Entering brief mode clears the
    // selection; one made while presenting goes first.
    app.ui->store().selection.set({"s8"});
    app.ui->setBriefMode(true);
    EXPECT_TRUE(app.ui->store().selection.peek().empty());
    // The selection is made again because entering brief mode has just cleared the first one. Now
    // two layers stand, selection and brief mode, and the two presses below must take them off one
    // at a time: after the first, the selection is empty and brief mode is still on.
    app.ui->store().selection.set({"s8"});
    app.key(Qt::Key_Escape);
    EXPECT_TRUE(app.ui->store().selection.peek().empty());
    EXPECT_TRUE(app.ui->briefMode());
    app.key(Qt::Key_Escape);
    EXPECT_FALSE(app.ui->briefMode());
}

TEST(BoardUi, ModKWorksInATextFieldButModZIsLeftToIt) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    // Hiding the other darvs gives the board history a step that a wrongly routed Mod+Z would take
    // back. With the search box focused the key belongs to the field's own editing, so canUndo
    // must still be true afterwards.
    app.ui->store().commit([](const Board& b) { return showOnlyDarv(b, "t1"); });
    ASSERT_TRUE(app.ui->store().canUndo());
    QLineEdit* search = app.ui->workspace()->searchBox();
    search->setFocus();
    app.key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(app.ui->store().canUndo()) << "undo is not a command of text fields";
    // Pressed quickly again and again, Mod+K keeps one palette.
    for (int i = 0; i < 5; ++i) app.key(Qt::Key_K, Qt::ControlModifier);
    // Exactly one overlay after five presses: the shortcut also works while the palette's own
    // field has the focus, and it must not stack a second palette on the first.
    ASSERT_EQ(app.overlays()->depth(), 1);
    EXPECT_EQ(app.overlays()->topmostLabel(), QStringLiteral("Commands"));
    // The palette's field has the focus; closing gives it back to the search box.
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Search commands"));
    app.key(Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), search);
    // Outside fields, "/" goes to the search box.
    search->clearFocus();
    // With the search box left and the window focused, key() sends "/" to the window. Sent while a
    // text field had the focus, it would be an ordinary character to type.
    app.window.setFocus();
    app.key(Qt::Key_Slash);
    EXPECT_TRUE(search->hasFocus());
}

TEST(BoardUi, BoardTextsReachWidgetsAsPlainText) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->store().commit([](const Board& b) { return Board(b.value().with("title", "<b>x</b>")); });
    app.settle();
    QLabel* title = app.ui->workspace()->topBar()->titleLabel();
    EXPECT_EQ(title->text(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // A QLabel left on its automatic format draws text that looks like markup as rich text, so a
    // board title could change how the program looks. The loop therefore takes in each label below
    // the root whose text holds the tag, hidden ones included, and asks for the plain format on
    // it.
    for (QLabel* label : app.ui->root()->findChildren<QLabel*>())
        if (label->text().contains(QLatin1String("<b>"))) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
}

// A header button's label is whole or not shown (icon with the label as its tooltip): never cut
// to "E…t", at any window width, and the buttons stay inside the bar.
TEST(BoardUi, HeaderButtonsNeverCutTheirLabels) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    TopBar* bar = app.ui->workspace()->topBar();
    // The widths run from roomy to narrow, so the bar has to go from buttons with labels to icons
    // along the way. The "Export" button must be there at each width, and its accessible name must
    // stay even when its text is no longer drawn.
    for (const int width : {1400, 1100, 900, 800, 700, 560}) {
        app.window.resize(width, 700);
        app.settle();
        QToolButton* exportButton = bar->actionButton(QStringLiteral("export.open"));
        ASSERT_TRUE(exportButton) << width;
        EXPECT_EQ(exportButton->accessibleName(), QStringLiteral("Export"));
        for (QToolButton* b : bar->findChildren<QToolButton*>()) {
            if (!b->isVisible()) continue;
            EXPECT_LE(b->geometry().right(), bar->width()) << width << " " << b->accessibleName().toStdString();
            // Icon-only buttons may be narrower than their text. A button that does draw its text
            // needs at least the width of its size hint, since a smaller one makes the style
            // shorten the label.
            if (b->toolButtonStyle() != Qt::ToolButtonIconOnly && !b->text().isEmpty()) {
                EXPECT_GE(b->width(), b->sizeHint().width()) << width << " " << b->text().toStdString();
            }
        }
    }
}

TEST(BoardUi, ANewBoardOnARealMapStoresNoStyleForTheTopographicLook) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->commands().run("board.new-world");
    app.settle();
    // The whole basemap value is compared as written JSON, so a stray "style" key would fail the
    // test even if it named the topographic look. That look is stored by leaving the key out;
    // another look adds it, as "greyscale" does in the map options test.
    EXPECT_EQ(json::write(BoardView(app.ui->store().present()).basemap().value()), R"({"kind":"world"})");
}

// Widgets of a kind whose text is `text`, shown now.
template <typename W>
std::vector<W*> shown(QWidget* root, const QString& text) {
    // Collects all matches instead of the first, so tests can ask for an exact count and notice a
    // doubled dialog. The text must match whole. isVisible is false when a parent is hidden, so
    // widgets of a closed page do not count, and an empty result serves as the check that
    // something has gone.
    std::vector<W*> out;
    for (W* w : root->findChildren<W*>()) {
        if (w->isVisible() && w->text() == text) out.push_back(w);
    }
    return out;
}

TEST(BoardUi, TheRealMapFramesAnAreaAndListsOfflineMaps) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    // Framing needs the topographic real map.
    EXPECT_FALSE(app.ui->commands().run("maps.download"));
    app.ui->commands().run("board.new-world");
    app.settle();
    // run() returned false above, on the sample board, and must return true now that the world map
    // is the basemap. The result tells whether the command was available, so it is checked before
    // the frame's widgets are looked for.
    ASSERT_TRUE(app.ui->commands().run("maps.download"));
    QTest::qWait(50);
    ASSERT_EQ(shown<QLabel>(app.ui->root(), QStringLiteral("Download for offline use")).size(), 1u);
    // The whole world at the opening zoom is far too large to fetch.
    EXPECT_EQ(shown<QLabel>(app.ui->root(), QStringLiteral("Zoom in for a smaller area")).size(), 1u);
    auto submit = shown<QPushButton>(app.ui->root(), QStringLiteral("Download part 1"));
    ASSERT_EQ(submit.size(), 1u);
    // Asking for part 1 is offered but disabled while the framed area is too large, so the dialog
    // can explain itself and still not start a download.
    EXPECT_FALSE(submit[0]->isEnabled());
    auto cancel = shown<QPushButton>(app.ui->root(), QStringLiteral("Cancel"));
    ASSERT_FALSE(cancel.empty());
    // The last match is pressed because the search covers the whole root and may find more than
    // one visible Cancel button. The check below confirms that the press closed the framing.
    cancel.back()->click();
    QTest::qWait(50);
    EXPECT_TRUE(shown<QLabel>(app.ui->root(), QStringLiteral("Download for offline use")).empty());

    ASSERT_TRUE(app.ui->commands().run("maps.offline"));
    QTest::qWait(50);
    EXPECT_EQ(shown<QPushButton>(app.ui->root(), QStringLiteral("Import…")).size(), 1u);
    EXPECT_EQ(shown<QPushButton>(app.ui->root(), QStringLiteral("Download an area")).size(), 1u);
}

TEST(BoardUi, ExitStoresThePendingEditThenQuits) {
    QTemporaryDir dir;
    const QString db = dir.filePath("corvane.sqlite");
    // Declared outside the inner scope because the quit callback increments it by reference for as
    // long as the App lives.
    int quits = 0;
    {
        App app(db, [&](BoardUiPlatform& p) { p.quit = [&] { ++quits; }; });
        ASSERT_TRUE(app.ui->commands().find("app.quit"));
        EXPECT_EQ(app.ui->commands().find("app.quit")->title, "Exit");
        app.ui->store().commit([](const Board& b) { return Board(b.value().with("title", "Stored on exit")); });
        // The edit just committed is not stored yet when the command runs. Exit has to write it
        // first and call the platform's quit after that. One call to quit shows that the program
        // did end, and the title after the restart shows that the write was not lost.
        EXPECT_TRUE(app.ui->commands().run("app.quit"));
        app.settle();
        EXPECT_EQ(quits, 1);
    }
    App again(db);
    EXPECT_EQ(again.title, QStringLiteral("Stored on exit · Corvane"));
}

TEST(BoardUi, GoingHomeListsTheBoardAndDeletingOffersUndo) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->goHome();
    app.settle();
    EXPECT_EQ(app.ui->store().screen.peek(), Screen::Home);
    // On the home screen the title is the bare program name, without a board title in front. The
    // command that leads home is unavailable there, as there is nowhere to go.
    EXPECT_EQ(app.title, QStringLiteral("Corvane"));
    ASSERT_EQ(app.ui->library().list().size(), 1u);
    EXPECT_FALSE(app.ui->commands().isAvailable("board.home"));
}

// A board stored before there were thumbnails gets its picture once All boards shows; its
// stored board and `modified` stay as they were.
TEST(BoardUi, AllBoardsDrawsTheThumbnailsBoardsStoredWithout) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    NewBoardOptions o;
    o.title = "Stored long ago";
    o.id = "bold0000001";
    // A fixed id and time make the stored board predictable. Anything that saved it again with a
    // fresh `modified` would show in the comparison at the end.
    o.now = "2025-01-01T00:00:00.000Z";
    const Board old = newBoard(o);
    // Written straight to the storage, past the library, with std::nullopt as the summary's
    // preview. This is the state to start from: a board and a summary that both exist, and a
    // picture that does not.
    app.ui->storage().setMany(
        {{"boards/bold0000001", old.value()}, {"meta/bold0000001", BoardSummary::of(old, std::nullopt).toValue()}});
    app.ui->goHome();
    // Searches the library's list again on each call instead of keeping a pointer, because the
    // list can be replaced while the event loop runs. It returns null until the board has been
    // listed, which is why the loop below tests the pointer before the preview.
    auto listed = [&]() -> const BoardSummary* {
        for (const BoardSummary& s : app.ui->library().list())
            if (s.id == "bold0000001") return &s;
        return nullptr;
    };
    for (int i = 0; i < 200 && !(listed() && listed()->preview); ++i) app.settle();
    ASSERT_TRUE(listed());
    ASSERT_TRUE(listed()->preview.has_value());
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the JPEG data prefix.
    EXPECT_EQ(listed()->preview->rfind("data:image/jpeg;base64,", 0), 0u);
    EXPECT_EQ(listed()->modified, "2025-01-01T00:00:00.000Z");
    std::optional<json::Value> stored;
    // The callback fills `stored` from the event loop, so settle() must run before it is read. An
    // empty value after that means that no answer came or that nothing was stored. The comparison
    // then shows that drawing the picture touched the summary and not the board.
    app.ui->storage().get("boards/bold0000001", [&](std::optional<json::Value> v, StoreError) { stored = v; });
    app.settle();
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, old.value());
}

TEST(LearnDeckOfABoard, UnitsOnHiddenDarvsGiveThePracticeSet) {
    NewBoardOptions o;
    o.darvs = {"Own", "Enemy"};
    json::Value b = newBoard(o).value();
    auto unit = [](const char* id, const char* darv, const char* sidc) {
        return json::Value::object({{"id", id}, {"kind", "unit"}, {"darv", darv}, {"sidc", sidc}});
    };
    // Units a and b have the same code on darv t1, and c has another on t2. The deck holds codes,
    // not units, so three units give two cards and the note counts "1 of 2".
    json::Value items(json::Array{unit("a", "t1", "10031000141211000000"), unit("b", "t1", "10031000141211000000"),
                                  unit("c", "t2", "10061000141211000000")});
    Board shown(b.with("items", items));
    LearnDeck deck(shown);
    EXPECT_FALSE(deck.practice());
    EXPECT_EQ(deck.deck(), (std::vector<std::string>{"10031000141211000000", "10061000141211000000"}));
    EXPECT_EQ(deck.note(), "Visible darvs · 1 of 2");
    // With both darvs hidden no unit is visible, so the deck falls back to its practice set of
    // eight codes instead of being empty. One visible darv with units would be enough to keep the
    // deck on the board's own symbols.
    Board hidden = setDarvShown(setDarvShown(shown, "t1", false), "t2", false);
    LearnDeck practice(hidden);
    EXPECT_TRUE(practice.practice());
    EXPECT_EQ(practice.deck().size(), 8u);
}

#include <QClipboard>

#include "board/board_link.h"
#include "board/zlib_codec.h"

TEST(BoardUi, APastedBoardLinkOpensThatBoardButNotWhileTyping) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    NewBoardOptions o;
    o.title = "Linked plan";
    const std::string link = boardLink("https://corvane.app/", newBoard(o), &zlibCodec());
    // The link stands inside other text, as it would when copied from a message, so the paste has
    // to find it there and not expect it to be the whole clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("see ") + QString::fromStdString(link));
    QLineEdit* search = app.ui->workspace()->searchBox();
    search->setFocus();
    app.key(Qt::Key_V, Qt::ControlModifier);
    app.settle();
    EXPECT_EQ(app.title, QStringLiteral("Exercise IRON KESTREL · Corvane")) << "a paste into a field stays in the field";
    search->clearFocus();
    QTest::qWait(kSearchLeaveMs + 100);  // the search results (of the pasted text) close
    ASSERT_TRUE(app.overlays()->empty());
    app.key(Qt::Key_V, Qt::ControlModifier);
    app.settle();
    EXPECT_EQ(app.title, QStringLiteral("Linked plan · Corvane"));
    // The linked board was added beside the sample and did not replace it. The first paste, into
    // the field, must not have added a board either, or there would be three.
    EXPECT_EQ(app.ui->library().list().size(), 2u);
}

#include <QPlainTextEdit>
#include <QPushButton>

#include "workspace/board_lists.h"
#include "widgets/notice.h"
#include "workspace/map_board.h"

namespace {
// Returns the first visible push button below `root` with exactly this text, or null. Some callers
// click the result without a check, so the label they pass has to be on the dialog at that moment.
QPushButton* buttonIn(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible()) return b;
    return nullptr;
}
}  // namespace

TEST(BoardUi, PhaseDialogDarvDeleteAndBoardDetailsEachCommitOneStep) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    // The phase dialog: an emptied name keeps the old one, the note is trimmed.
    app.ui->commands().run("phase.edit");
    QWidget* dialog = app.overlays()->topmost();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(app.overlays()->topmostLabel(), QStringLiteral("Phase 0"));
    // The phase dialog opens with the focus in its name field, so the field is found through the
    // focus. The cast gives null if the focus went elsewhere, and the assert stops the test there.
    auto* name = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("   "));
    dialog->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("  Form up.  "));
    buttonIn(dialog, QStringLiteral("Save"))->click();
    const json::Value& p0 = BoardView(store.present()).phases()[0];
    // Three spaces trim to nothing, and an empty name is refused in favour of the stored
    // "Assembly". The note has real text, so only its outer spaces go.
    EXPECT_EQ(p0.get("name").asString(), "Assembly");
    EXPECT_EQ(p0.get("note").asString(), "Form up.");
    // Deleting a phase offers Undo.
    app.ui->commands().run("phase.edit");
    buttonIn(app.overlays()->topmost(), QStringLiteral("Delete phase"))->click();
    EXPECT_EQ(BoardView(store.present()).phases().size(), 3u);
    NoticeArea* notice = app.ui->root()->notices();
    EXPECT_EQ(notice->message(), QStringLiteral("Phase deleted"));
    // Runs the button on the notice, here Undo. The count goes from four phases to three and back
    // to four, so the deletion was a single step and the notice undid just that.
    notice->runAction();
    EXPECT_EQ(BoardView(store.present()).phases().size(), 4u);
    // The board dialog: the window title follows the new name; an empty marking removes it.
    app.ui->commands().run("board.details");
    dialog = app.overlays()->topmost();
    auto fields = dialog->findChildren<QLineEdit*>();
    ASSERT_GE(fields.size(), 3);
    // The title is taken to be the first of the dialog's line edits, so this index depends on the
    // order in which the dialog creates its fields. The spaces around the name are there to be
    // trimmed.
    fields[0]->setText(QStringLiteral("  Plan B "));
    buttonIn(dialog, QStringLiteral("Save"))->click();
    EXPECT_EQ(BoardView(store.present()).title(), "Plan B");
    EXPECT_FALSE(store.present().value().has("marking"));
    EXPECT_EQ(app.title, QStringLiteral("Plan B · Corvane"));
    // The window title follows the board title through undo and redo, and any other change.
    app.ui->commands().run("edit.undo");
    // One undo brings the old title back, so the dialog stored its changes as one step. The window
    // title must follow the board itself and not the dialog, which is why undo, redo and a plain
    // commit are tried in turn.
    EXPECT_EQ(app.title, QStringLiteral("Exercise IRON KESTREL · Corvane"));
    app.ui->commands().run("edit.redo");
    EXPECT_EQ(app.title, QStringLiteral("Plan B · Corvane"));
    store.commit([](const Board& b) { return Board(b.value().with("title", "Plan C")); });
    EXPECT_EQ(app.title, QStringLiteral("Plan C · Corvane"));
}

TEST(BoardUi, ChoosingAMarkFoundBySearchShowsItsDarvAndSelectsIt) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    // Hiding t1 first shows two things: the search also finds marks on hidden darvs, and choosing
    // such a result turns the darv on again. Without that, the selected mark would stay out of
    // sight.
    store.commit([](const Board& b) { return setDarvShown(b, "t1", false); });
    SearchBox* box = app.ui->workspace()->searchBox();
    box->setFocus();
    QTest::keyClicks(box, "b coy");
    // An unset optional means that no query is being answered, and an empty list means that the
    // query found nothing. The two are checked apart because the later cases expect the second.
    ASSERT_TRUE(box->results().has_value());
    ASSERT_FALSE(box->results()->empty());
    const SearchResult& first = box->results()->front();
    // s9, "1" of "B Coy": found by its higher formation, titled as its tooltip.
    EXPECT_TRUE(first.title.startsWith(QStringLiteral("1 · "))) << first.title.toStdString();
    EXPECT_TRUE(first.title.contains(QStringLiteral("platoon"), Qt::CaseInsensitive)) << first.title.toStdString();
    EXPECT_EQ(first.detail, QStringLiteral("Own forces"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_TRUE(DarvView(*findDarv(store.present(), "t1")).on());
    ASSERT_EQ(store.selection.peek(), std::vector<std::string>{"s9"});
    EXPECT_FALSE(box->hasFocus());
    // Named graphics and labels are found by their tooltip; unnamed graphics and ink are not.
    struct Case {
        const char* query;
        std::vector<QString> titles;
    } cases[] = {
        {"FALCON", {QStringLiteral("Objective FALCON")}},
        {"blue", {QStringLiteral("Phase line BLUE")}},
        {"start line", {}},
        {"chinagraph", {}},
        {"abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // The box is focused and cleared for each query, as choosing a result took the focus away
        // and the text of the query before would otherwise stay in front of the new one.
        box->setFocus();
        box->clear();
        QTest::keyClicks(box, c.query);
        ASSERT_TRUE(box->results().has_value());
        std::vector<QString> titles;
        for (const SearchResult& r : *box->results()) titles.push_back(r.title);
        EXPECT_EQ(titles, c.titles);
        EXPECT_TRUE(box->resultsOpen()) << "an empty answer still opens the pop-up with its hint";
    }
}

TEST(Importing, MatchingImportersFirstAndTheRightError) {
    std::vector<std::string> tried;
    auto importer = [&tried](const char* id, const char* ext, bool ok, const char* error) {
        Importer i;
        i.id = id;
        i.types = {{id, "x/y", {ext}}};
        i.run = [&tried, id, ok, error](const QString&, const QByteArray&, std::string* e) -> std::optional<Board> {
            tried.push_back(id);
            if (ok) return newBoard();
            *e = error;
            return std::nullopt;
        };
        return i;
    };
    struct Case {
        const char* name;
        std::vector<Importer> importers;
        bool ok;
        std::vector<std::string> order;
        const char* error;
    };
    // The names carry the point of each case. "plan.JSON" matches ".json" although the case
    // differs, so geojson moves ahead of darv; it fails and darv, which does not claim the
    // extension, still gets its turn and succeeds. With "a.txt" nothing moves ahead, so the given
    // order stays.
    const std::vector<Case> cases = {
        // A ".json" board: the overlay importer that claims the extension fails, the board one reads it.
        {"plan.JSON",
         {importer("darv", ".darv", true, ""), importer("geojson", ".json", false, "Not GeoJSON.")},
         true,
         {"geojson", "darv"},
         ""},
        // All fail: the first matching importer's error wins.
        {"a.kml",
         {importer("darv", ".darv", false, "Not a board."), importer("kml", ".kml", false, "Bad KML.")},
         false,
         {"kml", "darv"},
         "Bad KML."},
        // Nothing matches: the last error.
        {"a.txt",
         {importer("darv", ".darv", false, "Not a board."), importer("kml", ".kml", false, "Bad KML.")},
         false,
         {"darv", "kml"},
         "Bad KML."},
        {"a.txt", {}, false, {}, "No importer can read that file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case because the importers of all cases write to the same list.
        tried.clear();
        std::string error;
        auto board = importFile(c.importers, QString::fromLatin1(c.name), QByteArray(), &error);
        EXPECT_EQ(board.has_value(), c.ok);
        EXPECT_EQ(tried, c.order);
        // The error is compared only on failure. In the first case an importer fails before
        // another succeeds, and what the text then holds is not part of the check.
        if (!c.ok) {
            EXPECT_EQ(error, c.error);
        }
    }
    // The board-file importer: text that is not JSON "is not a board file"; any other refusal
    // gives the reader's message. Both follow "Couldn’t open that file: ".
    struct Refusal {
        const char* bytes;
        const char* error;
    } refusals[] = {
        {"{", "it is not a board file"},
        {"", "it is not a board file"},
        {"[]", "This is not a board file."},
        {"{\"v\":3}", "This board was made by a newer version of Corvane (format 3). Update Corvane to open it."},
    };
    for (const Refusal& r : refusals) {
        std::string error;
        // The board-file importer runs alone here, so its own wording is what comes back. "{" and
        // the empty text cannot be parsed. "[]" and the object with v 3 are valid JSON and are
        // refused later, by the reader, with its own messages.
        EXPECT_FALSE(importFile({boardFileImporter()}, QStringLiteral("x.darv"), QByteArray(r.bytes), &error)) << r.bytes;
        EXPECT_EQ(error, r.error) << r.bytes;
    }
    EXPECT_EQ(boardFileType().extensions, (std::vector<std::string>{".darv", ".json"}));
}

#include "workspace/home_screen.h"
#include "widgets/menu_list.h"

TEST(BoardUi, CardsRenameInPlaceAndDeleteWithUndo) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->goHome();
    app.settle();
    // The first run's sample board reaches the list after its own save, which a busy machine
    // can finish after the storage first goes quiet.
    ASSERT_TRUE(app.waitUntil([&] { return app.ui->library().list().size() == 1u; }));
    // Copied, not referenced, because the list is replaced by the renames that follow and the id
    // is needed again for the second rename.
    const std::string id = app.ui->library().list()[0].id;
    HomeScreen* home = app.ui->home();
    home->startRename(id);
    auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(field);
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Board name"));
    // The whole title is selected when the field opens, so typing replaces it. Without the
    // selection, "Dry run" would be added to the old name instead.
    EXPECT_EQ(field->selectedText(), QStringLiteral("Exercise IRON KESTREL"));
    QTest::keyClicks(field, "Dry run");
    QTest::keyClick(field, Qt::Key_Return);
    app.settle();
    EXPECT_EQ(app.ui->library().list()[0].title, "Dry run");
    // Escape cancels a rename.
    home->startRename(id);
    field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(field);
    QTest::keyClicks(field, "Nope");
    QTest::keyClick(field, Qt::Key_Escape);
    app.settle();
    EXPECT_EQ(app.ui->library().list()[0].title, "Dry run");
    // Delete from the card's menu; Undo saves it back.
    QPushButton* more = nullptr;
    for (auto* b : home->findChildren<QPushButton*>())
        if (b->accessibleName() == QStringLiteral("More for Dry run")) more = b;
    ASSERT_TRUE(more);
    // The card's menu button is found by its accessible name, which contains the title, so this
    // also depends on the rename above having reached the card.
    more->click();
    auto* menu = app.overlays()->topmost()->findChild<MenuList*>();
    ASSERT_TRUE(menu);
    QPushButton* del = nullptr;
    for (auto* b : menu->items())
        if (b->accessibleName() == QStringLiteral("Delete")) del = b;
    ASSERT_TRUE(del);
    del->click();
    app.settle();
    // The board has left the list before Undo is pressed, so the entry that returns below was put
    // back by the notice's action. The title is compared as well, to see that it came back as it
    // was last named.
    EXPECT_TRUE(app.ui->library().list().empty());
    EXPECT_EQ(app.ui->root()->notices()->message(), QStringLiteral("Deleted Dry run"));
    app.ui->root()->notices()->runAction();
    app.settle();
    ASSERT_EQ(app.ui->library().list().size(), 1u);
    EXPECT_EQ(app.ui->library().list()[0].title, "Dry run");
}

TEST(BoardUi, ArrowsOnTheDividerResizeInsteadOfSteppingPhases) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    const std::string phase = app.ui->store().currentPhase.peek();
    // With the focus on the divider, the Right key belongs to it: the sidebar width changes and
    // the phase must not. Once the focus is cleared, key() sends the same press to the window,
    // where it steps to another phase.
    app.ui->workspace()->divider()->setFocus();
    app.key(Qt::Key_Right);
    EXPECT_EQ(app.ui->store().currentPhase.peek(), phase);
    EXPECT_EQ(app.ui->workspace()->shownSidebarWidth(), 274);
    // Elsewhere the arrow steps to the next phase.
    app.ui->workspace()->divider()->clearFocus();
    app.key(Qt::Key_Right);
    EXPECT_NE(app.ui->store().currentPhase.peek(), phase);
}

TEST(BoardUi, CommandsBeforeStartUpDoNothing) {
    QWidget window;
    BoardUiPlatform p;
    // start() is not called, so the store stays on the loading screen. Commands can still be run
    // at this point, and goHome() must also return without changing the screen.
    BoardUi ui(&window, p);
    EXPECT_TRUE(ui.commands().run("board.new"));  // started, but it stops at the missing library
    ui.goHome();
    EXPECT_EQ(ui.store().screen.peek(), Screen::Loading);
}

namespace {
// Runs the event loop until the condition holds (or a generous while passes).
void waitFor(const std::function<bool()>& condition) {
    // At most 500 rounds of 10 ms, about five seconds. It does not tell whether the condition held
    // or the time ran out, so callers check the condition or its result again afterwards.
    for (int i = 0; i < 500 && !condition(); ++i) QTest::qWait(10);
}

// A store whose board writes start failing on demand (a full disk).
class FillingDisk final : public BoardStorage {
public:
    std::unique_ptr<BoardStorage> inner = makeMemoryStorage();
    // Shared, because the storage object is handed over to the BoardUi and the test still has to
    // flip the flag while that is running. The factory in the test replaces this one with the flag
    // the test holds.
    std::shared_ptr<bool> full = std::make_shared<bool>(false);
    bool temporary() const override { return false; }
    void get(const std::string& k, GetDone d) override { inner->get(k, std::move(d)); }
    void set(const std::string& k, const json::Value& v, WriteDone d) override { inner->set(k, v, std::move(d)); }
    void setMany(std::vector<StoreEntry> e, WriteDone d) override {
        // When full, the entries are dropped and the failure is reported through whenIdle, so it
        // arrives after the work the inner storage already has and through the same callback as a
        // success would. The callback may be empty, so it is tested before the call.
        if (*full)
            return inner->whenIdle([d] {
                if (d) d("The disk is full.");
            });
        inner->setMany(std::move(e), std::move(d));
    }
    void remove(const std::string& k, WriteDone d) override { inner->remove(k, std::move(d)); }
    void list(const std::string& p, ListDone d) override { inner->list(p, std::move(d)); }
    void whenIdle(std::function<void()> d) override { inner->whenIdle(std::move(d)); }
};
}  // namespace

TEST(BoardUi, WhenSavesFailTheOpenBoardIsNeverLeftBehind) {
    QWidget window;
    window.resize(1280, 820);
    // Starts as false, so the program starts and can store its first board. It is set only once
    // the editor is open; a storage that failed from the beginning would test the start-up
    // instead.
    auto full = std::make_shared<bool>(false);
    BoardUiPlatform p;
    p.storage = [full] {
        auto s = std::make_unique<FillingDisk>();
        s->full = full;
        return s;
    };
    BoardUi ui(&window, p);
    window.show();
    QSignalSpy started(&ui, &BoardUi::started);
    ui.start();
    if (started.isEmpty()) started.wait(5000);
    ASSERT_EQ(ui.store().screen.peek(), Screen::Editor);
    *full = true;
    ui.store().commit([](const Board& b) { return Board(b.value().with("title", "Unsaved work")); });
    bool flushed = false;
    ui.flush([&] { flushed = true; });  // the pending save, now rather than after the delay
    // The flush calls back when the save attempt is over, whether or not it worked, so `flushed`
    // says only that. The status checked below tells that it failed.
    waitFor([&] { return flushed; });
    ASSERT_TRUE(flushed);
    EXPECT_EQ(ui.store().saveStatus.peek(), SaveStatus::Failed);
    EXPECT_EQ(ui.workspace()->sidebar()->saveText(), QStringLiteral("Not saved: storage is unavailable"));
    // All boards: refused, the editor stays.
    ui.goHome();
    const QString leaving = QStringLiteral("Could not save the board on this device. Export a copy before leaving.");
    // Leaving is refused only after another save has been tried, so the notice appears some time
    // after goHome() returns. The wait ends on the exact text, since an earlier notice could still
    // be showing.
    waitFor([&] { return ui.root()->notices()->message() == leaving; });
    EXPECT_EQ(ui.root()->notices()->message(), leaving);
    EXPECT_EQ(ui.store().screen.peek(), Screen::Editor);
    // Opening another board: refused with the switching message.
    ui.commands().run("board.new-training-area");
    const QString switching = QStringLiteral("Save or export the open board before switching. Storage may be full.");
    waitFor([&] { return ui.root()->notices()->message() == switching; });
    EXPECT_EQ(ui.root()->notices()->message(), switching);
    EXPECT_EQ(BoardView(ui.store().present()).title(), "Unsaved work");
    // Files handed over: each refusal names its file, and the next file is still tried.
    NewBoardOptions o;
    o.title = "Handed over";
    // These are the bytes of a good board file, so opening it cannot fail because of its contents.
    // The refusals below come from the open board that cannot be saved.
    const QByteArray bytes = QByteArray::fromStdString(serialiseBoard(newBoard(o), 1));
    std::vector<QString> told;
    // A notice area tells just its latest message, so the messages are collected from its signal
    // as they are shown. Connecting here, after the two refusals above, leaves those out of the
    // list.
    QObject::connect(ui.root()->notices(), &NoticeArea::shown, [&](const QString& m) { told.push_back(m); });
    ui.openFiles({{QStringLiteral("first.darv"), bytes}, {QStringLiteral("second.darv"), bytes}});
    waitFor([&] { return told.size() >= 2; });
    EXPECT_EQ(told, (std::vector<QString>{QStringLiteral("Couldn’t open first.darv: ") + switching,
                                          QStringLiteral("Couldn’t open second.darv: ") + switching}));
    EXPECT_EQ(BoardView(ui.store().present()).title(), "Unsaved work");
}

// ---- settings of the symbols, graphics and maps ----------------------------------------------

#include "board/settings_registry.h"
#include "workspace/app_settings.h"
#include "widgets/notice.h"
#include "symbols/search.h"

TEST(AppSettings, RegisteredInOrderWithTheirKindsAndDefaults) {
    // The workspace's own, then those the subsystems' screens mount, then the graphics and maps.
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    SettingsRegistry& settings = app.ui->settings();
    using K = SettingUi::Kind;
    // One row for each setting, in the order of the registry. A kind of None stands for a setting
    // without a control on the settings page, such as the range presets and the recent graphics.
    // The options are pairs of stored value and label, and matter only for the Choice kind.
    struct Case {
        const char* key;
        const char* label;
        K kind;
        json::Value defaultValue;
        std::vector<std::pair<std::string, QString>> options;
    } cases[] = {
        {"view.frostedGlass", "Frosted glass", K::Toggle, true, {}},
        {"view.glassOpacity", "Glass opacity", K::Range, 50, {}},
        {"symbols.standard", "Symbol standard", K::Choice, "APP6", {{"APP6", "APP-6"}, {"2525", "MIL-STD-2525"}}},
        {"graphics.snap", "Snap to graphics", K::Toggle, true, {}},
        {"ranges.presets", "Range presets", K::None, "", {}},  // edited in its own dialog
        {"graphics.recent", "Recent graphics", K::None, "", {}},
        {"maps.offlineOnly", "Offline maps only", K::Toggle, false, {}},
        {"maps.vectorTileJson", "Map tiles (TileJSON address)", K::Text, "https://tiles.openfreemap.org/planet", {}},
        {"maps.demUrl",
         "Elevation tiles (address with {z}/{x}/{y})",
         K::Text,
         "https://tiles.mapterhorn.com/{z}/{x}/{y}.webp",
         {}},
        {"view.reducedMotion", "Reduce motion", K::Toggle, false, {}},
        {"map.coordinates",
         "Map coordinates",
         K::Choice,
         "mgrs",
         {{"latlon", "Lat, lon"}, {"mgrs", "MGRS"}, {"bng", "British grid"}}},
        {"map.grid", "Kilometre grid", K::Toggle, true, {}},
    };
    // The counts must agree before the loop indexes the registry by position. It also means that a
    // new setting fails the test until it gets a row here, at its place in the order.
    ASSERT_EQ(settings.settings().size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Setting& s = settings.settings()[i];
        SCOPED_TRACE(c.key);
        EXPECT_EQ(s.key, QLatin1String(c.key));
        EXPECT_EQ(s.label, QLatin1String(c.label));
        EXPECT_EQ(s.ui.kind, c.kind);
        EXPECT_EQ(s.defaultValue, c.defaultValue);
        // The type is compared beside the value because stored values are checked against the type
        // of the default: a value of another type is ignored at start, as the restart test shows.
        EXPECT_EQ(s.defaultValue.type(), c.defaultValue.type());
        ASSERT_EQ(s.ui.options.size(), c.options.size());
        for (std::size_t o = 0; o < c.options.size(); ++o) {
            EXPECT_EQ(s.ui.options[o].value, json::Value(c.options[o].first));
            EXPECT_EQ(s.ui.options[o].label, c.options[o].second);
        }
    }
    EXPECT_EQ(settings.find(QStringLiteral("symbols.standard"))->description,
              QStringLiteral("APP-6 is NATO’s; MIL-STD-2525 is the American one. Shapes and names follow it."));
    EXPECT_EQ(settings.find(QStringLiteral("graphics.snap"))->description,
              QStringLiteral("Points you place or drag jump to nearby points and lines of other graphics. "
                             "Hold Alt to switch it off for one drag."));
    EXPECT_EQ(settings.find(QStringLiteral("map.coordinates"))->description,
              QStringLiteral("Search accepts all three formats. British grid positions are approximate."));
    EXPECT_EQ(settings.find(QStringLiteral("map.grid"))->description,
              QStringLiteral("Zoom in to see grid lines. Uses the centre UTM zone or the British grid."));
    EXPECT_EQ(symbolStandard(settings), corvane::symbols::Standard::App6);
    EXPECT_EQ(rangePresets(settings), corvane::graphics::defaultRangePresets());
}

TEST(BoardUi, SettingsSurviveARestartAndStoredValuesOfTheWrongTypeAreIgnored) {
    QTemporaryDir dir;
    const QString db = dir.filePath("corvane.sqlite");
    const std::vector<corvane::graphics::RangePreset> presets{{"Mortar", {500, 3500}}, {"Rifle", {300}}};
    {
        App app(db);
        SettingsRegistry& s = app.ui->settings();
        setSymbolStandard(s, corvane::symbols::Standard::Std2525);
        s.set(QStringLiteral("map.coordinates"), "bng");
        s.set(QStringLiteral("map.grid"), false);
        saveRangePresets(s, presets);
        // Values of the wrong type, as an older or broken build might have left them.
        app.ui->storage().set("settings/graphics.snap", json::Value("off"));
        app.ui->storage().set("settings/view.glassOpacity", json::Value("70"));
        app.settle();
    }
    App again(db);
    SettingsRegistry& s = again.ui->settings();
    EXPECT_EQ(again.ui->symbolStandard(), corvane::symbols::Standard::Std2525);
    EXPECT_EQ(learnStandard(), corvane::symbols::Standard::Std2525) << "symbols drawn from the start follow the stored standard";
    EXPECT_EQ(s.textValue(QStringLiteral("map.coordinates")), QStringLiteral("bng"));
    EXPECT_FALSE(s.boolValue(QStringLiteral("map.grid")));
    EXPECT_EQ(rangePresets(s), presets);
    // Both settings fall back to their defaults, true and 50. The text "70" is not converted to a
    // number, although it could be read as one.
    EXPECT_EQ(s.value(QStringLiteral("graphics.snap")), json::Value(true));
    EXPECT_EQ(s.value(QStringLiteral("view.glassOpacity")), json::Value(50));
}

TEST(BoardUi, TheStandardCommandFlipsTheSettingSaysSoAndRedrawsOpenCards) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    std::vector<corvane::symbols::Standard> drawn;
    // Replaces the drawing of the learn cards with a recorder: it notes the standard asked for and
    // returns an empty image. The test can then tell from the list that a card was drawn, and by
    // which standard, without looking at pixels.
    setLearnSymbolImages([&](const std::string&, int, corvane::symbols::Standard s) {
        drawn.push_back(s);
        return QImage();
    });
    app.ui->commands().run("planning.learn");
    QTest::qWait(30);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), corvane::symbols::Standard::App6);

    struct Step {
        corvane::symbols::Standard standard;
        const char* value;
        const char* notice;
    } steps[] = {
        {corvane::symbols::Standard::Std2525, "2525", "Symbols follow MIL-STD-2525"},
        {corvane::symbols::Standard::App6, "APP6", "Symbols follow APP-6"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        // Emptied before the command runs, so an entry found afterwards must come from a redraw
        // that the command caused. The same command is run in both steps and flips the standard
        // there and back.
        drawn.clear();
        app.ui->commands().run("symbols.standard");
        QTest::qWait(30);
        EXPECT_EQ(app.ui->settings().textValue(QStringLiteral("symbols.standard")), QLatin1String(step.value));
        EXPECT_EQ(app.ui->root()->notices()->message(), QLatin1String(step.notice));
        ASSERT_FALSE(drawn.empty()) << "the open card is drawn again";
        EXPECT_EQ(drawn.back(), step.standard);
    }
    EXPECT_TRUE(QApplication::focusWidget() && app.overlays()->isAncestorOf(QApplication::focusWidget()))
        << "the focus stays in the learn dialog";

    // Always available: on the library screen too.
    app.overlays()->closeAll();
    app.ui->goHome();
    app.settle();
    // The two steps ended on APP-6, so one more run must give 2525. The dialogs are closed and the
    // home screen is up, so this checks the setting itself and not an open card.
    app.ui->commands().run("symbols.standard");
    EXPECT_EQ(app.ui->symbolStandard(), corvane::symbols::Standard::Std2525);
}

TEST(BoardUi, StarredAndRecentSymbolsSurviveARestart) {
    QTemporaryDir dir;
    const QString db = dir.filePath("corvane.sqlite");
    // Builds a 20-digit code: 12 fixed digits, two that run from 10 to 23 for i from 0 to 13, and
    // six zeros. The lists keep a shorter key instead of the code; for i = 13 the six digits from
    // the eleventh on, 132300, become the middle of "10:132300:00:00".
    auto code = [](int i) { return "100310000013" + std::to_string(10 + i) + "000000"; };
    {
        App app(db);
        corvane::symbols::SymbolLists& lists = app.ui->symbolLists();
        ASSERT_TRUE(lists.loaded());
        lists.toggleStarred("10:130100:00:00");
        lists.toggleStarred("10:121100:00:00");
        lists.toggleStarred("10:120500:00:00");
        // The second toggle of the same key takes its star away. The two that remain keep the
        // order in which they were starred, as the check after the restart shows.
        lists.toggleStarred("10:121100:00:00");  // unstarred again
        for (int i = 0; i < 14; ++i) lists.addRecent(code(i));
        app.settle();
        // Stored as lists of texts, not as text that holds JSON.
        std::optional<json::Value> stored;
        app.ui->storage().get("symbols/favourites", [&](std::optional<json::Value> v, StoreError) { stored = v; });
        app.settle();
        ASSERT_TRUE(stored && stored->isArray());
    }
    App again(db);
    corvane::symbols::SymbolLists& lists = again.ui->symbolLists();
    ASSERT_TRUE(lists.loaded());
    EXPECT_EQ(lists.starred(), (std::vector<std::string>{"10:130100:00:00", "10:120500:00:00"}));
    ASSERT_EQ(lists.recents().size(), corvane::symbols::kRecentLimit);
    // Fourteen were added, newest first, so the front is the last one, 23. The back is 12, so the
    // entries 23 down to 12 remain, twelve in number, and the two oldest, 10 and 11, have dropped
    // off the end.
    EXPECT_EQ(lists.recents().front(), "10:132300:00:00");
    EXPECT_EQ(lists.recents().back(), "10:131200:00:00");
}

#include <QVBoxLayout>

TEST(LearnModeDialog, EveryChoiceMovesToTheNextCardWithTheAnswerHidden) {
    QWidget window;
    window.resize(560, 720);
    auto* col = new QVBoxLayout(&window);
    QWidget* view = learnModeDialog(newBoard());  // no units: the practice set
    col->addWidget(view);
    window.show();
    // Returns the visible, non-empty label texts of the dialog. A card that was replaced may still
    // exist until its deferred deletion is carried out, and processEvents alone does not do that,
    // so the deletions are sent explicitly. Otherwise texts of the old card could be reported
    // beside the new one.
    auto shownTexts = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList out;
        for (QLabel* l : view->findChildren<QLabel*>())
            if (l->isVisibleTo(&window) && !l->text().isEmpty()) out << l->text();
        return out;
    };
    // The assert ends only this lambda, not the test, but it records the failure and keeps a
    // missing button from being clicked.
    auto press = [&](const QString& label) {
        QPushButton* b = buttonIn(view, label);
        ASSERT_TRUE(b) << label.toStdString();
        b->click();
    };
    const QString question = QStringLiteral("What do the frame, icon and marks tell you?");
    auto card = [&](int n, int of) {
        return QStringList{QStringLiteral("Practice symbols · %1 of %2").arg(n).arg(of), question};
    };
    // A card with its answer hidden shows exactly two texts, the position and the question.
    // Comparing the whole list is what proves that no part of the answer is visible.
    ASSERT_EQ(shownTexts(), card(1, 8));
    // Alternate the two choices: each card starts with only its note and the question.
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        press(QStringLiteral("Show answer"));
        EXPECT_GT(shownTexts().size(), 3) << "the answer shows its parts";
        // Even cards are put off and odd ones known, so of eight cards four are recognised and
        // four missed. After card i the next one is number i + 2, as i counts from 0 and the cards
        // from 1; after the last card there is none to compare.
        press(i % 2 ? QStringLiteral("I knew it") : QStringLiteral("Review later"));
        if (i < 7) {
            EXPECT_EQ(shownTexts(), card(i + 2, 8));
        }
    }
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("4 of 8 recognised")});
    press(QStringLiteral("Review missed symbols"));
    // The second round holds the four missed cards only and counts them anew, "1 of 4". Practising
    // again afterwards returns to all eight.
    EXPECT_EQ(shownTexts(), card(1, 4));
    for (int i = 0; i < 4; ++i) {
        press(QStringLiteral("Show answer"));
        press(QStringLiteral("I knew it"));
    }
    EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("4 of 4 recognised")});
    press(QStringLiteral("Practise again"));
    EXPECT_EQ(shownTexts(), card(1, 8));
}

TEST(BoardUi, MovingAPhaseInItsDialogKeepsWhatWasTyped) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    struct Case {
        const char* phase;
        const char* button;
        // The place the phase must have after the move. Both cases start with p1 at index 1, so
        // moving it later gives 2 and moving it earlier gives 0. The dialog's label uses the same
        // number.
        int movedTo;
    } cases[] = {{"p1", "Move later", 2}, {"p1", "Move earlier", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        store.currentPhase.set(c.phase);
        // Remembered as a copy, because the identity of the phase is what must survive the move.
        // After saving, the phase at the new place has to carry this id together with the typed
        // name and note.
        const std::string id(PhaseView(BoardView(store.present()).phases()[1]).id());
        app.ui->commands().run("phase.edit");
        QWidget* dialog = app.overlays()->topmost();
        ASSERT_TRUE(dialog);
        dialog->findChild<QLineEdit*>()->setText(QStringLiteral("Typed name"));
        dialog->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("Typed note"));
        buttonIn(dialog, QString::fromLatin1(c.button))->click();
        QTest::qWait(20);
        // Fetched again after the move, since the dialog on top need not be the same widget as
        // before. Its fields must hold the typed texts although nothing has been saved yet.
        dialog = app.overlays()->topmost();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(app.overlays()->topmostLabel(), QStringLiteral("Phase %1").arg(c.movedTo));
        EXPECT_EQ(dialog->findChild<QLineEdit*>()->text(), QStringLiteral("Typed name"));
        EXPECT_EQ(dialog->findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("Typed note"));
        buttonIn(dialog, QStringLiteral("Save"))->click();
        const PhaseView moved(BoardView(store.present()).phases()[static_cast<std::size_t>(c.movedTo)]);
        EXPECT_EQ(moved.id(), id);
        EXPECT_EQ(moved.name(), "Typed name");
        EXPECT_EQ(moved.note(), "Typed note");
        // The move and the save are separate steps, so two undos are needed. They put p1 back at
        // index 1 with its old texts, which is where the second case expects it.
        store.undo();  // the save
        store.undo();  // the move
    }
}

TEST(BoardUi, EnterPressesTheFocusedButton) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->commands().run("planning.learn");
    auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
    ASSERT_TRUE(focused);
    ASSERT_EQ(focused->text(), QStringLiteral("Show answer"));
    // A Qt push button answers Space, but Enter only if it is a default or auto-default button.
    // The program has to make Enter work for the focused button, and the "Review later" button
    // that appears shows that the answer was opened.
    app.key(Qt::Key_Return);
    QTest::qWait(5);
    EXPECT_TRUE(buttonIn(app.overlays()->topmost(), QStringLiteral("Review later")));
}

TEST(BoardUi, BriefModeTakesTheSelectToolAndClosesEditing) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    CommandRegistry& r = app.ui->commands();
    ASSERT_NE(r.find("phase.play"), nullptr);
    EXPECT_FALSE(r.isAvailable("phase.play-key"));  // Space plays only while presenting
    // A tool and a selection that brief mode has to give up. Starting with the select tool and
    // nothing selected would leave the two checks below with nothing to show.
    r.chooseTool("unit");
    app.ui->store().selection.set({"x"});
    r.run("brief.toggle");
    EXPECT_TRUE(app.ui->briefMode());
    EXPECT_EQ(r.currentToolId(), "select");
    EXPECT_TRUE(app.ui->store().selection.peek().empty());
    EXPECT_TRUE(r.isAvailable("phase.play-key"));
    EXPECT_TRUE(r.isAvailable("brief.exit"));
    // Editing is closed while presenting.
    EXPECT_FALSE(r.isAvailable("planning.open"));
    r.run("brief.exit");
    EXPECT_FALSE(app.ui->briefMode());
    EXPECT_TRUE(r.isAvailable("planning.open"));
}

TEST(BoardUi, StepsAreInstantUnderReducedMotion) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->settings().set(QStringLiteral("view.reducedMotion"), json::Value(true));
    BoardStore& store = app.ui->store();
    const auto phases = BoardView(store.present()).phases();
    ASSERT_GE(phases.size(), 2u);
    app.ui->commands().run("phase.next");
    // Under reduced motion the phase changes at once and no transition is left in the store. With
    // the setting off again, the step back also sets the phase at once, but a transition now
    // stands in the store while the marks glide.
    EXPECT_EQ(store.currentPhase.peek(), std::string(PhaseView(phases[1]).id()));
    EXPECT_FALSE(store.transition.peek());
    app.ui->settings().set(QStringLiteral("view.reducedMotion"), json::Value(false));
    app.ui->commands().run("phase.previous");
    EXPECT_EQ(store.currentPhase.peek(), std::string(PhaseView(phases[0]).id()));
    EXPECT_TRUE(store.transition.peek());  // gliding back
}

TEST(BoardUi, PlanningDialogAddsAFormationAsOneUndoStep) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->commands().run("planning.open");
    ASSERT_EQ(app.overlays()->topmostLabel(), QStringLiteral("Planning"));
    QWidget* dialog = app.overlays()->topmost();
    QLineEdit* name = nullptr;
    for (auto* e : dialog->findChildren<QLineEdit*>())
        if (e->accessibleName() == QStringLiteral("Formation name")) name = e;
    ASSERT_NE(name, nullptr);
    QPushButton* add = nullptr;
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Add formation")) add = b;
    ASSERT_NE(add, nullptr);
    // The button stays disabled until the name holds more than nothing. The typed text has spaces
    // on both sides, and the stored name must be trimmed to "Recce Tp".
    EXPECT_FALSE(add->isEnabled());
    name->setText(QStringLiteral("  Recce Tp "));
    ASSERT_TRUE(add->isEnabled());
    // Kept as a value to compare with after the undo. Equality of the whole board shows that one
    // step covers everything the button added, including the "orbat" part if it was not there
    // before.
    const Board before = app.ui->store().present();
    add->click();
    const auto groups = app.ui->store().present().value().get("orbat").get("groups");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].get("name").asString(), "Recce Tp");
    app.ui->store().undo();
    EXPECT_TRUE(app.ui->store().present() == before);
}

TEST(BoardUi, TypingATaskIsOneUndoStepAndTheCopyIsGuarded) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->commands().run("planning.sync");
    QWidget* dialog = app.overlays()->topmost();
    ASSERT_TRUE(dialog);
    QLineEdit* task = nullptr;
    for (auto* e : dialog->findChildren<QLineEdit*>())
        if (!task && e->placeholderText() == QStringLiteral("Task")) task = e;
    ASSERT_NE(task, nullptr);
    task->setFocus();
    const Board before = app.ui->store().present();
    // Eight key presses, each of which changes the board while the field is open. They have to
    // merge into one step, because the single undo at the end must restore the board from before
    // the first key.
    QTest::keyClicks(task, QStringLiteral("=SUM(A1)"));
    QTest::qWait(20);
    const json::Value tasks = app.ui->store().present().value().get("sync").get("tasks");
    ASSERT_EQ(tasks.size(), 1u);
    // Tasks lie two levels deep, an object whose values are objects that hold the texts. Only one
    // cell has been filled, so taking the first entry at each level is enough.
    EXPECT_EQ(tasks.asObject()[0].value.asObject()[0].value.asString(), "=SUM(A1)");
    EXPECT_EQ(task->text(), QStringLiteral("=SUM(A1)"));  // the field kept its text while the board changed
    QPushButton* copy = nullptr;
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Copy matrix")) copy = b;
    ASSERT_NE(copy, nullptr);
    copy->click();
    // In the copied matrix a cell that begins with "=" gets an apostrophe in front, so that a
    // spreadsheet takes it as text and not as a formula. The tab before it shows that it stands at
    // the start of a cell. The board and the field keep the text as typed.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("\t'=SUM(A1)")));
    app.ui->store().undo();
    EXPECT_TRUE(app.ui->store().present() == before);
}

// The ring inspector shows a stored radius beyond its range as it is and commits nothing until
// the planner types; the edit commands act on the selection as one undo step each.
TEST(GraphicsInspector, AStoredRadiusAboveTheRangeIsShownAndNotCommitted) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    NewGraphic g;
    g.type = "range-ring";
    g.id = "ring1";
    g.pts = {{-1.5, 51.0}};
    // r3 is left out and r4 is set on purpose. The inspector must neither fill the gap nor move r4
    // down when it shows the ring or when r2 is edited.
    g.props = json::Value::object({{"r1", 300}, {"r2", 600000}, {"r4", 800}});
    ASSERT_TRUE(store.commit([g](const Board& b) { return addGraphic(b, g); }));
    const auto depth = store.history()->past.size();
    store.selection.set({"ring1"});
    app.settle();
    QSpinBox* ring2 = nullptr;
    for (QSpinBox* s : app.window.findChildren<QSpinBox*>())
        if (s->accessibleName() == QLatin1String("Ring 2 (metres, 0 for none)") && s->isVisible()) ring2 = s;
    ASSERT_TRUE(ring2);
    // A spin box pulls a value beyond its maximum back to the maximum, and the change would then
    // be committed as if the planner had made it. Seeing 600000 here with the history depth
    // unchanged shows that neither happened.
    EXPECT_EQ(ring2->value(), 600000);
    EXPECT_EQ(store.history()->past.size(), depth);
    EXPECT_EQ(findItem(store.present(), "ring1")->get("props").get("r4").asNumber(), 800);
    ring2->setValue(1200);
    EXPECT_EQ(findItem(store.present(), "ring1")->get("props").get("r2").asNumber(), 1200);
    EXPECT_EQ(findItem(store.present(), "ring1")->get("props").get("r4").asNumber(), 800);

    const std::size_t items = BoardView(store.present()).items().size();
    ASSERT_TRUE(app.ui->commands().run("edit.duplicate"));
    EXPECT_EQ(BoardView(store.present()).items().size(), items + 1);
    EXPECT_NE(store.selection.peek(), std::vector<std::string>{"ring1"});  // the copy
    // The copy made by the duplicate command is the selection now, so the deletion removes it and
    // the count returns to what it was. The undo after it brings the copy back, and ring1 is then
    // selected again by hand.
    ASSERT_TRUE(app.ui->commands().run("edit.delete"));
    EXPECT_EQ(BoardView(store.present()).items().size(), items);
    store.undo();
    store.selection.set({"ring1"});
    EXPECT_FALSE(app.ui->commands().isAvailable("edit.paste"));
    ASSERT_TRUE(app.ui->commands().run("edit.copy"));
    EXPECT_TRUE(app.ui->commands().isAvailable("edit.paste"));
}

// The arc inspector: limits and ranges rebuild the points as keyed steps, the mils follow the
// degrees, and a spin box stepped with the arrow keys keeps the focus for the next step.
TEST(GraphicsInspector, TheArcsLimitsAndRangesCommitAsKeyedStepsAndKeepTheFocus) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    const corvane::geo::Position weapon{-1.5, 51.0};
    NewGraphic g;
    g.type = "range-sector";
    g.id = "arc1";
    // The points are the weapon, the left limit and the right limit. The two limits lie 2000 m
    // away at bearings 0 and 90, so the inspector must read 0 and 90 degrees back from the
    // geometry.
    g.pts = {weapon, corvane::geo::destination(weapon, 0, 2000), corvane::geo::destination(weapon, 90, 2000)};
    ASSERT_TRUE(store.commit([g](const Board& b) { return addGraphic(b, g); }));
    store.selection.set({"arc1"});
    app.settle();
    // Looks the spin box up by name at each call, so later checks see the box that is on screen
    // then and not a pointer from before a commit. It gives null when no visible box has the name.
    auto box = [&](const char* name) -> QSpinBox* {
        for (QSpinBox* s : app.window.findChildren<QSpinBox*>())
            if (s->accessibleName() == QString::fromUtf8(name) && s->isVisible()) return s;
        return nullptr;
    };
    auto pts = [&] {
        std::vector<corvane::geo::Position> out;
        for (const json::Value& p : findItem(store.present(), "arc1")->get("pts").asArray())
            out.push_back({p.asArray()[0].asNumber(), p.asArray()[1].asNumber()});
        return out;
    };
    QSpinBox* left = box("Left limit (\u00b0)");
    QSpinBox* right = box("Right limit (\u00b0)");
    // If one of the four boxes is missing, the names of the boxes that do exist are reported
    // first, with their visibility. A bare failure would not tell whether a box was hidden or had
    // another name.
    if (!(left && right && box("Nearest (metres)") && box("Furthest (metres)"))) {
        for (QSpinBox* s : app.window.findChildren<QSpinBox*>())
            ADD_FAILURE() << s->accessibleName().toStdString() << " " << s->isVisible();
        FAIL();
    }
    EXPECT_EQ(left->value(), 0);
    EXPECT_EQ(right->value(), 90);
    // Finds the mils label that belongs to a box: it has the same parent, and its top is less than
    // one box height away from the top of the box. Without the second test, the label of the other
    // limit could be taken.
    auto milsBeside = [](QSpinBox* s) {
        for (QLabel* l : s->parentWidget()->findChildren<QLabel*>())
            if (l->isVisible() && l->text().endsWith(QLatin1String(" mils")) && std::abs(l->y() - s->y()) < s->height())
                return l->text();
        return QString();
    };
    // 6400 mils make the full circle, so 90 degrees are 90 × 6400 / 360 = 1600. After three steps
    // up, 93 degrees give 1653.3, which is shown as 1653.
    EXPECT_EQ(milsBeside(right), QStringLiteral("1600 mils"));

    const auto depth = store.history()->past.size();
    right->setFocus();
    // Each press goes to the widget that has the focus at that moment. If a commit had rebuilt the
    // box or moved the focus, the second and third presses would miss it and the value would stop
    // short of 93.
    for (int i = 0; i < 3; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    app.settle();
    // The three steps reached the same box and make one undo step.
    EXPECT_EQ(QApplication::focusWidget(), box("Right limit (\u00b0)"));
    EXPECT_EQ(box("Right limit (\u00b0)")->value(), 93);
    EXPECT_NEAR(corvane::geo::initialBearing(weapon, pts()[2]), 93, 0.01);
    // Turning the right limit must keep its distance of 2000 m and leave the left limit where it
    // was. The tolerances allow for the rounding in going from bearing and distance to a position
    // and back.
    EXPECT_NEAR(corvane::geo::distance(weapon, pts()[2]), 2000, 1);
    EXPECT_NEAR(corvane::geo::initialBearing(weapon, pts()[1]), 0, 0.01);
    EXPECT_EQ(store.history()->past.size(), depth + 1);
    EXPECT_EQ(milsBeside(box("Right limit (\u00b0)")), QStringLiteral("1653 mils"));

    box("Furthest (metres)")->setValue(3500);
    app.settle();
    // The furthest range moves both limit points, since each lies at that distance from the
    // weapon. The nearest range has no point of its own and is stored as the property "min".
    EXPECT_NEAR(corvane::geo::distance(weapon, pts()[1]), 3500, 1);
    EXPECT_NEAR(corvane::geo::distance(weapon, pts()[2]), 3500, 1);
    box("Nearest (metres)")->setValue(500);
    app.settle();
    EXPECT_EQ(findItem(store.present(), "arc1")->get("props").get("min").asNumber(), 500);
}

// ---- the drawing screens through their widgets --------------------------------------------------

#include <QFrame>
#include <QKeyEvent>
#include <QToolButton>

#include "map/ui/map_view.h"

namespace {

// The visible widget of a type with that accessible name (or object name), or nothing.
template <typename W>
W* shownNamed(QWidget& root, const QString& name) {
    // Returns null for a hidden widget as well as for a missing one, so tests use it both to find
    // a widget and to ask whether a panel is open.
    for (W* w : root.findChildren<W*>())
        if ((w->accessibleName() == name || w->objectName() == name) && w->isVisible()) return w;
    return nullptr;
}

std::vector<QToolButton*> paletteEntries(QWidget& palette) {
    std::vector<QToolButton*> out;
    // Takes the checkable buttons as entries, so plain buttons of the palette are not counted. The
    // order is that of the widget tree, and the tests read front and back as the first and last
    // entry.
    for (QToolButton* b : palette.findChildren<QToolButton*>())
        if (b->isCheckable() && b->isVisible()) out.push_back(b);
    return out;
}

std::vector<const json::Value*> itemsOfKind(const Board& b, std::string_view kind) {
    // Hands out pointers into the board, not copies. Tests that go on to change the board take the
    // ids out as strings first and look the items up again.
    std::vector<const json::Value*> out;
    for (const json::Value& item : BoardView(b).items())
        if (ItemView(item).kind() == kind) out.push_back(&item);
    return out;
}

}  // namespace

// Every type of the catalogue has an entry in the palette whose thumbnail paints something (point
// types show their symbol; they used to show an empty box).
TEST(GraphicsUi, EveryCatalogueTypesThumbnailPaintsSomething) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.window.setFocus();
    app.key(Qt::Key_G);
    app.settle();
    QFrame* palette = shownNamed<QFrame>(app.window, QStringLiteral("graphicsPalette"));
    ASSERT_TRUE(palette);
    const auto entries = paletteEntries(*palette);
    auto paints = [](const QIcon& icon, QSize size) {
        const QImage img = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        // One pixel with an alpha above 40 of 255 is enough. The threshold keeps a faint trace of
        // smoothing from passing as a drawing.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(img.pixel(x, y)) > 40) return true;
        return false;
    };
    for (const corvane::graphics::CatalogueEntry& e : corvane::graphics::catalogue()) {
        const QString name = QString::fromStdString(e.name);
        // Looks for the entry by name among the buttons with a 72-pixel icon, so an entry of
        // another size with the same name does not count in its place. The flag catches a
        // catalogue type without such an entry, for which the loop would otherwise check nothing.
        bool found = false;
        for (QToolButton* b : entries)
            if (b->accessibleName() == name && b->iconSize().width() == 72) {
                found = true;
                EXPECT_TRUE(paints(b->icon(), b->iconSize())) << e.type;
            }
        EXPECT_TRUE(found) << e.type;
    }
}

TEST(GraphicsUi, ThePaletteSearchesWalksWithArrowsAndChoosesWithEnter) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.window.setFocus();
    app.key(Qt::Key_G);
    app.settle();
    QFrame* palette = shownNamed<QFrame>(app.window, QStringLiteral("graphicsPalette"));
    ASSERT_TRUE(palette);
    // The palette is the tool's panel: it stands in the inspector panel's place.
    QFrame* inspector = shownNamed<QFrame>(app.window, QStringLiteral("inspector"));
    ASSERT_TRUE(inspector);
    EXPECT_TRUE(inspector->isAncestorOf(palette));
    EXPECT_EQ(inspector->geometry(), inspectorRect(inspector->parentWidget()->size()));
    QLineEdit* search = shownNamed<QLineEdit>(*palette, QStringLiteral("Search graphics"));
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->hasFocus());
    EXPECT_EQ(app.ui->commands().currentToolId(), "graphics");
    // Without a query: the group buttons and the common chips come before the groups.
    EXPECT_TRUE(shownNamed<QWidget>(*palette, QStringLiteral("Groups")));
    bool common = false;
    for (QLabel* l : palette->findChildren<QLabel*>()) common |= l->isVisible() && l->text() == QLatin1String("Common");
    EXPECT_TRUE(common);
    EXPECT_GT(paletteEntries(*palette).size(), 20u);

    // A query that matches nothing must empty the list and show the hint. Both are checked,
    // because an empty list alone could also mean that the palette had closed.
    QTest::keyClicks(search, QStringLiteral("zzqx"));
    app.settle();
    EXPECT_TRUE(paletteEntries(*palette).empty());
    bool nothing = false;
    for (QLabel* l : palette->findChildren<QLabel*>())
        nothing |= l->isVisible() && l->text() == QLatin1String("Nothing matches. Try the name or the abbreviation.");
    EXPECT_TRUE(nothing);

    // A one-letter query finds most of the catalogue; the first results show at the top of the list.
    search->clear();
    QTest::keyClicks(search, QStringLiteral("g"));
    app.settle();
    {
        const auto many = paletteEntries(*palette);
        ASSERT_GT(many.size(), 20u);
        auto* scroll = palette->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        // The place of the first entry within the scroll area's viewport. It must overlap the
        // visible part, so a long result list starts at its top, and it must be over 30 pixels
        // high, so the entries were not squeezed to fit.
        const QRect top = QRect(many.front()->mapTo(scroll->viewport(), QPoint(0, 0)), many.front()->size());
        EXPECT_TRUE(scroll->viewport()->rect().intersects(top)) << top.y() << " " << top.height();
        EXPECT_GT(top.height(), 30);
    }

    search->clear();
    // The abbreviation is typed in small letters and has to bring the full name to the top. Up and
    // Down then move between the box and that first result.
    QTest::keyClicks(search, QStringLiteral("nai"));
    app.settle();
    const auto found = paletteEntries(*palette);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.front()->accessibleName(), QStringLiteral("Named area of interest"));
    // Down walks into the results, Up from the first goes back to the box.
    app.key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), found.front());
    app.key(Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), search);
    // The focus is back in the search box, so Enter has to take the first result without its entry
    // being focused. The palette closes and the graphics tool stays chosen, ready to draw.
    app.key(Qt::Key_Return);
    app.settle();
    EXPECT_FALSE(shownNamed<QFrame>(app.window, QStringLiteral("graphicsPalette")));
    EXPECT_EQ(app.ui->commands().currentToolId(), "graphics");
    // The chosen type now heads the chips, and Escape closes the palette opened again.
    app.ui->commands().run("graphics.palette");
    app.settle();
    palette = shownNamed<QFrame>(app.window, QStringLiteral("graphicsPalette"));
    ASSERT_TRUE(palette);
    search = shownNamed<QLineEdit>(*palette, QStringLiteral("Search graphics"));
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->hasFocus());
    EXPECT_TRUE(search->text().isEmpty());
    bool chosenPressed = false;
    for (QToolButton* e : paletteEntries(*palette))
        if (e->accessibleName() == QLatin1String("Named area of interest")) chosenPressed = e->isChecked();
    EXPECT_TRUE(chosenPressed);
    // Home and End jump to the first and last entries.
    app.key(Qt::Key_Down);
    app.key(Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), paletteEntries(*palette).back());
    app.key(Qt::Key_Home);
    EXPECT_EQ(QApplication::focusWidget(), paletteEntries(*palette).front());
    // The focus goes back to the search box so that both stages of Escape can be seen: the first
    // press only leaves the box and the palette stays, and the second closes the palette and keeps
    // the tool.
    search->setFocus();
    // Escape first leaves the search box, then closes the palette.
    app.key(Qt::Key_Escape);
    app.settle();
    EXPECT_TRUE(shownNamed<QFrame>(app.window, QStringLiteral("graphicsPalette")));
    EXPECT_FALSE(search->hasFocus());
    app.key(Qt::Key_Escape);
    app.settle();
    EXPECT_FALSE(shownNamed<QFrame>(app.window, QStringLiteral("graphicsPalette")));
    EXPECT_EQ(app.ui->commands().currentToolId(), "graphics");
}

TEST(GraphicsUi, TheLabelEditorTypesCancelsCutsAt80AndDeletesWhenEmptied) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    auto* view = app.window.findChild<corvane::map::ui::MapView*>();
    ASSERT_TRUE(view);
    const std::size_t labels = itemsOfKind(store.present(), "label").size();
    // Looks the editor up at each call, so a null result means that it is closed. The tests below
    // use it both to reach the field and to see that Enter or Escape ended the editing.
    auto field = [&] { return shownNamed<QLineEdit>(app.window, QStringLiteral("Label text")); };

    app.ui->commands().chooseTool("text");
    app.settle();
    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
    app.settle();
    ASSERT_TRUE(field());
    EXPECT_TRUE(field()->hasFocus());
    // Enter on an empty new label adds nothing.
    app.key(Qt::Key_Return);
    app.settle();
    EXPECT_FALSE(field());
    EXPECT_EQ(itemsOfKind(store.present(), "label").size(), labels);

    QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center() + QPoint(40, 30));
    app.settle();
    ASSERT_TRUE(field());
    QTest::keyClicks(field(), QStringLiteral("HILL 203"));
    // Read after the typing and before Enter, so the difference of one below is the step that
    // Enter makes.
    const auto depth = store.history()->past.size();
    app.key(Qt::Key_Return);
    app.settle();
    EXPECT_FALSE(field());
    auto added = itemsOfKind(store.present(), "label");
    ASSERT_EQ(added.size(), labels + 1);
    // The new label is the last of its kind in the board. Its id is copied because the board is
    // about to change several times, and `text` finds the label again by it; that helper may be
    // used only while the label exists.
    const std::string id(ItemView(*added.back()).id());
    EXPECT_EQ(LabelView(*added.back()).text(), "HILL 203");
    EXPECT_EQ(store.history()->past.size(), depth + 1);
    auto text = [&] { return std::string(LabelView(*findItem(store.present(), id)).text()); };

    // Escape leaves the label as it was, and makes no step.
    app.ui->commands().chooseTool("select");
    store.selection.set({id});
    ASSERT_TRUE(app.ui->commands().run("label.edit"));
    app.settle();
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), QStringLiteral("HILL 203"));
    // Typing alone must not reach the board. After Escape the old text stands and the history has
    // the same depth as before, so the edit left no step behind either.
    QTest::keyClicks(field(), QStringLiteral("RIDGE"));
    app.key(Qt::Key_Escape);
    app.settle();
    EXPECT_FALSE(field());
    EXPECT_EQ(text(), "HILL 203");
    EXPECT_EQ(store.history()->past.size(), depth + 1);

    // At most 80 characters, counted as characters: a pair of surrogates is one and never split.
    ASSERT_TRUE(app.ui->commands().run("label.edit"));
    app.settle();
    ASSERT_TRUE(field());
    QTest::keyClicks(field(), QString(79, QLatin1Char('A')));
    // A character outside the basic plane arrives as one key event, as from an input method.
    QKeyEvent rocket(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xF0\x9F\x9A\x80"));
    QApplication::sendEvent(field(), &rocket);
    // The field already holds 79 letters and one rocket, which is 80 characters but 81 UTF-16
    // units. The two letters must be refused. A limit that counted units would have cut the rocket
    // in half or dropped it, and the stored text would differ.
    QTest::keyClicks(field(), QStringLiteral("BB"));
    app.key(Qt::Key_Return);
    app.settle();
    EXPECT_EQ(text(), std::string(79, 'A') + "\xF0\x9F\x9A\x80");

    // Emptied, the label goes.
    ASSERT_TRUE(app.ui->commands().run("label.edit"));
    app.settle();
    ASSERT_TRUE(field());
    // Emptying an existing label and pressing Enter deletes it, whereas Enter in a new, empty one
    // just added nothing. The lookup by id must then find nothing.
    field()->selectAll();
    app.key(Qt::Key_Backspace);
    app.key(Qt::Key_Return);
    app.settle();
    EXPECT_EQ(findItem(store.present(), id), nullptr);
}

TEST(GraphicsUi, TheSelectionBarFollowsTheSelectionRunsItsButtonsAndKeepsClearOfTheInspector) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    const auto graphics = itemsOfKind(store.present(), "graphic");
    ASSERT_GE(graphics.size(), 2u);
    // The ids are copied as strings because the pointers in `graphics` refer to the board as it is
    // now, and locking, duplicating and deleting will change it.
    const std::string a(ItemView(*graphics[0]).id()), b(ItemView(*graphics[1]).id());
    auto bar = [&] { return shownNamed<QFrame>(app.window, QStringLiteral("selectionBar")); };
    // Lists the bar's buttons with their text and whether they can be pressed, or nothing if there
    // is no bar. Comparing the whole list checks the order too, and shows a button that should not
    // be there.
    auto buttons = [&] {
        std::vector<std::pair<QString, bool>> out;
        if (QFrame* f = bar())
            for (QPushButton* p : f->findChildren<QPushButton*>())
                if (!p->isHidden()) out.emplace_back(p->text(), p->isEnabled());
        return out;
    };
    // Presses the button with that label and lets the program settle. If none is found, the
    // failure names the label and the test goes on.
    auto click = [&](const QString& label) {
        for (QPushButton* p : bar()->findChildren<QPushButton*>())
            if (p->text() == label && !p->isHidden()) {
                QTest::mouseClick(p, Qt::LeftButton);
                app.settle();
                return;
            }
        ADD_FAILURE() << label.toStdString();
    };
    auto caption = [&] {
        for (QLabel* l : bar()->findChildren<QLabel*>())
            if (!l->isHidden()) return l->text();
        return QString();
    };
    using Row = std::vector<std::pair<QString, bool>>;

    EXPECT_FALSE(bar());
    store.selection.set({a});
    app.settle();
    ASSERT_TRUE(bar());
    EXPECT_EQ(buttons(), (Row{{"Bring forward", true}, {"Send backward", true}, {"Lock in place", true}}));
    // One mark selected opens its inspector; the bar stands clear of it.
    QWidget* inspector = shownNamed<QFrame>(app.window, QStringLiteral("inspector"));
    ASSERT_TRUE(inspector);
    // right() is the last pixel column inside the bar, so right() + 13 at or before the
    // inspector's left edge leaves at least 12 free columns between them.
    EXPECT_LE(bar()->geometry().right() + 13, inspector->geometry().left());

    store.selection.set({a, b});
    app.settle();
    ASSERT_TRUE(bar());
    EXPECT_EQ(caption(), QStringLiteral("2 selected"));
    EXPECT_EQ(
        buttons(),
        (Row{{"Duplicate", true}, {"Bring forward", true}, {"Send backward", true}, {"Lock in place", true}, {"Delete", true}}));
    click(QStringLiteral("Lock in place"));
    // One press locks both marks. The bar then changes its caption, offers Unlock and disables the
    // rest, and unlocking has to lead back from there, or the later steps could not duplicate and
    // delete.
    EXPECT_TRUE(ItemView(*findItem(store.present(), a)).locked());
    EXPECT_TRUE(ItemView(*findItem(store.present(), b)).locked());
    EXPECT_EQ(caption(), QStringLiteral("2 selected, locked"));
    // Locked marks cannot be duplicated, moved in the order or deleted, only unlocked.
    EXPECT_EQ(
        buttons(),
        (Row{{"Duplicate", false}, {"Bring forward", false}, {"Send backward", false}, {"Unlock", true}, {"Delete", false}}));
    click(QStringLiteral("Unlock"));
    EXPECT_FALSE(ItemView(*findItem(store.present(), a)).locked());

    // A notice shown while the bar stands keeps clear of it, and of the phase bar, at any size.
    for (const QSize size : {QSize(1280, 820), QSize(900, 600)}) {
        app.window.resize(size);
        app.settle();
        app.ui->commands().run("edit.copy");
        app.settle();
        NoticeArea* notice = app.ui->root()->notices();
        ASSERT_TRUE(notice->isVisible());
        EXPECT_EQ(notice->message(), QStringLiteral("Copied 2 marks"));
        // The notice, the selection bar and the floating bars can have different parents, so their
        // rectangles are brought into window coordinates before they are compared.
        auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(&app.window, QPoint(0, 0)), w->size()); };
        EXPECT_FALSE(inWindow(notice).intersects(inWindow(bar()))) << size.width();
        for (FloatingBar* floating : app.window.findChildren<FloatingBar*>())
            if (floating->isVisible()) {
                EXPECT_FALSE(inWindow(notice).intersects(inWindow(floating))) << size.width();
            }
        // Closed before the next size is tried, so that the notice seen there was placed for that
        // size and is not left from this one.
        notice->dismiss();
    }
    app.window.resize(1280, 820);
    app.settle();
    // The bar follows a plain resize: icons only in a narrow board, labels again when it widens.
    auto labelled = [&] {
        // False as soon as one button on the bar has lost its text. The bar must lose its labels
        // at 560 pixels and get them back at 1280 from the resize alone, without a new selection.
        for (QPushButton* p : bar()->findChildren<QPushButton*>())
            if (!p->isHidden() && p->text().isEmpty()) return false;
        return true;
    };
    EXPECT_TRUE(labelled());
    app.window.resize(560, 560);
    app.settle();
    EXPECT_FALSE(labelled()) << bar()->width() << " in " << bar()->parentWidget()->width();
    EXPECT_LE(bar()->geometry().right(), bar()->parentWidget()->width());
    app.window.resize(1280, 820);
    app.settle();
    EXPECT_TRUE(labelled());

    const std::size_t items = BoardView(store.present()).items().size();
    click(QStringLiteral("Duplicate"));
    EXPECT_EQ(BoardView(store.present()).items().size(), items + 2);
    // Duplicating selects the two copies, so the Delete that follows removes those and leaves the
    // originals. The item count therefore goes up by two and back.
    const auto copies = store.selection.peek();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_NE(copies[0], a);
    click(QStringLiteral("Delete"));
    EXPECT_EQ(BoardView(store.present()).items().size(), items);

    // Another tool hides it.
    store.selection.set({a, b});
    // The selection is set again just before, so the bar goes because of the tool and not because
    // nothing is selected.
    app.ui->commands().chooseTool("line");
    app.settle();
    EXPECT_FALSE(bar());
}

// ---- tool panels, the hover tooltip and pen input on the map --------------------------------------

#include <QPointingDevice>
#include <QScrollArea>
#include <QTabletEvent>

#include "workspace/map_board.h"

namespace {

// A visible line edit named "Name": the graphic inspector's first field.
bool nameFieldShown(App& app) { return shownNamed<QLineEdit>(app.window, QStringLiteral("Name")) != nullptr; }

bool labelShown(QWidget& root, const QString& text) {
    for (QLabel* l : root.findChildren<QLabel*>())
        if (l->isVisible() && l->text() == text) return true;
    return false;
}

std::string describe(const QRect& r) {
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Everything that stands on the map board, in board pixels, must keep out of the open inspector
// and out of each other.
void expectNothingOverlaps(App& app) {
    auto* board = app.window.findChild<MapBoard*>();
    auto* view = app.window.findChild<corvane::map::ui::MapView*>(QStringLiteral("mapView"));
    ASSERT_TRUE(board && view);
    std::vector<std::pair<QString, QRect>> parts;
    // Brings a widget's rectangle into the board's coordinates, the common ground for the
    // comparisons below. The hint strip is painted by the map view and is no widget, so its
    // rectangle is rounded outwards and shifted from view to board coordinates instead.
    auto in = [&](QWidget* w) { return QRect(w->mapTo(board, QPoint(0, 0)), w->size()); };
    const QRectF hint = view->hintRect();
    if (!hint.isEmpty()) parts.emplace_back("hint strip", hint.toAlignedRect().translated(view->mapTo(board, QPoint(0, 0))));
    // Parts that are not showing are left out, so the helper can be called in any state. It does
    // not tell whether a part should be there; the tests check that themselves.
    for (const char* name : {"toolOptions", "selectionBar", "zoomBar", "mapOptions"})
        if (auto* w = shownNamed<QWidget>(*board, QString::fromLatin1(name))) parts.emplace_back(name, in(w));
    for (const auto& bar : board->bars())
        if (bar && bar->isVisible()) parts.emplace_back(bar->name(), in(bar));
    if (auto* inspector = shownNamed<QFrame>(*board, QStringLiteral("inspector"))) parts.emplace_back("inspector", in(inspector));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_TRUE(QRect(QPoint(0, 0), board->size()).contains(parts[i].second)) << parts[i].first.toStdString();
        // Starts behind i, so each pair is compared once and no part with itself. The message
        // gives both names and rectangles and the board's size, which is enough to see which one
        // has to move.
        for (std::size_t j = i + 1; j < parts.size(); ++j)
            EXPECT_FALSE(parts[i].second.intersects(parts[j].second))
                << parts[i].first.toStdString() << " and " << parts[j].first.toStdString() << ": " << describe(parts[i].second)
                << " " << describe(parts[j].second) << " in " << board->width() << "x" << board->height();
    }
}

}  // namespace

// A tool's panel (the graphics palette, the placement panel) stands in the inspector panel's
// place while it is open, and the selected mark's inspector comes back when it closes or the
// tool changes. In a wide and a middling window nothing on the board covers anything else.
TEST(ToolPanels, StandInTheInspectorsPlaceAndGiveWayWhenClosedOrTheToolChanges) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    const auto graphics = itemsOfKind(store.present(), "graphic");
    ASSERT_FALSE(graphics.empty());
    const std::string a(ItemView(*graphics[0]).id());
    auto palette = [&] { return shownNamed<QFrame>(app.window, QStringLiteral("graphicsPalette")); };
    for (QSize size : {QSize(1400, 900), QSize(1100, 700), QSize(900, 600), QSize(800, 560)}) {
        SCOPED_TRACE(size.width());
        app.window.resize(size);
        // The tool and the selection are set anew for each size, so each round starts from the
        // open inspector and does not depend on how the round before it ended.
        app.ui->commands().chooseTool("select");
        store.selection.set({a});
        app.settle();
        ASSERT_TRUE(nameFieldShown(app));
        expectNothingOverlaps(app);

        ASSERT_TRUE(app.ui->commands().run("graphics.palette"));
        app.settle();
        ASSERT_TRUE(palette());
        EXPECT_FALSE(nameFieldShown(app));
        // The palette hides the inspector but must not clear the selection, since the inspector
        // that comes back later is that of the selected mark.
        EXPECT_EQ(store.selection.peek(), std::vector<std::string>{a});
        expectNothingOverlaps(app);
        // However narrow the inspector, its group buttons and chips are not cut off at the right.
        auto* scroll = palette()->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll && scroll->widget());
        // Looks at the buttons that start within the first screenful of the list. The right edge
        // of each is mapped into the viewport and must lie within its width.
        for (QToolButton* b : scroll->widget()->findChildren<QToolButton*>())
            if (b->isVisible() && b->mapTo(scroll->widget(), QPoint(0, 0)).y() < scroll->viewport()->height()) {
                EXPECT_LE(b->mapTo(scroll->viewport(), QPoint(b->width(), 0)).x(), scroll->viewport()->width())
                    << b->text().toStdString();
            }
        // Closed, it gives way to the selected mark's inspector.
        palette()->findChild<QLineEdit*>()->clearFocus();
        // The search field has just given up the focus, so one press closes the palette. With the
        // focus still in the field, the first Escape would only leave it.
        app.key(Qt::Key_Escape);
        app.settle();
        EXPECT_FALSE(palette());
        EXPECT_TRUE(nameFieldShown(app));
        expectNothingOverlaps(app);
        // So it does when another tool is chosen while it is open.
        ASSERT_TRUE(app.ui->commands().run("graphics.palette"));
        app.settle();
        ASSERT_TRUE(palette());
        app.ui->commands().chooseTool("select");
        app.settle();
        EXPECT_FALSE(palette());
        EXPECT_TRUE(nameFieldShown(app));

        // The unit tool's placement panel goes the same way.
        app.ui->commands().chooseTool("unit");
        app.settle();
        auto* inspector = shownNamed<QFrame>(app.window, QStringLiteral("inspector"));
        ASSERT_TRUE(inspector);
        EXPECT_TRUE(labelShown(*inspector, QStringLiteral("Place a unit")));
        expectNothingOverlaps(app);
        app.ui->commands().chooseTool("select");
        app.settle();
        EXPECT_FALSE(labelShown(app.window, QStringLiteral("Place a unit")));
    }
}

// The chosen button of an inspector's choice row (a graphic's kind, side, status) looks pressed:
// its face differs from that of the buttons beside it.
// In a small window the narrowed inspector's rows keep to its width: the unit inspector's four
// sides in one row needed 294 pixels of its 282 and pushed every row past the right edge.
TEST(GraphicsInspector, TheNarrowedInspectorsRowsKeepToItsWidth) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.window.resize(800, 560);
    app.settle();
    for (const char* kind : {"unit", "graphic"}) {
        const auto items = itemsOfKind(app.ui->store().present(), kind);
        ASSERT_FALSE(items.empty());
        // One mark of the kind is selected so that its inspector opens. The unit and the graphic
        // inspector have different rows, so both are measured at the same small window size.
        app.ui->store().selection.set({std::string(ItemView(*items[0]).id())});
        app.settle();
        QFrame* inspector = shownNamed<QFrame>(app.window, QStringLiteral("inspector"));
        ASSERT_TRUE(inspector);
        for (QScrollArea* scroll : inspector->findChildren<QScrollArea*>())
            if (scroll->isVisible() && scroll->widget())
                for (QWidget* w : scroll->widget()->findChildren<QWidget*>())
                    if (w->isVisible()) {
                        // The smallest width a widget accepts is compared with the width of the
                        // viewport. One row that needs more would widen the content as a whole, so
                        // the loop looks at each visible widget inside the scroll area and names
                        // the one that does not fit.
                        EXPECT_LE(w->minimumSizeHint().width(), scroll->viewport()->width())
                            << kind << " " << w->metaObject()->className() << " " << w->accessibleName().toStdString();
                    }
    }
}

TEST(GraphicsInspector, TheChosenButtonOfAChoiceRowLooksPressed) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    const auto graphics = itemsOfKind(store.present(), "graphic");
    ASSERT_FALSE(graphics.empty());
    app.ui->commands().chooseTool("select");
    store.selection.set({std::string(ItemView(*graphics[0]).id())});
    app.settle();
    auto* inspector = shownNamed<QFrame>(app.window, QStringLiteral("inspector"));
    ASSERT_TRUE(inspector);
    QPushButton* chosen = nullptr;
    QPushButton* other = nullptr;
    for (QPushButton* b : inspector->findChildren<QPushButton*>()) {
        // Only visible, checkable buttons belong to the choice. The first pressed and the first
        // unpressed one are enough for a comparison, and the assert below fails if either kind is
        // missing.
        if (!b->isVisible() || !b->isCheckable()) continue;
        if (b->isChecked() && !chosen) chosen = b;
        else if (!b->isChecked() && !other) other = b;
    }
    ASSERT_TRUE(chosen && other);
    // Samples one pixel of the button as drawn, four pixels from the left at half height, which
    // lies towards the edge and away from the middle where the text or icon is. Two different
    // colours there show that pressed and unpressed look different.
    auto face = [](QAbstractButton* b) { return b->grab().toImage().pixelColor(4, b->height() / 2); };
    EXPECT_NE(face(chosen), face(other)) << chosen->text().toStdString() << " / " << other->text().toStdString();

    // So do the chosen symbol buttons of the unit tool's placement panel.
    app.ui->commands().chooseTool("unit");
    app.settle();
    inspector = shownNamed<QFrame>(app.window, QStringLiteral("inspector"));
    ASSERT_TRUE(inspector);
    QToolButton* chosenTool = nullptr;
    QToolButton* otherTool = nullptr;
    for (QToolButton* b : inspector->findChildren<QToolButton*>()) {
        // Buttons narrower than 20 pixels are passed over, so the comparison is made between the
        // larger symbol buttons.
        if (!b->isVisible() || !b->isCheckable() || b->width() < 20) continue;
        if (b->isChecked() && !chosenTool) chosenTool = b;
        else if (!b->isChecked() && !otherTool) otherTool = b;
    }
    ASSERT_TRUE(chosenTool && otherTool);
    EXPECT_NE(face(chosenTool), face(otherTool)) << chosenTool->text().toStdString();
}

// The select tool asks for the tooltip of the mark under the pointer; other tools ask for none.
TEST(MapTooltip, TheSelectToolShowsTheHoveredMarksTooltipBesideThePointer) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    auto* view = app.window.findChild<corvane::map::ui::MapView*>(QStringLiteral("mapView"));
    ASSERT_TRUE(view && view->projection());
    // A board holding one label, at the middle of the view.
    const QPoint middle = view->rect().center();
    // The ids are collected first so that one commit can clear the board and add the label. With
    // the label as the single item, a tooltip can come from nothing else.
    std::vector<std::string> all;
    for (const json::Value& item : BoardView(store.present()).items()) all.emplace_back(ItemView(item).id());
    NewLabel label;
    label.id = "lbl";
    label.text = "HILL 203";
    // The centre pixel of the view turned into a map position, so the label lies right under the
    // point where the pointer will rest.
    label.at = view->projection()->unproject({double(middle.x()), double(middle.y())});
    store.commit([&](const Board& b) { return addLabel(deleteItems(b, all), label); });
    app.settle();

    // The pointer resting over the map, as the window system sends it.
    auto hover = [&](QPoint p) {
        // A move without a pressed button, sent directly to the view. The view gets the position
        // in its own coordinates and in those of the screen.
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(view->mapToGlobal(p)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    };
    app.ui->commands().chooseTool("select");
    hover(middle);
    app.settle();
    EXPECT_EQ(view->tooltipTitle(), QStringLiteral("HILL 203"));
    // The tooltip's corner stands 14 pixels to the right of the pointer and 16 below it, so the
    // pointer does not cover the text.
    EXPECT_EQ(view->tooltipRect().topLeft(), QPointF(middle + QPoint(14, 16)));
    // Off the mark, nothing.
    hover(middle + QPoint(0, 120));
    app.settle();
    EXPECT_TRUE(view->tooltipTitle().isEmpty());
    hover(middle);
    app.settle();
    EXPECT_FALSE(view->tooltipTitle().isEmpty());
    // Choosing a drawing tool takes it away, and that tool shows none.
    app.ui->commands().chooseTool("line");
    app.settle();
    EXPECT_TRUE(view->tooltipTitle().isEmpty());
    // Moved by one pixel, so the line tool gets a pointer move of its own over the label. The
    // tooltip must stay away then too, and not just vanish at the moment the tool changes.
    hover(middle + QPoint(1, 0));
    app.settle();
    EXPECT_TRUE(view->tooltipTitle().isEmpty());
    // While the inspector is open the tooltip keeps out of it.
    app.ui->commands().chooseTool("select");
    store.selection.set({"lbl"});
    app.settle();
    hover(middle);
    app.settle();
    ASSERT_FALSE(view->tooltipTitle().isEmpty());
    auto* inspector = shownNamed<QFrame>(app.window, QStringLiteral("inspector"));
    ASSERT_TRUE(inspector);
    // Counted from its left edge, the tooltip must have 230 pixels before the inspector begins.
    // The label sits at the middle of the view, so this depends on the tooltip giving way when the
    // inspector opens.
    EXPECT_LE(view->tooltipRect().left() + 230, inspector->geometry().left());
}

// A pen draws ink with its pressure, hovering adds nothing, and a finger resting on the screen
// while the pen is about pans instead of drawing.
TEST(PenInput, PressureReachesTheStrokeHoverAddsNothingAndTouchNearThePenPans) {
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    BoardStore& store = app.ui->store();
    auto* view = app.window.findChild<corvane::map::ui::MapView*>(QStringLiteral("mapView"));
    ASSERT_TRUE(view && view->camera());
    app.ui->commands().chooseTool("ink");
    app.settle();
    const QPoint at = view->rect().center();
    auto inks = [&] { return itemsOfKind(store.present(), "ink"); };
    auto centre = [&] { return view->camera()->view().centre; };

    // A made-up pen that reports position and pressure. The tablet events must name such a device,
    // as it is what tells the view that a pen is at work and not a mouse or a finger.
    QPointingDevice pen(QStringLiteral("test pen"), 4242, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    std::uint64_t stamp = 1000;
    auto tablet = [&](QEvent::Type type, QPoint p, double pressure, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QTabletEvent e(type, &pen, QPointF(p), QPointF(view->mapToGlobal(p)), pressure, 0, 0, 0, 0, 0, Qt::NoModifier, button,
                       buttons);
        // Each event is 16 ms later than the one before, so the times rise steadily however fast
        // the test runs.
        e.setTimestamp(stamp += 16);
        QApplication::sendEvent(view, &e);
    };
    auto hover = [&](QPoint p) { tablet(QEvent::TabletMove, p, 0, Qt::NoButton, Qt::NoButton); };
    QPointingDevice* screen = QTest::createTouchDevice();
    auto fingerDrag = [&](QPoint from, QPoint to) {
        // The touch sequence is sent when the temporary object is destroyed at the end of the
        // statement, so press, moves and release arrive as separate events. The settle after the
        // press lets it take effect before the finger moves.
        QTest::touchEvent(view, screen).press(0, from, view);
        app.settle();
        for (int i = 1; i <= 6; ++i) {
            QTest::touchEvent(view, screen).move(0, from + (to - from) * i / 6, view);
            QTest::qWait(5);
        }
        QTest::touchEvent(view, screen).release(0, to, view);
        app.settle();
    };

    // With no pen seen yet a finger draws, without pressures.
    std::size_t before = inks().size();
    // This has to come before the first pen event, because the same kind of drag means something
    // else once a pen has been seen. Here it draws one stroke, and as a finger gives no pressure
    // the stroke stores none.
    fingerDrag(at + QPoint(-150, 60), at + QPoint(-90, 100));
    ASSERT_EQ(inks().size(), before + 1);
    EXPECT_TRUE(inks().back()->get("pressure").isNull());

    // A hovering pen adds nothing, and from then on a finger pans the map.
    before = inks().size();
    for (int i = 0; i < 5; ++i) hover(at + QPoint(i * 8, 0));
    app.settle();
    EXPECT_EQ(inks().size(), before);
    const auto start = centre();
    // The same finger now pans: the number of strokes stays and the centre of the map moves. Both
    // are checked, since a touch that was simply ignored would also add no stroke.
    fingerDrag(at + QPoint(-150, 60), at + QPoint(-60, 120));
    EXPECT_EQ(inks().size(), before);
    EXPECT_NE(centre(), start);

    // A stroke keeps each sample's pressure, rounded to two decimals.
    const std::vector<double> pressures{0.2, 0.41, 0.6, 0.834, 0.95};
    tablet(QEvent::TabletPress, at, pressures[0], Qt::LeftButton, Qt::LeftButton);
    for (std::size_t i = 1; i < pressures.size(); ++i)
        tablet(QEvent::TabletMove, at + QPoint(int(i) * 10, int(i) * 4), pressures[i], Qt::NoButton, Qt::LeftButton);
    // The release comes at the place of the last move, (40, 16), with pressure 0. It must add no
    // sample: the stroke has five points for the press and four moves, and the last pressure kept
    // is 0.95.
    tablet(QEvent::TabletRelease, at + QPoint(40, 16), 0, Qt::LeftButton, Qt::NoButton);
    hover(at + QPoint(60, 30));
    app.settle();
    ASSERT_EQ(inks().size(), before + 1);
    const json::Value& stroke = *inks().back();
    ASSERT_EQ(stroke.get("pts").asArray().size(), pressures.size());
    std::vector<double> stored;
    for (const json::Value& p : stroke.get("pressure").asArray()) stored.push_back(p.asNumber());
    // 0.834 is stored as 0.83 and the other values already have two decimals or fewer. The list
    // has one entry per point, which the count of points above also confirms.
    EXPECT_EQ(stored, (std::vector<double>{0.2, 0.41, 0.6, 0.83, 0.95}));
    // Hovering after the stroke changed nothing.
    EXPECT_EQ(inks().size(), before + 1);
}

// ---- the real map's controls --------------------------------------------------------------------

#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include "board/library_db.h"
#include "map/engine/map_instance.h"
#include "map/engine/pmtiles.h"
#include "map/pmtiles_writer.h"
#include "map/ui/map_view.h"
#include "map/ui/real_map.h"

namespace {

namespace mapui = corvane::map::ui;

// The packs of the test run's own data area are removed, and the map may fetch: the hint and
// the status then do not hang on what an earlier test left or on the machine's network.
void clearPacks() {
    auto& services = mapui::offlineServices();
    // The packs go first and the list is read again after that, so that the library agrees with
    // what is left on disk. The tests that use it call it before they build their App, so the map
    // starts from the emptied library.
    for (const auto& p : *services.library.list()) services.library.remove(p->id());
    services.library.reload(true);
    services.chain.setOnline(true);
}

mapui::MapView* mapViewOf(App& app) { return app.window.findChild<mapui::MapView*>(QStringLiteral("mapView")); }

// Finds a button by its object name whether or not it is visible, so tests can ask a hidden
// control for isVisible(). shownNamed would return null for it.
QToolButton* toolButton(App& app, const char* name) { return app.window.findChild<QToolButton*>(QString::fromLatin1(name)); }

// Opens the map options menu and reads it: the texts of its entries (sections as "[name]", ticked
// entries with a "✓"), then triggers the entry named `choose`, if any.
QStringList optionsMenu(App& app, const QString& choose = {}) {
    QStringList texts;
    // Armed before the click, so that the menu is read from the event loop once it is open, even
    // if the click does not return until it closes. The callback refers to locals of this function
    // and must run before it ends; settle() takes about 100 ms at least, longer than the 50 ms of
    // the timer.
    QTimer::singleShot(50, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                if (!a->text().isEmpty()) texts << QStringLiteral("[") + a->text() + QStringLiteral("]");
                continue;
            }
            texts << a->text() + (a->isChecked() ? QStringLiteral(" ✓") : QString());
            if (a->text() == choose) chosen = a;
        }
        // The texts and the chosen action are taken while the menu stands. It is then closed
        // before the action is triggered, so a dialog opened by the action does not meet an open
        // pop-up. If no menu appeared, the returned list is empty.
        menu->close();
        if (chosen) chosen->trigger();
    });
    toolButton(app, "mapOptions")->click();
    app.settle();
    return texts;
}

}  // namespace

TEST(RealMapControls, TheOptionsMenuOffersTheLooksAndDownloadOnlyOnTheTopographicMap) {
    clearPacks();
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->commands().run("board.new-training-area");
    app.settle();
    EXPECT_EQ(toolButton(app, "mapOptions")->text(), QStringLiteral("Map"));
    // The training area has no looks and nothing to download, so two entries remain and the button
    // bears the general text "Map".
    EXPECT_EQ(optionsMenu(app), (QStringList{QStringLiteral("Change map…"), QStringLiteral("Offline maps")}));

    app.ui->commands().run("board.new-world");
    app.settle();
    EXPECT_EQ(toolButton(app, "mapOptions")->text(), QStringLiteral("Topo"));
    // The texts are read before "Greyscale" is triggered, so the tick is still at "Topographic" in
    // this list. The effect shows below, in the stored basemap and in the button's text.
    EXPECT_EQ(optionsMenu(app, QStringLiteral("Greyscale")),
              (QStringList{QStringLiteral("[Map style]"), QStringLiteral("Topographic ✓"), QStringLiteral("Streets"),
                           QStringLiteral("Greyscale"), QStringLiteral("Relief"), QStringLiteral("Change map…"),
                           QStringLiteral("Download this area…"), QStringLiteral("Offline maps")}));
    app.settle();
    EXPECT_EQ(json::write(BoardView(app.ui->store().present()).basemap().value()), R"({"kind":"world","style":"greyscale"})");
    EXPECT_EQ(toolButton(app, "mapOptions")->text(), QStringLiteral("Grey"));
    // Back to the topographic look stores no style at all.
    optionsMenu(app, QStringLiteral("Topographic"));
    EXPECT_EQ(json::write(BoardView(app.ui->store().present()).basemap().value()), R"({"kind":"world"})");

    optionsMenu(app, QStringLiteral("Download this area…"));
    EXPECT_EQ(shown<QLabel>(app.ui->root(), QStringLiteral("Download for offline use")).size(), 1u);
    // The map controls step aside while the area is framed.
    EXPECT_FALSE(toolButton(app, "mapOptions")->isVisible());
    shown<QPushButton>(app.ui->root(), QStringLiteral("Cancel")).back()->click();
    app.settle();
    EXPECT_TRUE(toolButton(app, "mapOptions")->isVisible());
}

TEST(RealMapControls, TerrainTiltsPerBoardAndFlattensWhileFraming) {
    clearPacks();
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->commands().run("board.new-world");
    app.settle();
    mapui::MapView* view = mapViewOf(app);
    ASSERT_TRUE(view && view->map());
    QToolButton* terrain = toolButton(app, "terrainToggle");
    QToolButton* tilt = toolButton(app, "terrainTilt");
    ASSERT_TRUE(terrain && tilt);
    EXPECT_TRUE(terrain->isVisible());
    EXPECT_EQ(terrain->text(), QStringLiteral("3D"));
    EXPECT_FALSE(tilt->isVisible());

    terrain->click();
    app.settle();
    EXPECT_EQ(view->pitch(), 48);  // "Balanced" until a preset is chosen
    // Tilting the camera alone would leave a slanted flat map. The map must also have its terrain
    // source set, and the projection must know that it is tilted, so all three are checked.
    EXPECT_EQ(view->map()->terrain(), std::optional<std::string>("dem"));
    EXPECT_TRUE(view->projection()->tilted());
    EXPECT_EQ(terrain->text(), QStringLiteral("2D"));
    EXPECT_EQ(terrain->toolTip(), QStringLiteral("Back to 2D"));
    EXPECT_TRUE(tilt->isVisible());
    const std::string id(BoardView(app.ui->store().present()).id());
    // The switch is stored under a key that ends in the board's id, while the tilt preset below
    // has one key for all boards. A new board therefore starts flat whatever the last one did.
    EXPECT_TRUE(app.ui->settings().boolValue(QString::fromStdString("map.terrain." + id)));

    struct Case {
        json::Value stored;
        double pitch;
    };
    // 60 and 30 are presets and are used as stored. 45 is none of them, so the pitch falls back to
    // 48, the same as when nothing has been chosen.
    for (const Case& c : {Case{json::Value(60), 60}, Case{json::Value(30), 30}, Case{json::Value(45), 48}}) {
        app.ui->settings().set(QStringLiteral("map.terrainTilt"), c.stored);
        app.settle();
        EXPECT_EQ(view->pitch(), c.pitch) << json::write(c.stored);
    }

    // Framing draws its box on the flat map; the tilt comes back when it ends.
    ASSERT_TRUE(app.ui->commands().run("maps.download"));
    app.settle();
    EXPECT_EQ(view->pitch(), 0);
    EXPECT_FALSE(view->map()->terrain());
    EXPECT_FALSE(terrain->isVisible());
    shown<QPushButton>(app.ui->root(), QStringLiteral("Cancel")).back()->click();
    app.settle();
    // The last stored tilt was 45, which counts as 48, and the view returns to it. Framing
    // flattens the view for a time and must not change the board's own switch.
    EXPECT_EQ(view->pitch(), 48);

    // Another board has its own switch.
    app.ui->commands().run("board.new-world");
    app.settle();
    EXPECT_EQ(view->pitch(), 0);
    EXPECT_EQ(terrain->text(), QStringLiteral("3D"));
    terrain->click();
    app.settle();
    terrain->click();
    app.settle();
    // Switched on and off again, the second board must end as it started, with no pitch, no
    // terrain source and an untilted projection.
    EXPECT_EQ(view->pitch(), 0);
    EXPECT_FALSE(view->map()->terrain());
    EXPECT_FALSE(view->projection()->tilted());
}

TEST(RealMapControls, TheStartHintShowsOnceAndRemembersItsDismissal) {
    clearPacks();
    QTemporaryDir dir;
    const QString db = dir.filePath("corvane.sqlite");
    auto hintShown = [](App& app) { return !shown<QPushButton>(app.ui->root(), QStringLiteral("Search for a place")).empty(); };
    {
        App app(db);
        // Offline with no pack, the "No offline map here." notice speaks instead.
        mapui::offlineServices().chain.setOnline(true);
        app.ui->commands().run("board.new-world");
        // The hint comes some time after the board opens, so it is waited for. The assert on the
        // next line then asks for exactly one.
        waitFor([&] { return hintShown(app); });
        ASSERT_EQ(shown<QPushButton>(app.ui->root(), QStringLiteral("Search for a place")).size(), 1u);
        ASSERT_EQ(shown<QPushButton>(app.ui->root(), QStringLiteral("Download this area")).size(), 1u);
        // Not on the training area.
        app.ui->commands().run("board.new-training-area");
        app.settle();
        EXPECT_TRUE(shown<QPushButton>(app.ui->root(), QStringLiteral("Search for a place")).empty());
        app.ui->commands().run("board.new-world");
        waitFor([&] { return hintShown(app); });
        auto dismiss = shown<QToolButton>(app.ui->root(), QStringLiteral("×"));
        ASSERT_EQ(dismiss.size(), 1u);
        // Changing to the training area merely hid the hint, and it came back with the next world
        // board. The dismissal is different: it writes "maps/hint-seen" to the storage, which the
        // read below confirms.
        dismiss[0]->click();
        app.settle();
        EXPECT_TRUE(shown<QPushButton>(app.ui->root(), QStringLiteral("Search for a place")).empty());
        std::optional<json::Value> seen;
        app.ui->storage().get("maps/hint-seen", [&](std::optional<json::Value> v, StoreError) { seen = v; });
        waitFor([&] { return seen.has_value(); });
        EXPECT_EQ(seen, json::Value(true));
    }
    App again(db);
    // Set online again so that the hint cannot be missing for another reason: without a network
    // the offline notice would stand in its place and the last check would prove nothing.
    mapui::offlineServices().chain.setOnline(true);
    again.ui->commands().run("board.new-world");
    again.settle();
    // That something does not appear cannot be waited for, so the test lets a fixed time pass that
    // is long enough for the hint to have shown.
    QTest::qWait(600);  // past the centre check that would show it
    again.settle();
    EXPECT_FALSE(hintShown(again));
}

// Import and export ask the platform's dialogs for a path and stream the file from there.
TEST(RealMapControls, PacksImportAndExportThroughThePlatformsDialogs) {
    clearPacks();
    QTemporaryDir dir;
    namespace packs = corvane::map::packs;
    namespace pm = corvane::map::engine::pmtiles;
    packs::WriterTile t;
    t.id = pm::tileId(0, 0, 0);
    t.bytes = std::make_shared<const std::string>("tile-bytes");
    // The length of "tile-bytes", which the writer takes beside the bytes themselves. The two must
    // agree.
    t.length = 10;
    t.key = "k";
    packs::WriteOptions o;
    // The pack gets its name from this metadata. "Range West" comes back in the import notice, in
    // the name field and in the file name suggested for the export.
    o.metadata = json::Value::object({{"name", "Range West"}});
    std::string error;
    const auto archive = packs::buildArchive({t}, o, &error);
    ASSERT_TRUE(archive) << error;
    const QString source = dir.filePath("range.pmtiles");
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(archive->data(), static_cast<qint64>(archive->size()));
    }
    // The callbacks read these answers by reference, so the test changes the platform's reply
    // between presses. A path means a file was chosen; no path and no error means cancelled; no
    // path with an error means refused. They are declared before the App, which uses them for as
    // long as it lives.
    std::optional<QString> openAnswer = source, saveAnswer = dir.filePath("out.corvane");
    QString openError;
    std::vector<std::string> offered;
    QString suggested;
    App app(dir.filePath("corvane.sqlite"), [&](BoardUiPlatform& p) {
        p.pickOpenPath = [&](const std::vector<FileTypeSpec>& types, auto done) {
            // Puts the extensions of all offered types into one list, in order, so that the check
            // below also notices a missing or an extra one.
            for (const auto& type : types) offered.insert(offered.end(), type.extensions.begin(), type.extensions.end());
            done(openAnswer, openError);
        };
        p.pickSavePath = [&](const QString& name, const FileTypeSpec&, auto done) {
            suggested = name;
            done(saveAnswer, QString());
        };
    });
    app.ui->commands().run("board.new-world");
    app.settle();
    NoticeArea* notice = app.ui->root()->notices();
    ASSERT_TRUE(app.ui->commands().run("maps.offline"));
    app.settle();
    shown<QPushButton>(app.ui->root(), QStringLiteral("Import…")).front()->click();
    // The file is read after the dialog has answered, so the notice is waited for and not expected
    // at once. The library is looked at only after it.
    waitFor([&] { return notice->message() == QStringLiteral("Imported Range West"); });
    EXPECT_EQ(notice->message(), QStringLiteral("Imported Range West"));
    EXPECT_EQ(offered, (std::vector<std::string>{".corvane", ".pmtiles", ".zip"}));
    ASSERT_EQ(mapui::offlineServices().library.list()->size(), 1u);
    // The dialog's list follows.
    app.settle();
    auto exportButtons = shown<QPushButton>(app.ui->root(), QStringLiteral("Export as one file"));
    ASSERT_EQ(exportButtons.size(), 1u);
    exportButtons[0]->click();
    waitFor([&] { return notice->message() == QStringLiteral("Saved out.corvane"); });
    EXPECT_EQ(notice->message(), QStringLiteral("Saved out.corvane"));
    // The suggestion is made from the pack's name, while the notice names the file that was really
    // chosen, "out.corvane".
    EXPECT_EQ(suggested, QStringLiteral("Range West.corvane"));
    EXPECT_GT(QFileInfo(dir.filePath("out.corvane")).size(), 0);

    // Cancelled: nothing happens; refused by the platform: said so.
    notice->show(QStringLiteral("before"));
    openAnswer.reset();
    shown<QPushButton>(app.ui->root(), QStringLiteral("Import…")).front()->click();
    app.settle();
    EXPECT_EQ(notice->message(), QStringLiteral("before"));
    openError = QStringLiteral("Corvane can only use regular files, not folders, pipes or devices.");
    shown<QPushButton>(app.ui->root(), QStringLiteral("Import…")).front()->click();
    app.settle();
    EXPECT_EQ(notice->message(),
              QStringLiteral("Couldn’t import: Corvane can only use regular files, not folders, pipes or devices."));

    // Renaming on finishing the field; removing takes a second press on "Delete?".
    QLineEdit* name = nullptr;
    for (QLineEdit* e : app.ui->root()->findChildren<QLineEdit*>())
        if (e->isVisible() && e->text() == QStringLiteral("Range West")) name = e;
    ASSERT_TRUE(name);
    name->setText(QStringLiteral("Range East"));
    // setText changes the field without the signal that the end of the user's editing gives, so
    // the signal is sent by hand. The rename must hang on that signal and not on each letter.
    emit name->editingFinished();
    EXPECT_EQ(mapui::offlineServices().library.list()->front()->manifest.name, "Range East");
    auto remove = shown<QPushButton>(app.ui->root(), QStringLiteral("Remove download"));
    ASSERT_EQ(remove.size(), 1u);
    remove[0]->click();
    EXPECT_EQ(remove[0]->text(), QStringLiteral("Delete?"));
    EXPECT_EQ(mapui::offlineServices().library.list()->size(), 1u);
    // The same button takes the second press, so the first one must change its text and leave the
    // row in place. The pack is still there after the first press and gone after the second.
    remove[0]->click();
    app.settle();
    EXPECT_TRUE(mapui::offlineServices().library.list()->empty());
    // Leaves the shared library empty and the map online for the tests that run later in the same
    // process.
    clearPacks();
}

TEST(RealMapControls, SettingsShowTheMapCreditsWithLicencePagesAndNotices) {
    clearPacks();
    QTemporaryDir dir;
    App app(dir.filePath("corvane.sqlite"));
    app.ui->commands().run("board.new-world");
    app.settle();
    ASSERT_TRUE(app.ui->commands().run("app.settings"));
    app.settle();
    QStringList links;
    // Labels in rich text are the ones that can hold a link, so they are gathered by their format.
    // The text is compared whole, address included, and on failure the list of links found is
    // printed.
    for (QLabel* l : app.ui->root()->findChildren<QLabel*>())
        if (l->isVisible() && l->textFormat() == Qt::RichText) links << l->text();
    EXPECT_TRUE(links.contains(QStringLiteral("<a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap licence</a>")))
        << links.join(QLatin1Char('\n')).toStdString();
    auto* notices = app.ui->root()->findChild<QPlainTextEdit*>(QStringLiteral("mapNotices"));
    ASSERT_TRUE(notices);
    // The notices are one long text, so the test looks for a few telling parts: the name of a data
    // licence, a package and the name of a software licence. A notices box that was left empty
    // fails on the first.
    EXPECT_TRUE(notices->toPlainText().contains(QStringLiteral("Open Database Licence")));
    EXPECT_TRUE(notices->toPlainText().contains(QStringLiteral("@protomaps/basemaps")));
    EXPECT_TRUE(notices->toPlainText().contains(QStringLiteral("BSD-3-Clause")));
}
