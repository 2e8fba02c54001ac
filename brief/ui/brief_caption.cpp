/*
 * Paints a rounded card with a step line, a one-line name and an optional wrapped note. setCaption
 * stores the texts and schedules a repaint; paintEvent measures them afresh each time, so the card
 * follows its text and the current width. Measuring comes first because the card is filled before
 * the text is drawn on it.
 */
#include "brief/ui/brief_caption.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "widgets/theme.h"

namespace corvane::brief::ui {

namespace {
constexpr int kMargin = 24;
constexpr int kPad = 18;
constexpr int kMaxWidth = 560;
}  // namespace

BriefCaption::BriefCaption(QWidget* parent) : QWidget(parent) {
    // Clicks and drags pass through to the widgets underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setProperty("fillsBoard", true);
    setAccessibleName(QStringLiteral("Phase caption"));
}

void BriefCaption::setCaption(bool shown, const QString& step, const QString& name, const QString& note) {
    // Unchanged texts cause no repaint, so callers may repeat a call freely.
    if (shown == shown_ && step == step_ && name == name_ && note == note_) return;
    shown_ = shown;
    step_ = step;
    name_ = name;
    note_ = note;
    setAccessibleDescription(shown ? step + QStringLiteral(": ") + name : QString());
    update();
}

void BriefCaption::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int width = std::min(kMaxWidth, this->width() - 2 * kMargin);
    // The margins take 48 pixels, so a widget narrower than 168 shows no card.
    if (width < 120) return;
    const int inner = width - 2 * kPad;
    const QFont stepFont = board::ui::uiFont(13, QFont::DemiBold), nameFont = board::ui::uiFont(26, QFont::DemiBold),
                noteFont = board::ui::uiFont(16);
    const QFontMetricsF sm(stepFont), nm(nameFont), tm(noteFont);
    // The note wraps over at most four lines; the name keeps to one.
    const QString name = nm.elidedText(name_.simplified(), Qt::ElideRight, inner);
    QTextLayout layout(note_.simplified(), noteFont);
    layout.beginLayout();
    double noteHeight = 0;
    int lines = 0;
    // Text beyond the fourth line is left out without an ellipsis.
    while (lines < 4) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(inner);
        line.setPosition(QPointF(0, noteHeight));
        noteHeight += line.height();
        ++lines;
    }
    layout.endLayout();
    // This sum must match the steps of y below: padding, step line, a gap of 4, the name, then a
    // gap of 6 and the note if there is one.
    const double height = kPad + sm.height() + 4 + nm.height() + (note_.isEmpty() ? 0 : 6 + noteHeight) + kPad;
    const QRectF card(kMargin, kMargin + 26, width, height);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    p.fillPath(path, QColor(255, 255, 255, 238));
    p.setPen(QPen(board::ui::colour::line, 1));
    p.drawPath(path);
    double y = card.top() + kPad;
    p.setFont(stepFont);
    p.setPen(board::ui::colour::accent);
    p.drawText(QPointF(card.left() + kPad, y + sm.ascent()), step_);
    y += sm.height() + 4;
    p.setFont(nameFont);
    p.setPen(board::ui::colour::ink);
    p.drawText(QPointF(card.left() + kPad, y + nm.ascent()), name);
    y += nm.height() + 6;
    if (!note_.isEmpty()) {
        p.setPen(board::ui::colour::muted);
        layout.draw(&p, QPointF(card.left() + kPad, y));
    }
}

}  // namespace corvane::brief::ui
