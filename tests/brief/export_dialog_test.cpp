// The Export dialog and commands through a small host: the format list, options reset on change,
// the busy button, a failure's notice, a cancelled save saying nothing, a saved file closing it.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "board/commands.h"
#include "board/settings_registry.h"
#include "board/store.h"
#include "board/copy_text.h"
#include "brief/ui/export_screens.h"
#include "core/json_parse.h"
#include "widgets/overlay_stack.h"

using namespace corvane;
using namespace corvane::brief;

namespace {

// Drives the export screens from choosing a format to the saved file, with a host that keeps
// everything in memory. The host hands out its own registries, store and overlay stack, answers a
// save at once from two preset fields, and records notices and file names for the tests to
// compare. Two small exporters stand behind the screens, one that succeeds and one that throws. A
// run finishes through the Qt event loop, so after starting one a test must process events before
// it looks at the outcome.
class TestHost final : public board::ScreenHost {
public:
    QWidget window;
    board::CommandRegistry registry;
    board::SettingsRegistry settingsRegistry;
    board::FakeTime time;
    // Members are built in declaration order, so the clock must stay above the store that takes
    // it.
    board::BoardStore boardStore{time};
    // The window is the parent and deletes the stack, so the host has no delete of its own.
    board::ui::OverlayStack* overlays = new board::ui::OverlayStack(&window);
    std::vector<QString> notices;
    std::vector<QString> savedNames;
    // What the save dialog answers: saved, cancelled (false, "") or failed (false, reason).
    bool saveAnswer = true;
    QString saveError;

    TestHost() {
        window.resize(1200, 800);
        boardStore.loadIntoStore(board::Board(*json::parse(R"({"v":2,"id":"b","title":"Op Lantern",
          "created":"2026-01-01T00:00:00.000Z","modified":"2026-01-01T00:00:00.000Z","basemap":{"kind":"none"},
          "darvs":[{"id":"t1","name":"Own forces"}],"active":"t1",
          "phases":[{"id":"p0","name":"Phase 0"},{"id":"p1","name":"Phase 1"}],"items":[]})")));
        boardStore.screen.set(board::Screen::Editor);
    }
    board::CommandRegistry& commands() override { return registry; }
    board::SettingsRegistry& settings() override { return settingsRegistry; }
    board::BoardStore& store() override { return boardStore; }
    board::ui::OverlayStack& dialogs() override { return *overlays; }
    bool inEditor() const override { return true; }
    bool editorEditing() const override { return true; }
    void addSearchSource(board::SearchSource) override {}
    void showNotice(const QString& message, const QString&, std::function<void()>) override { notices.push_back(message); }
    // The callback runs before this returns, so the answer and error must be set before an export
    // starts.
    void saveFile(const QString& name, const QString&, const QString&, const QString&, const QByteArray&,
                  std::function<void(bool, QString)> done) override {
        savedNames.push_back(name);
        done(saveAnswer, saveError);
    }
};

// Built once and shared by the tests. "text" is registered first but has the higher order, so a
// list that ignored the order would put the formats the wrong way round.
ExporterRegistry& testRegistry() {
    static ExporterRegistry r = [] {
        ExporterRegistry reg;
        reg.registerExporter(
            {.id = "text",
             .label = "Text",
             .description = "Plain words.",
             .order = 2,
             .options = {{"loud", "Shout", "All capitals."}},
             .run = [](const ExportContext& c) -> ExportResult {
                 // The option is looked up by the id declared above, so "loud" must match in both
                 // places.
                 return {"board.txt", {"Text", "text/plain", {".txt"}}, c.option("loud") ? "HI" : "hi", "Text saved"};
             }});
        reg.registerExporter(
            {.id = "broken",
             .label = "Broken",
             .description = "Never works.",
             .tag = "TAG",
             .order = 1,
             .options = {{"a", "A", ""}, {"b", "B", ""}},
             .run = [](const ExportContext&) -> ExportResult { throw ExportError("The picture could not be drawn."); }});
        return reg;
    }();
    return r;
}

template <typename T>
T* find(QWidget* w, const char* name) {
    // Gives null when no such child exists; the tests use that to show that a widget has gone.
    return w->findChild<T*>(QString::fromLatin1(name));
}

// Keeps the event loop turning until the condition holds or ten seconds pass. A timeout is not
// reported here, so the caller's next expectations have to reveal it.
void waitUntil(const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

TEST(ExportDialog, ListsFormatsInOrderAndResetsOptionsOnChange) {
    TestHost host;
    // Mounting is what adds the commands: export.open for the dialog and one per exporter, named
    // after its id.
    ui::ExportScreens& screens = ui::mountExportScreens(host, {}, testRegistry());
    EXPECT_TRUE(host.registry.find("export.open"));
    EXPECT_EQ(host.registry.find("export.text")->title, "Export: Text");
    EXPECT_EQ(host.registry.find("export.open")->shortcuts, std::vector<std::string>{"Mod+E"});
    QWidget* d = screens.dialog([] {});
    auto buttons = d->findChildren<QRadioButton*>();
    // The indexing below relies on two buttons, so a wrong count ends the test here.
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->objectName(), "format-broken");
    EXPECT_TRUE(buttons[0]->text().contains("TAG"));
    EXPECT_TRUE(buttons[0]->isChecked());
    EXPECT_EQ(find<QLabel>(d, "exportDescription")->text(), "Never works.");
    find<QCheckBox>(d, "option-a")->setChecked(true);
    buttons[1]->setChecked(true);
    EXPECT_EQ(find<QLabel>(d, "exportDescription")->text(), "Plain words.");
    // The old switch must leave the dialog during the change itself. No events are processed in
    // between, so a box merely waiting for deleteLater would still be found.
    EXPECT_EQ(find<QCheckBox>(d, "option-a"), nullptr);
    ASSERT_NE(find<QCheckBox>(d, "option-loud"), nullptr);
    EXPECT_FALSE(find<QCheckBox>(d, "option-loud")->isChecked());
    buttons[0]->setChecked(true);
    EXPECT_FALSE(find<QCheckBox>(d, "option-a")->isChecked()) << "choosing again starts with every switch off";
    // The dialog is taken straight from the screens and not opened on the overlay stack, so the
    // test deletes it.
    delete d;
}

TEST(ExportDialog, BusyWhileRunningThenSavedClosesWithTheExportersNotice) {
    TestHost host;
    ui::ExportScreens& screens = ui::mountExportScreens(host, {}, testRegistry());
    bool closed = false;
    QWidget* d = screens.dialog([&closed] { closed = true; });
    // Index 1 is "text", because "broken" has the lower order.
    d->findChildren<QRadioButton*>()[1]->setChecked(true);
    find<QCheckBox>(d, "option-loud")->setChecked(true);
    auto* download = find<QPushButton>(d, "download");
    download->click();
    // No events have run since the click, so the busy state must be set inside the click, and the
    // export must not finish there. Otherwise the button would already be back to normal.
    EXPECT_EQ(download->text(), QString::fromUtf8("Preparing…"));
    EXPECT_FALSE(download->isEnabled());
    EXPECT_FALSE(d->findChildren<QRadioButton*>()[0]->isEnabled());
    waitUntil([&] { return closed; });
    EXPECT_TRUE(closed);
    ASSERT_EQ(host.savedNames.size(), 1u);
    EXPECT_EQ(host.savedNames[0], "board.txt");
    // The wording comes from the last field of the exporter's result, not from the dialog.
    EXPECT_EQ(host.notices, std::vector<QString>{"Text saved"});
    delete d;
}

TEST(ExportDialog, FailuresAndCancelledSaves) {
    struct Case {
        const char* id;
        bool answer;
        const char* error;
        std::vector<QString> notices;
    };
    // "broken" throws before a save is reached, so its answer plays no part. For "text", a refused
    // save with an empty reason means the planner cancelled and nothing is shown, while a reason
    // is put into the failure notice.
    const Case cases[] = {
        {"broken", true, "", {QString::fromUtf8("Couldn’t export: The picture could not be drawn.")}},
        {"text", false, "", {}},  // the planner cancelled the save dialog
        {"text", false, "No space left on device", {QString::fromUtf8("Couldn’t export: No space left on device")}},
    };
    for (const Case& c : cases) {
        // A new host per case keeps notices from one run out of the next comparison.
        TestHost host;
        host.saveAnswer = c.answer;
        host.saveError = QString::fromLatin1(c.error);
        ui::ExportScreens& screens = ui::mountExportScreens(host, {}, testRegistry());
        // Starts the export by its command, with no dialog open, so failures must reach the host's
        // notices on this path too.
        host.registry.run(std::string("export.") + c.id);
        waitUntil([&] { return !screens.running(); });
        // One more pass lets anything still queued when the run ended add its notice, which
        // matters most for the case that expects none.
        QCoreApplication::processEvents();
        EXPECT_EQ(host.notices, c.notices) << c.id << " " << c.error;
    }
}

TEST(CopyText, CopiesWithANoticeOrOpensTheCopyThisDialog) {
    TestHost host;
    board::copyWithNotice(host, QStringLiteral("https://example.invalid/#board=abc"), QStringLiteral("Link copied"),
                          QGuiApplication::clipboard());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.invalid/#board=abc"));
    EXPECT_EQ(host.notices, std::vector<QString>{"Link copied"});
    // Without a clipboard: the text waits selected in a read-only field, and no notice claims a copy.
    TestHost bare;
    // The tags in the text must come back from the field unchanged, which shows that it is treated
    // as plain text and not as markup.
    board::copyWithNotice(bare, QStringLiteral("plain <b>text</b>"), QStringLiteral("Link copied"), nullptr);
    EXPECT_TRUE(bare.notices.empty());
    EXPECT_EQ(bare.overlays->topmostLabel(), QStringLiteral("Copy this"));
    auto* field = bare.overlays->topmost()->findChild<QLineEdit*>(QStringLiteral("copyField"));
    // The checks below dereference the field, so the test stops here if it is absent.
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isReadOnly());
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Text to copy"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("plain <b>text</b>"));
}

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is built, so this must come first.
    // The offscreen plugin lets the widgets work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets and the clipboard need a QApplication, so it is created before any test runs and
    // outlives them all.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
