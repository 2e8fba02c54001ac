// The measure tool, "My location", "Find a place" and the terrain profile dialog, driven without a
// map view (the offscreen platform).

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>

#include <memory>

#include "map/training_area.h"
#include "map/ui/locate.h"
#include "map/ui/place_dialog.h"
#include "map/ui/profile_dialog.h"
#include "map/view/measure_tool.h"

namespace corvane::map {
namespace {

// Runs the event loop on the calling thread until the condition holds or the time is up, since
// answers from background work reach the widgets only while events are processed. The condition is
// asked once more at the end, so one that comes true in the last pass still counts, and a timeout
// returns false instead of hanging the test.
bool spinUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Only the position is set; the rest of the input keeps its defaults, so this stands for a plain
// press without modifiers.
PointerInput press(const geo::Position& at) {
    PointerInput in;
    in.lonLat = at;
    return in;
}

// Keeps the order of the display list. An empty result means that no label was drawn, which is how
// the tests below tell a bare ruler from a labelled one.
std::vector<std::string> texts(const graphics::DisplayList& list) {
    std::vector<std::string> out;
    for (const auto& item : list.items)
        if (item.kind == graphics::Item::Text) out.push_back(item.text);
    return out;
}

TEST(MeasureTool, TwoPressesMeasureAndAThirdStartsAgain) {
    MeasureTool tool;
    int changes = 0;
    tool.changed = [&] { ++changes; };
    const geo::Position a{-1.8, 51.07}, b{-1.7, 51.1}, c{-1.6, 51.0};
    EXPECT_EQ(tool.onDown(press(a)), DownResult::Capture);
    ASSERT_TRUE(tool.measurement());
    EXPECT_FALSE(tool.measurement()->b);
    tool.onDown(press(b));
    EXPECT_EQ(tool.measurement()->b, b);
    tool.onDown(press(c));
    EXPECT_EQ(tool.measurement()->a, c);
    EXPECT_FALSE(tool.measurement()->b);
    // One change for each press. This is checked before Escape and clear(), so it says nothing
    // about whether those notify too.
    EXPECT_EQ(changes, 3);

    EXPECT_FALSE(tool.onKey({"Escape", true}));  // Ctrl+Escape is not the tool's
    // Escape counts as handled because there was a measurement to drop.
    EXPECT_TRUE(tool.onKey({"Escape"}));
    EXPECT_FALSE(tool.measurement());
    EXPECT_FALSE(tool.onKey({"Enter"}));
    tool.onDown(press(a));
    tool.clear();
    EXPECT_FALSE(tool.measurement());
}

TEST(MeasureTool, TheDraftFollowsThePointerUntilFinished) {
    MeasureTool tool;
    const Projection projection({{-1.75, 51.05}, 12}, 800, 600);
    // The context starts without a pointer position. The test later changes that one field, so the
    // same tool and projection serve each stage.
    DraftContext context{&projection, std::nullopt, nullptr};
    EXPECT_FALSE(tool.draft(context));
    const geo::Position a{-1.8, 51.07}, pointer{-1.79, 51.07}, b{-1.7, 51.07};
    tool.onDown(press(a));
    // Before the pointer moved the ruler goes to the first point itself: no label.
    auto draft = tool.draft(context);
    ASSERT_TRUE(draft);
    EXPECT_TRUE(texts(*draft).empty());
    context.pointer = pointer;
    EXPECT_EQ(texts(*tool.draft(context)), std::vector<std::string>{measureLabel(a, pointer)});
    tool.onDown(press(b));
    // The pointer is still set in the context, but once the second point exists the ruler ends
    // there. Both points lie on latitude 51.07, so the great circle sets out slightly north of
    // east: about 89.96°, which rounds to 090° but gives 1599 mils (89.96 × 6400 / 360 ≈ 1599.3).
    EXPECT_EQ(texts(*tool.draft(context)), std::vector<std::string>{"6.99 km · 090° · 1599 mils"});
    // Line, two end dots, the pill and its text.
    const auto items = tool.draft(context)->items;
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].style.dash, (std::vector<double>{6, 4}));
    EXPECT_EQ(items[0].style.stroke, "#101012");
    EXPECT_EQ(items[4].textStyle.weight, 500);
}

// The limit lies at one metre, and label and profile share it: 0.999 m gets neither, 1.001 m gets
// both. The profile also needs a finished line and a base map that has elevation; a null map is
// accepted and means no profile.
TEST(MeasureTool, ShortLinesGetNoLabelAndNoProfile) {
    BaseMap withHeights;
    withHeights.elevation = std::make_shared<TrainingAreaElevation>();
    const BaseMap withoutHeights;
    const Projection projection({{0, 0}, 20}, 800, 600);
    const struct {
        double metres;
        bool label;
        bool profile;
    } cases[] = {{0.5, false, false}, {0.999, false, false}, {1.001, true, true}, {800, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.metres);
        MeasureTool tool;
        const geo::Position a{0.01, 0.01};
        const geo::Position b = geo::destination(a, 90, c.metres);
        tool.onDown(press(a));
        EXPECT_FALSE(tool.profileAvailable(&withHeights));  // not finished yet
        tool.onDown(press(b));
        // No pointer is passed, so the label can come only from the two pressed points.
        EXPECT_EQ(!texts(*tool.draft({&projection, std::nullopt, nullptr})).empty(), c.label);
        EXPECT_EQ(tool.profileAvailable(&withHeights), c.profile);
        EXPECT_FALSE(tool.profileAvailable(&withoutHeights));
        EXPECT_FALSE(tool.profileAvailable(nullptr));
    }
}

// The width must follow characters, not UTF-8 bytes. The degree sign and the two middle dots take
// two bytes each, so this 26-character label is 29 bytes long. By characters the pill is 6.6 × 26
// + 18 = 189.6 wide; counting bytes would give 209.4.
TEST(MeasureTool, ThePillIsSizedByCharacters) {
    const Projection projection({{0, 0}, 14}, 800, 600);
    const geo::Position a{0, 0}, b{0.01, 0};
    const auto list = measureDraft(projection, a, b);
    const std::string text = measureLabel(a, b);  // "1.11 km · 090° · 1600 mils": 26 characters
    ASSERT_EQ(text, "1.11 km · 090° · 1600 mils");
    double left = 1e9, right = -1e9;
    // Item 3 is the pill, drawn after the line and its two end dots and before the text. Its width
    // is taken from the path's horizontal extent.
    for (const auto& s : list.items[3].path.segs) {
        // A closing segment adds no point of its own, so its coordinates must not enter the
        // extent.
        if (s.kind == graphics::Segment::Close) continue;
        left = std::min(left, s.p[0]);
        right = std::max(right, s.p[0]);
    }
    EXPECT_NEAR(right - left, 6.6 * 26 + 18, 1e-6);
}

using Fix = std::optional<std::array<double, 3>>;

// Stands in for everything the locate controller reaches through its hooks. The reply callback is
// kept instead of being called, so a test decides when the answer comes and what happens before
// it. The hooks capture this object's address, so it has to stay in place and outlive the
// controller; the tests declare it first for that reason.
struct LocateRig {
    std::function<void(Fix, QString)> pending;
    // Serves only as an identity to compare and is never dereferenced here. Assigning another
    // value stands for switching the map.
    const void* basemap = reinterpret_cast<const void*>(1);
    std::vector<geo::Position> pins;
    std::vector<double> zooms;
    std::vector<QString> notices;
    ui::LocateHooks hooks() {
        ui::LocateHooks h;
        h.locate = [this](auto done) { pending = done; };
        h.basemap = [this] { return basemap; };
        h.pin = [this](const geo::Position& at) { pins.push_back(at); };
        // Only the zoom is recorded; the target position is checked through the pins.
        h.flyTo = [this](const geo::Position&, double z) { zooms.push_back(z); };
        h.notice = [this](const QString& n) { notices.push_back(n); };
        return h;
    }
};

// The cases sit on the edges. An accuracy of exactly 1500 m still gets zoom 15, and 1500.2 m falls
// back to 11. The notice rounds up, so 12.01 m is told as 13 m and the stated accuracy is never
// better than the real one.
TEST(MyLocation, FliesToTheFixAndTellsItsAccuracy) {
    const struct {
        double accuracy;
        double zoom;
        const char* notice;
    } cases[] = {{1500.2, 11, "My location · accurate to about 1501 m"},
                 {1500, 15, "My location · accurate to about 1500 m"},
                 {12.01, 15, "My location · accurate to about 13 m"}};
    for (const auto& c : cases) {
        LocateRig rig;
        ui::LocateController locator(rig.hooks());
        locator.locate();
        EXPECT_TRUE(locator.busy());
        EXPECT_EQ(locator.status(), "Finding your location…");
        rig.pending(std::array<double, 3>{-1.8, 51.07, c.accuracy}, {});
        EXPECT_FALSE(locator.busy());
        EXPECT_EQ(rig.pins, (std::vector<geo::Position>{{-1.8, 51.07}}));
        EXPECT_EQ(rig.zooms, std::vector<double>{c.zoom});
        EXPECT_EQ(rig.notices, std::vector<QString>{QString::fromUtf8(c.notice)});
        // Success is told through the notice hook, so the status line ends up empty.
        EXPECT_TRUE(locator.status().isEmpty());
    }
}

TEST(MyLocation, FailuresStayUntilDismissedAndChangedMapsDropTheAnswer) {
    LocateRig rig;
    ui::LocateController locator(rig.hooks());
    locator.locate();
    rig.pending(std::nullopt, QStringLiteral("Location unavailable. This computer has no location service (GeoClue) running."));
    EXPECT_EQ(locator.status(), "Location unavailable. This computer has no location service (GeoClue) running.");
    locator.dismiss();
    EXPECT_TRUE(locator.status().isEmpty());

    locator.locate();
    // The fix itself succeeds, but latitude 86 is refused as outside the map. The refusal must
    // come before any side effect: no pin and no flight.
    rig.pending(std::array<double, 3>{10, 86, 5}, {});
    EXPECT_EQ(locator.status(), "Outside map coverage.");
    EXPECT_TRUE(rig.pins.empty());
    EXPECT_TRUE(rig.zooms.empty());

    // The next attempt clears the old failure; switching the map meanwhile drops the answer.
    locator.locate();
    EXPECT_EQ(locator.status(), "Finding your location…");
    // The map changes between the request and its reply. Even a failure is then dropped silently,
    // yet the controller must stop being busy or no later attempt could be told apart from this
    // one.
    rig.basemap = reinterpret_cast<const void*>(2);
    rig.pending(std::nullopt, QStringLiteral("No location fix. Check the location service or search for a place."));
    EXPECT_FALSE(locator.busy());
    EXPECT_TRUE(locator.status().isEmpty());
    locator.locate();
    rig.basemap = reinterpret_cast<const void*>(3);
    // A good fix within coverage this time, so only the changed map can be why nothing is pinned.
    rig.pending(std::array<double, 3>{1, 1, 5}, {});
    EXPECT_TRUE(rig.pins.empty());
    EXPECT_TRUE(rig.notices.empty());
}

// Opens the dialog with a search supplied by the test and records what it reports. The field and
// status pointers belong to the dialog, so they are valid only while the pointer returned by
// open() is alive.
class PlaceDialogTest : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> open(PlaceSearch search) {
        ui::PlaceDialogActions actions;
        actions.search = std::move(search);
        actions.choose = [this](const PlaceResult& r) { chosen.push_back(r); };
        // Closing is only counted. The dialog stays alive, so a test can go on typing after a
        // choice.
        actions.close = [this] { ++closes; };
        std::unique_ptr<QWidget> w(ui::placeDialog(std::move(actions)));
        w->show();
        field = w->findChild<QLineEdit*>(QStringLiteral("placeField"));
        status = w->findChild<QLabel*>(QStringLiteral("placeStatus"));
        return w;
    }
    std::vector<QString> rows(QWidget* w) const {
        std::vector<QString> out;
        // Other tool buttons may exist in the dialog, so result rows are told apart by their
        // "kind" property and read by accessible name.
        for (auto* b : w->findChildren<QToolButton*>())
            if (b->property("kind") == "row") out.push_back(b->accessibleName());
        return out;
    }
    QLineEdit* field = nullptr;
    QLabel* status = nullptr;
    std::vector<PlaceResult> chosen;
    int closes = 0;
};

TEST_F(PlaceDialogTest, TypedPositionsNamesAndHints) {
    // Atomic because the search runs on a pool thread while the test reads the count.
    std::atomic<int> searches{0};
    auto w = open([&](std::string_view text) {
        ++searches;
        if (text == "nowhere") return PlaceOutcome{};
        return PlaceOutcome{{{"Kraków", "Poland · GeoNames", {19.93658, 50.06143}, 12}}, std::nullopt};
    });
    ASSERT_TRUE(field && status);
    EXPECT_EQ(status->text(), QString::fromUtf8(ui::kPlaceHint));
    field->setText(QStringLiteral("k"));
    EXPECT_EQ(status->text(), QString::fromUtf8(ui::kPlaceHint));
    field->setText(QStringLiteral("51.07, -1.80"));
    EXPECT_EQ(rows(w.get()), std::vector<QString>{QStringLiteral("51.07, -1.80")});
    // Neither the empty field, a single letter nor a typed position starts a search; the
    // position's row appears at once, without running the event loop.
    EXPECT_EQ(searches, 0);

    field->setText(QStringLiteral("krakow"));
    EXPECT_EQ(status->text(), QString::fromUtf8(ui::kPlaceSearching));
    // Waits for the name itself, not just for some row, and tests for emptiness first so that the
    // index is valid.
    ASSERT_TRUE(spinUntil([&] { return !rows(w.get()).empty() && rows(w.get())[0] == QStringLiteral("Kraków"); }));
    // Nothing has been chosen yet, so the literal result is what gets formatted. Positions are
    // stored longitude first but shown latitude first, with four decimals: 50.06143 becomes
    // 50.0614.
    EXPECT_EQ(
        ui::placeResultLine(chosen.empty() ? PlaceResult{"Kraków", "Poland · GeoNames", {19.93658, 50.06143}, 12} : chosen[0]),
        "Poland · GeoNames · 50.0614, 19.9366");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].name, "Kraków");
    EXPECT_EQ(closes, 1);

    field->setText(QStringLiteral("nowhere"));
    ASSERT_TRUE(spinUntil([&] { return status->text() == QString::fromUtf8(ui::kPlaceNoMatch); }));
    EXPECT_TRUE(rows(w.get()).empty());
}

// The search for "sal" is held back until "salisbury" has been answered, so the older answer
// arrives last.
TEST_F(PlaceDialogTest, AnAnswerForEarlierTextIsNotShown) {
    std::atomic<bool> release{false};
    auto w = open([&](std::string_view text) {
        if (text == "sal")
            while (!release) QThread::msleep(2);
        return PlaceOutcome{{{std::string(text) + " town", "Town", {0, 0}, 12}}, std::nullopt};
    });
    field->setText(QStringLiteral("sal"));
    field->setText(QStringLiteral("salisbury"));
    ASSERT_TRUE(spinUntil([&] { return rows(w.get()) == std::vector<QString>{QStringLiteral("salisbury town")}; }));
    release = true;
    // The order matters: let the old search go, wait for the pool to finish, then process events
    // so that a late answer is delivered. Only after that does the second check of the rows prove
    // anything. The wait also keeps the captured flag alive while a worker may still read it.
    QThreadPool::globalInstance()->waitForDone(2000);
    QCoreApplication::processEvents();
    EXPECT_EQ(rows(w.get()), std::vector<QString>{QStringLiteral("salisbury town")});
}

TEST(ProfileDialog, ShowsTheTrainingAreasProfileAndMovesTheMarker) {
    // Positions on the training area's own grid in metres: 5200 across and 400 along the other
    // axis, √(5200² + 400²) ≈ 5215 m, hence the 5.22 km in the header.
    const std::vector<Position> line{training::toLonLat({4200, 2600}), training::toLonLat({9400, 2200})};
    std::unique_ptr<QWidget> w(ui::profileDialog(std::make_shared<TrainingAreaElevation>(), line));
    w->show();
    auto* header = w->findChild<QLabel*>(QStringLiteral("profileHeader"));
    auto* status = w->findChild<QLabel*>(QStringLiteral("profileStatus"));
    auto* summary = w->findChild<QLabel*>(QStringLiteral("profileSummary"));
    auto* readout = w->findChild<QLabel*>(QStringLiteral("profileReadout"));
    auto* chart = w->findChild<ui::ProfileChart*>();
    ASSERT_TRUE(header && status && summary && readout && chart);
    EXPECT_EQ(header->text(), "5.22 km · Training Area");
    // The summary becomes visible only when the profile is ready, so the chart is not read before
    // this.
    ASSERT_TRUE(spinUntil([&] { return summary->isVisible(); }));
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("Height ")));
    EXPECT_TRUE(summary->text().contains(QStringLiteral("\nGround crosses the sight line at ")));
    // Samples are numbered from 0, so 160 means 161 of them, and the marker starts at the far end.
    EXPECT_EQ(chart->marked(), 160);  // the last sample
    EXPECT_EQ(readout->text(), chart->readout());
    EXPECT_TRUE(chart->readout().endsWith(QStringLiteral(" m at 5.22 km")));
    EXPECT_TRUE(chart->accessibleDescription().startsWith(QStringLiteral("Ground height from ")));
    chart->setFocus();
    QTest::keyClick(chart, Qt::Key_Home);
    EXPECT_EQ(chart->marked(), 0);
    EXPECT_TRUE(readout->text().endsWith(QStringLiteral(" m at 0 m")));
    QTest::keyClick(chart, Qt::Key_Right);
    EXPECT_EQ(chart->marked(), 1);
    QTest::keyClick(chart, Qt::Key_Left);
    // The second press is at the first sample already and must leave the marker there instead of
    // going below 0.
    QTest::keyClick(chart, Qt::Key_Left);
    EXPECT_EQ(chart->marked(), 0);
    QTest::keyClick(chart, Qt::Key_End);
    EXPECT_EQ(chart->marked(), 160);
    // A point near the middle of the chart. The bounds are loose, around the middle sample 80, so
    // the test does not depend on the exact plot margins or width.
    QTest::mouseMove(chart, QPoint(chart->width() / 2 + 22, chart->height() / 2));
    EXPECT_GT(chart->marked(), 60);
    EXPECT_LT(chart->marked(), 120);
}

TEST(ProfileDialog, MissingHeightsSaySo) {
    const std::vector<Position> line{training::toLonLat({9000, 3000}), training::toLonLat({10500, 3000})};
    std::unique_ptr<QWidget> w(ui::profileDialog(std::make_shared<TrainingAreaElevation>(), line));
    auto* status = w->findChild<QLabel*>(QStringLiteral("profileStatus"));
    ASSERT_TRUE(spinUntil([&] { return status->text() == QString::fromUtf8(kProfileMissing); }));
    // This dialog is never shown, so isVisible() would be false for any child. Asking for
    // visibility relative to the dialog tells whether the chart itself was hidden.
    EXPECT_FALSE(w->findChild<ui::ProfileChart*>()->isVisibleTo(w.get()));
}

}  // namespace
}  // namespace corvane::map
