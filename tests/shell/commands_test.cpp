// The host commands of the window, dialogs and files, driven through the dispatcher as the board
// UI drives them.

#include <QAbstractButton>
#include <QClipboard>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include <csignal>
#include <future>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

#include "app_fixture.h"
#include "core/change_stamp.h"
#include "core/json_write.h"

namespace corvane::shell {
namespace {

using testing::AppTest;
using testing::pathArg;

// The refusal text is compared whole in the write, read, recent and reveal tests, so rewording it
// in the shell means changing it here too.
constexpr char kNotGranted[] = "Corvane can only use files you have opened or saved.";

// Builds options that carry nothing but headers. The values are plain byte strings, so a test can
// pass bytes a well-behaved caller would not send, such as a raw 0xC3 or 0x01.
HostOptions headers(std::initializer_list<std::pair<const std::string, std::string>> h) {
    HostOptions o;
    o.headers = h;
    return o;
}

// Each row is refused by the dispatcher before the command does any work, which is why no file is
// made or granted here. FILES_READ is sent with a well-formed path, so the one thing wrong with it
// is its case: command names match exactly.
TEST_F(AppTest, DispatcherRefusesUnknownAndMistypedCalls) {
    start();
    struct Case {
        const char* command;
        json::Value args;
        const char* message;
    };
    // The type named in a message is that of the whole argument. The filters row does send an
    // array, but its element is a string and not a filter, so the message reads "must be a list of
    // file filters, not array".
    const Case cases[] = {
        {"files_nothing", {}, "The command files_nothing is not known."},
        {"FILES_READ", pathArg("/a"), "The command FILES_READ is not known."},
        {"files_read", {}, "The command files_read is missing the argument path."},
        {"files_read", json::Value::object({{"path", json::Value(3)}}),
         "The argument path of the command files_read must be a string, not number."},
        {"window_set", json::Value::object({{"title", json::Value("t")}, {"edited", json::Value("yes")}}),
         "The argument edited of the command window_set must be a boolean, not string."},
        {"files_pick_open", json::Value::object({{"filters", json::Value::array({json::Value("darv")})}}),
         "The argument filters of the command files_pick_open must be a list of file filters, not array."},
        {"copy_text", json::Value::array({json::Value("x")}), "The command copy_text needs its arguments as named values."},
    };
    for (const auto& c : cases) {
        const HostReply reply = call(c.command, c.args);
        EXPECT_FALSE(reply.ok()) << c.command;
        EXPECT_EQ(reply.error, c.message);
    }
    // Bytes to a command that takes named arguments.
    EXPECT_EQ(callBytes("files_read", "x", {}).error, "The command files_read needs its arguments as named values, not bytes.");
}

// The future is looked at straight after invoke, with no turn of the event loop between. The list
// mixes commands that answer with one that does not exist, so a refusal may not take a shortcut
// and finish inside the call either.
TEST_F(AppTest, AnswersComeOnALaterTurnOfTheEventLoop) {
    start();
    for (const char* command : {"app_info", "files_recent", "no_such_command"}) {
        QFuture<HostReply> f = app->invoke(command, json::Value(), {});
        EXPECT_FALSE(f.isFinished()) << command;
        testing::await(f);
    }
}

// The reply is compared as written text, so the order of the keys counts as well as their values.
// The arch word is chosen by the preprocessor for the target the test is built for, and the string
// pieces on both sides are joined around it.
TEST_F(AppTest, AppInfoHasTheRealPlatformWords) {
    start();
    const HostReply reply = call("app_info");
    ASSERT_TRUE(reply.ok());
    const std::string expected = std::string("{\"version\":\"0.3.0\",\"os\":\"linux\",\"arch\":\"") +
#if defined(__x86_64__)
                                 "x86_64" +
#elif defined(__aarch64__)
                                 "aarch64" +
#endif
                                 "\",\"identifier\":\"app.corvane.desktop\",\"repository\":\"\",\"updater\":false,"
                                 "\"selfTest\":false,\"reduceTransparency\":false}";
    EXPECT_EQ(json::write(reply.value), expected);
}

// The order of the checks shows in the rows that break more than one rule. The row with
// /etc/passwd has neither a grant nor bytes and must get the grant message, so a caller learns
// nothing about its body until the path is allowed.
TEST_F(AppTest, WriteChecksNameThenGrantThenBodyThenStamp) {
    start();
    const QString granted = file("plan.darv");
    testing::writeText(granted, "on disk");
    app->files().grant(granted);
    const std::string path = granted.toStdString();
    // The stamp is computed from contents, not from a path. It is taken here from the same text
    // that was put in the file, so it matches as long as no case below changes the file.
    const std::string onDisk = board::changeStamp("on disk");

    struct Case {
        const char* what;
        HostOptions options;
        bool bytes;
        std::string error;   // empty: an answer
        std::string result;  // "written" or "changed"
    };
    // The path header is percent-encoded ASCII. A raw é is refused although its two bytes are good
    // UTF-8, and %C3 is refused because it decodes to a lead byte with nothing after it. The
    // ".other" row shows that a grant covers the exact path and not what starts with it. A stamp
    // that cannot be decoded counts as one that does not match, so it answers "changed" and not an
    // error.
    const Case cases[] = {
        {"no header", {}, true, "No file was named.", ""},
        {"raw non-ASCII header", headers({{"x-corvane-path", "/tmp/\xc3\xa9.darv"}}), true, "No file was named.", ""},
        {"header decoding to bad UTF-8", headers({{"x-corvane-path", "%C3"}}), true, "No file was named.", ""},
        {"not granted, and no bytes", headers({{"x-corvane-path", "/etc/passwd"}}), false, kNotGranted, ""},
        {"next to the granted file", headers({{"x-corvane-path", path + ".other"}}), true, kNotGranted, ""},
        {"JSON instead of bytes", headers({{"x-corvane-path", path}}), false, "The file's contents were not sent as bytes.", ""},
        {"stamp no file has", headers({{"x-corvane-path", path}, {"x-corvane-expect", "0-00000000"}}), true, "", "changed"},
        {"undecodable stamp", headers({{"x-corvane-path", path}, {"x-corvane-expect", "\x01"}}), true, "", "changed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows without bytes send an empty JSON object through the same command, which is how the
        // body check is reached with a valid, granted path.
        const HostReply reply = c.bytes ? callBytes("files_write", "new", c.options)
                                        : testing::await(app->invoke("files_write", json::Value::object({}), c.options));
        if (!c.error.empty()) {
            EXPECT_EQ(reply.error, c.error);
        } else {
            // A stamp that does not match is a normal answer, not an error. A caller has to look
            // at result to learn whether its bytes were stored.
            ASSERT_TRUE(reply.ok()) << reply.error;
            EXPECT_EQ(json::write(reply.value), "{\"result\":\"" + c.result + "\"}");
        }
        // The file is read again after each row. This proves that a refused write touches nothing,
        // and it keeps the rows independent: the last write below works only while the file still
        // matches the stamp taken at the start.
        EXPECT_EQ(testing::readText(granted), "on disk");
    }

    // The stamp the file has: written, and the answer carries the new stamp.
    const HostReply written = callBytes("files_write", "new", headers({{"x-corvane-path", path}, {"x-corvane-expect", onDisk}}));
    ASSERT_TRUE(written.ok()) << written.error;
    // The answer holds the stamp of the body just written, so a caller can send it as the
    // expectation of its next write without reading the file back.
    EXPECT_EQ(json::write(written.value), "{\"result\":\"written\",\"stamp\":\"" + board::changeStamp("new") + "\"}");
    EXPECT_EQ(testing::readText(granted), "new");
}

// The path is granted but no file is ever made there, so the stamp sent has nothing to be compared
// with. A missing file counts as free to write, unlike an existing file with another stamp, which
// answers "changed".
TEST_F(AppTest, WriteWithAnExpectationToADeletedFileMakesItAnew) {
    start();
    const QString target = file("gone.darv");
    app->files().grant(target);
    const HostReply reply = callBytes("files_write", "fresh",
                                      headers({{"x-corvane-path", target.toStdString()}, {"x-corvane-expect", "3-1a47e90b"}}));
    ASSERT_TRUE(reply.ok()) << reply.error;
    EXPECT_EQ(reply.value.get("result").asString(), "written");
    EXPECT_EQ(testing::readText(target), "fresh");
}

// The two prefixes tell which step failed. A write with an expectation reads the previous file
// first and can fail there; a write without one goes straight to the writing step. The rest of the
// message is the system's text for the error.
TEST_F(AppTest, WriteFailuresCarryTheSystemMessage) {
    start();
    // A folder with a board file's name; mkpath makes it together with a subfolder in it. The
    // stamp "0-0" sent for it below is not compared with anything, because reading the folder
    // fails first.
    const QString folder = file("folder.darv");
    QDir().mkpath(folder + QStringLiteral("/x"));
    // The parent folder is missing. Granting such a path works, and the write does not create the
    // folder.
    const QString noFolder = file("missing/plan.darv");
    app->files().grant(folder);
    app->files().grant(noFolder);
    EXPECT_EQ(
        callBytes("files_write", "x", headers({{"x-corvane-path", folder.toStdString()}, {"x-corvane-expect", "0-0"}})).error,
        "Could not check the previous file: Is a directory");
    EXPECT_EQ(callBytes("files_write", "x", headers({{"x-corvane-path", noFolder.toStdString()}})).error,
              "Could not write the file: No such file or directory");
}

// The steps depend on each other: a first run leaves a good store and a good window place on disk,
// a second run tries to replace all three files under a size limit, and a third run shows what is
// loaded afterwards. The app is rebuilt between runs over the same temporary folder.
TEST_F(AppTest, AWriteThatCannotFinishLeavesTheOldFile) {
    start();
    const QString plan = file("plan.darv");
    testing::writeText(plan, "the old board");
    const QString fifo = file("pipe.darv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Both grants reach the store on disk, and that is why the FIFO is still allowed at the end of
    // the test, two restarts later. Without them the last writes would get the refusal for paths
    // not granted instead of the file type message.
    app->files().grant(plan);
    app->files().grant(fifo);
    // The shell's three writers on a full disk: a board file, the store of granted and recent
    // files, the window's remembered place. Each keeps its old file whole.
    const QString store = file("data/files.json");
    const std::string storeBefore = testing::readText(store);
    // readText gives "<missing>" when there is no file. Without this check, a store that was never
    // written would compare equal to itself later and the test would prove nothing.
    ASSERT_NE(storeBefore, "<missing>");
    // The first window place is stored with no limit in force, so that window.ini has good
    // contents to lose.
    app->window()->setGeometry(40, 50, 900, 700);
    app->closeWindow();
    // The window goes away while the event loop runs, so the test waits for that before it
    // destroys the app.
    ASSERT_TRUE(testing::spinUntil([&] { return app->window() == nullptr; }));
    app.reset();
    start();
    const std::string geometryBefore = testing::readText(file("window.ini"));
    ASSERT_NE(geometryBefore, "<missing>");
    HostReply full;
    {
        // The limit lives in its own block, so it is lifted before the results are checked and
        // before the app starts again. The body of 65536 bytes is far over the 16 allowed, so the
        // write breaks off partway instead of being refused at the start.
        const testing::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.ok());
        full = callBytes("files_write", QByteArray(65536, 'x'), headers({{"x-corvane-path", plan.toStdString()}}));
        // A grant changes the list in memory and then rewrites the store. Here the rewrite cannot
        // finish, and the store must keep the text it had.
        app->files().grant(file("another.darv"));
        // This is a size that must not survive. If 800 by 600 came back after the restart, the
        // failed write would have replaced the old window.ini.
        app->window()->setGeometry(60, 70, 800, 600);
        app->closeWindow();
        ASSERT_TRUE(testing::spinUntil([&] { return app->window() == nullptr; }));
    }
    EXPECT_EQ(full.error, "Could not write the file: File too large");
    EXPECT_EQ(testing::readText(plan), "the old board");
    EXPECT_EQ(testing::readText(store), storeBefore);
    EXPECT_EQ(testing::readText(file("window.ini")), geometryBefore);
    app.reset();
    start();
    // Equal bytes were checked above; this shows that the kept file is also still read, giving the
    // size from the first run.
    EXPECT_EQ(app->window()->size(), QSize(900, 700));
    // A FIFO is never replaced by a plain file, with or without a stamp to check.
    EXPECT_EQ(callBytes("files_write", "x", headers({{"x-corvane-path", fifo.toStdString()}})).error,
              "Could not write the file: Not a regular file");
    // With a stamp the refusal comes from the check of the previous file. Opening a FIFO in the
    // ordinary blocking way waits for the other end, so the type has to be settled before any read
    // of the old contents.
    EXPECT_EQ(callBytes("files_write", "x", headers({{"x-corvane-path", fifo.toStdString()}, {"x-corvane-expect", "0-0"}})).error,
              "Could not check the previous file: Not a regular file");
    // Hidden files are listed too, since a temporary file may have a name that starts with a dot.
    // Neither the failed writes nor the refused ones may leave one behind.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden).isEmpty());
}

// All twelve writes are started before any is awaited, so they overlap. Which one ends last is not
// fixed, and the test accepts any of them, but not a mixture.
TEST_F(AppTest, WritesToOneFileAtOnceEndWithOneWholeBody) {
    start();
    const QString target = file("busy.darv");
    app->files().grant(target);
    std::vector<QFuture<HostReply>> inFlight;
    std::vector<std::string> bodies;
    for (int i = 0; i < 12; ++i) {
        // Each body has its own letter and its own length, from 200000 bytes of 'a' up to 287109
        // bytes of 'l'. Parts of two bodies, or a short body with the tail of a longer one, would
        // therefore equal none of them.
        bodies.push_back(std::string(200000 + i * 7919, char('a' + i)));
        inFlight.push_back(app->invoke("files_write", QByteArray::fromStdString(bodies.back()),
                                       headers({{"x-corvane-path", target.toStdString()}})));
    }
    for (auto& f : inFlight) EXPECT_TRUE(testing::await(f).ok());
    const std::string result = testing::readText(target);
    // The message prints the size and not the contents, which run to hundreds of kilobytes.
    EXPECT_NE(std::find(bodies.begin(), bodies.end(), result), bodies.end()) << result.size() << " bytes";
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral(".tmp")).size(), 0);
}

TEST_F(AppTest, ReadAnswersRawBytesOfGrantedFilesOnly) {
    start();
    const QString a = file("a.darv");
    // The length is given because the bytes include a NUL, where a plain C string would end. It is
    // 11 bytes of JSON, counting the check mark as three, then the NUL and the four bytes of
    // "tail": 16. A reply treated as text could lose everything after the NUL.
    const std::string bytes("{\"t\":\"\xe2\x9c\x93\"}\0tail", 16);
    testing::writeText(a, bytes);
    app->files().grant(a);
    const HostReply read = call("files_read", pathArg(a));
    ASSERT_EQ(read.kind, HostReply::Kind::Bytes);
    EXPECT_EQ(read.bytes.toStdString(), bytes);
    EXPECT_EQ(call("files_read", pathArg(a + QStringLiteral(".other"))).error, kNotGranted);
    QFile::remove(a);
    // Deleting the file does not take its grant away: the error comes from the system and is not
    // the refusal for paths that were not granted.
    EXPECT_EQ(call("files_read", pathArg(a)).error, "Could not read the file: No such file or directory");
}

// The launch files are made first because start takes them from its arguments at once. Being
// opened at launch also grants them, which the recent commands further down rely on.
TEST_F(AppTest, RecentAndPendingCommands) {
    const QString a = file("a.darv");
    const QString b = file("b.darv");
    testing::writeText(a, "{}");
    testing::writeText(b, "{}");
    // Launch files wait for the board UI, a relative one made absolute against the start folder.
    const QString before = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // The first argument is the program's name and is skipped, and so is the one that starts with
    // dashes. The folder is put back right after, so the absolute path for a.darv below can only
    // come from resolving it during the start.
    start(std::nullopt, {QStringLiteral("corvane"), QStringLiteral("a.darv"), QStringLiteral("--flag"), b});
    QDir::setCurrent(before);
    EXPECT_EQ(json::write(call("files_take_pending").value), "[{\"path\":\"" + a.toStdString() +
                                                                 "\",\"name\":\"a.darv\"},{\"path\":\"" + b.toStdString() +
                                                                 "\",\"name\":\"b.darv\"}]");
    // Taking empties the list, so the same file is not handed to the board UI twice.
    EXPECT_EQ(json::write(call("files_take_pending").value), "[]");

    // c.darv has no grant, so it may not enter the recent list. a.darv and b.darv got theirs from
    // the launch.
    EXPECT_EQ(call("files_note_recent", pathArg(file("c.darv"))).error, kNotGranted);
    EXPECT_TRUE(call("files_note_recent", pathArg(a)).ok());
    EXPECT_TRUE(call("files_note_recent", pathArg(b)).ok());
    EXPECT_EQ(call("files_recent").value.size(), 2u);
    // The newest comes first: b was noted after a.
    EXPECT_EQ(call("files_recent").value[0].get("path").asString(), b.toStdString());
    // The store on disk follows every change.
    EXPECT_NE(testing::readText(file("data/files.json")).find("\"recent\": [\n    \"" + b.toStdString()), std::string::npos);
    EXPECT_TRUE(call("files_clear_recent").ok());
    EXPECT_EQ(json::write(call("files_recent").value), "[]");

    // After the pending list was taken, arrivals come as an event, to the main window only.
    std::vector<std::string> arrivals;
    app->subscribe("corvane:open-files", [&](const json::Value& p) { arrivals.push_back(json::write(p)); });
    // This is a second launch passing its arguments on. The relative name is resolved against the
    // folder given with it, not the folder of this process, and the program name is skipped
    // whatever its path.
    app->handOver({QStringLiteral("/other/corvane"), QStringLiteral("b.darv")}, dir.path());
    ASSERT_TRUE(testing::spinUntil([&] { return !arrivals.empty(); }));
    EXPECT_EQ(arrivals[0], "[{\"path\":\"" + b.toStdString() + "\",\"name\":\"b.darv\"}]");
}

TEST_F(AppTest, FilesDroppedOnTheWindowAreOpened) {
    start();
    const QString a = file("dropped.darv");
    testing::writeText(a, "{}");
    QMimeData mime;
    // One local file and one web address. The drag is accepted because of the file, and the web
    // address is dropped from the list later without an error.
    mime.setUrls({QUrl::fromLocalFile(a), QUrl(QStringLiteral("https://example.org/x.darv"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(app->window(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(app->window(), &drop);
    EXPECT_TRUE(app->files().isGranted(a));
    // Nothing has taken the pending list in this test, so the dropped file waits there like a
    // launch file does.
    EXPECT_EQ(app->files().pending(), QStringList{a});
}

TEST_F(AppTest, WindowSetShowsTheTitleAsGivenAndOnlyGrantedPaths) {
    start();
    const QString a = file("a.darv");
    app->files().grant(a);
    // Sends all three arguments each time, so every call replaces the title, the edited mark and
    // the path together.
    auto set = [&](const std::string& title, bool edited, json::Value path) {
        return call(
            "window_set",
            json::Value::object({{"title", json::Value(title)}, {"edited", json::Value(edited)}, {"path", std::move(path)}}));
    };
    ASSERT_TRUE(set("• Plan [*] \u2014 a.darv · Corvane", true, json::Value(a.toStdString())).ok());
    // The title is read from the window handle, which holds what the window system is given. Qt
    // treats "[*]" in a widget's window title as the place for its modified mark and would replace
    // it, so the text must reach the handle unchanged.
    EXPECT_EQ(app->window()->windowHandle()->title(), QStringLiteral("• Plan [*] \u2014 a.darv · Corvane"));
    EXPECT_TRUE(app->window()->documentEdited());
    EXPECT_EQ(app->window()->documentPath(), a);
    // A path without a grant does not fail the command. The title is still set, and the path
    // becomes empty instead of staying at a.darv, so the window does not show the new title with
    // the old file.
    ASSERT_TRUE(set("Plan", false, json::Value(file("never.darv").toStdString())).ok());
    EXPECT_EQ(app->window()->windowHandle()->title(), QStringLiteral("Plan"));
    EXPECT_EQ(app->window()->documentPath(), QString());
    // The path may be left out or null.
    EXPECT_TRUE(call("window_set", json::Value::object({{"title", json::Value("x")}, {"edited", json::Value(false)}})).ok());
}

TEST_F(AppTest, DialogsAnswerAtOnceInSelfTestMode) {
    start(SelfTest{});
    const json::Value confirm =
        json::Value::object({{"title", json::Value("t")}, {"message", json::Value("m")}, {"ok", json::Value("Replace")}});
    // With no one there to press a button, each dialog gives the answer that changes nothing:
    // false for a confirmation and "cancel" for a save question.
    EXPECT_EQ(json::write(call("dialog_confirm", confirm).value), "false");
    EXPECT_EQ(json::write(call("dialog_ask_save", json::Value::object({{"name", json::Value("a.darv")}})).value), "\"cancel\"");
    EXPECT_TRUE(app->window()->findChildren<QMessageBox*>().isEmpty());
    EXPECT_TRUE(call("app_info").value.get("selfTest").asBool());
}

// Waits until a message box that is a child of the main window is visible. The result is null if
// none turned up in time, so callers assert on it first. The window owns the box, and the first
// one found is returned, so an earlier box must be gone before the next is looked for.
QMessageBox* openBox(shell::App& app) {
    QMessageBox* box = nullptr;
    testing::spinUntil([&] {
        const auto boxes = app.window()->findChildren<QMessageBox*>();
        box = boxes.isEmpty() ? nullptr : boxes.first();
        return box != nullptr && box->isVisible();
    });
    return box;
}

// Compares the whole label as Qt stores it, including any ampersand that marks a shortcut key. The
// result is null when no button has that text.
QAbstractButton* buttonLabelled(QMessageBox* box, const QString& label) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == label) return b;
    return nullptr;
}

// The file name contains HTML tags on purpose. They must show up as typed, and the box must use
// plain text, or a file's name could change how the question looks.
TEST_F(AppTest, AskSaveShowsTheQuestionAndMapsEachButton) {
    start();
    struct Case {
        const char* button;  // nullptr: closed with Escape
        const char* outcome;
    };
    const Case cases[] = {{"Save", "save"}, {"Don\u2019t Save", "discard"}, {"Cancel", "cancel"}, {nullptr, "cancel"}};
    for (const auto& c : cases) {
        // The future stays open while the box is shown, so the test can inspect and click the box
        // before it awaits the answer.
        QFuture<HostReply> answer =
            app->invoke("dialog_ask_save", json::Value::object({{"name", json::Value("<b>plan</b>.darv")}}), {});
        QMessageBox* box = openBox(*app);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Save changes to \u201c<b>plan</b>.darv\u201d?"));
        EXPECT_EQ(box->text(),
                  QStringLiteral("Your changes are kept in Corvane either way. The file is only written when you save."));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->buttons().size(), 3);
        if (c.button != nullptr) {
            QAbstractButton* b = buttonLabelled(box, QString::fromUtf8(c.button));
            ASSERT_NE(b, nullptr) << c.button;
            b->click();
        } else {
            // Escape on a dialog ends in reject, which must give the same outcome as the Cancel
            // button.
            box->reject();
        }
        EXPECT_EQ(json::write(testing::await(answer).value), std::string("\"") + c.outcome + "\"");
        // The box may outlive its answer for a moment. Without this wait the next round could find
        // the old box and click a button that no longer has any effect.
        testing::spinUntil([&] { return app->window()->findChildren<QMessageBox*>().isEmpty(); });
    }
}

TEST_F(AppTest, ConfirmIsTrueOnlyForItsOwnButton) {
    start();
    for (const char* clicked : {"Replace", "Cancel"}) {
        QFuture<HostReply> answer =
            app->invoke("dialog_confirm",
                        json::Value::object({{"title", json::Value("\u201ca.darv\u201d has changed on disk")},
                                             {"message", json::Value("Replace it with this board?")},
                                             {"ok", json::Value("Replace")}}),
                        {});
        QMessageBox* box = openBox(*app);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), QStringLiteral("\u201ca.darv\u201d has changed on disk"));
        // Enter must not replace or throw away work: Cancel is the default button.
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), buttonLabelled(box, QStringLiteral("Cancel")));
        buttonLabelled(box, QString::fromUtf8(clicked))->click();
        EXPECT_EQ(json::write(testing::await(answer).value), std::string(clicked) == "Replace" ? "true" : "false");
        // Waits for the old box to go, for the same reason as in the save question test: the
        // lookup takes the first box it finds.
        testing::spinUntil([&] { return app->window()->findChildren<QMessageBox*>().isEmpty(); });
    }
}

// Does for file dialogs what openBox does for message boxes. It needs a dialog that is a Qt widget
// under the main window; a dialog drawn by the desktop would not be found in a usable form.
QFileDialog* openFileDialog(shell::App& app) {
    QFileDialog* dialog = nullptr;
    testing::spinUntil([&] {
        const auto found = app.window()->findChildren<QFileDialog*>();
        dialog = found.isEmpty() ? nullptr : found.first();
        return dialog != nullptr && dialog->isVisible();
    });
    return dialog;
}

TEST_F(AppTest, SaveDialogAddsTheExtensionToABareNameAndGrantsIt) {
    start();
    const json::Value args = json::Value::object(
        {{"name", json::Value("plan.darv")},
         {"filters", json::Value::array({json::Value::object({{"name", json::Value("Corvane board")},
                                                              {"extensions", json::Value::array({json::Value("darv")})}})})}});
    QFuture<HostReply> answer = app->invoke("files_pick_save", args, {});
    QFileDialog* dialog = openFileDialog(*app);
    ASSERT_NE(dialog, nullptr);
    // The filter name and its extensions are joined into Qt's form: "Corvane board" with "darv"
    // becomes "Corvane board (*.darv)".
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("Corvane board (*.darv)")});
    // A bare name is resolved against the dialog's folder, so this keeps the result inside the
    // temporary folder.
    dialog->setDirectory(dir.path());
    // Typed as a person would: a bare name in the name field.
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // fileNameEdit is the object name Qt gives the name field inside its own dialog. It is not
    // part of the public interface, so the check stops the test here if the field cannot be found.
    ASSERT_NE(nameField, nullptr);
    nameField->setText(QStringLiteral("operation"));
    // accept is protected in QFileDialog, so it is called by name through the meta-object. It goes
    // through the dialog's own handling of the typed text, as the Save button does.
    QMetaObject::invokeMethod(dialog, "accept");
    const HostReply reply = testing::await(answer);
    ASSERT_TRUE(reply.ok()) << reply.error;
    EXPECT_EQ(reply.value.get("name").asString(), "operation.darv");
    // The grant is for the name with the extension added, which is the path the board UI will
    // write to. The file itself does not exist yet.
    EXPECT_TRUE(app->files().isGranted(file("operation.darv")));

    QFuture<HostReply> cancelled = app->invoke("files_pick_save", args, {});
    dialog = openFileDialog(*app);
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    // Cancelling is an answer with a null value, not an error, so a caller can tell it from a
    // failure.
    EXPECT_TRUE(testing::await(cancelled).value.isNull());

    // The rule on its own: only a bare name gets the extension.
    EXPECT_EQ(withDefaultExtension(QStringLiteral("/a/plan"), args.get("filters")), QStringLiteral("/a/plan.darv"));
    // Any extension counts as one, even if the filters do not list it, so ".json" stays as typed.
    EXPECT_EQ(withDefaultExtension(QStringLiteral("/a/plan.json"), args.get("filters")), QStringLiteral("/a/plan.json"));
    // Only the last part of the path is looked at. The dot in the folder name "a.b" does not make
    // "plan" a name with an extension.
    EXPECT_EQ(withDefaultExtension(QStringLiteral("/a.b/plan"), args.get("filters")), QStringLiteral("/a.b/plan.darv"));
}

// A pipe typed into the open dialog: refused there, as it is from the command line, so that
// nothing ever tries to read it.
TEST_F(AppTest, OpenDialogGrantsOnlyRegularFiles) {
    start();
    const QString fifo = file("fifo.darv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const json::Value args = json::Value::object(
        {{"filters", json::Value::array({json::Value::object({{"name", json::Value("Corvane board")},
                                                              {"extensions", json::Value::array({json::Value("darv")})}})})}});
    QFuture<HostReply> answer = app->invoke("files_pick_open", args, {});
    QFileDialog* dialog = openFileDialog(*app);
    ASSERT_NE(dialog, nullptr);
    dialog->setDirectory(dir.path());
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    nameField->setText(QStringLiteral("fifo.darv"));
    QMetaObject::invokeMethod(dialog, "accept");
    const HostReply reply = testing::await(answer);
    // Unlike a cancelled dialog, this is an error with a text to show, since a choice was made and
    // turned down.
    EXPECT_EQ(reply.error, "Corvane can only use regular files, not folders, pipes or devices.");
    EXPECT_FALSE(app->files().isGranted(fifo));
    // Granted by some earlier route, it still cannot hang a read.
    app->files().grant(fifo);
    // The read checks the file type itself and does not count on the dialog having done so. A
    // blocking open of a FIFO with no writer would wait without end, and the worker doing the read
    // with it.
    EXPECT_EQ(call("files_read", pathArg(fifo)).error, "Could not read the file: Not a regular file");
}

TEST_F(AppTest, DroppedFileUrlsOfOtherMachinesAreIgnored) {
    // QUrl calls each of the file: addresses a local file and turns one with a host into a path
    // that starts with two slashes. The host therefore has to be looked at separately: an empty
    // one or localhost is taken, and another is not.
    const struct {
        const char* url;
        const char* path;  // nullptr: not taken
    } cases[] = {
        {"file:///etc/x", "/etc/x"},
        {"file://localhost/etc/x", "/etc/x"},
        {"file://host/etc/x", nullptr},
        {"file://192.168.1.2/share/plan.darv", nullptr},
        {"https://example.org/x.darv", nullptr},
    };
    for (const auto& c : cases) {
        const QStringList got = localFilesOf({QUrl(QString::fromLatin1(c.url))});
        EXPECT_EQ(got, c.path ? QStringList{QString::fromLatin1(c.path)} : QStringList{}) << c.url;
    }
}

TEST_F(AppTest, RefusedLaunchNamesWaitForTheBoardUiThenComeAsEvents) {
    start(std::nullopt, {QStringLiteral("corvane")});
    // Nothing has asked for the refused names yet, so they are kept for the first take. The two
    // U+FFFD characters must arrive unchanged, as three UTF-8 bytes each.
    app->refuseNames({QStringLiteral("/home/p/\uFFFD\uFFFD bad.darv")});
    EXPECT_EQ(json::write(call("files_take_refused").value), "[\"/home/p/\xef\xbf\xbd\xef\xbf\xbd bad.darv\"]");
    EXPECT_EQ(json::write(call("files_take_refused").value), "[]");
    std::vector<std::string> events;
    app->subscribe("corvane:files-refused", [&](const json::Value& v) { events.push_back(json::write(v)); });
    // The refused names travel next to the arguments of the second launch. This one names no file
    // to open, so the refusal is what it brings.
    app->handOver({QStringLiteral("corvane")}, dir.path(), {QStringLiteral("x")});
    ASSERT_TRUE(testing::spinUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0], "[\"x\"]");
}

// SIGTERM (and SIGINT, SIGHUP) end the program as a close does: the board UI stores its work
// first, then the program ends with the usual code. One that never finishes storing is waited
// for only so long.
TEST_F(AppTest, TerminationSignalsSettleTheBoardUiBeforeQuitting) {
    start();
    std::vector<std::function<void()>> settles;
    // The settle callback keeps done without calling it, so the board UI looks busy for as long as
    // the test wants. The second callback receives a wait time and has nothing to do here.
    app->setSettle([&](std::function<void()> done) { settles.push_back(std::move(done)); }, [](std::chrono::milliseconds) {});
    // This must come before the signal is raised. With no handler in place, SIGTERM's default
    // action would end the test program itself.
    app->handleTerminationSignals();
    ::raise(SIGTERM);
    ASSERT_TRUE(testing::spinUntil([&] { return !settles.empty(); }));
    EXPECT_TRUE(exitCodes.empty()) << "quit before the board UI had stored its work";
    // The flag is already up while the board UI is still storing, so other parts can see that the
    // app is on its way out before the exit happens.
    EXPECT_TRUE(app->shellState().closing.load());
    // Calling done ends the wait. The exit code is checked right after with no turn of the event
    // loop, so done has to lead to the exit within the call.
    settles.front()();
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// Builds the app by hand instead of through start, because the wait has to be set in the options
// before the app exists. The exit hook records the code where the real one would end the process.
TEST_F(AppTest, ASettleThatNeverEndsIsWaitedForOnlySoLong) {
    shell::AppOptions options;
    options.dataFolder = file("data");
    options.settingsFile = file("window.ini");
    options.settleWait = std::chrono::milliseconds(50);
    options.exit = [this](int code) { exitCodes.push_back(code); };
    app = std::make_unique<shell::App>(std::move(options));
    app->setup({QStringLiteral("corvane")});
    // This settle drops done without calling it, so the 50 ms limit is the one way left to reach
    // the exit.
    app->setSettle([](std::function<void()>) {}, [](std::chrono::milliseconds) {});
    app->terminate();
    ASSERT_TRUE(testing::spinUntil([&] { return !exitCodes.empty(); }));
    // Running out of time gives the usual code 0, and the exit is asked for once.
    EXPECT_EQ(exitCodes, std::vector<int>{0});
}

// A read that never comes back must not keep the program from ending.
TEST_F(AppTest, EndingDoesNotWaitForeverForStuckFileWork) {
    shell::AppOptions options;
    options.dataFolder = file("data");
    options.quitWait = std::chrono::milliseconds(50);
    app = std::make_unique<shell::App>(std::move(options));
    // The worker holds its own copy of the shared future, so what it waits on stays valid after
    // the app is gone.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    // Keeps one thread of the pool busy until the promise is set, as a read on a dead network
    // share would.
    app->pool().start([released] { released.wait(); });
    app.reset();  // would wait for the task without limit
    // Comes after the reset, so the task is certain to be stuck while the app is destroyed.
    // Setting it now lets the thread finish before the test program ends.
    release->set_value();
    SUCCEED();
}

TEST_F(AppTest, RevealAndClipboard) {
    start();
    const QString a = file("a.darv");
    testing::writeText(a, "{}");
    EXPECT_EQ(call("files_reveal", pathArg(a)).error, kNotGranted);
    app->files().grant(a);
    EXPECT_TRUE(call("files_reveal", pathArg(a)).ok());
    // The count is one after two calls, so the refused call did not reach the hook that shows
    // files.
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_EQ(revealed[0], a);
    revealFailure = "No file manager could show the file.";
    // A failure text from the hook goes to the caller unchanged.
    EXPECT_EQ(call("files_reveal", pathArg(a)).error, revealFailure);

    EXPECT_TRUE(call("copy_text", json::Value::object({{"text", json::Value("MGRS 30U WB 12345 67890")}})).ok());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("MGRS 30U WB 12345 67890"));
}

}  // namespace
}  // namespace corvane::shell
