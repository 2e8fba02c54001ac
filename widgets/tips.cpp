/*
 * Shows one small tip at a time over the window of the control being pointed at or tabbed to.
 * Controls carry their tip as dynamic properties, so no table of controls has to be kept. An event
 * filter on the application watches pointer, focus, key and window events; it either starts a
 * single-shot timer for a control or stops the timer and takes the tip down. When the timer fires,
 * the properties are read again and the tip is built from scratch. The filter must be installed
 * once the application object exists.
 */
#include "widgets/tips.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "widgets/layout_rules.h"
#include "widgets/theme.h"

namespace corvane::board::ui {

namespace {
constexpr int kRestMs = 550;
constexpr int kQuickMs = 100;
constexpr int kWarmMs = 350;
const char* const kTip = "corvaneTip";
const char* const kKeyHint = "corvaneKeyHint";
const char* const kBeside = "corvaneTipBeside";

// Climbs from the object to the nearest ancestor carrying a tip property, stopping at the window
// so that an owner window's tip is not picked up. Objects that are not widgets give null.
QWidget* tipped(QObject* o) {
    for (auto* w = qobject_cast<QWidget*>(o); w; w = w->parentWidget()) {
        if (w->property(kTip).isValid() || w->property(kKeyHint).isValid()) return w;
        if (w->isWindow()) break;
    }
    return nullptr;
}

QString visibleText(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
}

TipManager* gInstance = nullptr;
}  // namespace

void setTip(QWidget* control, const QString& tip, const QString& keyHint, bool beside) {
    control->setProperty(kTip, tip);
    control->setProperty(kKeyHint, keyHint);
    control->setProperty(kBeside, beside);
    if (control->accessibleDescription().isEmpty()) control->setAccessibleDescription(tip);
}

// A tip that repeats the control's visible text is dropped, ignoring case: tip "Play" on a button
// reading " play " leaves just the key hint. When both end up empty, nothing is shown.
TipText tipTextFor(const QString& tip, const QString& keyHint, const QString& visible) {
    TipText t;
    if (tip.compare(visible.trimmed(), Qt::CaseInsensitive) != 0) t.tip = tip;
    t.keyHint = keyHint;
    return t;
}

// Later calls return the same object, so the filter is not installed twice. The application
// becomes its parent and destroys it.
TipManager* TipManager::install() {
    if (!gInstance) {
        gInstance = new TipManager;
        gInstance->setParent(qApp);
        qApp->installEventFilter(gInstance);
    }
    return gInstance;
}

TipManager* TipManager::instance() { return gInstance; }

TipManager::TipManager() {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &TipManager::showNow);
}

// Starting the timer again replaces a wait already running. Entering a control 200 ms after a tip
// hid waits 100 ms; 400 ms after, it waits the full 550 ms.
void TipManager::schedule(QWidget* control, bool quick) {
    if (buttonHeld_) return;
    pending_ = control;
    bool warm = sinceHidden_.isValid() && sinceHidden_.elapsed() < kWarmMs;
    timer_.start(quick || warm || shownFor_ ? kQuickMs : kRestMs);
}

void TipManager::showNow() {
    QWidget* control = pending_;
    // The control may have been destroyed or hidden during the wait; the guarded pointer is then
    // null, or the visibility test fails.
    if (!control || !control->isVisible() || buttonHeld_) return;
    TipText text = tipTextFor(control->property(kTip).toString(), control->property(kKeyHint).toString(), visibleText(control));
    hideTip();
    if (text.empty()) return;
    QWidget* window = control->window();
    auto* tip = new QWidget(window);
    tip->setObjectName(QStringLiteral("tip"));
    // Without this the tip could come under the pointer, and the control below would get a Leave
    // that hides the tip again.
    tip->setAttribute(Qt::WA_TransparentForMouseEvents);
    tip->setAttribute(Qt::WA_StyledBackground);
    tip->setStyleSheet(QStringLiteral("#tip { background: %1; border-radius: 5px; } QLabel { color: white; font-size: 12px; }")
                           .arg(css(colour::ink)));
    auto* row = new QHBoxLayout(tip);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    if (!text.tip.isEmpty()) {
        auto* l = new QLabel(tip);
        // Tips can hold names typed by users, so any markup in them is shown as written.
        l->setTextFormat(Qt::PlainText);
        l->setText(text.tip);
        row->addWidget(l);
    }
    if (!text.keyHint.isEmpty()) {
        auto* k = new QLabel(tip);
        k->setTextFormat(Qt::PlainText);
        k->setText(text.keyHint);
        k->setStyleSheet(QStringLiteral("color: rgba(255,255,255,0.65); font-weight: 500;"));
        row->addWidget(k);
    }
    tip->adjustSize();
    QRect c(control->mapTo(window, QPoint(0, 0)), control->size());
    tip->setGeometry(placeTip(c, tip->sizeHint(), window->rect(), control->property(kBeside).toBool()));
    tip->show();
    tip->raise();
    tip_ = tip;
    shownFor_ = control;
}

void TipManager::hideTip() {
    if (tip_) {
        tip_->deleteLater();
        tip_ = nullptr;
        // The clock starts here, and just when a tip was really up; schedule() reads it to choose
        // the short wait.
        sinceHidden_.start();
    }
    shownFor_ = nullptr;
}

bool TipManager::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::Enter:
            // The filter sees events of all the application's objects. Comparing with the watched
            // object keeps a child inside a tipped control from scheduling its parent's tip.
            if (QWidget* w = tipped(watched); w && w == watched) schedule(w, false);
            break;
        case QEvent::Leave:
            if (watched == pending_ || watched == shownFor_) {
                timer_.stop();
                pending_ = nullptr;
                hideTip();
            }
            break;
        case QEvent::FocusIn:
            if (QWidget* w = tipped(watched);
                w && w == watched && static_cast<QFocusEvent*>(event)->reason() == Qt::TabFocusReason)
                schedule(w, true);
            break;
        case QEvent::FocusOut:
            if (watched == shownFor_ || watched == pending_) {
                timer_.stop();
                hideTip();
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // No tip is scheduled or shown until the release, so dragging across controls stays
            // quiet.
            buttonHeld_ = true;
            timer_.stop();
            hideTip();
            break;
        case QEvent::MouseButtonRelease: buttonHeld_ = false; break;
        case QEvent::KeyPress:
        case QEvent::Wheel:
        case QEvent::WindowDeactivate:
            timer_.stop();
            hideTip();
            break;
        case QEvent::Resize:
            // Only a window's own resize counts. The tip is a child widget whose placement also
            // sends a Resize, which must not hide it.
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
                timer_.stop();
                hideTip();
            }
            break;
        case QEvent::TouchBegin:
            timer_.stop();
            hideTip();
            break;
        default: break;
    }
    return false;
}

}  // namespace corvane::board::ui
