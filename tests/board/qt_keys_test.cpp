/*
 * Checks the two places where board code meets Qt: turning key events into key descriptions that
 * shortcuts are matched against, and single-shot timers that run on the event loop. The key test
 * builds its events by hand and needs no application, while the timer test creates one and pumps
 * its events itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QInputDevice>
#include <QKeyEvent>

#include "board/qt_keys.h"
#include "board/qt_timers.h"

using namespace corvane::board;

TEST(QtKeys, EventsBecomeKeyDescriptionsByKeyNotText) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QString text;
        const char* notation;  // the shortcut the press must match
        const char* expectKey;
    };
    // Mod matches Control as well as Meta. The keypad modifier does not get in the way of Enter or
    // the arrows, and Plus matches although Shift is held to type it.
    const Case cases[] = {
        // Under Control the text is a control character; the key code is what counts.
        {Qt::Key_K, Qt::ControlModifier, QString(QChar(0x0b)), "Mod+K", "k"},
        {Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, QString(QChar(0x1a)), "Shift+Mod+Z", "z"},
        {Qt::Key_BracketRight, Qt::NoModifier, "]", "]", "]"},
        {Qt::Key_BraceRight, Qt::ControlModifier | Qt::ShiftModifier, "}", "Shift+Mod+}", "}"},
        {Qt::Key_Plus, Qt::ShiftModifier, "+", "Plus", "+"},
        {Qt::Key_Equal, Qt::NoModifier, "=", "Equals", "="},
        {Qt::Key_Minus, Qt::NoModifier, "-", "Minus", "-"},
        {Qt::Key_Space, Qt::NoModifier, " ", "Space", " "},
        {Qt::Key_Return, Qt::NoModifier, "\r", "Enter", "Enter"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", "Enter", "Enter"},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", "Backspace", "Backspace"},
        {Qt::Key_Delete, Qt::NoModifier, "", "Delete", "Delete"},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", "Escape", "Escape"},
        {Qt::Key_Left, Qt::KeypadModifier, "", "ArrowLeft", "ArrowLeft"},
        {Qt::Key_Comma, Qt::MetaModifier, ",", "Mod+,", ","},
        {Qt::Key_PageUp, Qt::NoModifier, "", "PageUp", "PageUp"},
    };
    // A keyboard of the test's own: without one, each event asks Qt for its primary keyboard, which
    // outside a running application Qt makes and never frees.
    const QInputDevice keyboard(QStringLiteral("test keyboard"), 1, QInputDevice::DeviceType::Keyboard);
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.mods, 0, 0, 0, c.text, false, 1, &keyboard);
        const KeyPress p = keyPressFromEvent(event);
        EXPECT_EQ(p.key, c.expectKey) << c.notation;
        EXPECT_TRUE(shortcutMatches(c.notation, p)) << c.notation;
    }
}

TEST(QtTimers, ASingleShotFiresOnceOnTheEventLoopAndCancelStopsIt) {
    // QCoreApplication keeps a reference to argc, so argc must outlive it. The application is
    // declared before the timers and so is destroyed after them.
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    QtTimerFactory factory;
    auto fired = factory.createTimer();
    auto cancelled = factory.createTimer();
    int shots = 0;
    bool wrong = false;
    fired->start(5, [&] { ++shots; });
    cancelled->start(1, [&] { wrong = true; });
    // Cancelled before any events are processed, so even a delay of 1 ms cannot have fired yet.
    cancelled->cancel();
    EXPECT_TRUE(fired->pending());
    // Pumping for 200 ms is far longer than the 5 ms delay, so a timer that repeated would raise
    // shots above 1.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(shots, 1);
    EXPECT_FALSE(wrong);
    EXPECT_FALSE(fired->pending());
}
