#pragma once
// The map board ("Map board") and the floating bars on it. A bar is placed from its stored
// fractions of the free area (or its home place) whenever the board or the bar changes size, so
// bars keep their relative places when the window is resized. Bars are translucent with a blur of
// what lies under them, or plain when transparency is reduced.

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "widgets/layout_rules.h"

class QBoxLayout;

namespace corvane::board::ui {

class MapBoard;

struct GlassLook {
    bool frosted = true;   // "view.frostedGlass" on and transparency not reduced
    double opacity = 0.5;  // "view.glassOpacity" / 100
};

class FloatingBar : public QFrame {
    Q_OBJECT
public:
    // `name` is the bar's name in "Move {name} bar" and its layout key ("layout." + name).
    FloatingBar(const QString& name, Qt::Orientation orientation, MapBoard* board);

    QString name() const { return name_; }
    QString layoutKey() const { return QStringLiteral("layout.") + name_; }
    QBoxLayout* content() const { return content_; }
    QToolButton* grip() const { return grip_; }
    void addWidget(QWidget* w);
    QWidget* addSeparator();

    // The home place's top-left inside the free area, as fractions (the default when nothing is
    // stored).
    QPointF home = {0, 0};
    // Stored fractions, or nothing for the home place.
    std::optional<QPointF> stored;
    // Pixels taken off the foot of the bar's free area (a bar lifted above the map's foot
    // controls).
    int footLift = 0;
    // Called with the new stored text ("" clears) after a move or reset.
    std::function<void(const QString&)> store;

    void place();
    void setGlass(const GlassLook& look);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString name_;
    MapBoard* board_;
    QToolButton* grip_;
    QBoxLayout* content_;
    GlassLook look_;
    bool pressing_ = false;
    bool dragging_ = false;
    QPoint pressGlobal_;
    QPoint pressPos_;
    void setStored(std::optional<QPointF> f);
    QRect freeArea() const;
};

class MapBoard : public QWidget {
    Q_OBJECT
public:
    explicit MapBoard(QWidget* parent = nullptr);

    void addBar(FloatingBar* bar);
    const std::vector<QPointer<FloatingBar>>& bars() const { return bars_; }
    BarInsets insets() const;
    void setBannerShown(bool shown);
    // What the open inspector takes from the free area's right (inspectorReserve); the board keeps
    // it itself from the "inspector" overlay's visibility.
    void setInspectorWidth(int width);
    int inspectorWidth() const { return inspectorWidth_; }
    // The map's own controls at the foot's corners (the read-out on the left, the zoom bar on the
    // right): where the left one ends and the right one begins, in board pixels. A bar centred at
    // the foot (the phase bar) keeps clear of them.
    // `rise`: how far above the board's foot their tops stand.
    void setFootControls(int leftEnd, int rightStart, int rise = 0);
    int footControlsRise() const { return footRise_; }
    std::pair<int, int> footControls() const { return {footLeftEnd_, footRightStart_ < 0 ? width() : footRightStart_}; }
    // The free area of anchored overlays and bars, as it now stands.
    QRect anchoredFreeArea(QSize bar) const { return barFreeArea(size(), bar, insets(), inspectorWidth_); }
    // The floating bars showing in the board's lower half (the phase bar, the selection bar…), in
    // board pixels: notices keep clear of them.
    QList<QRect> footBars() const;
    void setGlass(const GlassLook& look);
    const GlassLook& glass() const { return glass_; }
    void setMarking(const QString& text, const QColor& colour);

    // What lies under a rectangle of the board (the map, without bars): for the frosted glass.
    // `mapChildren` false leaves out the map's own controls (for the glass under them).
    QImage backdrop(const QRect& area, bool mapChildren = true);
    // A control of the map layer (the zoom control, the read-out, the map switch) drawn on the
    // same glass as the bars: the blurred map under it, then its own translucent `background`.
    void addGlassControl(QWidget* control, const QString& group, const QColor& background);
    // The widget that draws the map, when there is one; it is kept under everything.
    void setMapLayer(QWidget* map);
    // Board overlays, stacked by order (lowest first) above the map; an id given again replaces
    // the earlier overlay. The board takes the widget; one with the property "fillsBoard" is kept
    // covering the whole board (and should let the pointer through), others place themselves.
    void addOverlay(const QString& id, int order, QWidget* overlay);
    QWidget* overlay(const QString& id) const;

signals:
    void doubleClicked();
    // The banner or the inspector changed what the bars may cover.
    void freeAreaChanged();
    // A bar of `footBars` showed, hid, moved or changed size.
    void footBarsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    std::vector<QPointer<FloatingBar>> bars_;
    bool bannerShown_ = false;
    int inspectorWidth_ = 0;
    int footLeftEnd_ = 0;
    int footRightStart_ = -1;  // none: the board's width
    int footRise_ = 0;
    GlassLook glass_;
    QPointer<QWidget> map_;
    QString marking_;
    QColor markingColour_;
    QWidget* banner_ = nullptr;
    struct Overlay {
        QString id;
        int order;
        QPointer<QWidget> widget;
    };
    std::vector<Overlay> overlays_;
    struct GlassControl {
        QPointer<QWidget> widget;
        QString group;
        QColor background;
    };
    std::vector<GlassControl> glassControls_;
    bool paintGlassControl(QWidget* w);
    void restack();
    void placeAnchored(QWidget* overlay);
    void placeAll();
    bool renderingBackdrop_ = false;
};

}  // namespace corvane::board::ui
