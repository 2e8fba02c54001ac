#include "widgets/layout_rules.h"

#include <gtest/gtest.h>

#include "workspace/home_screen.h"
#include "workspace/dialogs.h"

using namespace corvane::board::ui;

TEST(SidebarWidth, RangeStaysValidInEveryWindow) {
    struct Case {
        int window, min, max;
    };
    for (const Case& c : {Case{1400, 212, 460}, Case{1000, 212, 380}, Case{800, 212, 304}, Case{557, 212, 212},
                          Case{400, 212, 212}, Case{0, 212, 212}}) {
        SCOPED_TRACE(c.window);
        WidthRange r = sidebarWidthRange(c.window);
        EXPECT_EQ(r.min, c.min);
        EXPECT_EQ(r.max, c.max);
        EXPECT_LE(r.min, r.max);
    }
    struct Stored {
        int stored, window, shown;
    };
    for (const Stored& s :
         {Stored{0, 1400, 264}, Stored{1000, 1400, 460}, Stored{100, 1400, 212}, Stored{300, 700, 266}, Stored{0, 500, 212}}) {
        SCOPED_TRACE(s.stored);
        EXPECT_EQ(sidebarWidth(s.stored, s.window), s.shown);
    }
}

TEST(FloatingBars, FractionsSnapsAndReadBack) {
    const QRect free = barFreeArea(QSize(800, 600), QSize(200, 40), BarInsets{});
    EXPECT_EQ(free.left(), 31);
    EXPECT_EQ(free.top(), 27);
    EXPECT_EQ(free.right(), 800 - 13 - 200);
    EXPECT_EQ(free.bottom(), 600 - 13 - 40);
    // Within 10 pixels of the start, the middle or the end a coordinate snaps to it.
    EXPECT_EQ(snapBarPosition(free, QPoint(35, 300)).x(), 31);
    EXPECT_EQ(snapBarPosition(free, QPoint(free.center().x() + 9, 300)).x(), 31 + (free.width() - 1) / 2);
    EXPECT_EQ(snapBarPosition(free, QPoint(900, 300)).x(), free.right());
    EXPECT_EQ(snapBarPosition(free, QPoint(200, 200)), QPoint(200, 200));
    // Stored text round-trips; bad text reads as nothing.
    auto f = parseBarFractions(formatBarFractions(barFractionsFromPosition(free, QPoint(free.right(), free.top()))));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(barPositionFromFractions(free, *f), QPoint(free.right(), free.top()));
    for (const char* bad : {"", "0.5", "a,b", "nan,0.2", "0.1,0.2,0.3"}) EXPECT_FALSE(parseBarFractions(bad).has_value()) << bad;
    // The banner pushes the top down.
    BarInsets banner;
    banner.top = kBannerTop;
    EXPECT_EQ(barFreeArea(QSize(800, 600), QSize(200, 40), banner).top(), 53);
    // A bar larger than the board never gives a negative area.
    EXPECT_GE(barFreeArea(QSize(100, 50), QSize(300, 80), BarInsets{}).width(), 1);
}

// Bars, wherever they stand, end 13 pixels short of the open inspector's left edge and never
// reach under it, in wide and narrow boards, with and without the banner.
TEST(FloatingBars, FreeAreaStopsShortOfTheOpenInspector) {
    struct Case {
        QSize board;
        bool open;
        int inspectorLeft;  // -1: closed
        int freeRight;      // the right edge a 200-wide bar may reach
    };
    for (const Case& c : {Case{{1400, 900}, false, -1, 1400 - 13}, Case{{1400, 900}, true, 1400 - 372, 1400 - 372 - 13},
                          Case{{800, 600}, true, 800 - 372, 800 - 372 - 13},
                          // Beside less than 360 pixels of map the inspector narrows, down to 300.
                          Case{{700, 500}, true, 700 - 12 - 316, 700 - 12 - 316 - 13}, Case{{600, 400}, true, 288, 275},
                          // Narrower than the inspector and its margins: the panel shrinks to fit.
                          Case{{300, 300}, true, 12, -1}}) {
        SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(c.board.width()).arg(c.board.height()).arg(c.open).toStdString());
        const int reserve = inspectorReserve(c.board, c.open);
        if (c.open) {
            const QRect panel = inspectorRect(c.board);
            EXPECT_EQ(panel.left(), c.inspectorLeft);
            EXPECT_EQ(panel.right(), c.board.width() - 12 - 1);
            EXPECT_LE(panel.width(), 360);
            EXPECT_GE(panel.width(), std::min(300, c.board.width() - 24));
        } else {
            EXPECT_EQ(reserve, 0);
        }
        for (bool banner : {false, true}) {
            BarInsets in;
            if (banner) in.top = kBannerTop;
            const QSize bar(200, 40);
            const QRect free = barFreeArea(c.board, bar, in, reserve);
            // The right-most place a bar can be dragged or stored to.
            const int barRight = free.right() + bar.width();
            EXPECT_EQ(barRight, std::max(c.freeRight, in.left + bar.width()));
            if (c.open && c.freeRight > in.left + bar.width()) {
                EXPECT_LE(barRight, c.inspectorLeft - 13);
            }
            // Self-placing bars are centred in the same area and stay inside it.
            for (BarAnchor a : {BarAnchor::Top, BarAnchor::Foot}) {
                const QPoint p = anchoredBarPosition(c.board, bar, in, reserve, a, a == BarAnchor::Top ? 48 : 96);
                EXPECT_TRUE(free.contains(p)) << p.x() << "," << p.y();
                EXPECT_EQ(p.x(), free.left() + (free.width() - 1) / 2);
            }
        }
    }
    // Top-anchored bars sit at their margin unless the banner pushes them down.
    BarInsets banner;
    banner.top = kBannerTop;
    EXPECT_EQ(anchoredBarPosition({1000, 700}, {200, 40}, BarInsets{}, 0, BarAnchor::Top, 48).y(), 48);
    EXPECT_EQ(anchoredBarPosition({1000, 700}, {200, 40}, banner, 0, BarAnchor::Top, 20).y(), 53);
    EXPECT_EQ(anchoredBarPosition({1000, 700}, {200, 40}, BarInsets{}, 0, BarAnchor::Foot, 96).y(), 700 - 40 - 96);
}

// A bar at the foot is centred between the read-out and the zoom bar, 8 pixels clear of each, or
// gives up the foot when it does not fit there.
TEST(FloatingBars, TheFootRoomBetweenTheMapsControls) {
    struct Case {
        int freeLeft, freeWidth, leftEnd, rightStart, minWidth;
        std::optional<int> room;
    };
    for (const Case& c : {Case{31, 800, 120, 700, 300, 2 * (700 - 8 - 431)},  // the zoom bar is the nearer
                          Case{31, 800, 400, 1200, 40, 2 * (431 - 400 - 8)},  // the read-out is the nearer
                          Case{31, 800, 0, 2000, 300, 800},                   // nothing there: the whole width
                          Case{31, 300, 120, 260, 150, std::nullopt},         // a narrow board
                          Case{31, 300, 200, 260, 0, std::nullopt}}) {        // the controls meet
        SCOPED_TRACE(c.leftEnd);
        EXPECT_EQ(footRoom(c.freeLeft, c.freeWidth, c.leftEnd, c.rightStart, c.minWidth), c.room);
    }
}

TEST(PopupPlacement, BelowAboveAndInside) {
    const QRect window(0, 0, 1000, 700);
    auto below = placeMenu(QRect(100, 100, 80, 30), QSize(250, 300), window, false);
    EXPECT_FALSE(below.above);
    EXPECT_EQ(below.rect.topLeft(), QPoint(100, 136));
    auto right = placeMenu(QRect(900, 100, 80, 30), QSize(250, 300), window, true);
    EXPECT_EQ(right.rect.right(), 979);
    auto kept = placeMenu(QRect(950, 100, 40, 30), QSize(250, 300), window, false);
    EXPECT_EQ(kept.rect.right(), 1000 - 8 - 1);
    auto above = placeMenu(QRect(100, 620, 80, 30), QSize(250, 300), window, false);
    EXPECT_TRUE(above.above);
    EXPECT_EQ(above.rect.bottom(), 620 - 6 - 1);
}

TEST(Cards, DateAndCountLine) {
    const QDateTime now(QDate(2026, 6, 3), QTime(15, 0), Qt::LocalTime);
    auto local = [](int d, int h, int m) {
        return QDateTime(QDate(2026, 6, d), QTime(h, m), Qt::LocalTime).toUTC().toString(Qt::ISODateWithMs);
    };
    corvane::board::BoardSummary s;
    s.modified = local(3, 9, 5).toStdString();
    s.items = 1;
    s.phases = 1;
    EXPECT_EQ(cardLine(s, now), QStringLiteral("Today 09:05 · 1 mark · 1 phase"));
    s.items = 21;
    s.phases = 4;
    s.modified = local(2, 18, 40).toStdString();
    EXPECT_EQ(cardLine(s, now), QStringLiteral("Yesterday 18:40 · 21 marks · 4 phases"));
    EXPECT_EQ(cardDateText(local(1, 12, 0), now), QStringLiteral("1 Jun 2026"));
    EXPECT_EQ(cardDateText(QStringLiteral("not a date"), now), QString());
}

TEST(AboutSpace, Units) {
    struct Case {
        qint64 bytes;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "1 KB"}, Case{300, "1 KB"}, Case{512 * 1024, "512 KB"}, Case{3 * 1024 * 1024 + 100 * 1024, "3.1 MB"},
          Case{42LL * 1024 * 1024, "42 MB"}, Case{3LL * 1024 * 1024 * 1024 / 2, "1.5 GB"}}) {
        EXPECT_EQ(spaceUsedText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
    }
}

TEST(BoardDetails, SavingAppliesTrimmedTextsAndDropsAnEmptyMarking) {
    using corvane::json::Value;
    Value board = Value::object(
        {{"title", "Old"}, {"sub", "s"}, {"marking", Value::object({{"text", "EXERCISE"}, {"colour", "#101012"}})}});
    Value saved = applyBoardDetails(board, {QStringLiteral("   "), QStringLiteral("  New sub "), QStringLiteral("  "), {}});
    EXPECT_EQ(saved.get("title").asString(), "Old");
    EXPECT_EQ(saved.get("sub").asString(), "New sub");
    EXPECT_FALSE(saved.has("marking"));
    Value marked = applyBoardDetails(board, {QStringLiteral("Plan"), {}, QStringLiteral(" SECRET "), QStringLiteral("#2f62d9")});
    EXPECT_EQ(marked.get("title").asString(), "Plan");
    EXPECT_EQ(marked.get("marking").get("text").asString(), "SECRET");
    EXPECT_EQ(marked.get("marking").get("colour").asString(), "#2f62d9");
}

#include "widgets/tips.h"

TEST(Tips, TheMapsHoverTipStandsBesideThePointerAndInsideTheBoard) {
    const QSizeF board(1000, 600), tip(150, 40);
    struct Case {
        QPointF pointer;
        QPointF at;
    } cases[] = {
        {{300, 200}, {314, 216}},  // 14 right, 16 below
        {{300, 520}, {314, 536}},  // exactly 80 from the foot: still below
        {{300, 521}, {314, 465}},  // within 80 of the foot: its foot 16 above the pointer
        {{-20, 200}, {8, 216}},    // never nearer the left than 8
        {{900, 200}, {770, 216}},  // never nearer the right than 230
        {{990, 590}, {770, 534}},  // the bottom-right corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer.x());
        SCOPED_TRACE(c.pointer.y());
        EXPECT_EQ(placeHoverTip(c.pointer, tip, board), c.at);
    }
    // A board narrower than the margins keeps the tip at the left margin.
    EXPECT_EQ(placeHoverTip({100, 100}, tip, QSizeF(200, 600)).x(), 8);
}

TEST(Tips, PlacementAndRepeatedText) {
    const QRect window(0, 0, 1000, 700);
    // Centred 8 pixels below; above when there is no room below.
    EXPECT_EQ(placeTip(QRect(100, 100, 40, 30), QSize(80, 24), window, false), QRect(80, 138, 80, 24));
    EXPECT_EQ(placeTip(QRect(100, 680, 40, 20), QSize(80, 24), window, false).bottom(), 680 - 8 - 1);
    // Tool-bar buttons: 12 pixels to the right, centred vertically; to the left without room.
    EXPECT_EQ(placeTip(QRect(30, 200, 34, 34), QSize(120, 24), window, true), QRect(76, 205, 120, 24));
    EXPECT_EQ(placeTip(QRect(950, 200, 34, 34), QSize(120, 24), window, true).right(), 950 - 12 - 1);
    // Always 8 pixels inside the window.
    EXPECT_EQ(placeTip(QRect(0, 100, 10, 10), QSize(200, 24), window, false).left(), 8);
    // A tip that repeats the visible text is dropped, its key hint kept.
    TipText same = tipTextFor(QStringLiteral("Undo"), QStringLiteral("Ctrl+Z"), QStringLiteral("undo"));
    EXPECT_TRUE(same.tip.isEmpty());
    EXPECT_EQ(same.keyHint, QStringLiteral("Ctrl+Z"));
    EXPECT_TRUE(tipTextFor(QStringLiteral("Next phase"), {}, QStringLiteral("Next phase")).empty());
    EXPECT_EQ(tipTextFor(QStringLiteral("Present phases"), {}, QStringLiteral("Brief")).tip, QStringLiteral("Present phases"));
}
