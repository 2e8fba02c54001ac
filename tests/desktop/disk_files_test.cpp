// The board UI's file adapter over the real shell commands.

#include <QTemporaryDir>

#include "core/change_stamp.h"
#include "core/json_write.h"
#include "desktop/disk_files.h"
#include "../shell/app_fixture.h"

namespace corvane::desktop {
namespace {

using testing::AppTest;

// Counts the commands that go through, to see what the adapter asks for.
class CountingChannel : public shell::HostChannel {
public:
    // The inner channel is held by reference and not owned, so it has to outlive this one.
    explicit CountingChannel(shell::HostChannel& inner) : inner_(inner) {}
    QFuture<HostReply> invoke(const std::string& name, HostArgs args, HostOptions options) override {
        calls.push_back(name);
        // Copied before the next line moves the options on, so a test can still look at the
        // headers of the latest call.
        lastOptions = options;
        return inner_.invoke(name, std::move(args), std::move(options));
    }
    std::uint64_t subscribe(const std::string& e, shell::EventHandler h) override { return inner_.subscribe(e, std::move(h)); }
    void unsubscribe(std::uint64_t id) override { inner_.unsubscribe(id); }
    std::vector<std::string> calls;
    HostOptions lastOptions;

private:
    shell::HostChannel& inner_;
};

TEST(DiskFilesRules, FiltersStampsAndNames) {
    const FileType board{"Corvane board", "application/json", {".darv", ".json"}};
    EXPECT_EQ(json::write(filterFor(board)), "{\"name\":\"Corvane board\",\"extensions\":[\"darv\",\"json\"]}");
    // The part before the dash is the size in bytes: 3 for "abc", 0 for no data. Empty content
    // still has a stamp of its own.
    EXPECT_EQ(fileStamp("abc"), "3-1a47e90b");
    EXPECT_EQ(fileStamp(QByteArray()), "0-811c9dc5");
    EXPECT_EQ(baseName("/a/b/plan.darv"), "plan.darv");
    EXPECT_EQ(baseName("C:\\boards\\plan.darv"), "plan.darv");
    // The slash is escaped too, a space becomes %20 and not a plus, the percent sign becomes %25,
    // and the check mark gives one escape for each of its three UTF-8 bytes.
    EXPECT_EQ(encodeUriComponent("/tmp/a b%\u2713.darv"), "%2Ftmp%2Fa%20b%25%E2%9C%93.darv");
}

TEST_F(AppTest, WriteAndReadBackAgreeOnTheStamp) {
    start();
    CountingChannel channel(*app);
    Bridge bridge(channel);
    DiskFiles files(bridge);
    // A name that needs every kind of escaping in the header.
    const QString path = file("self-test \u2713 100% #1.darv");
    // The shell refuses a path that was not granted, as never.darv shows below, so this has to
    // come before the first write.
    app->files().grant(path);
    const QByteArray text = QByteArray("{\n \"title\": \"Self-test \xe2\x9c\x93\"\n}");

    const auto written = testing::await(files.write(path.toStdString(), text));
    ASSERT_TRUE(written.ok) << written.message;
    EXPECT_EQ(written.stamp, fileStamp(text));
    // No expected stamp was passed to write, so the header is left out altogether.
    EXPECT_EQ(channel.lastOptions.headers.count("x-corvane-expect"), 0u);

    const auto read = testing::await(files.read(path.toStdString()));
    ASSERT_TRUE(read.file.has_value()) << read.error;
    EXPECT_EQ(read.stamp, written.stamp);
    EXPECT_EQ(read.file->name(), "self-test \u2713 100% #1.darv");
    const auto decoded = testing::await(read.file->text());
    EXPECT_EQ(decoded.text, QString::fromUtf8(text));

    // A changed file is refused, with the board UI's own words.
    const auto refused = testing::await(files.write(path.toStdString(), "x", std::string("0-00000000")));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.reason, "changed");
    EXPECT_EQ(refused.message, "The file has changed on disk.");
    // The stamp given to write travels in this header. It does not match the text written above,
    // hence the refusal.
    EXPECT_EQ(channel.lastOptions.headers.at("x-corvane-expect"), "0-00000000");
    const auto failed = testing::await(files.write(file("never.darv").toStdString(), "x"));
    EXPECT_EQ(failed.reason, "failed");
    EXPECT_EQ(failed.message, "Corvane can only use files you have opened or saved.");
    // A file next to a granted one cannot be read.
    EXPECT_FALSE(testing::await(files.read(path.toStdString() + ".other")).error.empty());
}

TEST_F(AppTest, ADiskFileIsReadAtMostOnce) {
    start();
    CountingChannel channel(*app);
    Bridge bridge(channel);
    const QString path = file("a.darv");
    testing::writeText(path, "first");
    app->files().grant(path);
    DiskFile f(bridge, path.toStdString(), "a.darv");
    EXPECT_EQ(testing::await(f.bytes()).bytes, "first");
    // Changed after the first read, so that a second read would show up as "second" in the checks
    // that follow.
    testing::writeText(path, "second");
    DiskFile copy = f;
    EXPECT_EQ(testing::await(copy.bytes()).bytes, "first");
    EXPECT_EQ(testing::await(f.text()).text, QStringLiteral("first"));
    // Three requests, one through a copy made after the first read and one as text, cost a single
    // files_read.
    EXPECT_EQ(std::count(channel.calls.begin(), channel.calls.end(), "files_read"), 1);
}

}  // namespace
}  // namespace corvane::desktop
