// Boards linked to board files, over the real shell's file commands: what opening a file decides,
// saving with the change stamp and the conflict question, Save As, settling before a close, the
// window title.

#include <QFileInfo>

#include <gtest/gtest.h>

#include "../shell/app_fixture.h"
#include "board/board_file.h"
#include "board/board_library.h"
#include "core/json_write.h"
#include "board/library_db.h"
#include "board/store.h"
#include "desktop/board_files.h"
#include "fake_channel.h"

namespace corvane::desktop {
namespace {

using board::Board;
using board::BoardView;
using testing::answerWith;

// The decision table.
TEST(LinkedFileRules, DecideOpen) {
    // The last two fields are what the file and the board are compared with: the file's change
    // stamp and the board's `modified` time, both as they were when last in step.
    const FileLink link{"/b/plan.darv", "plan.darv", "10-aaaaaaaa", "2026-06-01T08:00:00.000Z"};
    // A different stamp means the file changed, a different `modified` means the board was edited,
    // and no `modified` means the linked board is gone. Only a change on both sides gives
    // AddUnlink, since replacing would lose the edits.
    const struct {
        const char* name;
        std::optional<FileLink> link;
        const char* stampNow;
        std::optional<std::string> linkedModified;
        OpenDecision expected;
    } cases[] = {
        {"no link", std::nullopt, "10-aaaaaaaa", std::string("2026-06-01T08:00:00.000Z"), OpenDecision::Add},
        {"linked board gone", link, "10-aaaaaaaa", std::nullopt, OpenDecision::Add},
        {"file as last read", link, "10-aaaaaaaa", std::string("2026-06-01T08:00:00.000Z"), OpenDecision::Show},
        {"board edited, file not", link, "10-aaaaaaaa", std::string("2026-06-02T08:00:00.000Z"), OpenDecision::Show},
        {"file changed, board not", link, "11-bbbbbbbb", std::string("2026-06-01T08:00:00.000Z"), OpenDecision::Replace},
        {"both changed", link, "11-bbbbbbbb", std::string("2026-06-02T08:00:00.000Z"), OpenDecision::AddUnlink},
    };
    for (const auto& c : cases) EXPECT_EQ(decideOpen(c.link, c.stampNow, c.linkedModified), c.expected) << c.name;
    EXPECT_EQ(decisionWord(OpenDecision::AddUnlink), "add-unlink");
}

TEST(LinkedFileRules, WindowTitleAndPaths) {
    // Without a title the file and the edited flag are ignored. The mac form leaves out both the
    // bullet and the application name, even when edited is true.
    const struct {
        std::optional<std::string> title, file;
        bool edited, mac;
        const char* expected;
    } cases[] = {
        {std::nullopt, std::nullopt, false, false, "Corvane"},
        {std::nullopt, std::string("plan.darv"), true, true, "Corvane"},
        {std::string("Op Kestrel"), std::nullopt, false, false, "Op Kestrel \u00b7 Corvane"},
        {std::string("Op Kestrel"), std::string("plan.darv"), true, false, "\u2022 Op Kestrel \u2014 plan.darv \u00b7 Corvane"},
        {std::string("Op Kestrel"), std::string("plan.darv"), true, true, "Op Kestrel \u2014 plan.darv"},
        {std::string("Op Kestrel"), std::string("plan.darv"), false, false, "Op Kestrel \u2014 plan.darv \u00b7 Corvane"},
    };
    for (const auto& c : cases) EXPECT_EQ(windowTitleFor(c.title, c.file, c.edited, c.mac), c.expected);

    // Paths match after doubled and trailing slashes are evened out. A longer name with the same
    // start, or a relative path, stays different.
    EXPECT_TRUE(samePath("/b/plan.darv", "/b//plan.darv"));
    EXPECT_TRUE(samePath("/b/folder/", "/b/folder"));
    EXPECT_FALSE(samePath("/b/plan.darv", "/b/plan.darv.other"));
    EXPECT_FALSE(samePath("/b/plan.darv", "b/plan.darv"));

    const FileLink link{"/b/plan.darv", "plan.darv", "3-1a47e90b", "2026-06-01T08:00:00.000Z"};
    EXPECT_EQ(FileLink::fromValue(link.toValue()), link);
    // A stored link that lacks its other fields is read as no link at all, not as a partly filled
    // one.
    EXPECT_FALSE(FileLink::fromValue(json::Value::object({{"path", json::Value("/b/x")}})).has_value());
    EXPECT_EQ(linkKey("b123"), "files/b123");
}

// The local board database in memory, claiming to be the real one unless told otherwise.
class Storage final : public board::BoardStorage {
public:
    bool temporary() const override { return temporaryFlag; }
    void get(const std::string& key, GetDone done) override { inner_->get(key, std::move(done)); }
    void set(const std::string& key, const json::Value& value, WriteDone done) override {
        inner_->set(key, value, std::move(done));
    }
    void setMany(std::vector<board::StoreEntry> entries, WriteDone done) override {
        inner_->setMany(std::move(entries), std::move(done));
    }
    void remove(const std::string& key, WriteDone done) override { inner_->remove(key, std::move(done)); }
    void list(const std::string& prefix, ListDone done) override { inner_->list(prefix, std::move(done)); }
    void whenIdle(std::function<void()> done) override { inner_->whenIdle(std::move(done)); }
    // Tests set this to make settle() treat the library as unable to keep edits; the data goes to
    // the same inner storage either way.
    bool temporaryFlag = false;

private:
    std::unique_ptr<board::BoardStorage> inner_ = board::makeMemoryStorage();
};

// The board interface around: its flush writes the open board to the library, as the autosaver does.
class Host final : public BoardFilesHost {
public:
    // Keeps references to both arguments, so the store and the library must outlive the host.
    Host(board::BoardStore& store, board::LocalBoardLibrary& library) : store_(store), library_(library) {}
    void flush(std::function<void()> done) override {
        ++flushes;
        // With no board in the editor there is nothing to write, and `done` runs before flush()
        // returns.
        if (store_.screen.peek() != board::Screen::Editor) return done();
        // `done` is called whether or not the save worked; the summary and the error text are
        // dropped here.
        library_.save(store_.peekPresent(), false, [done](std::optional<board::BoardSummary>, std::string) { done(); });
    }
    // On a parse failure the message is written through `error`, which must therefore point at a
    // string, and no board is returned.
    std::optional<Board> import(const std::string&, const QByteArray& bytes, std::string* error) override {
        auto parsed = board::tryParseBoard(std::string_view(bytes.constData(), std::size_t(bytes.size())));
        if (!parsed.ok()) {
            *error = parsed.error->message();
            return std::nullopt;
        }
        return parsed.board;
    }
    std::vector<FileType> importTypes() const override { return {boardFileTypeOnDisk()}; }
    void show(const Board& board) override {
        ++shows;
        // The board is loaded before the screen switches, so whatever reacts to the editor opening
        // finds the new board in the store.
        store_.loadIntoStore(board);
        store_.screen.set(board::Screen::Editor);
    }
    // The action's label is added in brackets so that tests can see it was offered. Its callback
    // is dropped, so no test can press it.
    void notice(const std::string& text, const std::string& action, std::function<void()>) override {
        notices.push_back(action.empty() ? text : text + " [" + action + "]");
    }
    std::vector<std::string> notices;
    int shows = 0;
    int flushes = 0;

private:
    board::BoardStore& store_;
    board::LocalBoardLibrary& library_;
};

// Runs BoardFiles against real files in a test folder, with the bridge talking to the app through
// a fake channel. Tests script dialog replies in channel->answers and read back what was sent with
// count() and lastArgs(). The helpers turn the callback calls into blocking ones by spinning the
// event loop.
class LinkedFiles : public testing::AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
        channel = std::make_unique<testing::FakeChannel>(app.get());
        bridge = std::make_unique<Bridge>(*channel);
        disk = std::make_unique<DiskFiles>(*bridge);
        library = std::make_unique<board::LocalBoardLibrary>(storage);
        host = std::make_unique<Host>(store, *library);
        // The parts are plain pointers into this fixture, so everything named here has to exist
        // before BoardFiles is made and stay alive as long as it does.
        BoardFilesParts parts{bridge.get(), disk.get(), &storage, library.get(), &store, host.get(), false};
        files = std::make_unique<BoardFiles>(parts);
    }

    // A board file on disk, granted as if handed over at launch.
    QString boardFile(const char* name, const char* title) {
        board::NewBoardOptions o;
        o.title = title;
        const QString path = file(name);
        testing::writeText(path, board::serialiseBoard(board::newBoard(o), 1));
        // Without the grant the shell refuses the path, as the tests with ungranted files show.
        app->files().grant(path);
        return path;
    }
    // Returns once the open has finished and its storage writes have settled. A failed ASSERT here
    // leaves only this helper, so the calling test carries on.
    void open(const QString& path) {
        bool done = false;
        files->open({DiskFile(*bridge, path.toStdString(), QFileInfo(path).fileName().toStdString())}, [&] { done = true; });
        ASSERT_TRUE(testing::spinUntil([&] { return done; }));
        idle();
    }
    // Waits for queued storage work first and then handles the Qt events already posted, so that
    // what the finished writes set off is done before a test looks.
    void idle() {
        bool done = false;
        storage.whenIdle([&] { done = true; });
        ASSERT_TRUE(testing::spinUntil([&] { return done; }));
        QCoreApplication::processEvents();
    }
    // Uses EXPECT because an ASSERT returns without a value and does not compile in a function
    // returning bool. If no answer arrives, the result is false.
    bool save() {
        std::optional<bool> answer;
        files->save([&](bool ok) { answer = ok; });
        EXPECT_TRUE(testing::spinUntil([&] { return answer.has_value(); }));
        idle();
        return answer.value_or(false);
    }
    // Each commit gives the board a new `modified` time, and that is what makes it count as
    // edited; passing the title it already has works too.
    void edit(const char* title) {
        store.commit([title](const Board& b) { return Board(b.value().with("title", json::Value(title))); });
    }
    // list() is read after refresh() has finished, so the result reflects what is in storage at
    // that point.
    std::vector<board::BoardSummary> boards() {
        bool done = false;
        library->refresh([&] { done = true; });
        EXPECT_TRUE(testing::spinUntil([&] { return done; }));
        return library->list();
    }
    std::string shownId() const { return std::string(BoardView(store.peekPresent()).id()); }

    // Declared in order of dependency: members are destroyed in reverse, so `files` goes before
    // the host, library, disk, bridge and storage it points to.
    Storage storage;
    board::BoardStore store;
    std::unique_ptr<testing::FakeChannel> channel;
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<DiskFiles> disk;
    std::unique_ptr<board::LocalBoardLibrary> library;
    std::unique_ptr<Host> host;
    std::unique_ptr<BoardFiles> files;
};

TEST_F(LinkedFiles, OpeningTheSameFileAgainShowsTheSameBoard) {
    const QString path = boardFile("plan.darv", "Op Kestrel");
    open(path);
    ASSERT_EQ(boards().size(), 1u);
    const std::string id = shownId();
    EXPECT_FALSE(files->edited()) << "a new link takes `modified` from the board as stored";
    ASSERT_TRUE(files->currentLink().peek().has_value());
    EXPECT_EQ(files->currentLink().peek()->path, path.toStdString());

    // Edited in the library, the file untouched: still the same board, edits kept.
    edit("Op Kestrel (edited)");
    EXPECT_TRUE(files->edited());
    // The stamp still matches the link, which is the Show row of the decision table: the library's
    // board comes back, and the file's old title does not overwrite the edit.
    open(path);
    EXPECT_EQ(boards().size(), 1u);
    EXPECT_EQ(shownId(), id);
    EXPECT_EQ(BoardView(store.peekPresent()).title(), "Op Kestrel (edited)");
    EXPECT_EQ(host->notices.back(), "Opened Op Kestrel (edited)");
    // Noted as recent.
    ASSERT_EQ(files->recent().peek().size(), 1u);
    EXPECT_EQ(files->recent().peek()[0].get("path").stringOr(""), path.toStdString());
}

TEST_F(LinkedFiles, AChangedFileReplacesAnUneditedBoardAndNeverAnEditedOne) {
    const QString path = boardFile("plan.darv", "First");
    open(path);
    const std::string id = shownId();

    // Changed elsewhere, the board unedited: the library board takes the file's content, same id.
    {
        board::NewBoardOptions o;
        o.title = "Second";
        testing::writeText(path, board::serialiseBoard(board::newBoard(o), 1));
    }
    // The stamp differs and the board's `modified` does not, so this is the Replace row: new
    // content under the old id, still one board in the library.
    open(path);
    ASSERT_EQ(boards().size(), 1u);
    EXPECT_EQ(shownId(), id);
    EXPECT_EQ(BoardView(store.peekPresent()).title(), "Second");
    EXPECT_FALSE(files->edited());

    // Both changed: a new board with the file, the old one kept and told about.
    edit("Mine");
    {
        board::NewBoardOptions o;
        o.title = "Theirs";
        testing::writeText(path, board::serialiseBoard(board::newBoard(o), 1));
    }
    // Now both sides differ from the link, the AddUnlink row. The file's content gets its own id,
    // and the list grows to two.
    open(path);
    const auto list = boards();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_NE(shownId(), id);
    EXPECT_EQ(BoardView(store.peekPresent()).title(), "Theirs");
    EXPECT_EQ(host->notices.back(), "plan.darv had changed, so it opened as a new board. Yours is still in All boards.");
    EXPECT_FALSE(files->edited());
    // One link per path: the old board let go of the file.
    std::optional<json::Value> oldLink = json::Value(1);
    storage.get(linkKey(id), [&](std::optional<json::Value> v, board::StoreError) { oldLink = v; });
    idle();
    EXPECT_FALSE(oldLink.has_value());
}

TEST_F(LinkedFiles, JsonAndBrokenFilesOpenUnlinked) {
    const QString json = boardFile("copy.json", "From JSON");
    open(json);
    EXPECT_EQ(BoardView(store.peekPresent()).title(), "From JSON");
    // The .json file opens as a board, but it gets no link and no place in the recent files,
    // neither in the list nor through the shell.
    EXPECT_FALSE(files->currentLink().peek().has_value());
    EXPECT_TRUE(files->recent().peek().empty());
    EXPECT_EQ(channel->count("files_note_recent"), 0);

    const QString broken = file("broken.darv");
    testing::writeText(broken, "{not a board");
    app->files().grant(broken);
    // This path is neither created nor granted, so the expected message is the shell's refusal and
    // not one about a missing file.
    const QString missing = file("gone.darv");
    bool done = false;
    files->open({DiskFile(*bridge, broken.toStdString(), "broken.darv"), DiskFile(*bridge, missing.toStdString(), "gone.darv"),
                 DiskFile(*bridge, json.toStdString(), "copy.json")},
                [&] { done = true; });
    ASSERT_TRUE(testing::spinUntil([&] { return done; }));
    // Each failure is told and the next file still opens.
    ASSERT_GE(host->notices.size(), 3u);
    // rfind with position 0 tests for a prefix; the parser's own explanation after the colon is
    // left open.
    EXPECT_EQ(host->notices[host->notices.size() - 3].rfind("Couldn\u2019t open broken.darv: ", 0), 0u);
    EXPECT_EQ(host->notices[host->notices.size() - 2],
              "Couldn\u2019t open gone.darv: Corvane can only use files you have opened or saved.");
    EXPECT_EQ(host->notices.back(), "Opened From JSON");
}

TEST_F(LinkedFiles, SaveWritesTheFileAndAsksBeforeReplacingAChangedOne) {
    const QString path = boardFile("plan.darv", "Op Kestrel");
    // Group read without read for others is set on purpose, so a save that put a new file with
    // default bits in place would be likely to show. The mode is read back to compare with what
    // the system really stored.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const auto modeBefore = QFileInfo(path).permissions();
    open(path);
    edit("Saved title");
    ASSERT_TRUE(files->edited());
    ASSERT_TRUE(save());
    EXPECT_FALSE(files->edited());
    EXPECT_NE(testing::readText(path).find("\"title\": \"Saved title\""), std::string::npos);
    EXPECT_EQ(QFileInfo(path).permissions(), modeBefore) << "the file keeps its permission bits";
    EXPECT_EQ(host->notices.back(), "Saved plan.darv");

    // Changed on disk; the question is answered each way.
    testing::writeText(path, "changed elsewhere");
    edit("Mine again");
    // Refusing has to come first. It leaves the file and the edit as they were, so the second save
    // meets the same conflict; after an accepted replace the two would agree and no question would
    // be asked. "{" is how the written board's JSON begins.
    const struct {
        bool replace;
        const char* expectedStart;
    } answers[] = {{false, "changed elsewhere"}, {true, "{"}};
    for (const auto& a : answers) {
        channel->answers["dialog_confirm"] = answerWith(json::Value(a.replace));
        // The fake channel's counts add up over the test, so each round compares with the count
        // taken just before it.
        const int asked = channel->count("dialog_confirm");
        EXPECT_EQ(save(), a.replace);
        EXPECT_EQ(channel->count("dialog_confirm"), asked + 1);
        EXPECT_EQ(channel->lastArgs("dialog_confirm").get("title").stringOr(""), "\u201cplan.darv\u201d has changed on disk");
        EXPECT_EQ(channel->lastArgs("dialog_confirm").get("ok").stringOr(""), "Replace");
        EXPECT_EQ(testing::readText(path).rfind(a.expectedStart, 0), 0u) << "replace " << a.replace;
        EXPECT_EQ(files->edited(), !a.replace);
    }
    // No temporary file is left in the folder.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : left) EXPECT_FALSE(name.endsWith(QLatin1String(".tmp"))) << name.toStdString();
}

TEST_F(LinkedFiles, SaveAsSuggestsANameAndLinksTheNewFile) {
    board::NewBoardOptions o;
    o.title = "Exercise IRON Kestrel!";
    // Shown through the host directly, past BoardFiles, so the board has no linked file.
    host->show(board::newBoard(o));
    const QString target = file("chosen.darv");
    // A function instead of a fixed answer, because the grant has to happen when the dialog is
    // answered and before the write that follows.
    channel->answers["files_pick_save"] = [this, target](const shell::HostArgs&) {
        app->files().grant(target);  // the real dialog grants what the user chose
        return shell::HostReply::of(
            json::Value::object({{"path", json::Value(target.toStdString())}, {"name", json::Value("chosen.darv")}}));
    };
    // No link yet: Save runs Save As with the title made safe.
    ASSERT_TRUE(save());
    // The suggestion is the title in lower case with hyphens for spaces and without the "!", plus
    // the board file extension.
    EXPECT_EQ(channel->lastArgs("files_pick_save").get("name").stringOr(""), "exercise-iron-kestrel.darv");
    EXPECT_EQ(json::write(channel->lastArgs("files_pick_save").get("filters")),
              "[{\"name\":\"Corvane board\",\"extensions\":[\"darv\"]}]");
    ASSERT_TRUE(files->currentLink().peek().has_value());
    EXPECT_EQ(files->currentLink().peek()->name, "chosen.darv");
    EXPECT_EQ(host->notices.back(), "Saved chosen.darv");
    EXPECT_EQ(files->recent().peek().size(), 1u);

    // With a link, Save As suggests the link's name; cancelling changes nothing.
    channel->answers["files_pick_save"] = answerWith(json::Value());
    std::optional<bool> answer;
    files->saveAs([&](bool ok) { answer = ok; });
    ASSERT_TRUE(testing::spinUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);
    EXPECT_EQ(channel->lastArgs("files_pick_save").get("name").stringOr(""), "chosen.darv");

    // A write that fails offers Save As in its notice.
    channel->answers["files_pick_save"] = [this](const shell::HostArgs&) {
        return shell::HostReply::of(json::Value::object(
            {{"path", json::Value(file("never-granted.darv").toStdString())}, {"name", json::Value("never-granted.darv")}}));
    };
    // Cleared because the old answer would end the wait below at once.
    answer.reset();
    files->saveAs([&](bool ok) { answer = ok; });
    ASSERT_TRUE(testing::spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(host->notices.back(), "Couldn\u2019t save the file: Corvane can only use files you have opened or saved.");
    QFile::remove(file("chosen.darv"));
    QDir().mkdir(file("chosen.darv"));  // the linked path is now a folder: the write fails
    edit("Again");
    EXPECT_FALSE(save());
    EXPECT_EQ(host->notices.back().rfind("Couldn\u2019t save chosen.darv: ", 0), 0u);
    // The bracketed text comes from Host::notice() and shows that the notice carried an action.
    EXPECT_NE(host->notices.back().find("[Save as\u2026]"), std::string::npos);
}

TEST_F(LinkedFiles, SettleAsksOnceForTwoClosesAndFollowsTheAnswer) {
    const QString path = boardFile("plan.darv", "Op Kestrel");
    open(path);
    // Not edited: nothing to ask.
    std::optional<bool> plain;
    // The answer says whether the close may go ahead; with nothing unsaved it is true without a
    // dialog.
    files->settle([&](bool ok) { plain = ok; });
    ASSERT_TRUE(testing::spinUntil([&] { return plain.has_value(); }));
    EXPECT_TRUE(*plain);
    EXPECT_EQ(channel->count("dialog_ask_save"), 0);

    edit("Edited");
    const std::string before = testing::readText(path);
    // The order matters: cancel and discard both leave the board edited and the file unwritten, so
    // the next case still has something to ask about. Save comes last because it clears the edited
    // state.
    const struct {
        const char* choice;
        bool answer;
        bool fileWritten;
    } cases[] = {{"cancel", false, false}, {"discard", true, false}, {"save", true, true}};
    for (const auto& c : cases) {
        channel->answers["dialog_ask_save"] = answerWith(json::Value(c.choice));
        const int asked = channel->count("dialog_ask_save");
        std::optional<bool> first, second;
        files->settle([&](bool ok) { first = ok; });
        // Called while the first settle is still waiting. Both must share one dialog, hence asked
        // + 1, and both get its answer.
        files->settle([&](bool ok) { second = ok; });
        ASSERT_TRUE(testing::spinUntil([&] { return first.has_value() && second.has_value(); }));
        idle();
        EXPECT_EQ(channel->count("dialog_ask_save"), asked + 1) << c.choice;
        EXPECT_EQ(channel->lastArgs("dialog_ask_save").get("name").stringOr(""), "plan.darv");
        EXPECT_EQ(*first, c.answer) << c.choice;
        EXPECT_EQ(*second, c.answer) << c.choice;
        EXPECT_EQ(testing::readText(path) != before, c.fileWritten) << c.choice;
    }
    EXPECT_FALSE(files->edited());
}

TEST_F(LinkedFiles, SettleWaitsForASaveUnderWay) {
    const QString path = boardFile("plan.darv", "Op Kestrel");
    open(path);
    edit("Edited");
    // Makes the stamp differ from the link, so the save below has to ask before it can write.
    testing::writeText(path, "changed elsewhere");
    // The save stops at its question; a close meanwhile waits for it and then finds nothing unsaved.
    std::vector<std::string> order;
    channel->answers["dialog_confirm"] = [&](const shell::HostArgs&) {
        order.push_back("asked to replace");
        return shell::HostReply::of(json::Value(true));
    };
    std::optional<bool> saved, settled;
    files->save([&](bool ok) {
        order.push_back("saved");
        saved = ok;
    });
    // Called before the event loop has run, while the save is unfinished. Answering too early
    // would put "settled" ahead of "saved", or bring up the ask-to-save dialog for edits that are
    // already being written.
    files->settle([&](bool ok) {
        order.push_back("settled");
        settled = ok;
    });
    ASSERT_TRUE(testing::spinUntil([&] { return saved.has_value() && settled.has_value(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"asked to replace", "saved", "settled"}));
    EXPECT_TRUE(*settled);
    EXPECT_EQ(channel->count("dialog_ask_save"), 0);
}

TEST_F(LinkedFiles, TheOpenDialogOffersBoardFilesAndOpensTheChoice) {
    const QString path = boardFile("picked.darv", "Picked");
    channel->answers["files_pick_open"] =
        answerWith(json::Value::object({{"path", json::Value(path.toStdString())}, {"name", json::Value("picked.darv")}}));
    files->pick();
    // pick() takes no callback, so the link appearing is the sign that the open went through.
    ASSERT_TRUE(testing::spinUntil([&] { return files->currentLink().peek().has_value(); }));
    // Opening accepts .json as well as .darv, while the Save As dialog above offers .darv alone.
    EXPECT_EQ(json::write(channel->lastArgs("files_pick_open").get("filters")),
              "[{\"name\":\"Corvane board\",\"extensions\":[\"darv\",\"json\"]}]");
    EXPECT_EQ(BoardView(store.peekPresent()).title(), "Picked");
    // Cancelled: nothing happens.
    channel->answers["files_pick_open"] = answerWith(json::Value());
    const auto shows = host->shows;
    files->pick();
    // A cancelled pick leaves nothing to wait for, so pending work gets its turn before the show
    // count is compared.
    idle();
    EXPECT_EQ(host->shows, shows);
}

TEST_F(LinkedFiles, SettleWarnsFirstWhenTheLibraryCannotKeepTheEdits) {
    const QString path = boardFile("plan.darv", "Op Kestrel");
    open(path);
    edit("Edited");
    // Either temporary storage or a failed save is enough to bring up the warning, and its answer
    // becomes settle()'s answer. The failed case has to stay last: its status remains set for the
    // check after the loop.
    const struct {
        const char* name;
        bool temporary;
        board::SaveStatus status;
        bool closeAnyway;
    } cases[] = {{"temporary storage, cancelled", true, board::SaveStatus::Saved, false},
                 {"temporary storage, close anyway", true, board::SaveStatus::Saved, true},
                 {"failed library save", false, board::SaveStatus::Failed, false}};
    for (const auto& c : cases) {
        storage.temporaryFlag = c.temporary;
        store.saveStatus.set(c.status);
        channel->answers["dialog_confirm"] = answerWith(json::Value(c.closeAnyway));
        const int asks = channel->count("dialog_ask_save");
        std::optional<bool> answer;
        files->settle([&](bool ok) { answer = ok; });
        ASSERT_TRUE(testing::spinUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.closeAnyway) << c.name;
        EXPECT_EQ(channel->lastArgs("dialog_confirm").get("title").stringOr(""), "Close without saving to the library?");
        EXPECT_EQ(channel->lastArgs("dialog_confirm").get("ok").stringOr(""), "Close anyway");
        // The library question comes instead of the file's.
        EXPECT_EQ(channel->count("dialog_ask_save"), asks) << c.name;
    }
    // A failed library save also stops a file from opening over the board.
    const QString other = boardFile("other.darv", "Other");
    // The store still holds SaveStatus::Failed from the last case. Opening would replace a board
    // whose edits the library does not have, so it is refused with a notice.
    open(other);
    EXPECT_EQ(host->notices.back(),
              "Couldn\u2019t open other.darv: Save or export the open board before switching. Storage may be full.");
}

TEST_F(LinkedFiles, TheWindowTitleFollowsTheLinkAndTheEditedState) {
    // Sends a first title straight away; with no board open it is just the application name.
    files->startWindowTitle();
    idle();
    EXPECT_EQ(channel->lastArgs("window_set").get("title").stringOr(""), "Corvane");
    const QString path = boardFile("plan.darv", "Op Kestrel");
    open(path);
    EXPECT_EQ(channel->lastArgs("window_set").get("title").stringOr(""), "Op Kestrel \u2014 plan.darv \u00b7 Corvane");
    EXPECT_EQ(channel->lastArgs("window_set").get("path").stringOr(""), path.toStdString());
    edit("Op Kestrel");  // same title, new `modified`
    // Read without idle() in between, so the title must already have been sent by the time the
    // commit returns. The bullet appears because `modified` no longer matches the link.
    EXPECT_EQ(channel->lastArgs("window_set").get("title").stringOr(""), "\u2022 Op Kestrel \u2014 plan.darv \u00b7 Corvane");
    EXPECT_TRUE(channel->lastArgs("window_set").get("edited").asBool());
    // The next commit changes `modified` again, but title, path and edited flag stay as they were,
    // so the count must not move.
    const int sent = channel->count("window_set");
    edit("Op Kestrel");  // nothing the title shows changed: nothing sent
    EXPECT_EQ(channel->count("window_set"), sent);
    ASSERT_TRUE(save());
    EXPECT_FALSE(channel->lastArgs("window_set").get("edited").asBool());
    // Looks at the shell's own window as well, not just at the last message on the channel.
    EXPECT_EQ(app->window()->documentEdited(), false);
}

}  // namespace
}  // namespace corvane::desktop
