/*
 * Builds the sidebar, a fixed header, a scrolling column of sections and a status footer, and the
 * narrow divider that resizes it. The sidebar only reports presses on its header buttons by
 * signals; its setters change what is shown. The divider does not resize anything itself either:
 * it reads the window width and the stored width through callbacks, emits `previewWidth` during a
 * drag, and emits `storeWidth` when a width is to be kept, with 0 standing for a reset.
 */
#include "workspace/sidebar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "widgets/icons.h"
#include "widgets/layout_rules.h"
#include "widgets/theme.h"
#include "widgets/tips.h"

namespace corvane::board::ui {

namespace {

// The button shows only an icon, so the label is carried by the accessible name, and by the tip
// too when no separate tip is given.
QToolButton* ghostButton(QWidget* parent, const QString& iconName, const QString& label, const QString& tip = {}) {
    auto* b = new QToolButton(parent);
    b->setProperty("kind", "ghost");
    b->setIcon(icon(iconName, colour::muted));
    b->setIconSize(QSize(metric::iconSize, metric::iconSize));
    b->setAccessibleName(label);
    b->setFixedSize(30, 30);
    b->setFocusPolicy(Qt::StrongFocus);
    setTip(b, tip.isEmpty() ? label : tip);
    return b;
}

}  // namespace

Sidebar::Sidebar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("Darvs and phases"));
    setAttribute(Qt::WA_StyledBackground);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* head = new QWidget(this);
    head->setObjectName(QStringLiteral("sidebarHead"));
    head->setFixedHeight(metric::topBarHeight);
    auto* headRow = new QHBoxLayout(head);
    headRow->setContentsMargins(10, 0, 8, 0);
    headRow->setSpacing(4);
    brand_ = new QToolButton(head);
    brand_->setProperty("kind", "ghost");
    brand_->setText(QStringLiteral("Corvane"));
    brand_->setIcon(icon(QStringLiteral("logo"), colour::accent, 20));
    brand_->setIconSize(QSize(20, 20));
    brand_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    brand_->setAccessibleName(QStringLiteral("Corvane menu"));
    brand_->setStyleSheet(
        QStringLiteral("QToolButton { font-size: 15px; font-weight: 600; padding: 0 8px 0 4px; min-height: 32px; }"));
    setTip(brand_, QStringLiteral("Corvane menu"));
    connect(brand_, &QToolButton::clicked, this, &Sidebar::brandPressed);
    headRow->addWidget(brand_);
    headRow->addStretch(1);
    collapse_ = ghostButton(head, QStringLiteral("sidebar"), QStringLiteral("Collapse sidebar"));
    connect(collapse_, &QToolButton::clicked, this, &Sidebar::collapseToggled);
    headRow->addWidget(collapse_);
    closeDrawer_ = ghostButton(head, QStringLiteral("close"), QStringLiteral("Close drawer"));
    closeDrawer_->hide();
    connect(closeDrawer_, &QToolButton::clicked, this, &Sidebar::closeDrawerPressed);
    headRow->addWidget(closeDrawer_);
    col->addWidget(head);

    auto* scroll = new QScrollArea(this);
    // The inner widget follows the width of the view, which matters because the horizontal scroll
    // bar is switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    sections_ = new QVBoxLayout(inner);
    sections_->setContentsMargins(8, 4, 8, 8);
    sections_->setSpacing(14);
    // The stretch takes the spare height, so a few sections stay together at the top instead of
    // spreading out.
    sections_->addStretch(1);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);

    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* fcol = new QVBoxLayout(footer);
    fcol->setContentsMargins(16, 8, 16, 12);
    fcol->setSpacing(4);
    auto* saveRow = new QHBoxLayout;
    saveRow->setSpacing(6);
    saveIcon_ = new QLabel(footer);
    saveIcon_->setFixedSize(14, 14);
    saveText_ = new QLabel(footer);
    // Plain text keeps Qt from reading markup into a message; the map text and the section titles
    // are set the same way.
    saveText_->setTextFormat(Qt::PlainText);
    saveText_->setProperty("role", "small");
    saveRow->addWidget(saveIcon_);
    saveRow->addWidget(saveText_, 1);
    fcol->addLayout(saveRow);
    mapText_ = new QLabel(footer);
    mapText_->setTextFormat(Qt::PlainText);
    mapText_->setProperty("role", "small");
    mapText_->hide();
    fcol->addWidget(mapText_);
    auto* rule = new QFrame(this);
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background: %1;").arg(css(colour::line)));
    // The rule is made after the footer but added before it, which puts the line above the footer.
    col->addWidget(rule);
    col->addWidget(footer);
    // Needs both footer labels to exist, so it comes last.
    setSaveStatus(SaveStatus::Saved, false);
}

// Adds a section, or replaces the one with the same id. The box becomes the parent of the
// section's title, action and body, so deleting the box deletes them too.
void Sidebar::setSection(SidebarSection section) {
    for (auto it = placed_.begin(); it != placed_.end(); ++it)
        if (it->section.id == section.id) {
            // Deletion waits for the event loop. A body or action widget that is handed in again
            // is moved to the new box below before the old box goes, and so survives.
            it->box->deleteLater();
            placed_.erase(it);
            // The erase has made the iterator invalid, so the loop must not go on.
            break;
        }
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(8, 0, 0, 0);
    auto* title = new QLabel(box);
    title->setTextFormat(Qt::PlainText);
    title->setText(section.title.toUpper());
    title->setProperty("role", "heading");
    title->setStyleSheet(QStringLiteral("letter-spacing: 0.6px;"));
    head->addWidget(title, 1);
    if (section.action) head->addWidget(section.action);
    col->addLayout(head);
    if (section.body) col->addWidget(section.body);
    // Keep sections in order; the stretch stays last.
    int at = 0;
    while (at < static_cast<int>(placed_.size()) && placed_[at].section.order <= section.order) ++at;
    sections_->insertWidget(at, box);
    // The section is moved only here, after its title, widgets and order have been read.
    placed_.insert(placed_.begin() + at, Placed{std::move(section), box});
}

// Temporary storage outranks the status: even with `Saved` the footer then asks for an export, in
// the danger colour.
void Sidebar::setSaveStatus(SaveStatus status, bool temporaryStorage) {
    QString text;
    QString iconName;
    QColor c = colour::muted;
    if (temporaryStorage) {
        text = QStringLiteral("Export before closing");
        iconName = QStringLiteral("cross");
        c = colour::danger;
    } else if (status == SaveStatus::Saving) {
        text = QStringLiteral("Saving…");
    } else if (status == SaveStatus::Failed) {
        text = QStringLiteral("Not saved: storage is unavailable");
        iconName = QStringLiteral("cross");
        c = colour::danger;
    } else {
        text = QStringLiteral("Saved on this device");
        iconName = QStringLiteral("tick");
        c = colour::ok;
    }
    saveText_->setText(text);
    // Saving has no icon, so an empty pixmap clears the previous one. The label's fixed size keeps
    // the text from shifting.
    saveIcon_->setPixmap(iconName.isEmpty() ? QPixmap() : icon(iconName, c, 14).pixmap(14, 14));
}

void Sidebar::setMapStatus(const QString& text) {
    mapText_->setText(text);
    mapText_->setVisible(!text.isEmpty());
}

// The header shows one of the two buttons at a time: close in a drawer, collapse otherwise.
void Sidebar::setDrawer(bool drawer) {
    closeDrawer_->setVisible(drawer);
    collapse_->setVisible(!drawer);
}

// Changes only the button's wording, for screen readers and in the tip; the width is not touched
// here.
void Sidebar::setCollapsed(bool collapsed) {
    const QString label = collapsed ? QStringLiteral("Expand sidebar") : QStringLiteral("Collapse sidebar");
    collapse_->setAccessibleName(label);
    setTip(collapse_, label);
}

// ---------------------------------------------------------------------------------------------

SidebarDivider::SidebarDivider(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Resize sidebar"));
    setTip(this, QStringLiteral("Drag to resize · Double-click to reset"));
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::StrongFocus);
    setProperty("corvaneOwnKeys", true);  // arrows resize, before any shortcut sees them
    setFixedWidth(7);
}

// The width that applies now, worked out from the stored one and the window. Without callbacks it
// reckons with a stored 0 and a window 1280 wide. A preview is not stored, so during a drag this
// still gives the width from before it.
int SidebarDivider::current() const {
    int w = windowWidth ? windowWidth() : 1280;
    return sidebarWidth(storedWidth ? storedWidth() : 0, w);
}

void SidebarDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // At the fixed width of 7 this is 3: the thin line takes column 3, and the accent columns 2 to
    // 4 around it.
    const int x = width() / 2;
    p.fillRect(QRect(x, 0, 1, height()), colour::line);
    if (hover_ || dragging_ || hasFocus()) p.fillRect(QRect(x - 1, 0, 3, height()), colour::accent);
}

void SidebarDivider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    dragging_ = true;
    setProperty("corvaneOwnEscape", true);  // Escape cancels the drag before anything else
    // Global positions are used because the divider moves along with the edge it drags; a position
    // relative to itself would shift under the pointer.
    startX_ = qRound(e->globalPosition().x());
    startWidth_ = current();
    update();
}

void SidebarDivider::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    WidthRange r = sidebarWidthRange(windowWidth ? windowWidth() : 1280);
    // Measured from the press, not from the last move, so rounding does not add up. Pressed at 300
    // with a width of 260, a pointer at 340 asks for 300, then held to the range.
    int w = std::clamp(startWidth_ + qRound(e->globalPosition().x()) - startX_, r.min, r.max);
    emit previewWidth(w);
}

void SidebarDivider::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    setProperty("corvaneOwnEscape", false);
    WidthRange r = sidebarWidthRange(windowWidth ? windowWidth() : 1280);
    // Worked out afresh from the release position, which may differ from that of the last move.
    int w = std::clamp(startWidth_ + qRound(e->globalPosition().x()) - startX_, r.min, r.max);
    update();
    // A drag that ends where it began stores nothing, so a plain click does not turn a default
    // into a stored width. The preview is still sent, to undo any shown on the way.
    if (w != startWidth_) emit storeWidth(w);
    else emit previewWidth(current());
}

// Qt sends this in place of the second press, and a release follows it. With `dragging_` false
// that release does nothing, so it cannot overwrite the reset.
void SidebarDivider::mouseDoubleClickEvent(QMouseEvent*) {
    dragging_ = false;
    emit storeWidth(0);
}

void SidebarDivider::keyPressEvent(QKeyEvent* e) {
    WidthRange r = sidebarWidthRange(windowWidth ? windowWidth() : 1280);
    // Right moves from 260 to 270, or to 300 with Shift, within the range allowed for the window.
    const int step = (e->modifiers() & Qt::ShiftModifier) ? 40 : 10;
    switch (e->key()) {
        case Qt::Key_Escape:
            if (dragging_) {
                // With the flag cleared, further moves and the release are ignored although the
                // button is still down.
                dragging_ = false;
                setProperty("corvaneOwnEscape", false);
                emit previewWidth(current());  // the stored width again
                update();
                return;
            }
            break;
        case Qt::Key_Return:
        // The reset value 0 is sent as it is; clamping it like the arrow keys' widths would turn
        // it into the smallest width.
        case Qt::Key_Enter: emit storeWidth(0); return;
        case Qt::Key_Left: emit storeWidth(std::clamp(current() - step, r.min, r.max)); return;
        case Qt::Key_Right: emit storeWidth(std::clamp(current() + step, r.min, r.max)); return;
        case Qt::Key_Home: emit storeWidth(r.min); return;
        case Qt::Key_End: emit storeWidth(r.max); return;
        default: break;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace corvane::board::ui
