#pragma once
// One notice at a time at the foot of the window: a message, an optional action ("Undo") and
// "Dismiss". It hides itself after 4.2 s, or 6 s with an action, unless sticky; a notice replaced
// in the meantime is never hidden by the older one's timer. A standing notice returns after any
// notice that replaced it, until it has been seen.

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

class QPushButton;

namespace corvane::board::ui {

inline constexpr int kNoticeMs = 4200;
inline constexpr int kNoticeWithActionMs = 6000;

class NoticeArea : public QWidget {
    Q_OBJECT
public:
    // Runs `fire` after `ms`; the default uses the event loop's timers. Tests pass their own.
    using Schedule = std::function<void(int ms, std::function<void()> fire)>;

    explicit NoticeArea(QWidget* host, Schedule schedule = {});

    void show(const QString& message, const QString& actionLabel = {}, std::function<void()> action = {}, bool sticky = false);
    // Hides the notice. A standing notice that another one pushed aside comes back then.
    void dismiss();
    // A notice that must be seen: shown now, and shown again whenever a later notice ends before
    // it has stood for its full time or been dismissed ("Storage unavailable …").
    void setStanding(const QString& message);

    bool showing() const { return showing_; }
    QString message() const { return message_->text(); }
    QString actionLabel() const;
    int number() const { return number_; }
    // Presses the action button (for the keyboard and for tests).
    void runAction();
    // Floating bars the notice must stand above, in the host's coordinates (the selection bar and
    // the phase bar at the board's foot); asked each time the notice is placed.
    void setKeepClearOf(std::function<QList<QRect>()> bars);
    // Places a showing notice again: one of the bars it keeps clear of moved, showed or hid.
    void replace();

signals:
    void shown(const QString& message);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Schedule schedule_;
    QLabel* message_;
    QPushButton* action_;
    QPushButton* dismiss_;
    std::function<void()> run_;
    std::function<QList<QRect>()> keepClearOf_;
    int number_ = 0;
    bool showing_ = false;
    QString standing_;  // empty once seen
    bool currentIsStanding_ = false;
    void place();
};

}  // namespace corvane::board::ui
