#include "widgets/notice.h"

#include <algorithm>

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

#include "widgets/layout_rules.h"
#include "widgets/theme.h"

namespace corvane::board::ui {

NoticeArea::NoticeArea(QWidget* host, Schedule schedule) : QWidget(host), schedule_(std::move(schedule)) {
    if (!schedule_) {
        schedule_ = [this](int ms, std::function<void()> fire) { QTimer::singleShot(ms, this, std::move(fire)); };
    }
    setObjectName(QStringLiteral("notice"));
    setAttribute(Qt::WA_StyledBackground);
    setAccessibleName(QStringLiteral("Notice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 6, 6);
    row->setSpacing(6);
    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);  // messages carry board titles
    message_->setMaximumWidth(520);
    message_->setWordWrap(true);
    action_ = new QPushButton(this);
    action_->setProperty("kind", "action");
    dismiss_ = new QPushButton(QStringLiteral("Dismiss"), this);
    row->addWidget(message_, 1);
    row->addSpacing(6);
    row->addWidget(action_);
    row->addWidget(dismiss_);
    connect(action_, &QPushButton::clicked, this, &NoticeArea::runAction);
    connect(dismiss_, &QPushButton::clicked, this, &NoticeArea::dismiss);
    host->installEventFilter(this);
    hide();
}

QString NoticeArea::actionLabel() const { return action_->isVisibleTo(this) ? action_->text() : QString(); }

void NoticeArea::show(const QString& message, const QString& actionLabel, std::function<void()> action, bool sticky) {
    const int number = ++number_;
    message_->setText(message);
    const bool hasAction = !actionLabel.isEmpty() && action;
    action_->setText(actionLabel);
    action_->setVisible(hasAction);
    run_ = hasAction ? std::move(action) : std::function<void()>();
    showing_ = true;
    currentIsStanding_ = !standing_.isEmpty() && message == standing_;
    place();
    QWidget::show();
    raise();
    // Polite announcement: assistive technology reads the new text when it is free.
    QAccessibleEvent announce(message_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&announce);
    emit shown(message);
    if (!sticky) {
        schedule_(hasAction ? kNoticeWithActionMs : kNoticeMs, [self = QPointer<NoticeArea>(this), number] {
            if (self && self->number_ == number) self->dismiss();
        });
    }
}

void NoticeArea::dismiss() {
    showing_ = false;
    run_ = {};
    hide();
    if (standing_.isEmpty()) return;
    if (currentIsStanding_) {
        standing_.clear();  // it stood its time, or the planner dismissed it: seen
        currentIsStanding_ = false;
    } else {
        show(standing_);
    }
}

void NoticeArea::setStanding(const QString& message) {
    standing_ = message;
    show(message);
}

void NoticeArea::runAction() {
    auto run = std::move(run_);
    dismiss();  // first hide, then act: the action may show a notice of its own
    if (run) run();
}

void NoticeArea::place() {
    QWidget* host = parentWidget();
    // A wrapping label asks for a narrow compromise width; give a short message the width of its
    // own line so it does not break early, within the notice's limit and the window.
    const int natural = message_->fontMetrics().horizontalAdvance(message_->text()) + 4;
    message_->setMinimumWidth(std::max(0, std::min({natural, 520, host->width() - 220})));
    adjustSize();
    QSize s = sizeHint();
    s.setWidth(std::min(s.width(), host->width() - 32));
    resize(s);
    move(noticePosition(host->size(), s, keepClearOf_ ? keepClearOf_() : QList<QRect>{}));
}

void NoticeArea::setKeepClearOf(std::function<QList<QRect>()> bars) {
    keepClearOf_ = std::move(bars);
    replace();
}

void NoticeArea::replace() {
    if (showing_) place();
}

bool NoticeArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && showing_) place();
    return false;
}

}  // namespace corvane::board::ui
