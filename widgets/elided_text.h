#pragma once
// Texts that do not fit their control are cut at the end with "…" (never in the middle of a
// letter) and shown whole in the control's tip. The control asks for the room of its whole text
// and accepts less.

#include <QLabel>
#include <QPushButton>
#include <QString>

class QFontMetrics;

namespace corvane::board::ui {

// `text` cut with "…" to at most `width` pixels.
QString elideText(const QFontMetrics& metrics, const QString& text, int width);
// The tip of a control whose text may be cut: the whole text first when it is cut, then the
// control's own tip ("{text} · {tip}").
QString tipForElided(const QString& text, bool cut, const QString& ownTip);

class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    // The whole (plain) text and the label's own tip, if any.
    void setFullText(const QString& text, const QString& ownTip = {});
    const QString& fullText() const { return full_; }
    bool isCut() const { return cut_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QString full_;
    QString ownTip_;
    bool cut_ = false;
    void refit();
};

// A push button (a list row) whose label is cut to its width.
class ElidedButton : public QPushButton {
public:
    explicit ElidedButton(QWidget* parent = nullptr);
    void setFullText(const QString& text, const QString& ownTip = {});
    const QString& fullText() const { return full_; }
    bool isCut() const { return cut_; }
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QString full_;
    QString ownTip_;
    bool cut_ = false;
    void refit();
};

}  // namespace corvane::board::ui
