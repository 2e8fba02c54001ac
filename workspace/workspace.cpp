/*
 * Arranges the sidebar, its divider, the main column and the scrim by hand, without a layout of
 * its own. Sidebar width and collapse live in the settings registry; drawer, brief and drag state
 * live in members. Controls change one of these, and relayout() derives the visible parts and
 * their geometry from all of them. Registry changes come back through onSetting(), which also
 * refreshes the glass look and the floating bars.
 */
#include "workspace/workspace.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "board/settings_registry.h"
#include "widgets/layout_rules.h"
#include "workspace/map_board.h"
#include "workspace/search_box.h"
#include "workspace/sidebar.h"
#include "widgets/theme.h"
#include "workspace/top_bar.h"

namespace corvane::board::ui {

namespace {

// Covers the workspace behind the open drawer and runs the given callback on a press. Accepting
// the press keeps it from reaching the widgets below.
class DrawerScrim : public QWidget {
public:
    DrawerScrim(QWidget* parent, std::function<void()> press) : QWidget(parent), press_(std::move(press)) {
        setAccessibleName(QStringLiteral("Close the side panel"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), colour::scrim);
    }
    void mousePressEvent(QMouseEvent* e) override {
        e->accept();
        press_();
    }

private:
    std::function<void()> press_;
};

const char* const kSideWidth = "layout.sideWidth";
const char* const kCollapsed = "layout.collapsed";

}  // namespace

Workspace::Workspace(OverlayStack* overlays, SettingsRegistry* settings, CommandHost* commands, QWidget* parent)
    : QWidget(parent), overlays_(overlays), settings_(settings), commands_(commands) {
    setObjectName(QStringLiteral("workspace"));
    sidebar_ = new Sidebar(this);
    divider_ = new SidebarDivider(this);
    main_ = new QWidget(this);
    auto* col = new QVBoxLayout(main_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    search_ = new SearchBox(overlays);
    topBar_ = new TopBar(commands, search_, main_);
    board_ = new MapBoard(main_);
    col->addWidget(topBar_);
    col->addWidget(board_, 1);
    scrim_ = new DrawerScrim(this, [this] { closeDrawer(); });
    scrim_->hide();

    divider_->windowWidth = [this] { return window() ? window()->width() : width(); };
    // Hands over the raw setting, where 0 means the default, without passing it through
    // sidebarWidth().
    divider_->storedWidth = [this] { return static_cast<int>(settings_->numberValue(QString::fromLatin1(kSideWidth))); };
    connect(divider_, &SidebarDivider::previewWidth, this, [this](int w) {
        preview_ = w;
        relayout();
    });
    connect(divider_, &SidebarDivider::storeWidth, this, [this](int w) {
        // Cleared before the setting is written, because the write can trigger relayout() through
        // onSetting() and a leftover preview would still win there.
        preview_ = -1;
        settings_->set(QString::fromLatin1(kSideWidth), w);
        relayout();
    });
    // Only writes the setting; the new layout follows when the registry reports the change to
    // onSetting().
    connect(sidebar_, &Sidebar::collapseToggled, this, [this] { settings_->set(QString::fromLatin1(kCollapsed), !collapsed()); });
    connect(sidebar_, &Sidebar::closeDrawerPressed, this, [this] { closeDrawer(); });
    // The cast gives both branches the type void, since closeDrawer() returns a bool.
    connect(topBar_, &TopBar::drawerPressed, this, [this] { drawerOpen_ ? (void)closeDrawer() : openDrawer(); });
    connect(topBar_, &TopBar::expandPressed, this, [this] { settings_->set(QString::fromLatin1(kCollapsed), false); });
    connect(settings_, &SettingsRegistry::changed, this, &Workspace::onSetting);
    applyGlass();
}

bool Workspace::collapsed() const { return settings_->boolValue(QString::fromLatin1(kCollapsed)); }

// A running drag wins and its width is used as given; -1 means no drag. Otherwise sidebarWidth()
// works the width out from the setting and the window width.
int Workspace::shownSidebarWidth() const {
    const int windowWidth = window() ? window()->width() : width();
    if (preview_ > 0) return preview_;
    return sidebarWidth(static_cast<int>(settings_->numberValue(QString::fromLatin1(kSideWidth))), windowWidth);
}

void Workspace::onSetting(const QString& key) {
    if (key == QLatin1String(kSideWidth) || key == QLatin1String(kCollapsed)) relayout();
    if (key.startsWith(QLatin1String("view.glass")) || key == QLatin1String("view.frostedGlass")) applyGlass();
    // Reloads the bar whose key changed, so a position written through bar->store comes back here
    // too. Entries in the list can be null.
    for (auto& bar : board_->bars())
        if (bar && key == bar->layoutKey()) {
            bar->stored = parseBarFractions(settings_->textValue(key));
            bar->place();
        }
}

// Reduced transparency overrides the frosted setting without changing what is stored. The opacity
// setting is a percentage: 80 becomes 0.8.
void Workspace::applyGlass() {
    GlassLook look;
    look.frosted = settings_->value(QStringLiteral("view.frostedGlass")).asBool() && !reduceTransparency_;
    look.opacity = settings_->numberValue(QStringLiteral("view.glassOpacity")) / 100.0;
    board_->setGlass(look);
}

void Workspace::setReduceTransparency(bool reduce) {
    reduceTransparency_ = reduce;
    applyGlass();
}

void Workspace::setBriefMode(bool brief) {
    brief_ = brief;
    // The top bar must know the mode before relayout(), whose setDrawerMode() call reads the bar's
    // own brief flag.
    topBar_->setBriefMode(brief);
    relayout();
}

void Workspace::openDrawer() {
    if (!drawerMode_) return;
    drawerOpen_ = true;
    relayout();
}

bool Workspace::closeDrawer() {
    if (!drawerOpen_) return false;
    drawerOpen_ = false;
    relayout();
    return true;
}

void Workspace::wireBar(FloatingBar* bar) {
    bar->stored = parseBarFractions(settings_->textValue(bar->layoutKey()));
    // The key is captured by value, so the callback does not need to ask the bar for it again.
    bar->store = [this, key = bar->layoutKey()](const QString& text) { settings_->set(key, text.toStdString()); };
    bar->place();
}

void Workspace::resetLayout() {
    for (auto& bar : board_->bars())
        if (bar) settings_->set(bar->layoutKey(), QString().toStdString());
    settings_->set(QString::fromLatin1(kSideWidth), 0);
    settings_->set(QString::fromLatin1(kCollapsed), false);
}

void Workspace::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
}

void Workspace::relayout() {
    const int windowWidth = window() ? window()->width() : width();
    const bool narrow = windowWidth < kNarrowWidth;
    // Widening the window forgets an open drawer, so the next narrow phase starts with it closed.
    // The switch lies at 760: 759 gives a drawer, 760 does not.
    if (narrow != drawerMode_) {
        drawerMode_ = narrow;
        if (!narrow) drawerOpen_ = false;
    }
    // A drawer ignores the collapsed setting but leaves it stored, so it applies again once the
    // window is wide.
    const bool isCollapsed = collapsed() && !drawerMode_;
    sidebar_->setDrawer(drawerMode_);
    sidebar_->setCollapsed(isCollapsed);
    topBar_->setDrawerMode(drawerMode_);
    topBar_->setCompactHead(isCollapsed && !brief_);
    topBar_->setWindowWidth(windowWidth);

    const int w = shownSidebarWidth();
    const QRect r = rect();
    if (drawerMode_) {
        main_->setGeometry(r);
        divider_->hide();
        sidebar_->setVisible(drawerOpen_);
        scrim_->setVisible(drawerOpen_);
        if (drawerOpen_) {
            scrim_->setGeometry(r);
            scrim_->raise();
            // At least 48 pixels of scrim stay free for closing the drawer: in a workspace 320
            // wide, a width of 300 is cut to 272. The sidebar is raised after the scrim to lie on
            // top of it.
            sidebar_->setGeometry(0, 0, std::min(w, r.width() - 48), r.height());
            sidebar_->raise();
        }
    } else if (isCollapsed || brief_) {
        scrim_->hide();
        sidebar_->hide();
        divider_->hide();
        main_->setGeometry(r);
    } else {
        scrim_->hide();
        sidebar_->show();
        divider_->show();
        sidebar_->setGeometry(0, 0, w, r.height());
        const int dw = divider_->width();
        // The divider straddles the edge: with w = 280 and dw = 9 it covers 276 to 284. It
        // overlaps both neighbours, so it is raised last to stay reachable.
        divider_->setGeometry(w - dw / 2, 0, dw, r.height());
        main_->setGeometry(w, 0, r.width() - w, r.height());
        divider_->raise();
    }
}

}  // namespace corvane::board::ui
