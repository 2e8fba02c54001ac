#pragma once
// The sidebar ("Darvs and phases"): a head with the brand button and the collapse control, the
// registered sections in order, and a footer with the save and map status; and the divider that
// sets its width.

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

#include "board/store.h"

class QVBoxLayout;

namespace corvane::board::ui {


struct SidebarSection {
    QString id;
    QString title;
    int order = 100;
    QWidget* body = nullptr;
    QWidget* action = nullptr;  // header controls, optional
};

class Sidebar : public QFrame {
    Q_OBJECT
public:
    explicit Sidebar(QWidget* parent = nullptr);

    // Adds or replaces (same id) a section; the sidebar takes the widgets.
    void setSection(SidebarSection section);
    void setSaveStatus(SaveStatus status, bool temporaryStorage);
    void setMapStatus(const QString& text);
    void setDrawer(bool drawer);
    void setCollapsed(bool collapsed);

    QToolButton* brandButton() const { return brand_; }
    QToolButton* collapseButton() const { return collapse_; }
    QToolButton* closeDrawerButton() const { return closeDrawer_; }
    QString saveText() const { return saveText_->text(); }

signals:
    void brandPressed();
    void collapseToggled();
    void closeDrawerPressed();

private:
    QToolButton* brand_;
    QToolButton* collapse_;
    QToolButton* closeDrawer_;
    QVBoxLayout* sections_;
    QLabel* saveIcon_;
    QLabel* saveText_;
    QLabel* mapText_;
    struct Placed {
        SidebarSection section;
        QWidget* box;
    };
    std::vector<Placed> placed_;
};

// The divider between the sidebar and the main column ("Resize sidebar"). It works on the stored
// width ("layout.sideWidth", 0 for the default): dragging follows the pointer live and reports the
// limited, rounded width on release; a cancelled drag (Escape) restores the stored width.
class SidebarDivider : public QWidget {
    Q_OBJECT
public:
    explicit SidebarDivider(QWidget* parent = nullptr);

    // The window width the range is taken from, and the width the stored setting gives.
    std::function<int()> windowWidth;
    std::function<int()> storedWidth;

signals:
    // While dragging: the width to show now.
    void previewWidth(int width);
    // The width to store (0 = default).
    void storeWidth(int width);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void enterEvent(QEnterEvent*) override {
        hover_ = true;
        update();
    }
    void leaveEvent(QEvent*) override {
        hover_ = false;
        update();
    }

private:
    bool dragging_ = false;
    bool hover_ = false;
    int startX_ = 0;
    int startWidth_ = 0;
    int current() const;
};

}  // namespace corvane::board::ui
