#pragma once
// The editor screen: the sidebar, its divider and the main column (top bar over the map board).
// Narrow windows show the sidebar as a drawer over the map. The frame carries the states:
// collapsed sidebar, brief mode, drawer open, and the glass look of the floating bars.

#include <QPointer>
#include <QWidget>

namespace corvane::board {
class SettingsRegistry;
}

namespace corvane::board::ui {

class CommandHost;
class FloatingBar;
class MapBoard;
class OverlayStack;
class SearchBox;
class Sidebar;
class SidebarDivider;
class TopBar;

class Workspace : public QWidget {
    Q_OBJECT
public:
    Workspace(OverlayStack* overlays, SettingsRegistry* settings, CommandHost* commands, QWidget* parent = nullptr);

    Sidebar* sidebar() const { return sidebar_; }
    SidebarDivider* divider() const { return divider_; }
    TopBar* topBar() const { return topBar_; }
    MapBoard* board() const { return board_; }
    SearchBox* searchBox() const { return search_; }

    bool drawerMode() const { return drawerMode_; }
    bool drawerOpen() const { return drawerOpen_; }
    void openDrawer();
    // True when it was open.
    bool closeDrawer();
    bool collapsed() const;
    void setBriefMode(bool brief);
    bool briefMode() const { return brief_; }
    // The system or the shell asks for reduced transparency.
    void setReduceTransparency(bool reduce);
    // The sidebar width now shown (logical pixels).
    int shownSidebarWidth() const;

    // Connects a floating bar to its stored position ("layout." + its name).
    void wireBar(FloatingBar* bar);
    // Clears the bar positions, "layout.sideWidth" and "layout.collapsed".
    void resetLayout();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    OverlayStack* overlays_;
    SettingsRegistry* settings_;
    CommandHost* commands_;
    Sidebar* sidebar_;
    SidebarDivider* divider_;
    QWidget* main_;
    TopBar* topBar_;
    MapBoard* board_;
    SearchBox* search_;
    QWidget* scrim_;
    bool drawerMode_ = false;
    bool drawerOpen_ = false;
    bool brief_ = false;
    bool reduceTransparency_ = false;
    int preview_ = -1;  // width while dragging the divider
    void relayout();
    void applyGlass();
    void onSetting(const QString& key);
};

}  // namespace corvane::board::ui
