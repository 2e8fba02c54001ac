#pragma once
// Tips: any control may carry a tip and a key hint. One tip shows at a time, 550 ms after the
// pointer rests on the control, or 100 ms after when another tip hid less than 350 ms before or
// when the control got the keyboard focus.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;
class QWidget;

namespace corvane::board::ui {

// Gives a control its tip and key hint; `beside` places it to the side (tool-bar buttons).
void setTip(QWidget* control, const QString& tip, const QString& keyHint = {}, bool beside = false);

// What a tip shows for a control: the tip unless it repeats the visible text, and the key hint.
struct TipText {
    QString tip;
    QString keyHint;
    bool empty() const { return tip.isEmpty() && keyHint.isEmpty(); }
};
TipText tipTextFor(const QString& tip, const QString& keyHint, const QString& visibleText);

class TipManager : public QObject {
    Q_OBJECT
public:
    // Installed once on the application.
    static TipManager* install();
    static TipManager* instance();
    QWidget* shownFor() const { return shownFor_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TipManager();
    QTimer timer_;
    QPointer<QWidget> pending_;
    QPointer<QWidget> shownFor_;
    QPointer<QWidget> tip_;
    QElapsedTimer sinceHidden_;
    bool buttonHeld_ = false;
    void schedule(QWidget* control, bool quick);
    void showNow();
    void hideTip();
};

}  // namespace corvane::board::ui
