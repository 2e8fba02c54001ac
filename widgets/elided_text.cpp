/*
 * Keeps a control's whole text apart from what the base class shows, and works out the shown part
 * again when the text, size, font or style changes. Both classes do this in refit, which measures
 * the free room, cuts the text, records whether it was cut and puts the whole text in the tip.
 * Size hints are taken from the whole text, so a cut control still asks for its full room.
 */
#include "widgets/elided_text.h"

#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>

#include "widgets/tips.h"

namespace corvane::board::ui {

namespace {
// Button text is plain, but '&' would mark a mnemonic.
QString literal(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

bool refitOn(QEvent::Type t) { return t == QEvent::FontChange || t == QEvent::StyleChange || t == QEvent::PolishRequest; }
}  // namespace

QString elideText(const QFontMetrics& metrics, const QString& text, int width) {
    // Text that fits comes back unchanged; refit relies on this when it compares the result with
    // the whole text.
    if (metrics.horizontalAdvance(text) <= width) return text;
    return metrics.elidedText(text, Qt::ElideRight, std::max(0, width));
}

QString tipForElided(const QString& text, bool cut, const QString& ownTip) {
    if (!cut) return ownTip;
    return ownTip.isEmpty() ? text.trimmed() : text.trimmed() + QStringLiteral(" · ") + ownTip;
}

// ---------------------------------------------------------------------------------------------

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // Without this QLabel would guess the format and could render markup in the text.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text, const QString& ownTip) {
    full_ = text;
    ownTip_ = ownTip;
    updateGeometry();
    refit();
}

QSize ElidedLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    // indent() is negative when unset, so it is held at zero.
    const int extra = m.left() + m.right() + 2 * margin() + std::max(0, indent());
    return QSize(fontMetrics().horizontalAdvance(full_) + extra + 1, QLabel::sizeHint().height());
}

QSize ElidedLabel::minimumSizeHint() const {
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("M…")), QLabel::minimumSizeHint().height());
}

void ElidedLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    refit();
}

void ElidedLabel::changeEvent(QEvent* e) {
    QLabel::changeEvent(e);
    if (refitOn(e->type())) refit();
}

void ElidedLabel::refit() {
    const QString shown = elideText(fontMetrics(), full_, contentsRect().width() - 2 * margin());
    cut_ = shown != full_;
    // Setting a label's text can trigger a new layout, so equal text is left alone.
    if (text() != shown) setText(shown);
    setTip(this, tipForElided(full_, cut_, ownTip_));
}

// ---------------------------------------------------------------------------------------------

ElidedButton::ElidedButton(QWidget* parent) : QPushButton(parent) {}

void ElidedButton::setFullText(const QString& text, const QString& ownTip) {
    full_ = text;
    ownTip_ = ownTip;
    updateGeometry();
    refit();
}

QSize ElidedButton::sizeHint() const {
    // The room of the whole text, whatever part of it shows now.
    const QSize shown = QPushButton::sizeHint();
    const QFontMetrics fm = fontMetrics();
    // If the hint is 80 while 60 of a 100 wide text shows, the result is 120: only the text's
    // share changes.
    return QSize(shown.width() - fm.horizontalAdvance(text()) + fm.horizontalAdvance(literal(full_)), shown.height());
}

void ElidedButton::resizeEvent(QResizeEvent* e) {
    QPushButton::resizeEvent(e);
    refit();
}

void ElidedButton::changeEvent(QEvent* e) {
    QPushButton::changeEvent(e);
    if (refitOn(e->type())) refit();
}

void ElidedButton::refit() {
    QStyleOptionButton option;
    initStyleOption(&option);
    int room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
    if (!icon().isNull()) room -= iconSize().width() + 4;
    const QString shown = elideText(fontMetrics(), full_, room - 2);
    cut_ = shown != full_;
    // Cutting comes before doubling, so the cut never splits a doubled '&'; text() holds the
    // doubled form and is compared with it.
    if (text() != literal(shown)) setText(literal(shown));
    setTip(this, tipForElided(full_, cut_, ownTip_));
}

}  // namespace corvane::board::ui
