#include "shell/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "shell_test_support.h"

namespace corvane::shell {
namespace {

TEST(Paths, Equality) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"/a/b", "/a/b", true},   {"/a//b", "/a/b", true},       {"/a/b/", "/a/b", true},
        {"/a/../b", "/b", false},  // ".." is not resolved: "a" may be a link
        {"a/b", "/a/b", false},   {"/a/b", "/a/b.other", false}, {"/a/B", "/a/b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pathsEqual(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.equal) << c.a << " vs " << c.b;
}

TEST(Paths, FileName) {
    EXPECT_EQ(fileNameOf(QStringLiteral("/a/plan.darv")), QStringLiteral("plan.darv"));
    EXPECT_EQ(fileNameOf(QStringLiteral("/a/b/")), QStringLiteral("b"));
    EXPECT_EQ(fileNameOf(QStringLiteral("/")), QString());
    EXPECT_EQ(fileNameOf(QStringLiteral("/a/..")), QString());
    const json::Value info = fileInfo(QStringLiteral("/x/self-test \u2713.darv"));
    ASSERT_EQ(info.asObject().size(), 2u);
    EXPECT_EQ(info.asObject()[0].key, "path");
    EXPECT_EQ(info.get("name").asString(), "self-test \u2713.darv");
}

TEST(Paths, UnusablePathsAreRefused) {
    EXPECT_TRUE(isUsablePath(QStringLiteral("/tmp/a.darv")));
    EXPECT_FALSE(isUsablePath(QString()));
    EXPECT_FALSE(isUsablePath(QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral(".darv")));
    // A lone surrogate has no file-name encoding; it would come back as something else.
    EXPECT_FALSE(isUsablePath(QStringLiteral("/tmp/") + QChar(0xd800)));
}

TEST(Paths, HeaderDecoding) {
    struct Case {
        std::string header;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {"/tmp/a.darv", "/tmp/a.darv"},
        {"%2Ftmp%2Fa%20b.darv", "/tmp/a b.darv"},
        {"/tmp/%E2%9C%93.darv", "/tmp/\u2713.darv"},
        {"/tmp/100%", "/tmp/100%"},  // a "%" without two hex digits stays
        {"/tmp/%zz", "/tmp/%zz"},
        {"/tmp/a\tb", "/tmp/a\tb"},           // tab is allowed
        {"/tmp/\xe2\x9c\x93", std::nullopt},  // raw non-ASCII is not a header value
        {"/tmp/a\nb", std::nullopt},
        {"/tmp/%FF", std::nullopt},        // decodes to invalid UTF-8
        {"/tmp/%ED%A0%80", std::nullopt},  // an encoded surrogate
        {"/tmp/a%00.darv", std::nullopt},  // NUL would cut the name short
    };
    for (const auto& c : cases) EXPECT_EQ(decodeHeaderText(c.header), c.path) << c.header;
}

TEST(Paths, LaunchArguments) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a.darv"));
    testing::writeText(file, "{}");
    QDir(dir.path()).mkdir(QStringLiteral("folder.darv"));

    const QStringList args{QStringLiteral("/usr/bin/corvane"),
                           QStringLiteral("a.darv"),
                           QStringLiteral("-a.darv"),
                           QStringLiteral("--self-test"),
                           QStringLiteral("folder.darv"),
                           QStringLiteral("missing.darv"),
                           file};
    // Relative names join the given folder; flags, folders and missing files are dropped.
    EXPECT_EQ(pathsFromArgs(args, dir.path()), (QStringList{file, file}));
    EXPECT_EQ(pathsFromArgs(args, dir.path() + QLatin1Char('/')), (QStringList{file, file}));
    // The program's own name is never a file, even when it is one.
    EXPECT_TRUE(pathsFromArgs({file}, std::nullopt).isEmpty());
}

// A name that is not valid UTF-8 must not be turned into its lossy text, which can name another
// file (two U+FFFD characters is a perfectly good name for a neighbour).
TEST(Paths, LaunchArgumentsComeFromTheRawBytes) {
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray bad = folder + "/\xff\xfe bad.darv";
    const QByteArray good = folder + "/ok.darv";
    const QString neighbour = dir.path() + QStringLiteral("/\uFFFD\uFFFD bad.darv");
    testing::writeText(neighbour, "{}");
    testing::writeText(QFile::decodeName(good), "{}");
    const LaunchArguments split = splitLaunchArguments({"/usr/bin/corvane\xff", bad, "--flag\xff", good});
    ASSERT_EQ(split.usable.size(), 3);
    EXPECT_EQ(split.usable[2], QFile::decodeName(good));
    EXPECT_EQ(split.refused, QStringList{QFile::decodeName(bad)});
    // What the program then takes: the good file only, never the neighbour.
    EXPECT_EQ(pathsFromArgs(split.usable, std::nullopt), QStringList{QFile::decodeName(good)});
}

}  // namespace
}  // namespace corvane::shell
