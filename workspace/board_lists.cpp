/*
 * Builds the lists of darvs and phases beside the map and the phase bar at its foot. The board's
 * JSON comes in through setBoard, and user input goes out through optional callbacks; the widgets
 * do not change the board themselves. Each setBoard matches records to existing widgets by id: it
 * removes those whose id has gone, creates missing ones, then refreshes and reorders the rest, so
 * focus and scrolling survive an update. The phase bar also refits itself when the board or its
 * free area changes size.
 */
#include "workspace/board_lists.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "widgets/elided_text.h"
#include "widgets/icons.h"
#include "workspace/map_board.h"
#include "widgets/menu_list.h"
#include "widgets/overlay_stack.h"
#include "widgets/theme.h"
#include "widgets/tips.h"

namespace corvane::board::ui {

namespace {

QString text(const json::Value& record, std::string_view key, std::string_view fallback = {}) {
    return QString::fromStdString(std::string(record.get(key).stringOr(fallback)));
}

std::string id(const json::Value& record) { return std::string(record.get("id").stringOr("")); }

// A darv is hidden only by an explicit false: a missing "on", or one that is not a boolean, counts
// as shown.
bool shown(const json::Value& darv) {
    const json::Value* on = darv.find("on");
    return !on || !on->isBool() || on->asBool();
}

QToolButton* smallButton(QWidget* parent, const QString& iconName, QColor c = colour::muted) {
    auto* b = new QToolButton(parent);
    b->setProperty("kind", "ghost");
    b->setIcon(icon(iconName, c, 16));
    b->setIconSize(QSize(16, 16));
    b->setFixedSize(26, 26);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// A name button that reports a double press separately.
class NameButton : public ElidedButton {
public:
    std::function<void()> doublePressed;
    using ElidedButton::ElidedButton;

protected:
    // The base class is left out on purpose: it would treat the second press as another press and
    // emit clicked again. A double press thus gives one clicked, which makes the darv active, and
    // then this call.
    void mouseDoubleClickEvent(QMouseEvent*) override {
        if (doublePressed) doublePressed();
    }
};

// An inline rename field: Enter or leaving commits, Escape cancels.
class RenameField : public QLineEdit {
public:
    std::function<void(const QString&)> commit;
    std::function<void()> cancel;
    explicit RenameField(QWidget* parent) : QLineEdit(parent) { setProperty("corvaneOwnEscape", true); }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_Escape) {
            auto c = cancel;
            // Set before the callback, because cancelling hides the field and the focus it loses
            // would otherwise commit the text.
            done_ = true;
            if (c) c();
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            finish();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
    void focusOutEvent(QFocusEvent* e) override {
        QLineEdit::focusOutEvent(e);
        // Clicking elsewhere therefore saves the name. After Enter or Escape this call finds done_
        // set and does nothing.
        finish();
    }

private:
    bool done_ = false;
    void finish() {
        // Makes the commit happen at most once. Enter commits, the commit hides the field, and
        // hiding it sends a focus-out that leads back here.
        if (done_) return;
        done_ = true;
        if (commit) commit(text());
    }
};

}  // namespace

// 0 gives "Delete darv", 1 gives "Delete darv and its 1 mark", 3 gives "Delete darv and its 3
// marks".
QString deleteDarvLabel(int marks) {
    if (marks <= 0) return QStringLiteral("Delete darv");
    return QStringLiteral("Delete darv and its %1 mark%2").arg(marks).arg(marks > 1 ? QStringLiteral("s") : QString());
}

struct DarvList::Row {
    QWidget* widget;
    QToolButton* eye;
    NameButton* name;
    QLabel* lock;
    QLabel* count;
    QToolButton* more;
    // Set while this row is being renamed and null otherwise; startRename uses it to refuse a
    // second field.
    QPointer<RenameField> field;
    QHBoxLayout* line;
};

DarvList::DarvList(OverlayStack* overlays, DarvActions actions, QWidget* parent)
    : QWidget(parent), overlays_(overlays), actions_(std::move(actions)) {
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(1);
}

// The rows' widgets are this list's children and go with it; the records holding them are ours.
DarvList::~DarvList() {
    for (auto& [id, row] : rows_) delete row;
}

QWidget* DarvList::rowFor(const std::string& darvId) const {
    auto it = rows_.find(darvId);
    return it == rows_.end() ? nullptr : it->second->widget;
}

// Null when no rename is running, as renaming_ then matches no row.
QLineEdit* DarvList::renameField() const {
    auto it = rows_.find(renaming_);
    return it == rows_.end() ? nullptr : it->second->field.data();
}

void DarvList::setBoard(const json::Value& board, bool editing) {
    // Kept because the More menu is built later, from the board as it was last set.
    board_ = board;
    editing_ = editing;
    const json::List darvs = board.get("darvs").asArray();
    const std::string active(board.get("active").stringOr(""));
    std::map<std::string, int> marks;
    // Counts all marks in one pass instead of scanning the items again for each row.
    for (const json::Value& item : board.get("items").asArray()) ++marks[std::string(item.get("darv").stringOr(""))];

    std::vector<std::string> order;
    for (std::size_t i = darvs.size(); i-- > 0;) order.push_back(id(darvs[i]));  // top first
    // Drop rows of darvs that went.
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (std::find(order.begin(), order.end(), it->first) == order.end()) {
            // Actions run straight from the buttons' click signals, so an update may remove the
            // row whose button is still delivering its click. Deferred deletion lets that click
            // finish first.
            it->second->widget->deleteLater();
            delete it->second;
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    int position = 0;
    // Walks the board backwards while position counts forwards: darvs A, B, C in board order
    // become rows C, B, A. The index is unsigned, so the test comes before the decrement to stop
    // cleanly at zero, also for an empty list.
    for (std::size_t i = darvs.size(); i-- > 0; ++position) {
        const json::Value& darv = darvs[i];
        const std::string darvId = id(darv);
        Row* row;
        auto found = rows_.find(darvId);
        if (found == rows_.end()) {
            row = new Row;
            row->widget = new QWidget(this);
            row->line = new QHBoxLayout(row->widget);
            row->line->setContentsMargins(0, 0, 0, 0);
            row->line->setSpacing(2);
            row->eye = smallButton(row->widget, QStringLiteral("eye"));
            row->name = new NameButton(row->widget);
            row->name->setProperty("kind", "row");
            row->name->setFocusPolicy(Qt::StrongFocus);
            row->name->setMinimumHeight(metric::rowHeight);
            // The name's width hint is ignored, so a long name is elided in the space left over
            // instead of widening the list.
            row->name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            row->lock = new QLabel(row->widget);
            row->lock->setPixmap(icon(QStringLiteral("lock"), colour::muted, 14).pixmap(14, 14));
            row->count = new QLabel(row->widget);
            row->count->setProperty("role", "small");
            row->count->setMinimumWidth(18);
            row->count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->more = smallButton(row->widget, QStringLiteral("more"));
            row->line->addWidget(row->eye);
            row->line->addWidget(row->name, 1);
            row->line->addWidget(row->lock);
            row->line->addWidget(row->count);
            row->line->addWidget(row->more);
            // The handlers capture the id and not the position, so they still name the right darv
            // after the rows are reordered.
            connect(row->eye, &QToolButton::clicked, this, [this, darvId] {
                if (actions_.toggleShown) actions_.toggleShown(darvId);
            });
            connect(row->name, &QPushButton::clicked, this, [this, darvId] {
                if (actions_.setActive) actions_.setActive(darvId);
            });
            row->name->doublePressed = [this, darvId] { startRename(darvId); };
            connect(row->more, &QToolButton::clicked, this, [this, darvId, row] { openMore(darvId, row->more); });
            rows_[darvId] = row;
        } else {
            row = found->second;
        }
        const QString name = text(darv, "name");
        const bool on = shown(darv);
        const bool locked = darv.get("locked").asBool();
        row->eye->setIcon(icon(on ? QStringLiteral("eye") : QStringLiteral("eye-off"), on ? colour::muted : colour::faint, 16));
        row->eye->setAccessibleName((on ? QStringLiteral("Hide %1") : QStringLiteral("Show %1")).arg(name));
        setTip(row->eye, on ? QStringLiteral("Hide layer") : QStringLiteral("Show layer"));
        row->name->setFullText(name, QStringLiteral("Double-click to rename"));
        row->name->setAccessibleName(name);
        row->name->setProperty("current", darvId == active);
        // The style sheet does not notice a changed dynamic property by itself; polishing again
        // makes the "current" look take effect.
        row->name->style()->unpolish(row->name);
        row->name->style()->polish(row->name);
        // A hidden darv's name turns faint. The empty sheet removes that colour once it is shown
        // again.
        row->name->setStyleSheet(on ? QString() : QStringLiteral("color: %1;").arg(css(colour::faint)));
        row->lock->setVisible(locked);
        const int n = marks[darvId];
        row->count->setText(QString::number(n));
        row->more->setAccessibleName(QStringLiteral("More for %1").arg(name));
        setTip(row->more, QStringLiteral("More for %1").arg(name));
        row->more->setEnabled(true);
        row->name->setEnabled(true);
        row->eye->setEnabled(true);
        // Reorder without recreating: a row keeps its widgets (and the focus inside them).
        if (col_->indexOf(row->widget) != position) {
            col_->removeWidget(row->widget);
            col_->insertWidget(position, row->widget);
        }
        // A child created while its parent is already visible stays hidden until it is shown.
        row->widget->show();
    }
    order_ = std::move(order);
    // The darv being renamed may have gone with this update; its field went with the row's widget.
    if (!renaming_.empty() && !rows_.count(renaming_)) renaming_.clear();
}

// Swaps the name button for an edit field in the same place. Does nothing when the board is not
// being edited, the darv has no row, or its field is already open.
void DarvList::startRename(const std::string& darvId) {
    if (!editing_) return;
    auto it = rows_.find(darvId);
    if (it == rows_.end()) return;
    Row* row = it->second;
    if (row->field) return;
    renaming_ = darvId;
    auto* field = new RenameField(row->widget);
    field->setAccessibleName(QStringLiteral("Darv name"));
    field->setMaxLength(30);
    // The accessible name holds the whole name, while the button's own text may be shortened to
    // fit.
    field->setText(row->name->accessibleName());
    field->commit = [this, darvId](const QString& t) { commitRename(darvId, t); };
    field->cancel = [this] { cancelRename(); };
    row->field = field;
    row->line->replaceWidget(row->name, field);
    row->name->hide();
    field->show();
    // The focus is what makes leaving the field count: without it there would be no focus-out to
    // commit the text.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

// Closes the field in all cases, then reports the new name only if it differs. With the old name
// "North", typing " North " or only spaces closes the field and sends nothing.
void DarvList::commitRename(const std::string& darvId, const QString& t) {
    auto it = rows_.find(darvId);
    const QString trimmed = t.trimmed();
    // Read before the action runs, since the action may lead to an update that changes or removes
    // the row.
    QString old = it != rows_.end() ? it->second->name->accessibleName() : QString();
    cancelRename();
    if (trimmed.isEmpty() || trimmed == old) return;
    if (actions_.rename) actions_.rename(darvId, trimmed.toStdString());
}

// Puts the name button back, both after Escape and as the first part of a commit. Harmless to call
// when no rename is running.
void DarvList::cancelRename() {
    auto it = rows_.find(renaming_);
    // Cleared before any widget is touched, so a nested call caused by the focus moving finds no
    // rename to end.
    renaming_.clear();
    if (it == rows_.end()) return;
    Row* row = it->second;
    if (!row->field) return;
    QPointer<RenameField> field = row->field;
    row->field = nullptr;
    row->line->replaceWidget(field, row->name);
    row->name->show();
    field->hide();
    // This runs inside the field's own key or focus handler, so the field must outlive the call.
    field->deleteLater();
    row->name->setFocus(Qt::OtherFocusReason);
}

// Builds the menu from the board kept by setBoard. What a row will do, such as the target position
// or the new lock state, is fixed when the menu opens. The menu is not opened if the darv is no
// longer on the board.
void DarvList::openMore(const std::string& darvId, QWidget* anchor) {
    const json::List darvs = board_.get("darvs").asArray();
    int index = -1;
    json::Value darv;
    for (std::size_t i = 0; i < darvs.size(); ++i)
        if (id(darvs[i]) == darvId) {
            index = static_cast<int>(i);
            darv = darvs[i];
        }
    if (index < 0) return;
    int marks = 0;
    for (const json::Value& item : board_.get("items").asArray())
        if (item.get("darv").stringOr("") == darvId) ++marks;
    const bool locked = darv.get("locked").asBool();
    const int count = static_cast<int>(darvs.size());
    // The function that closes the menu is known only after openMenu returns, but the rows need it
    // earlier. They share this holder, which is filled in at the end.
    auto holder = std::make_shared<std::function<void()>>();
    auto act = [holder](std::function<void()> f) {
        return [holder, f] {
            // The menu closes before the action runs, so an action that rebuilds the list does not
            // do so under an open menu.
            if (*holder) (*holder)();
            if (f) f();
        };
    };
    std::vector<MenuRow> rows;
    auto item = [&](const QString& icon, const QString& label, std::function<void()> f, bool enabled = true) {
        MenuRow r;
        r.icon = icon;
        r.label = label;
        r.enabled = enabled;
        r.choose = act(std::move(f));
        rows.push_back(std::move(r));
    };
    // The rename field commits as soon as it loses focus, so it is opened on the next turn of the
    // loop, once the menu has closed and focus has settled.
    item(
        QStringLiteral("edit"), QStringLiteral("Rename"),
        [this, darvId] { QTimer::singleShot(0, this, [this, darvId] { startRename(darvId); }); }, editing_);
    item(QStringLiteral("eye"), QStringLiteral("Show only this darv"), [this, darvId] {
        if (actions_.showOnly) actions_.showOnly(darvId);
    });
    item(QStringLiteral("layers"), QStringLiteral("Show all darvs"), [this] {
        if (actions_.showAll) actions_.showAll();
    });
    item(
        locked ? QStringLiteral("unlock") : QStringLiteral("lock"), locked ? QStringLiteral("Unlock") : QStringLiteral("Lock"),
        [this, darvId, locked] {
            if (actions_.setLocked) actions_.setLocked(darvId, !locked);
        },
        editing_);
    rows.push_back(MenuRow::separator());
    // The list shows the top darv first: "up" is later in board order.
    item(
        QStringLiteral("arrow-up"), QStringLiteral("Move up"),
        [this, darvId, index] {
            // With three darvs, the middle one has index 1 and moves up to 2. The one at index 2
            // is the top row, and since 2 < 2 fails its entry is disabled.
            if (actions_.move) actions_.move(darvId, index + 1);
        },
        editing_ && index < count - 1);
    item(
        QStringLiteral("arrow-down"), QStringLiteral("Move down"),
        [this, darvId, index] {
            if (actions_.move) actions_.move(darvId, index - 1);
        },
        editing_ && index > 0);
    // The last remaining darv gets no delete entry, so this menu cannot empty the board of darvs.
    if (count > 1) {
        rows.push_back(MenuRow::separator());
        item(
            QStringLiteral("trash"), deleteDarvLabel(marks),
            [this, darvId] {
                if (actions_.remove) actions_.remove(darvId);
            },
            editing_);
    }
    auto* list = new MenuList;
    list->setRows(std::move(rows));
    MenuOptions options;
    options.label = QStringLiteral("More for %1").arg(text(darv, "name"));
    options.alignRight = true;
    options.minWidth = 210;
    *holder = overlays_->openMenu(anchor, list, options);
}

// ---------------------------------------------------------------------------------------------

struct PhaseList::Row {
    // Like the darv rows, these records hold pointers to widgets that belong to the Qt parent;
    // deleting a record leaves its widgets alone.
    QWidget* widget;
    QLabel* index;
    ElidedButton* name;
    QToolButton* edit;
};

PhaseList::PhaseList(PhaseActions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    col_ = new QVBoxLayout(this);
    col_->setContentsMargins(0, 0, 0, 0);
    col_->setSpacing(1);
}

PhaseList::~PhaseList() {
    for (auto& [id, row] : rows_) delete row;
}

QPushButton* PhaseList::rowButton(const std::string& phaseId) const {
    auto it = rows_.find(phaseId);
    return it == rows_.end() ? nullptr : it->second->name;
}

// Rows follow the board's own order, first phase on top, and are numbered from 0. The ids run
// parallel to the phases, so one index serves for both.
void PhaseList::setBoard(const json::Value& board, const std::string& current, bool editing) {
    const json::List phases = board.get("phases").asArray();
    std::vector<std::string> ids;
    for (auto& p : phases) ids.push_back(id(p));
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
            it->second->widget->deleteLater();
            delete it->second;
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < static_cast<int>(phases.size()); ++i) {
        const std::string phaseId = ids[i];
        Row* row;
        if (auto f = rows_.find(phaseId); f != rows_.end()) {
            row = f->second;
        } else {
            row = new Row;
            row->widget = new QWidget(this);
            auto* line = new QHBoxLayout(row->widget);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(2);
            row->name = new ElidedButton(row->widget);
            row->name->setProperty("kind", "row");
            row->name->setMinimumHeight(metric::rowHeight);
            row->name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            row->name->setFocusPolicy(Qt::StrongFocus);
            row->index = new QLabel(row->name);
            // The number sits on top of the name button; clicks on it have to pass through to
            // select the phase.
            row->index->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->index->setAlignment(Qt::AlignCenter);
            row->index->setFixedSize(20, 20);
            // Centres the 20-pixel bubble in the row: (30 - 20) / 2 = 5 pixels from the top. The
            // 10-pixel radius in its style makes it round.
            row->index->move(6, (metric::rowHeight - 20) / 2);
            row->edit = smallButton(row->widget, QStringLiteral("edit"));
            setTip(row->edit, QStringLiteral("Edit phase details"));
            line->addWidget(row->name, 1);
            line->addWidget(row->edit);
            connect(row->name, &QPushButton::clicked, this, [this, phaseId] {
                if (actions_.go) actions_.go(phaseId);
            });
            connect(row->edit, &QToolButton::clicked, this, [this, phaseId] {
                if (actions_.edit) actions_.edit(phaseId);
            });
            rows_[phaseId] = row;
        }
        const QString name = text(phases[i], "name");
        const bool isCurrent = phaseId == current;
        row->index->setText(QString::number(i));
        row->index->setStyleSheet(
            QStringLiteral("border-radius: 10px; font-size: 11px; font-weight: 600; background: %1; color: %2;")
                .arg(css(isCurrent ? colour::accent : colour::sunken), isCurrent ? QStringLiteral("white") : css(colour::muted)));
        row->name->setFullText(QStringLiteral("       ") + name);  // room for the index bubble
        row->name->setAccessibleName(QStringLiteral("Phase %1: %2").arg(i).arg(name));
        row->name->setProperty("current", isCurrent);
        row->name->style()->unpolish(row->name);
        row->name->style()->polish(row->name);
        row->edit->setAccessibleName(QStringLiteral("Edit phase %1, %2").arg(i).arg(name));
        // The phase can still be selected when the board is not being edited; just the details
        // button goes.
        row->edit->setVisible(editing);
        if (col_->indexOf(row->widget) != i) {
            col_->removeWidget(row->widget);
            col_->insertWidget(i, row->widget);
        }
        row->widget->show();
    }
}

// ---------------------------------------------------------------------------------------------

// The scrolling strip of phase buttons: as wide as its buttons, or as the room it is given.
class PhaseStrip : public QScrollArea {
public:
    explicit PhaseStrip(QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The strip must not stretch or squeeze the buttons to its own width: they keep their size
        // and scroll when they do not fit.
        setWidgetResizable(false);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TranslucentBackground);
        viewport()->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    }
    void setRoom(int room) {
        if (room == room_) return;
        room_ = room;
        // Tells the bar's layout that the size hint has changed; the early return avoids a
        // needless new layout.
        updateGeometry();
    }
    QSize sizeHint() const override {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        // Buttons 600 pixels wide in a room of 400 give a strip of 400 that scrolls; buttons 300
        // wide give 300. Before a widget is set the width is 0.
        return QSize(std::max(0, std::min(inner.width(), room_)), inner.height());
    }
    // Equal to the hint, so the layout cannot squeeze the strip below the width that fit() worked
    // out.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void wheelEvent(QWheelEvent* e) override {
        // A plain wheel scrolls the strip sideways.
        const QPoint d = e->angleDelta();
        // An ordinary wheel notch is 120 units, so turning down one notch (-120) moves the strip
        // 60 pixels to the right. A sideways delta wins when there is one.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - (d.x() != 0 ? d.x() : d.y()) / 2);
        e->accept();
    }
    void resizeEvent(QResizeEvent* e) override {
        QScrollArea::resizeEvent(e);
        // The scroll area leaves its content's size alone, so the row of buttons is brought to its
        // hint here.
        if (widget()) widget()->resize(widget()->sizeHint());
    }

private:
    int room_ = QWIDGETSIZE_MAX;
};

namespace {
// Runs a function whenever the watched widget changes size.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(QWidget* watched, std::function<void()> resized) : resized_(std::move(resized)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) resized_();
        // The event goes on to the watched widget, whose own resize handling comes after the
        // callback.
        return false;
    }

private:
    std::function<void()> resized_;
};
}  // namespace

PhaseBar::PhaseBar(MapBoard* board, PhaseBarActions actions) : actions_(std::move(actions)), board_(board) {
    bar_ = new FloatingBar(QStringLiteral("Phases"), Qt::Horizontal, board);
    bar_->home = QPointF(0.5, 1.0);  // centred at the foot of the board
    previous_ = smallButton(bar_, QStringLiteral("chevron-left"), colour::ink);
    previous_->setAccessibleName(QStringLiteral("Previous phase"));
    previous_->setFixedSize(30, 30);
    setTip(previous_, QStringLiteral("Previous phase"), QStringLiteral("←"));
    next_ = smallButton(bar_, QStringLiteral("chevron-right"), colour::ink);
    next_->setAccessibleName(QStringLiteral("Next phase"));
    next_->setFixedSize(30, 30);
    setTip(next_, QStringLiteral("Next phase"), QStringLiteral("→"));
    play_ = new QToolButton(bar_);
    play_->setProperty("kind", "ghost");
    play_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    play_->setProperty("hasText", true);
    play_->setMinimumHeight(30);
    strip_ = new PhaseStrip(bar_);
    // Created without a parent; the strip takes ownership in setWidget.
    phases_ = new QWidget;
    phases_->setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(phases_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // The row of buttons takes exactly its hint whenever a button is added, removed or relabelled.
    row->setSizeConstraint(QLayout::SetFixedSize);
    strip_->setWidget(phases_);
    bar_->addWidget(previous_);
    bar_->addWidget(strip_);
    bar_->addWidget(next_);
    playSeparator_ = bar_->addSeparator();
    bar_->addWidget(play_);
    QObject::connect(previous_, &QToolButton::clicked, bar_, [this] {
        if (actions_.stepBy) actions_.stepBy(-1);
    });
    QObject::connect(next_, &QToolButton::clicked, bar_, [this] {
        if (actions_.stepBy) actions_.stepBy(1);
    });
    QObject::connect(play_, &QToolButton::clicked, bar_, [this] {
        if (actions_.togglePlay) actions_.togglePlay();
    });
    // The board's size and its free area can change separately, so both lead to a new fit.
    watcher_ = std::make_unique<ResizeWatcher>(board, [this] { fit(); });
    QObject::connect(board, &MapBoard::freeAreaChanged, bar_, [this] { fit(); });
}

PhaseBar::~PhaseBar() = default;

// Chooses the bar's form by trying the roomiest first: Play with its text, Play as an icon, then
// the bar lifted above the foot controls, and there with bare numbers if a button is still too
// wide. It starts afresh each time, so labels come back when the room does.
void PhaseBar::fit() {
    // The free area's width, less what the bar holds besides the strip.
    const BarInsets insets = board_->insets();
    // For example, a board 1000 wide with insets of 10 on both sides and an inspector of 300
    // leaves 680.
    const int freeWidth = board_->width() - insets.left - insets.right - board_->inspectorWidth();
    const auto [leftEnd, rightStart] = board_->footControls();
    // The strip's hint follows its phases; the bar's layouts keep the last hints they saw until
    // told and activated again.
    auto others = [this] {
        strip_->updateGeometry();
        bar_->layout()->invalidate();
        bar_->layout()->activate();
        // The difference is the width of everything but the strip: arrows, separator, Play,
        // margins and spacing. It depends on Play's current style, so it is measured again after
        // each change.
        return bar_->sizeHint().width() - strip_->sizeHint().width();
    };
    // The bar needs room for at least the current phase's button.
    auto widestButton = [this](bool numbersOnly) {
        int widest = 0;
        for (const auto& [id, b] : buttons_)
            if (b) {
                b->setText(b->property(numbersOnly ? "shortLabel" : "fullLabel").toString());
                widest = std::max(widest, b->sizeHint().width());
            }
        return widest;
    };
    numbersOnly_ = false;
    int phaseButton = widestButton(false);
    // Where it is short of room, Play gives up its text first; then the bar leaves the foot
    // controls' row and stands above them across the whole free width.
    int room = freeWidth;
    bool compact = false;
    int footLift = 0;
    for (;;) {
        play_->setToolButtonStyle(compact ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        play_->setProperty("hasText", !compact);
        const int need = others() + phaseButton;
        // An answer means the bar fits beside the foot controls and gives the width it may take.
        // Without one, the loop goes round once more with Play as an icon, then falls through to
        // the lift.
        if (const auto r = footRoom(insets.left, freeWidth, leftEnd, rightStart, need)) {
            room = *r;
            break;
        }
        if (!compact) {
            compact = true;
            continue;
        }
        // Lifts the bar by what the foot controls and the gap reach beyond the bottom inset; if
        // they stay within the inset, the lift is 0.
        footLift = std::max(0, board_->footControlsRise() + kFootGap - insets.bottom);
        // Still narrower than one phase's button (a small window with the inspector open): the
        // buttons show their numbers only, the names staying their tooltips and accessible names.
        if (room - others() < phaseButton) {
            numbersOnly_ = true;
            phaseButton = widestButton(true);
        }
        break;
    }
    bar_->footLift = footLift;
    // The bar's other parts come off the room first; in a very small window this would go
    // negative, hence the floor of 0.
    strip_->setRoom(std::max(0, room - others()));
    bar_->layout()->invalidate();
    bar_->layout()->activate();  // the bar takes its new size (and places itself) now
    bar_->place();
    showCurrent();
    // New buttons take their places on the next turn of the loop: show the current one again then.
    QTimer::singleShot(0, bar_, [this] { showCurrent(); });
}

void PhaseBar::showCurrent() {
    auto it = buttons_.find(current_);
    // Keeps 40 pixels clear at the sides, so part of a neighbouring phase shows that there is more
    // to scroll to. An unknown current phase leaves the strip where it is.
    if (it != buttons_.end() && it->second) strip_->ensureWidgetVisible(it->second, 40, 0);
}

void PhaseBar::setCanPlay(bool can) {
    play_->setVisible(can);
    playSeparator_->setVisible(can);
    // Play and its separator take up width, so the strip's share changes with them.
    fit();
}

void PhaseBar::setBoard(const json::Value& board, const std::string& current, bool playing, bool brief) {
    const json::List phases = board.get("phases").asArray();
    auto* row = static_cast<QHBoxLayout*>(phases_->layout());
    std::vector<std::string> ids;
    for (auto& p : phases) ids.push_back(id(p));
    for (auto it = buttons_.begin(); it != buttons_.end();) {
        if (std::find(ids.begin(), ids.end(), it->first) == ids.end()) {
            // A phase's button may be the one whose click led to this update, so it is deleted
            // later.
            if (it->second) it->second->deleteLater();
            it = buttons_.erase(it);
        } else {
            ++it;
        }
    }
    int currentIndex = -1;
    for (int i = 0; i < static_cast<int>(phases.size()); ++i) {
        const std::string phaseId = ids[i];
        // The lookup adds an empty entry for a new phase, and the reference lets the new button be
        // stored straight into the map.
        QPointer<QToolButton>& b = buttons_[phaseId];
        if (!b) {
            b = new QToolButton(phases_);
            b->setProperty("kind", "ghost");
            b->setCheckable(true);
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            b->setProperty("hasText", true);
            b->setMinimumHeight(30);
            b->setFocusPolicy(Qt::StrongFocus);
            QObject::connect(b, &QToolButton::clicked, bar_, [this, phaseId] {
                if (actions_.go) actions_.go(phaseId);
            });
            b->show();
        }
        const QString name = text(phases[i], "name");
        // The style sheet's font applies only once the button is polished; measuring earlier would
        // shorten the name for the wrong font.
        b->ensurePolished();
        const QString shown = elideText(b->fontMetrics(), name, kPhaseButtonTextWidth);
        // A button reads a single "&" as a shortcut mark, so "R&D" is written "R&&D". The name is
        // shortened first, so the cut cannot fall inside a doubled pair.
        const QString full = QStringLiteral("%1  %2").arg(i).arg(QString(shown).replace(QLatin1Char('&'), QStringLiteral("&&")));
        b->setProperty("fullLabel", full);
        // Both labels are kept on the button so that fit() can switch between them without the
        // board.
        b->setProperty("shortLabel", QString::number(i));
        b->setText(numbersOnly_ ? QString::number(i) : full);
        b->setAccessibleName(QStringLiteral("Phase %1: %2").arg(i).arg(name));
        // The tip has the whole name, for when the label is shortened or only a number.
        setTip(b, name);
        // Clicking a checkable button toggles it at once; this sets the mark back to what the
        // board says.
        b->setChecked(phaseId == current);
        if (phaseId == current) currentIndex = i;
        if (row->indexOf(b) != i) {
            row->removeWidget(b);
            row->insertWidget(i, b);
        }
    }
    // With three phases and index 2, Previous is enabled and Next is not, as 2 < 2 fails. If the
    // current id is not among the phases, the index stays -1 and both are disabled.
    previous_->setEnabled(currentIndex > 0);
    next_->setEnabled(currentIndex >= 0 && currentIndex < static_cast<int>(phases.size()) - 1);
    play_->setIcon(icon(playing ? QStringLiteral("pause") : QStringLiteral("play"), colour::ink, 16));
    play_->setText(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    play_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play the phases"));
    setTip(play_, playing ? QStringLiteral("Stop playback") : QStringLiteral("Step through phases"),
           brief ? QStringLiteral("Space") : QString());
    // Stored before fit(), which scrolls to the current phase by this id.
    current_ = current;
    phases_->adjustSize();
    fit();
}

}  // namespace corvane::board::ui
