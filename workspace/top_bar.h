#pragma once
// The top bar of the editor: the drawer's menu button (narrow windows), the compact head (when the
// sidebar is collapsed), the board's title and subtitle, the search box and the header actions.

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include <vector>

#include "widgets/elided_text.h"

class QHBoxLayout;

namespace corvane::board::ui {

class CommandHost;
class SearchBox;

struct HeaderAction {
    enum class Compact { Medium, Narrow, Never };
    QString command;
    QString icon;
    int order = 100;
    QString label;
    bool primary = false;
    Compact compact = Compact::Never;
};

// The fixed tips of the header actions; the label for others.
QString headerActionTip(const QString& command, const QString& label);
// Whether an action's label is hidden at this window width.
bool headerLabelHidden(HeaderAction::Compact compact, int windowWidth);
inline constexpr int kMediumWidth = 1180;  // logical pixels: below, "medium" labels hide
inline constexpr int kNarrowWidth = 760;   // below, "narrow" labels hide and the sidebar is a drawer

class TopBar : public QFrame {
    Q_OBJECT
public:
    TopBar(CommandHost* commands, SearchBox* search, QWidget* parent = nullptr);

    // Adds or replaces (same command) a header action.
    void addAction(HeaderAction action);
    void setTitle(const QString& title, const QString& sub, bool editable);
    void setBriefMode(bool brief);
    void setDrawerMode(bool drawer);
    void setCompactHead(bool shown);
    void setWindowWidth(int width);

    QToolButton* drawerButton() const { return drawer_; }
    QToolButton* compactHead() const { return compactHead_; }
    ElidedLabel* titleLabel() const { return title_; }
    // The button shown for a command, or nullptr when it is not shown.
    QToolButton* actionButton(const QString& command) const;

signals:
    void drawerPressed();
    void compactHeadPressed();
    void expandPressed();
    void titleDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    CommandHost* commands_;
    SearchBox* search_;
    QToolButton* drawer_;
    QToolButton* compactHead_;
    QToolButton* expand_;
    QWidget* titleBox_;
    ElidedLabel* title_;
    ElidedLabel* sub_;
    QHBoxLayout* actionsRow_;
    std::vector<HeaderAction> actions_;
    std::vector<std::pair<QString, QPointer<QToolButton>>> buttons_;
    bool brief_ = false;
    bool editable_ = true;
    int windowWidth_ = 1280;
    // A label is never cut: when the bar is narrower than its labelled buttons need beside the
    // title's and the search box's minimum, every action shows its icon only (label as tooltip).
    bool iconsOnly_ = false;
    int labelledMinimum_ = 0;
    void rebuild();
    void fitLabels();
};

}  // namespace corvane::board::ui
