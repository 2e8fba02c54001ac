/*
 * Turns a list of row descriptions into child widgets and runs the action of the chosen one. Item
 * rows become buttons, and two parallel vectors link each button to its description, so item
 * indexes skip separators, headings and notes. The list can be driven in two ways: by focus on the
 * buttons, whose keys pass through the event filter, or by a highlight that moves while focus
 * stays elsewhere, through handleKey. Clicks and both key paths end in chooseHighlighted, whose
 * action may destroy the list, so callers must not touch members after it.
 */
#include "widgets/menu_list.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/tips.h"

namespace corvane::board::ui {

namespace {

// A row button that lays out icon, label, detail and hint itself (QPushButton's own text would
// be read as a mnemonic and drawn in one line).
class RowButton : public QPushButton {
public:
    // The child labels ignore the mouse so that hovering and pressing anywhere on the row reach
    // the button itself.
    RowButton(const MenuRow& row, QWidget* parent) : QPushButton(parent) {
        setProperty("kind", "row");
        setFocusPolicy(Qt::StrongFocus);
        // The button has no text of its own for assistive tools to read, so the label is given as
        // its name.
        setAccessibleName(row.label);
        setEnabled(row.enabled);
        auto* line = new QHBoxLayout(this);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(10);
        auto* ic = new QLabel(this);
        ic->setAlignment(Qt::AlignCenter);
        if (!row.picture.isNull()) {
            // A symbol picture keeps its own shape within a square a little larger than an icon.
            const int side = metric::iconSize + 10;
            ic->setFixedSize(side, side);
            QPixmap pic = QPixmap::fromImage(row.picture);
            // Sizes are compared in logical pixels but scaled in device pixels. At a ratio of 2, a
            // 100-pixel picture counts as 50; if that exceeds the square, it is scaled to fit side
            // * 2 device pixels and the ratio is then set again. Smaller pictures are not
            // enlarged.
            const qreal dpr = pic.devicePixelRatio();
            if (pic.width() / dpr > side || pic.height() / dpr > side)
                pic = pic.scaled(QSize(side, side) * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pic.setDevicePixelRatio(dpr);
            ic->setPixmap(pic);
        } else {
            ic->setFixedSize(metric::iconSize, metric::iconSize);
        }
        if (row.picture.isNull() && !row.icon.isEmpty())
            ic->setPixmap(
                ui::icon(row.icon, row.enabled ? colour::muted : colour::faint).pixmap(metric::iconSize, metric::iconSize));
        ic->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(ic, 0, row.detail.isEmpty() ? Qt::AlignVCenter : Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        label->setText(row.label);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (row.boldLabel) label->setStyleSheet(QStringLiteral("font-weight: 600;"));
        if (!row.enabled) label->setStyleSheet(QStringLiteral("color: %1;").arg(css(colour::faint)));
        texts->addWidget(label);
        if (!row.detail.isEmpty()) {
            auto* d = new QLabel(this);
            d->setTextFormat(Qt::PlainText);
            d->setText(row.detail);
            d->setProperty("role", "small");
            d->setAttribute(Qt::WA_TransparentForMouseEvents);
            texts->addWidget(d);
        }
        line->addLayout(texts, 1);
        // The tick and the hint share one place; a ticked row leaves its hint out.
        if (row.ticked) {
            auto* t = new QLabel(this);
            t->setPixmap(ui::icon(QStringLiteral("tick"), colour::accent).pixmap(metric::iconSize, metric::iconSize));
            t->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(t);
        } else if (!row.hint.isEmpty()) {
            auto* h = new QLabel(this);
            h->setTextFormat(Qt::PlainText);
            h->setText(row.hint);
            h->setProperty("role", "small");
            h->setAttribute(Qt::WA_TransparentForMouseEvents);
            line->addWidget(h);
        }
        setMinimumHeight(row.detail.isEmpty() ? metric::rowHeight : 42);
        if (!row.tip.isEmpty()) setTip(this, row.tip);
    }
    // QPushButton would work out its size from its own text, which is empty here, so the size
    // comes from the layout, raised to the minimum height.
    QSize sizeHint() const override { return layout()->sizeHint().expandedTo(QSize(0, minimumHeight())); }
};

}  // namespace

MenuList::MenuList(QWidget* parent) : QWidget(parent) {
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(1);
}

void MenuList::setRows(std::vector<MenuRow> rows) {
    // takeAt hands over the layout item, which is deleted here, but not its widget. The widget
    // goes through deleteLater because this may run inside the clicked handler of one of these
    // very buttons. The trailing stretch has no widget, hence the check.
    while (QLayoutItem* item = col_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    buttons_.clear();
    rowOf_.clear();
    rows_ = std::move(rows);
    // An old index would point at an unrelated item among the new rows.
    highlight_ = -1;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        const MenuRow& r = rows_[i];
        switch (r.kind) {
            case MenuRow::Kind::Separator: {
                auto* line = new QWidget(this);
                // The 9 pixels are the style's 4 above, the 1-pixel border and 4 below.
                line->setFixedHeight(9);
                line->setStyleSheet(QStringLiteral("background: transparent; border-bottom: 1px solid %1; margin: 4px 6px;")
                                        .arg(css(colour::line)));
                col_->addWidget(line);
                break;
            }
            case MenuRow::Kind::Heading:
            case MenuRow::Kind::Note: {
                auto* l = new QLabel(this);
                l->setTextFormat(Qt::PlainText);
                l->setText(r.label);
                l->setWordWrap(true);
                l->setProperty("role", r.kind == MenuRow::Kind::Heading ? "heading" : "muted");
                l->setContentsMargins(10, r.kind == MenuRow::Kind::Heading ? 6 : 8, 10, r.kind == MenuRow::Kind::Heading ? 2 : 8);
                col_->addWidget(l);
                break;
            }
            case MenuRow::Kind::Item: {
                auto* b = new RowButton(r, this);
                // The filter sees keys before the button does, so the arrows follow this list's
                // wrap-around instead of Qt's own focus movement.
                b->installEventFilter(this);
                // Counts items, not rows: for heading, item, separator, item the two buttons get 0
                // and 1, and rowOf_ holds 1 and 3. Both vectors must grow together.
                const int index = static_cast<int>(buttons_.size());
                connect(b, &QPushButton::clicked, this, [this, index] {
                    highlight_ = index;
                    chooseHighlighted();
                });
                col_->addWidget(b);
                buttons_.push_back(b);
                rowOf_.push_back(i);
                break;
            }
        }
    }
    col_->addStretch(1);  // rows keep their height when the list is given more room
}

int MenuList::itemCount() const { return static_cast<int>(buttons_.size()); }

void MenuList::focusFirst() {
    for (auto* b : buttons_)
        if (b->isEnabled()) {
            b->setFocus(Qt::TabFocusReason);
            return;
        }
}

// An index out of range clears the highlight. Style rules that depend on a dynamic property are
// not re-evaluated when it changes, so both the old and the new button are polished again.
void MenuList::setHighlight(int index) {
    if (highlight_ >= 0 && highlight_ < itemCount()) {
        buttons_[highlight_]->setProperty("current", false);
        buttons_[highlight_]->style()->polish(buttons_[highlight_]);
    }
    highlight_ = (index >= 0 && index < itemCount()) ? index : -1;
    if (highlight_ >= 0) {
        buttons_[highlight_]->setProperty("current", true);
        buttons_[highlight_]->style()->polish(buttons_[highlight_]);
    }
}

void MenuList::moveHighlight(int delta) {
    const int n = itemCount();
    if (n == 0) return;
    // With no highlight, moving down starts at the first item and up at the last. The second
    // modulo is needed because % keeps the sign in C++: from 0 by -1 among 4 items, -1 + 4 gives
    // 3. Disabled items are not skipped.
    setHighlight(highlight_ < 0 ? (delta > 0 ? 0 : n - 1) : ((highlight_ + delta) % n + n) % n);
}

bool MenuList::chooseHighlighted() {
    if (highlight_ < 0 || highlight_ >= itemCount()) return false;
    const MenuRow& r = rows_[rowOf_[highlight_]];
    // A disabled row or one without an action reports false, which handleKey passes on as a key
    // not used.
    if (!r.enabled || !r.choose) return false;
    auto choose = r.choose;  // the action may rebuild or delete this list
    choose();
    return true;
}

bool MenuList::handleKey(int key) {
    switch (key) {
        case Qt::Key_Down: moveHighlight(1); return true;
        case Qt::Key_Up: moveHighlight(-1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: return chooseHighlighted();
        default: return false;
    }
}

bool MenuList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* b = qobject_cast<QPushButton*>(watched);
    auto it = std::find(buttons_.begin(), buttons_.end(), b);
    // The cast gives null for anything but a push button, and null is not in the vector. Past this
    // point n is at least 1, so the modulo below is valid.
    if (it == buttons_.end()) return false;
    const int n = itemCount();
    int i = static_cast<int>(it - buttons_.begin());
    int target = -1;
    switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Down: target = (i + 1) % n; break;
        // Adding n first keeps the value from going negative: from 0 among 3 items, 2 % 3 gives
        // the last.
        case Qt::Key_Up: target = (i + n - 1) % n; break;
        case Qt::Key_Home: target = 0; break;
        case Qt::Key_End: target = n - 1; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter acts on the focused button whatever was highlighted before. The key is
            // consumed even if the row has no action, and the constant return touches no member
            // after the action has run.
            highlight_ = i;
            chooseHighlighted();
            return true;
        default: return false;
    }
    buttons_[target]->setFocus(Qt::TabFocusReason);
    return true;
}

}  // namespace corvane::board::ui
