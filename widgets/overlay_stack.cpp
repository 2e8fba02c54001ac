/*
 * Keeps the open dialogs and menus in one vector, bottom to top, and mirrors it as child widgets
 * of a layer that covers the host. pushDialog and openMenu build a frame, append an entry, then
 * show and lay out the layer before they place the focus and emit changed(). Both close open menus
 * first, so a menu sits last in the vector. Closing goes through closeNumber, which finds the
 * entry by its number, because positions shift as entries come and go. Filters on the host, the
 * application and the frames drive new layouts, Tab in a menu and presses outside one.
 */
#include "widgets/overlay_stack.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "widgets/icons.h"
#include "widgets/layout_rules.h"
#include "widgets/theme.h"

namespace corvane::board::ui {

namespace {

constexpr int kDialogWidth = 440;
constexpr int kWideDialogWidth = 720;
constexpr int kWindowInset = 24;

// A widget with a focus proxy is left out because it passes the focus on; the proxy is judged on
// its own when the chain reaches it. Visibility is tested up to the window, so the contents of a
// frame that is not yet shown do not count.
bool focusable(QWidget* w) {
    return w->isEnabled() && w->isVisibleTo(w->window()) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Focusable widgets inside `root`, in the window's focus chain order.
QList<QWidget*> focusChain(QWidget* root) {
    QList<QWidget*> out;
    QWidget* w = root;
    // Qt's focus chain is a ring through the whole window, so the walk ends when it comes back to
    // `root`; widgets outside `root` are passed over on the way.
    do {
        w = w->nextInFocusChain();
        if (w != root && root->isAncestorOf(w) && focusable(w)) out.append(w);
    } while (w != root && w);
    return out;
}

// Text fields get their content selected as well, so typing replaces it at once.
void giveFocus(QWidget* w) {
    w->setFocus(Qt::TabFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
    if (auto* text = qobject_cast<QPlainTextEdit*>(w)) text->selectAll();
}

// A dialog or menu panel. Tab and Shift+Tab never leave it.
class Frame : public QFrame {
public:
    explicit Frame(QWidget* parent) : QFrame(parent) {}

protected:
    // Qt hands a Tab press up from the focused child to its parents, so answering here without
    // calling the base class is what keeps the focus inside. With nothing focusable in it, the
    // frame holds the focus itself.
    bool focusNextPrevChild(bool next) override {
        auto chain = focusChain(this);
        if (chain.isEmpty()) {
            setFocus();
            return true;
        }
        int i = chain.indexOf(QApplication::focusWidget());
        int n = chain.size();
        // Stepping back adds n - 1 instead of subtracting 1, so the index stays non-negative
        // before the modulo. With n = 4, forward from 3 gives 4 % 4 = 0 and back from 0 gives 3 %
        // 4 = 3. When the focus is on none of the listed widgets, forward starts at the first and
        // back at the last.
        i = i < 0 ? (next ? 0 : n - 1) : (i + (next ? 1 : n - 1)) % n;
        giveFocus(chain[i]);
        return true;
    }
};

// The dimmed layer under a dialog; pressing it closes the dialog.
class Scrim : public QWidget {
public:
    Scrim(QWidget* parent, std::function<void()> onPress) : QWidget(parent), onPress_(std::move(onPress)) {
        setAccessibleName(QStringLiteral("Close"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), colour::scrim);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Accepting the press stops it from travelling on to the parent widget.
        e->accept();
        if (onPress_) onPress_();
    }

private:
    std::function<void()> onPress_;
};

void addShadow(QWidget* w) {
    auto* shadow = new QGraphicsDropShadowEffect(w);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 50));
    w->setGraphicsEffect(shadow);
}

}  // namespace

// The host filter reports size changes; the application filter sees keys and presses for widgets
// anywhere, which is how a press outside a menu is noticed. The layer stays hidden until there is
// an entry.
OverlayStack::OverlayStack(QWidget* host) : QWidget(host) {
    setObjectName(QStringLiteral("overlayStack"));
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(host->rect());
    host->installEventFilter(this);
    qApp->installEventFilter(this);
    hide();
}

void OverlayStack::registerDialog(const QString& id, const QString& title, Render render, bool wide) {
    // Registering an id again replaces its earlier title and renderer.
    dialogs_[id] = Registered{title, std::move(render), wide};
}

bool OverlayStack::openDialog(const QString& id, const QVariant& arg) {
    auto it = dialogs_.find(id);
    if (it == dialogs_.end()) return false;
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (!entries_[i].menu && entries_[i].dialogId == id && entries_[i].frame) {
            // The open dialog keeps its contents: `arg` is not rendered again.
            bringToFront(i);
            return true;
        }
    // The close action must reach the entry pushed below, which is only known afterwards.
    auto closer = std::make_shared<Close>();
    // render runs before the entry exists, so a close called during it finds `closer` empty and
    // does nothing. Afterwards the same callback closes the pushed dialog.
    QWidget* contents = it->second.render(arg, [closer] {
        if (*closer) (*closer)();
    });
    if (!contents) return false;
    // Contents may name their dialog through this property; the registered title is the fallback.
    const QString own = contents->property("dialogTitle").toString();
    *closer = pushDialog(contents, own.isEmpty() ? it->second.title : own, it->second.wide);
    // pushDialog appends, so the new entry is the last one. The id stored here is what the search
    // above matches on the next call.
    entries_.back().dialogId = id;
    return true;
}

void OverlayStack::bringToFront(std::size_t index) {
    // An open menu lies behind all dialogs in the vector, so closing it leaves `index` pointing at
    // the same dialog.
    closeMenus();
    if (index >= entries_.size()) return;
    if (index + 1 != entries_.size()) {
        // Copied out before the erase, then appended, which keeps the order of the others: 1, 2, 3
        // with index 0 becomes 2, 3, 1.
        Entry e = entries_[index];
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
        entries_.push_back(e);
    }
    Entry& e = entries_.back();
    // Scrim first, frame second: the frame must end above its own scrim, and both above the other
    // entries.
    if (e.scrim) e.scrim->raise();
    e.frame->raise();
    if (!e.frame->isAncestorOf(QApplication::focusWidget())) focusInitially(e.frame);
    emit changed();
}

OverlayStack::Close OverlayStack::pushDialog(QWidget* contents, const QString& label, bool wide) {
    // A dialog opened from a menu gives the focus back to what opened the menu.
    QPointer<QWidget> returnTo = QApplication::focusWidget();
    for (auto& e : entries_)
        if (e.menu && e.frame && returnTo && e.frame->isAncestorOf(returnTo)) returnTo = e.giveFocusTo;
    // Must follow the search for returnTo, since closing a menu erases the entry that search reads
    // and can move the focus.
    closeMenus();

    Entry e;
    e.number = next_++;
    e.label = label;
    e.wide = wide;
    e.giveFocusTo = returnTo;
    // The callbacks hold the number, not a position. Numbers are not reused, so a late or repeated
    // close finds nothing and is ignored.
    const int number = e.number;
    e.scrim = new Scrim(this, [this, number] { closeNumber(number); });

    auto* frame = new Frame(this);
    frame->setObjectName(QStringLiteral("dialogFrame"));
    frame->setAccessibleName(label);
    frame->setFocusPolicy(Qt::StrongFocus);
    addShadow(frame);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(metric::pad + 4, metric::pad, metric::pad + 4, metric::pad + 4);
    col->setSpacing(metric::pad);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(frame);
    title->setTextFormat(Qt::PlainText);
    title->setText(label);
    title->setProperty("role", "title");
    auto* close = new QToolButton(frame);
    close->setProperty("kind", "ghost");
    close->setIcon(icon(QStringLiteral("close")));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close"));
    close->setFocusPolicy(Qt::TabFocus);
    connect(close, &QToolButton::clicked, this, [this, number] { closeNumber(number); });
    head->addWidget(title, 1);
    head->addWidget(close);
    col->addLayout(head);
    // The frame now owns the contents and deletes them with itself.
    contents->setParent(frame);
    col->addWidget(contents, 1);
    e.frame = frame;
    frame->installEventFilter(this);  // contents that change size lay the stack out again
    entries_.push_back(e);

    updateVisibility();
    layoutEntries();
    e.scrim->show();
    frame->show();
    e.scrim->raise();
    frame->raise();
    // Comes after show(), because focusable() rejects widgets inside a hidden frame.
    focusInitially(frame);
    emit changed();
    // The guarded pointer lets a caller keep this callback beyond the life of the stack.
    return [self = QPointer<OverlayStack>(this), number] {
        if (self) self->closeNumber(number);
    };
}

OverlayStack::Close OverlayStack::openMenu(QWidget* anchor, QWidget* contents, const MenuOptions& options) {
    closeMenus();
    Entry e;
    e.number = next_++;
    e.menu = true;
    e.label = options.label;
    e.anchor = anchor;
    e.options = options;
    // A menu that takes the focus returns it to its anchor, or without an anchor to whatever held
    // it. One that leaves the focus alone has nothing to return.
    e.giveFocusTo = options.takeFocus ? QApplication::focusWidget() : nullptr;
    if (options.takeFocus && anchor) e.giveFocusTo = anchor;
    auto* frame = new Frame(this);
    frame->setObjectName(QStringLiteral("popupMenu"));
    frame->setAccessibleName(options.label);
    addShadow(frame);
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(4, 4, 4, 4);
    contents->setParent(frame);
    col->addWidget(contents);
    e.frame = frame;
    frame->installEventFilter(this);
    entries_.push_back(e);
    const int number = e.number;
    updateVisibility();
    layoutEntries();
    frame->show();
    frame->raise();
    if (options.takeFocus) focusInitially(frame);
    emit changed();
    return [self = QPointer<OverlayStack>(this), number] {
        if (self) self->closeNumber(number);
    };
}

bool OverlayStack::hasMenu() const {
    for (auto& e : entries_)
        if (e.menu) return true;
    return false;
}

QWidget* OverlayStack::topmost() const { return entries_.empty() ? nullptr : entries_.back().frame.data(); }
QString OverlayStack::topmostLabel() const { return entries_.empty() ? QString() : entries_.back().label; }

bool OverlayStack::closeTopmost() {
    if (entries_.empty()) return false;
    closeNumber(entries_.back().number);
    return true;
}

void OverlayStack::closeAll() {
    while (!entries_.empty()) closeNumber(entries_.back().number);
}

void OverlayStack::closeMenus() {
    // Runs from the end because closeNumber erases: removing position 2 leaves 0 and 1 where they
    // were.
    for (int i = static_cast<int>(entries_.size()) - 1; i >= 0; --i)
        if (entries_[i].menu) closeNumber(entries_[i].number);
}

void OverlayStack::closeNumber(int number) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.number == number; });
    if (it == entries_.end()) return;
    // The copy outlives the erase. Taking the entry out first means updateVisibility() and
    // topmost() below already see the stack without it.
    Entry e = *it;
    entries_.erase(it);
    // Asked before hide(), which would take the focus out of the frame.
    const bool hadFocus = e.frame && e.frame->isAncestorOf(QApplication::focusWidget());
    if (e.frame) {
        e.frame->hide();
        // Deletion is deferred because this can run inside a click on the frame's own Close button
        // or a press on the scrim.
        e.frame->deleteLater();
    }
    if (e.scrim) {
        e.scrim->hide();
        e.scrim->deleteLater();
    }
    updateVisibility();
    // Focus goes back only when the closing entry held it (a search menu closing must not pull
    // the focus out of wherever the user moved it).
    if (hadFocus || !e.menu) {
        // The remembered widget may have been deleted, hidden or disabled since; then the next
        // entry down gets the focus, if there is one.
        if (e.giveFocusTo && e.giveFocusTo->isVisible() && e.giveFocusTo->isEnabled())
            e.giveFocusTo->setFocus(Qt::OtherFocusReason);
        else if (QWidget* top = topmost()) focusInitially(top);
    }
    emit changed();
}

// Picks the first widget marked with kAutofocus, then the first one besides the header's Close
// button, then the frame itself.
void OverlayStack::focusInitially(QWidget* frame) {
    QWidget* target = nullptr;
    const auto chain = focusChain(frame);
    for (QWidget* w : chain)
        if (w->property(kAutofocus).toBool()) {
            target = w;
            break;
        }
    if (!target) {
        // The first focusable element that is not the header's Close button.
        for (QWidget* w : chain)
            if (w->accessibleName() != QLatin1String("Close") || w->parentWidget() != frame) {
                // The parent test spares a "Close" button that belongs to the contents: only one
                // sitting directly in the frame is skipped.
                target = w;
                break;
            }
    }
    if (!target) target = frame;
    giveFocus(target);
}

void OverlayStack::updateVisibility() {
    if (entries_.empty()) {
        hide();
        return;
    }
    // Only dialogs block the screens below; a lone menu lets presses through its transparent
    // surroundings (they are seen by the event filter and close it).
    bool dialog = false;
    for (auto& e : entries_) dialog = dialog || !e.menu;
    // A mask left by a lone menu would clip the dialog and its scrim.
    if (dialog) clearMask();
    show();
    raise();
}

void OverlayStack::layoutEntries() {
    setGeometry(parentWidget()->rect());
    const QRect area = rect();
    for (auto& e : entries_) {
        if (!e.frame) continue;
        if (!e.menu) {
            e.scrim->setGeometry(area);
            // In a window 1000 wide a plain dialog gets 440; at 400 it gets 400 - 48 = 352; at 240
            // the 192 left is raised to the minimum of 200.
            int width = std::min(e.wide ? kWideDialogWidth : kDialogWidth, area.width() - 2 * kWindowInset);
            e.frame->setFixedWidth(std::max(200, width));
            e.frame->adjustSize();
            // Wrapped text is as tall as it is at the dialog's width.
            const int wanted =
                e.frame->hasHeightForWidth() ? e.frame->heightForWidth(e.frame->width()) : e.frame->sizeHint().height();
            int h = std::min(std::max(wanted, e.frame->minimumSizeHint().height()), area.height() - 2 * kWindowInset);
            e.frame->resize(e.frame->width(), h);
            // A third of the spare height goes above. In a window 800 high, a 300 high dialog
            // starts at 500 / 3 = 166; one that wants 900 is cut to 752 and starts at 24, since 48
            // / 3 = 16 is below the inset.
            int top = std::max(kWindowInset, (area.height() - h) / 3);
            e.frame->move((area.width() - e.frame->width()) / 2, top);
        } else {
            // Host coordinates serve here as the layer's own, since it covers the host from its
            // top left corner. The anchor must therefore be inside the host. Without one, a single
            // point in the centre stands in.
            QRect anchor = e.anchor ? QRect(e.anchor->mapTo(parentWidget(), QPoint(0, 0)), e.anchor->size())
                                    : QRect(area.center(), QSize(1, 1));
            QSize hint = e.frame->sizeHint();
            int w = std::max(hint.width(), e.options.minWidth);
            if (e.options.matchWidth) w = std::max(w, anchor.width());
            // The window limit is applied last and wins: a hint of 120, a minimum of 160 and a
            // matched anchor of 200 give 200, but a window 190 wide allows only 174.
            w = std::min(w, area.width() - 16);
            auto placed = placeMenu(anchor, QSize(w, hint.height()), area, e.options.alignRight);
            e.frame->setGeometry(placed.rect);
        }
    }
    // Recompute the mask for menus after moving them.
    bool dialog = false;
    for (auto& e : entries_) dialog = dialog || !e.menu;
    if (!dialog && !entries_.empty()) {
        // With menus alone, the layer is cut down to their frames plus 30 pixels for the shadow,
        // so presses elsewhere reach the widgets below.
        QRegion region;
        for (auto& e : entries_)
            if (e.frame) region += e.frame->geometry().adjusted(-30, -30, 30, 30);
        setMask(region);
    }
}

bool OverlayStack::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        layoutEntries();
        return false;
    }
    if (event->type() == QEvent::LayoutRequest) {
        for (auto& e : entries_)
            if (e.frame == watched) {
                // Queued because the filter runs before the frame has handled the request itself.
                QMetaObject::invokeMethod(
                    this, [this] { layoutEntries(); }, Qt::QueuedConnection);
                break;
            }
        return false;
    }
    if (event->type() == QEvent::KeyPress && !entries_.empty() && entries_.back().menu) {
        auto* key = static_cast<QKeyEvent*>(event);
        auto* w = qobject_cast<QWidget*>(watched);
        // Tab closes a menu instead of cycling in it. Shift+Tab arrives as Key_Backtab, so it
        // passes on to the frame's own handling.
        if (key->key() == Qt::Key_Tab && w && entries_.back().frame && entries_.back().frame->isAncestorOf(w)) {
            closeTopmost();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress && !entries_.empty()) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isWindow() == false) {
            // A press outside a menu that took the focus closes it.
            for (int i = static_cast<int>(entries_.size()) - 1; i >= 0; --i) {
                auto& e = entries_[i];
                // Menus opened without takeFocus stay open on outside presses; their owner closes
                // them.
                if (!e.menu || !e.options.takeFocus || !e.frame) continue;
                if (e.frame == w || e.frame->isAncestorOf(w)) break;
                if (e.anchor && (e.anchor == w || e.anchor->isAncestorOf(w))) {
                    // Pressing the anchor again toggles the menu shut.
                    closeNumber(e.number);
                    // Swallows the press, otherwise the anchor would receive it and could open the
                    // menu again.
                    return true;
                }
                // The press itself still goes on to the widget under it. `e` refers to an erased
                // element after this call, so the loop must end here.
                closeNumber(e.number);
                break;
            }
        }
    }
    return false;
}

}  // namespace corvane::board::ui
