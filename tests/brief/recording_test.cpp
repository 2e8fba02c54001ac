// The recorded files read back by the tools people open them with: gifsicle for the GIF,
// ffprobe for the video.

#include "brief/recorder.h"
#include "brief/recording_job.h"

#include <QGuiApplication>
#include <QImage>
#include <QBuffer>
#include <QEventLoop>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "board/example_boards.h"
#include "core/json_parse.h"

namespace corvane::brief {
namespace {

// Returns what the command writes to standard output. The exit status is dropped, and a command
// that cannot be started gives an empty string, so the searches in the tests then fail.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before its path goes to another program.
std::string saved(const QTemporaryDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The text is dereferenced straight after parsing, so it has to stay valid JSON. The title and the
// three phases fix the file name, frame counts and durations expected below.
board::Board threePhases() {
    return board::Board(*json::parse(R"({"v":1,"id":"b1","title":"Dawn move","basemap":{"kind":"none"},
        "darvs":[{"id":"t1","name":"Own"}],"active":"t1",
        "phases":[{"id":"p0","name":"Move"},{"id":"p1","name":"Cross","note":"Cross the river"},{"id":"p2","name":"Hold"}],
        "items":[{"kind":"label","id":"l1","darv":"t1","text":"HERE","at":[0,0]}]})"));
}

TEST(Recording, AnimatedGifReadsBackAsTheShow) {
    QTemporaryDir dir;
    RecordingOptions o;
    std::size_t calls = 0;
    o.progress = [&](std::size_t done, std::size_t total) {
        // 21 frames are one still for the first phase, then nine in-between frames and one still
        // for each of the other two: 1 + 2 x 10.
        EXPECT_EQ(total, 21u);
        calls = done;
        return true;
    };
    const auto r = recordBoard(threePhases(), QImage(), o);
    ASSERT_FALSE(r.bytes.empty()) << r.error;
    EXPECT_EQ(calls, 21u);
    EXPECT_EQ(r.bytes.substr(0, 6), "GIF89a");
    const std::string info = run("gifsicle --info " + saved(dir, "show.gif", r.bytes));
    EXPECT_NE(info.find("21 images"), std::string::npos) << info;
    EXPECT_NE(info.find("logical screen 960x540"), std::string::npos);
    EXPECT_NE(info.find("loop forever"), std::string::npos);
    EXPECT_NE(info.find("global color table"), std::string::npos);
    // Later frames carry their own palettes; the first uses the global one.
    const std::regex local("local color table");
    EXPECT_EQ(std::distance(std::sregex_iterator(info.begin(), info.end(), local), std::sregex_iterator()), 20);
    // The three delays looked for are the opening still at 3000 ms, an in-between frame at 100 ms
    // and a later still at 2100 ms.
    EXPECT_NE(info.find("+ image #0 960x540\n    delay 3.00s"), std::string::npos) << info;
    EXPECT_NE(info.find("delay 0.10s"), std::string::npos);
    EXPECT_NE(info.find("delay 2.10s"), std::string::npos);
    // No frame may rely on transparency to show the one before it.
    EXPECT_EQ(info.find("transparent"), std::string::npos);
}

TEST(Recording, CancelStopsWithoutAFile) {
    RecordingOptions o;
    // Returning false asks for a stop. That happens on the third report, and the frame it reports
    // still counts, hence 3 frames.
    o.progress = [](std::size_t done, std::size_t) { return done < 3; };
    const auto r = recordBoard(threePhases(), QImage(), o);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.frames, 3u);
}

TEST(Recording, VideoIsVp8InWebmWithEveryFrame) {
    QTemporaryDir dir;
    RecordingOptions o;
    o.kind = RecordingKind::Video;
    // Slow gives each phase 6 s where the normal show gives 3 s, so three phases last 18 s.
    o.slow = true;
    const auto r = recordBoard(threePhases(), QImage(), o);
    ASSERT_FALSE(r.bytes.empty()) << r.error;
    const std::string path = saved(dir, "show.webm", r.bytes);
    // With -count_frames ffprobe reads the stream through and counts its frames, so the figure
    // does not come from the container's header.
    const std::string probe =
        run("ffprobe -v error -count_frames -show_entries stream=codec_name,width,height,nb_read_frames "
            "-show_entries format=format_name,duration -of default=nw=1 " +
            path);
    EXPECT_NE(probe.find("codec_name=vp8"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=1280\nheight=720"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=360"), std::string::npos) << probe;  // 18 s at 20 fps
    EXPECT_NE(probe.find("format_name=matroska,webm"), std::string::npos) << probe;
    EXPECT_NE(probe.find("duration=18.0"), std::string::npos) << probe;
}

TEST(Recording, FrameLayoutAndNames) {
    const auto gif = frameLayout(RecordingKind::Gif), video = frameLayout(RecordingKind::Video);
    // Both sizes leave the same 76 pixels under the map: 540 - 464 and 720 - 644.
    EXPECT_EQ((std::array{gif.width, gif.height, gif.mapHeight}), (std::array{960, 540, 464}));
    EXPECT_EQ((std::array{video.width, video.height, video.mapHeight}), (std::array{1280, 720, 644}));
    EXPECT_EQ(recordingFileName(threePhases(), RecordingKind::Gif), "dawn-move.gif");
    struct Case {
        const char* title;
        const char* name;
    };
    // Letters are lowered, and a run of other characters, including the accented one, becomes a
    // single hyphen with none left at the end. A title with nothing usable falls back to "board".
    for (const Case& c :
         {Case{"Op. ÉCLAIR / Phase 2!", "op-clair-phase-2.webm"}, Case{"***", "board.webm"}, Case{"", "board.webm"}}) {
        const board::Board b(json::Value::object({{"title", c.title}}));
        EXPECT_EQ(recordingFileName(b, RecordingKind::Video), c.name) << c.title;
    }
    // The progress bar grows with the phase: a third of the width on the first phase.
    const board::Board b = threePhases();
    QImage map(gif.width, gif.mapHeight, QImage::Format_ARGB32);
    map.fill(Qt::white);
    // A third of 960 is 320, so pixel 319 is inside the bar and 321 is past it. The edge pixel
    // itself is not tested. The row read lies just below the map.
    const QImage first = recordingFrame(b, map, gif, TimelineEntry{0, std::nullopt, 3000}, nullptr);
    const QImage last = recordingFrame(b, map, gif, TimelineEntry{2, std::nullopt, 2100}, nullptr);
    EXPECT_EQ(first.pixel(319, gif.mapHeight + 1), qRgb(0x23, 0x5c, 0xca));
    EXPECT_EQ(first.pixel(321, gif.mapHeight + 1), qRgb(255, 255, 255));
    EXPECT_EQ(last.pixel(959, gif.mapHeight + 1), qRgb(0x23, 0x5c, 0xca));
}

// Without a phase there is nothing to draw, and the caller gets an error text instead of an empty
// file.
TEST(Recording, BoardWithoutPhasesIsRefused) {
    const auto r = recordBoard(board::Board(*json::parse(R"({"v":1,"phases":[],"darvs":[],"items":[]})")), QImage(), {});
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_FALSE(r.error.empty());
}

// Runs the job on the event loop until it reports.
RecordingResult runJob(RecordingJob& job, std::function<void(int)> onProgress = {}) {
    RecordingResult out;
    bool done = false;
    QEventLoop loop;
    // The loop is the context object of both connections, so they end with it and cannot reach
    // these locals after the function returns.
    QObject::connect(&job, &RecordingJob::progress, &loop, [&](int n, int) {
        if (onProgress) onProgress(n);
    });
    QObject::connect(&job, &RecordingJob::finished, &loop, [&](const RecordingResult& r) {
        out = r;
        done = true;
        loop.quit();
    });
    // Keeps a job that never reports from hanging the test run; the caller then gets a default
    // result.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    job.start();
    // If the job finished inside start(), quit() has already been called and had no effect, so
    // entering the loop now would wait for the timeout.
    if (!done) loop.exec();
    return out;
}

TEST(RecordingJob, DrawsOnTheLoopAndEncodesOnAWorker) {
    for (RecordingKind kind : {RecordingKind::Gif, RecordingKind::Video}) {
        RecordingOptions o;
        o.kind = kind;
        RecordingJob job(threePhases(), o);
        int last = 0;
        const auto r = runJob(job, [&](int n) {
            // Progress has to arrive in order, with no number skipped or repeated, up to 21.
            EXPECT_EQ(n, last + 1);
            last = n;
        });
        ASSERT_FALSE(r.bytes.empty()) << r.error;
        EXPECT_EQ(last, 21);
        EXPECT_FALSE(job.running());
        if (kind == RecordingKind::Gif) {
            QByteArray bytes = QByteArray::fromStdString(r.bytes);
            // The buffer works on the array it points to, so bytes has to outlive the reader.
            // QImageReader opens the buffer itself.
            QBuffer buffer(&bytes);
            QImageReader reader(&buffer, "gif");
            EXPECT_EQ(reader.imageCount(), 21);
            EXPECT_EQ(reader.size(), QSize(960, 540));
        } else EXPECT_EQ(r.bytes.substr(0, 4), std::string("\x1a\x45\xdf\xa3", 4));  // EBML
    }
}

TEST(RecordingJob, CancelEndsWithoutAFile) {
    RecordingOptions o;
    RecordingJob job(threePhases(), o);
    const auto r = runJob(job, [&](int n) {
        // Cancels from inside the job's own progress signal, so the job has to cope with being
        // stopped while it is reporting. The fourth frame still counts.
        if (n == 4) job.cancel();
    });
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(r.frames, 4u);
}

}  // namespace
}  // namespace corvane::brief

// The platform variable has to be set before the application object is built, since Qt picks its
// platform plugin there. The object then lives until all tests have run.
int main(int argc, char** argv) {
    // Fonts and pictures need a GUI application; no window is opened.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
