/*
 * Builds the label, text field and button-row widgets of the graphics screens. The two label
 * functions pass straight through to the shared board label helpers, while the field and the row
 * wire their own signals and report user input through a callback given by the caller.
 */
#include "graphics/ui/ui_parts.h"

#include "widgets/labels.h"

#include <QPixmap>
#include <QPainter>

#include "graphics/tools/editing.h"

namespace corvane::graphics::ui::parts {

QLabel* plain(const QString& text, bool bold) { return board::ui::plainLabel(text, nullptr, bold); }

QLabel* heading(const QString& text) { return board::ui::headingLabel(text); }

// The signal used here fires for the user's edits and not for setText, so writing the shortened
// text back does not call the handler again. The starting text is shown as given.
QLineEdit* limitedField(const QString& text, const QString& hint, std::size_t most, bool upper,
                        std::function<void(const std::string&)> edited) {
    auto* e = new QLineEdit(text);
    e->setPlaceholderText(hint);
    QObject::connect(e, &QLineEdit::textEdited, e, [e, most, upper, edited](const QString& typed) {
        QString t = upper ? typed.toUpper() : typed;
        const std::string cut = tools::limitChars(ss(t), most);
        if (qs(cut) != typed) {
            const int at = e->cursorPosition();
            // setText moves the cursor to the end, so its place is read before and put back after,
            // no further than the new length.
            e->setText(qs(cut));
            e->setCursorPosition(std::min(at, static_cast<int>(e->text().size())));
        }
        if (edited) edited(cut);
    });
    return e;
}

QWidget* choiceRow(const std::vector<Choice>& items, std::function<void(std::size_t)> choose) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* b = new QPushButton(items[i].label);
        b->setProperty("kind", "choice");  // the theme draws the chosen one pressed
        b->setCheckable(true);
        b->setChecked(items[i].chosen);
        if (!items[i].swatch.isEmpty()) {
            QPixmap pm(12, 12);
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(items[i].swatch));
            p.setPen(Qt::NoPen);
            p.drawEllipse(1, 1, 10, 10);
            // The painter must be finished before the pixmap it draws on is copied into the icon.
            p.end();
            b->setIcon(QIcon(pm));
        }
        // The index is captured by value, so a button reports its place in `items` even after the
        // vector is gone.
        QObject::connect(b, &QPushButton::clicked, b, [choose, i] { choose(i); });
        row->addWidget(b);
    }
    row->addStretch();
    return w;
}

}  // namespace corvane::graphics::ui::parts
