// current_location: the wait for one usable fix, driven by a scripted source and a clock that
// moves only when the source's event loop runs.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <vector>

#include "app_fixture.h"
#include "core/json_write.h"
#include "shell/location.h"

namespace corvane::shell {
namespace {

constexpr std::int64_t kNow = 1'800'000'000'000;  // wall clock at the start, ms

// What a ScriptedSource plays back. Events must stand in ascending order of time, because pump
// stops at the first one still in the future. One event can carry several parts, which pump
// handles in the order access, fix, failure.
struct Script {
    struct Event {
        std::int64_t at;  // ms after the start
        std::optional<LocationFix> fix;
        std::optional<LocationFailure> failure;
        std::optional<LocationAccess> access;  // the access state changes (the user answered)
    };
    std::vector<Event> events;
    LocationAccess access = LocationAccess::Allowed;
};

// Pumping advances the shared clock by the slice and delivers what was scheduled up to then.
class ScriptedSource final : public LocationSource {
public:
    // Takes its own copy of the script, since pump changes the access state in it. The counter
    // stays the caller's and must outlive the source.
    ScriptedSource(Script script, std::int64_t* elapsed) : script_(std::move(script)), elapsed_(elapsed) {}
    LocationAccess access() override { return script_.access; }
    void requestAccess() override { ++accessRequests; }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    // Time moves only here, in steps of the slice, so an event is seen at the end of the slice it
    // falls in. The tables use times that end a slice, which lets them expect the elapsed time
    // exactly.
    void pump(int ms) override {
        *elapsed_ += ms;
        while (next_ < script_.events.size() && script_.events[next_].at <= *elapsed_) {
            const auto& e = script_.events[next_++];
            if (e.access) script_.access = *e.access;
            // A fix that comes due before start() was called is dropped, not kept for later: a
            // request that forgets to start never gets one.
            if (e.fix && onFix && starts > 0) onFix(*e.fix);
            if (e.failure && onFailure) onFailure(*e.failure);
        }
    }
    int accessRequests = 0, starts = 0, stops = 0;

private:
    Script script_;
    std::int64_t* elapsed_;
    std::size_t next_ = 0;
};

// Both clocks read the same counter, so they cannot drift apart: after 400 ms the first gives 400
// and the second kNow + 400. The lambdas hold the bare pointer, so the counter must outlive the
// clock.
LocationClock clockOf(const std::int64_t* elapsed) {
    return {[elapsed] { return *elapsed; }, [elapsed] { return kNow + *elapsed; }};
}

// The position is the same in each fix, so the accuracy in the reply is what tells which one was
// chosen.
LocationFix fixAt(double accuracy, std::int64_t takenAt) { return {-1.8, 51.07, accuracy, takenAt}; }

TEST(Location, AnswersTheFirstUsableFixAndSkipsTheRest) {
    const double nan = std::nan("");
    struct Case {
        const char* name;
        Script script;
        // Optional rather than a marker number, because 0 is a valid accuracy and one case expects
        // it.
        std::optional<double> accuracy;  // of the answer; none: the answer is an error
        std::string_view error;
        std::int64_t answeredBy;  // ms of waiting
    };
    // Staleness is judged against the wall clock on arrival: the cached fix comes at 200 ms dated
    // kNow - 120000, so it is 120200 ms old. The time-limit cases expect the limit plus one slice;
    // an answer at exactly the limit would fail them.
    const Case cases[] = {
        {"a fresh fix", {{{400, fixAt(12.5, kNow + 300)}}}, 12.5, {}, 400},
        {"a cached fix two minutes old, then a fresh one",
         {{{200, fixAt(5, kNow - 120000)}, {1000, fixAt(30, kNow + 900)}}},
         30,
         {},
         1000},
        {"a fix dated a minute ahead is as stale as one a minute old",
         {{{200, fixAt(5, kNow + 200 + 60000)}, {600, fixAt(8, kNow + 600)}}},
         8,
         {},
         600},
        {"negative and missing accuracies are skipped",
         {{{200, fixAt(-1, kNow + 200)}, {400, fixAt(nan, kNow + 400)}, {800, fixAt(0, kNow + 800)}}},
         0,
         {},
         800},
        {"the position is unknown for a while",
         {{{200, {}, LocationFailure::Temporary}, {1200, fixAt(40, kNow + 1200)}}},
         40,
         {},
         1200},
        {"the service fails", {{{600, {}, LocationFailure::Other}}}, {}, kLocationUnavailable, 600},
        {"the service refuses access", {{{200, {}, LocationFailure::Denied}}}, {}, kLocationDenied, 200},
        {"access denied before asking", {{}, LocationAccess::Denied}, {}, kLocationDenied, 0},
        {"access restricted", {{}, LocationAccess::Restricted}, {}, kLocationDenied, 0},
        {"only stale fixes: the time limit",
         {{{200, fixAt(5, kNow - 90000)}}},
         {},
         kLocationNoFix,
         kLocationWaitMs + kLocationSliceMs},
        {"nothing at all: the time limit", {}, {}, kLocationNoFix, kLocationWaitMs + kLocationSliceMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int64_t elapsed = 0;
        ScriptedSource source(c.script, &elapsed);
        const HostReply reply = locate(source, clockOf(&elapsed));
        EXPECT_EQ(elapsed, c.answeredBy);
        if (c.accuracy) {
            ASSERT_TRUE(reply.ok()) << reply.error;
            ASSERT_EQ(reply.value.size(), 3u);
            EXPECT_EQ(reply.value[0].asNumber(), -1.8);
            EXPECT_EQ(reply.value[1].asNumber(), 51.07);
            EXPECT_EQ(reply.value[2].asNumber(), *c.accuracy);
        } else {
            ASSERT_FALSE(reply.ok());
            EXPECT_EQ(reply.error, c.error);
        }
        // Updates run only while a request waits.
        EXPECT_EQ(source.stops, source.starts);
    }
}

TEST(Location, AsksOnceAndStartsWhenTheUserAllows) {
    std::int64_t elapsed = 0;
    // The fix at 2400 gets through only if locate noticed the new access state at 2000 and called
    // start() in between, since the source drops fixes before that.
    Script script{{{2000, {}, {}, LocationAccess::Allowed}, {2400, fixAt(20, kNow + 2400)}}, LocationAccess::Undetermined};
    ScriptedSource source(script, &elapsed);
    const HostReply reply = locate(source, clockOf(&elapsed));
    ASSERT_TRUE(reply.ok()) << reply.error;
    EXPECT_EQ(reply.value[2].asNumber(), 20);
    EXPECT_EQ(source.accessRequests, 1);
    EXPECT_EQ(source.starts, 1);
    EXPECT_EQ(source.stops, 1);
}

TEST(Location, TheUserDenyingThePromptEndsTheWait) {
    std::int64_t elapsed = 0;
    Script script{{{3000, {}, {}, LocationAccess::Denied}}, LocationAccess::Undetermined};
    ScriptedSource source(script, &elapsed);
    const HostReply reply = locate(source, clockOf(&elapsed));
    EXPECT_EQ(reply.error, kLocationDenied);
    EXPECT_EQ(elapsed, 3000);
    EXPECT_EQ(source.starts, 0);
}

TEST(Location, QuittingEndsAWaitingRequest) {
    std::int64_t elapsed = 0;
    ScriptedSource source({}, &elapsed);
    std::atomic<bool> stop{false};
    LocationClock clock = clockOf(&elapsed);
    // The clock raises the flag itself when it is read at 1000 ms or later, so the test needs no
    // second thread.
    clock.monotonicMs = [&] {
        if (elapsed >= 1000) stop = true;
        return elapsed;
    };
    const HostReply reply = locate(source, clock, &stop);
    // Quitting gives the same error as running out of time, so the elapsed time below is what
    // tells the two apart.
    EXPECT_EQ(reply.error, kLocationNoFix);
    EXPECT_LT(elapsed, kLocationWaitMs);
}

using LocationCommand = testing::AppTest;

TEST_F(LocationCommand, AnswersOnAWorkerThreadThroughTheDispatcher) {
    shell::AppOptions options;
    options.dataFolder = dir.filePath(QStringLiteral("data"));
    options.settingsFile = dir.filePath(QStringLiteral("window.ini"));
    QThread* gui = QThread::currentThread();
    std::atomic<bool> onWorker{false};
    // The clock keeps only the bare pointer. This share is declared before app and so outlives it,
    // whatever becomes of the factory's own share.
    auto elapsed = std::make_shared<std::int64_t>(0);
    options.locationClock = clockOf(elapsed.get());
    options.locationSource = [&, elapsed]() -> std::unique_ptr<LocationSource> {
        onWorker = QThread::currentThread() != gui;
        return std::make_unique<ScriptedSource>(Script{{{200, fixAt(1500.2, kNow + 200)}}}, elapsed.get());
    };
    App app(std::move(options));
    const HostReply reply = testing::await(app.invoke("current_location", json::Value(), {}));
    ASSERT_TRUE(reply.ok()) << reply.error;
    EXPECT_EQ(json::write(reply.value), "[-1.8,51.07,1500.2]");
    EXPECT_TRUE(onWorker);
}

TEST_F(LocationCommand, NoLocationServiceSaysSoAtOnce) {
    shell::AppOptions options;
    options.dataFolder = dir.filePath(QStringLiteral("data"));
    // A null source stands for a system without a location service; the error is the same as when
    // a service fails.
    options.locationSource = [] { return std::unique_ptr<LocationSource>(); };
    App app(std::move(options));
    const HostReply reply = testing::await(app.invoke("current_location", json::Value(), {}));
    EXPECT_EQ(reply.error, kLocationUnavailable);
}

}  // namespace
}  // namespace corvane::shell
