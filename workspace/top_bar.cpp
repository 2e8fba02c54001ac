/*
 * Builds the bar above the map and keeps its action buttons in step with the command host. The
 * fixed parts are made once in the constructor, while rebuild() discards and recreates the action
 * buttons when actions, commands, brief mode or the window width change. fitLabels() then compares
 * the bar's width with what the labelled buttons need, and may switch between labels and icons by
 * calling rebuild() again. Rebuilds, resizes and layout requests all lead to fitLabels(), so its
 * early return is what ends the loop.
 */
#include "workspace/top_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "widgets/command_host.h"
#include "widgets/elided_text.h"
#include "widgets/icons.h"
#include "workspace/search_box.h"
#include "widgets/theme.h"
#include "widgets/tips.h"

namespace corvane::board::ui {

QString headerActionTip(const QString& command, const QString& label) {
    if (command == QLatin1String("key.open")) return QStringLiteral("Explain map symbols");
    if (command == QLatin1String("brief.toggle")) return QStringLiteral("Present phases");
    if (command == QLatin1String("share.copy-link")) return QStringLiteral("Share a board snapshot");
    if (command == QLatin1String("export.open")) return QStringLiteral("Save in another format");
    return label;
}

// Both limits are exclusive: a Medium label shows at 1180 and hides at 1179, a Narrow one shows at
// 760 and hides at 759. An action marked Never can still lose its label through iconsOnly_.
bool headerLabelHidden(HeaderAction::Compact compact, int w) {
    switch (compact) {
        case HeaderAction::Compact::Medium: return w < kMediumWidth;
        case HeaderAction::Compact::Narrow: return w < kNarrowWidth;
        case HeaderAction::Compact::Never: return false;
    }
    return false;
}

TopBar::TopBar(CommandHost* commands, SearchBox* search, QWidget* parent) : QFrame(parent), commands_(commands), search_(search) {
    setObjectName(QStringLiteral("topBar"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(metric::topBarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 12, 0);
    row->setSpacing(8);
    drawer_ = new QToolButton(this);
    drawer_->setProperty("kind", "ghost");
    drawer_->setIcon(icon(QStringLiteral("menu"), colour::muted));
    drawer_->setAccessibleName(QStringLiteral("Darvs and phases"));
    drawer_->setFixedSize(32, 32);
    setTip(drawer_, QStringLiteral("Darvs and phases"));
    connect(drawer_, &QToolButton::clicked, this, &TopBar::drawerPressed);
    row->addWidget(drawer_);
    compactHead_ = new QToolButton(this);
    compactHead_->setProperty("kind", "ghost");
    compactHead_->setIcon(icon(QStringLiteral("logo"), colour::accent, 20));
    compactHead_->setIconSize(QSize(20, 20));
    compactHead_->setAccessibleName(QStringLiteral("Corvane menu"));
    compactHead_->setFixedSize(34, 34);
    setTip(compactHead_, QStringLiteral("Corvane menu"));
    connect(compactHead_, &QToolButton::clicked, this, &TopBar::compactHeadPressed);
    row->addWidget(compactHead_);
    // The layout shows added widgets later, from the event loop. An explicit hide() makes it skip
    // this one until setCompactHead(true).
    compactHead_->hide();
    expand_ = new QToolButton(this);
    expand_->setProperty("kind", "ghost");
    expand_->setIcon(icon(QStringLiteral("sidebar"), colour::muted));
    expand_->setAccessibleName(QStringLiteral("Expand sidebar"));
    expand_->setFixedSize(32, 32);
    setTip(expand_, QStringLiteral("Expand sidebar"));
    connect(expand_, &QToolButton::clicked, this, &TopBar::expandPressed);
    row->addWidget(expand_);
    expand_->hide();

    titleBox_ = new QWidget(this);
    auto* tcol = new QVBoxLayout(titleBox_);
    tcol->setContentsMargins(4, 0, 4, 0);
    tcol->setSpacing(0);
    title_ = new ElidedLabel(titleBox_);
    title_->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600;"));
    sub_ = new ElidedLabel(titleBox_);
    sub_->setProperty("role", "small");
    tcol->addStretch(1);
    tcol->addWidget(title_);
    tcol->addWidget(sub_);
    tcol->addStretch(1);
    // A double click goes to whichever of the three widgets is under the pointer, so the filter
    // has to sit on each.
    titleBox_->installEventFilter(this);
    title_->installEventFilter(this);
    sub_->installEventFilter(this);
    titleBox_->setMinimumWidth(120);
    titleBox_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // With stretch 0 the title box leaves the growth to the gap (1) and the search box (2).
    row->addWidget(titleBox_, 0);
    row->addStretch(1);
    // As its parent, the bar now owns the search box.
    search_->setParent(this);
    row->addWidget(search_, 2);
    row->addSpacing(4);
    actionsRow_ = new QHBoxLayout;
    actionsRow_->setSpacing(6);
    row->addLayout(actionsRow_);
    if (commands_) connect(commands_, &CommandHost::changed, this, &TopBar::rebuild);
}

void TopBar::addAction(HeaderAction action) {
    for (auto& a : actions_)
        if (a.command == action.command) {
            a = std::move(action);
            rebuild();
            return;
        }
    // The action goes before the first one with a greater order, so equal orders keep the sequence
    // in which they were added: 100 added to 50, 100, 200 lands just before the 200.
    auto at = std::find_if(actions_.begin(), actions_.end(), [&](const HeaderAction& a) { return a.order > action.order; });
    actions_.insert(at, std::move(action));
    rebuild();
}

// An empty subtitle is hidden, which leaves the title alone and centred between the two stretches.
// The editable flag is kept for eventFilter(), which checks it on a double click.
void TopBar::setTitle(const QString& title, const QString& sub, bool editable) {
    const QString tip = editable ? QStringLiteral("Double-click to rename") : QString();
    title_->setFullText(title, tip);
    sub_->setFullText(sub, tip);
    sub_->setVisible(!sub.isEmpty());
    editable_ = editable;
    setTip(titleBox_, tip);
}

// Leaves the drawer button as it is, although its visibility depends on brief_ too.
// setDrawerMode() must follow, as it does when Workspace::setBriefMode() goes on to relayout().
void TopBar::setBriefMode(bool brief) {
    brief_ = brief;
    search_->setVisible(!brief);
    rebuild();
}

void TopBar::setDrawerMode(bool drawer) { drawer_->setVisible(drawer && !brief_); }
void TopBar::setCompactHead(bool shown) {
    compactHead_->setVisible(shown);
    expand_->setVisible(shown);
}

void TopBar::setWindowWidth(int width) {
    if (width == windowWidth_) return;
    windowWidth_ = width;
    rebuild();
}

// A button fresh from rebuild() still counts as hidden until the layout's queued show, so it is
// found only after the event loop has run.
QToolButton* TopBar::actionButton(const QString& command) const {
    for (auto& [id, b] : buttons_)
        if (id == command && b && !b->isHidden()) return b;
    return nullptr;
}

void TopBar::rebuild() {
    for (auto& [id, b] : buttons_)
        if (b) {
            b->hide();  // out of the layout's sums now, not when it is deleted
            // Deletion waits for the event loop because a click on one of these buttons can itself
            // lead here, and the button must outlive its own signal.
            b->deleteLater();
        }
    buttons_.clear();
    if (!commands_) return;
    for (const HeaderAction& a : actions_) {
        if (brief_ && a.command != QLatin1String("brief.toggle")) continue;
        auto face = commands_->face(a.command);
        // Unknown and unavailable commands get no button. They stay in actions_, so a later
        // CommandHost::changed can bring them in.
        if (!face || !face->available) continue;
        auto* b = new QToolButton(this);
        const bool primary = a.primary || brief_;
        b->setProperty("kind", primary ? "primary" : "ghost");
        const QString label = brief_ ? QStringLiteral("Exit brief") : (a.label.isEmpty() ? face->title : a.label);
        const QString iconName = brief_ ? QStringLiteral("close") : a.icon;
        b->setIcon(icon(iconName, primary ? QColor(Qt::white) : colour::ink));
        b->setText(label);
        b->setAccessibleName(label);
        b->setToolButtonStyle(!brief_ && (iconsOnly_ || headerLabelHidden(a.compact, windowWidth_))
                                  ? Qt::ToolButtonIconOnly
                                  : Qt::ToolButtonTextBesideIcon);
        b->setMinimumHeight(32);
        // Set before sizeHint() polishes the button, so that a style sheet selecting on this
        // property applies from the start.
        b->setProperty("hasText", b->toolButtonStyle() != Qt::ToolButtonIconOnly);
        if (b->toolButtonStyle() == Qt::ToolButtonIconOnly) {
            b->setFixedWidth(34);
        } else {
            // Squeezed below its hint a tool button cuts its label in the middle ("E…t").
            b->setMinimumWidth(b->sizeHint().width());
        }
        b->setFocusPolicy(Qt::StrongFocus);
        setTip(b, brief_ ? QStringLiteral("Return to editing") : headerActionTip(a.command, label), face->shortcut);
        // Copied for the lambda, since the entry in actions_ can be moved or replaced while the
        // button lives.
        const QString id = a.command;
        connect(b, &QToolButton::clicked, this, [this, id] { commands_->run(id); });
        actionsRow_->addWidget(b);
        buttons_.emplace_back(a.command, b);
    }
    fitLabels();
}

// The labelled minimum is measured only while labels show and is remembered in icon mode. If
// labels need 900 and icons 600, a bar of 800 switches to icons; measuring again there would give
// 600, bring the labels back and flip without end.
void TopBar::fitLabels() {
    // New buttons join the layout's sums only once they show (queued), hence the layout requests.
    if (!iconsOnly_ && layout()) labelledMinimum_ = layout()->minimumSize().width();
    // Brief mode has a single button that keeps its text, so it never counts as squeezed.
    const bool squeezed = !brief_ && labelledMinimum_ > width();
    if (squeezed == iconsOnly_) return;
    iconsOnly_ = squeezed;
    rebuild();
}

void TopBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    fitLabels();
}

bool TopBar::event(QEvent* event) {
    const bool done = QFrame::event(event);
    // The call at the end of rebuild() comes before the new buttons are shown. Showing them posts
    // this request, and only then does the measured minimum include them.
    if (event->type() == QEvent::LayoutRequest) fitLabels();
    return done;
}

bool TopBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && (watched == titleBox_ || watched == title_ || watched == sub_)) {
        if (editable_) emit titleDoubleClicked();
        // Consumed even when the title is not editable. Passed on, a double click on a label could
        // travel up to titleBox_ and emit the signal a second time.
        return true;
    }
    return false;
}

}  // namespace corvane::board::ui
