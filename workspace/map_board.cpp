/*
 * Stacks a map layer, overlays sorted by number and draggable floating bars, and paints the
 * frosted glass behind bars and registered controls. A bar keeps its place as fractions of the
 * area it may move in, so placeAll can put it back when the board, the banner or the inspector
 * changes that area. MapBoard follows its children through an event filter, which places the
 * anchored overlays clear of the bars and signals the changes. For the glass, backdrop renders the
 * board and the map without the bars, and the painting code blurs that image.
 */
#include "workspace/map_board.h"

#include <algorithm>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "widgets/icons.h"
#include "widgets/theme.h"
#include "widgets/tips.h"

namespace corvane::board::ui {

namespace {
// Pixels a bar moves for one press of an arrow key, without and with Shift.
constexpr int kKeyStep = 8;
constexpr int kKeyStepShift = 40;
constexpr int kBlurScale = 8;  // the backdrop is shrunk by this much and smoothed back up

constexpr qreal kControlRadius = 6;  // the map controls' own corner radius

// A cheap, even blur: shrink, then scale back up smoothly.
QImage blurred(const QImage& under) {
    // A picture of 240 x 40 pixels goes through 30 x 5. The lower limit of 1 matters for sides
    // under 8 pixels, which would divide to 0 and give a null image.
    const QImage small = under.scaled(std::max(1, under.width() / kBlurScale), std::max(1, under.height() / kBlurScale),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return small.scaled(under.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What the glass of a control is made of, for whoever looks at the controls (the self-test):
// the blur in pixels (0 when plain) and the background colour laid over it.
void describeGlass(QWidget* w, const QString& group, int blur, const QColor& background) {
    w->setProperty("glassGroup", group);
    w->setProperty("glassBlur", blur);
    w->setProperty("glassBackground", background);
}
}  // namespace

// Sets no position here: the layout gives the bar its size, and the resizeEvent that follows
// places it.
FloatingBar::FloatingBar(const QString& name, Qt::Orientation orientation, MapBoard* board)
    : QFrame(board), name_(name), board_(board) {
    setObjectName(QStringLiteral("floatingBar"));
    setAccessibleName(name);
    auto* outer = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    outer->setContentsMargins(5, 5, 5, 5);
    outer->setSpacing(2);
    // The bar is always exactly as large as what it holds; a size change places it again.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    grip_ = new QToolButton(this);
    grip_->setProperty("kind", "ghost");
    grip_->setIcon(icon(QStringLiteral("grip"), colour::faint, 14));
    grip_->setIconSize(QSize(14, 14));
    grip_->setFixedSize(orientation == Qt::Horizontal ? QSize(16, 30) : QSize(30, 16));
    grip_->setAccessibleName(QStringLiteral("Move %1 bar").arg(name));
    grip_->setCursor(Qt::OpenHandCursor);
    grip_->setFocusPolicy(Qt::StrongFocus);
    grip_->setProperty("corvaneOwnKeys", true);  // arrows move the bar
    setTip(grip_, QStringLiteral("Drag to move · Double-click to reset"));
    // The bar handles the grip's mouse and keys in its own eventFilter.
    grip_->installEventFilter(this);
    outer->addWidget(grip_, 0, Qt::AlignCenter);
    // A layout of its own for the contents, so whatever addWidget appends comes after the grip.
    content_ = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    content_->setSpacing(2);
    outer->addLayout(content_);
    board->addBar(this);
}

void FloatingBar::addWidget(QWidget* w) { content_->addWidget(w); }

// The line stands across the bar's direction, upright in a horizontal bar and level in a vertical
// one, with 3 extra pixels on both sides.
QWidget* FloatingBar::addSeparator() {
    auto* line = new QFrame(this);
    const bool horizontal = content_->direction() == QBoxLayout::LeftToRight;
    if (horizontal) line->setFixedSize(1, 22);
    else line->setFixedSize(22, 1);
    line->setStyleSheet(QStringLiteral("background: rgba(29,33,36,0.14);"));
    content_->addSpacing(3);
    content_->addWidget(line, 0, Qt::AlignCenter);
    content_->addSpacing(3);
    return line;
}

// The range for the bar's top-left corner, not the area it covers; that is why the bar's own size
// goes in and why the key handling can clamp pos() to it. footLift raises the lower limit for this
// bar alone.
QRect FloatingBar::freeArea() const {
    BarInsets insets = board_->insets();
    insets.bottom += footLift;
    return barFreeArea(board_->size(), size(), insets, board_->inspectorWidth());
}

// Works out the position anew from the fractions and leaves them as they are, so a bar pushed
// together by a small window returns to its place when the window grows.
void FloatingBar::place() {
    const QRect free = freeArea();
    move(barPositionFromFractions(free, stored.value_or(home)));
}

// The one way to change the place for good: it moves the bar and then reports through `store`. No
// value means back to `home`, reported as an empty text.
void FloatingBar::setStored(std::optional<QPointF> f) {
    stored = f;
    place();
    if (store) store(f ? formatBarFractions(*f) : QString());
}

void FloatingBar::setGlass(const GlassLook& look) {
    look_ = look;
    // This tint goes only into the description; paintEvent mixes its own from look_ in the same
    // way, so the two have to stay alike.
    QColor tint = colour::surface;
    if (look.frosted) tint.setAlphaF(std::clamp(look.opacity, 0.0, 1.0));
    // The group is read back from the bar's own property and written again unchanged, so a name
    // set from outside is kept.
    describeGlass(this, property("glassGroup").toString(), look.frosted ? kBlurScale : 0, tint);
    update();
}

void FloatingBar::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    // The bar's size is part of freeArea, so the same fractions mean another position after a
    // resize, even on an unchanged board.
    place();
}

void FloatingBar::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double-click on the bar's own background (not on a button) resets it.
    if (childAt(e->pos()) == nullptr) setStored(std::nullopt);
}

// Runs the grip. A left press remembers where it began, movement beyond the threshold makes it a
// drag, and the release stores the result. Events answered with true do not reach the tool button;
// other keys do, so Tab still moves the focus.
bool FloatingBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched != grip_) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (m->button() != Qt::LeftButton) return false;
            pressing_ = true;
            dragging_ = false;
            // Global coordinates, because the grip travels with the bar and positions relative to
            // it would shift during the drag.
            pressGlobal_ = m->globalPosition().toPoint();
            pressPos_ = pos();
            grip_->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        case QEvent::MouseMove: {
            if (!pressing_) return false;
            auto* m = static_cast<QMouseEvent*>(event);
            QPoint delta = m->globalPosition().toPoint() - pressGlobal_;
            // The threshold counts only until the drag has begun; after that the bar follows even
            // small movements back towards the start.
            if (!dragging_ && delta.manhattanLength() < kDragThreshold) return true;
            dragging_ = true;
            // Counted from the position at the press plus the whole way since. Adding to the
            // snapped position instead would let the bar drift away from the pointer.
            move(snapBarPosition(freeArea(), pressPos_ + delta));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!pressing_) return false;
            pressing_ = false;
            grip_->setCursor(Qt::OpenHandCursor);
            // Only the release stores the place, so `store` is called once for a drag and not for
            // each movement.
            if (dragging_) setStored(barFractionsFromPosition(freeArea(), pos()));
            else setStored(std::nullopt);  // a click without movement resets
            dragging_ = false;
            return true;
        }
        // pressing_ is false by now, since the first release cleared it, so the release that
        // follows the double-click changes nothing.
        case QEvent::MouseButtonDblClick: setStored(std::nullopt); return true;
        case QEvent::KeyPress: {
            auto* k = static_cast<QKeyEvent*>(event);
            const int step = (k->modifiers() & Qt::ShiftModifier) ? kKeyStepShift : kKeyStep;
            QPoint d;
            switch (k->key()) {
                case Qt::Key_Left: d = {-step, 0}; break;
                case Qt::Key_Right: d = {step, 0}; break;
                case Qt::Key_Up: d = {0, -step}; break;
                case Qt::Key_Down: d = {0, step}; break;
                case Qt::Key_Home: setStored(std::nullopt); return true;
                default: return false;
            }
            // Clamped before it becomes a fraction, so a bar at the edge stays there however often
            // the key is pressed. Each press goes through setStored and is reported.
            const QRect free = freeArea();
            QPoint p = pos() + d;
            p.setX(std::clamp(p.x(), free.left(), free.right()));
            p.setY(std::clamp(p.y(), free.top(), free.bottom()));
            setStored(barFractionsFromPosition(free, p));
            return true;
        }
        default: return false;
    }
}

// Draws from the bottom up: the blurred picture of what lies below, the translucent tint, the
// outline. When backdrop returns no image the tint alone is drawn.
void FloatingBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a pixel so that the 1 pixel outline falls on whole pixels.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(r, metric::radius + 2, metric::radius + 2);
    if (look_.frosted) {
        // The bar is a child of the board, so pos() is already in the coordinates that backdrop
        // expects.
        QRect area(pos(), size());
        QImage under = board_->backdrop(area);
        if (!under.isNull()) {
            p.save();
            p.setClipPath(shape);
            p.drawImage(rect(), blurred(under));
            p.restore();
        }
        QColor tint = colour::surface;
        tint.setAlphaF(std::clamp(look_.opacity, 0.0, 1.0));
        p.fillPath(shape, tint);
    } else {
        p.fillPath(shape, colour::surface);
    }
    p.setPen(QPen(QColor(29, 33, 36, 40), 1));
    p.drawPath(shape);
}

// ---------------------------------------------------------------------------------------------

namespace {
// The "marking" overlay: the board's marking as a banner in its colour.
class MarkingBanner : public QWidget {
public:
    QString text;
    QColor colour = colour::markingRed;
    explicit MarkingBanner(QWidget* parent) : QWidget(parent) {
        // The widget covers the whole board though only its top 26 pixels are painted, so the
        // mouse has to pass through to what lies below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // addOverlay and resizeEvent read this and give the widget the size of the board.
        setProperty("fillsBoard", true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (text.isEmpty()) return;
        QPainter p(this);
        QRect band(0, 0, width(), 26);
        p.fillRect(band, colour);
        // Dark text on light colours, white on the rest. "#c8372d" has a lightness of (200 + 45) /
        // 510 = 0.48 and gets white; "#ffe680" has 0.75 and gets dark text.
        p.setPen(QColor::fromHslF(0, 0, colour.lightnessF() > 0.6 ? 0.1 : 1.0));
        p.setFont(uiFont(12, QFont::DemiBold));
        p.drawText(band, Qt::AlignCenter, text);
    }
};
}  // namespace

MapBoard::MapBoard(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Map board"));
    setCursor(Qt::OpenHandCursor);
    // Promises Qt that paintEvent covers each pixel it is asked for, which it does by filling the
    // exposed rectangle with paper first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 160);
    banner_ = new MarkingBanner(this);
    addOverlay(QStringLiteral("marking"), 5, banner_);
}

// Adds an overlay or replaces the one with the same id; a replaced widget is deleted later unless
// it is the same one again. The properties for filling the board or anchoring are read here, so
// they have to be set before the call.
void MapBoard::addOverlay(const QString& id, int order, QWidget* overlay) {
    for (auto it = overlays_.begin(); it != overlays_.end(); ++it)
        if (it->id == id) {
            if (it->widget && it->widget != overlay) it->widget->deleteLater();
            overlays_.erase(it);
            break;
        }
    overlay->setParent(this);
    if (overlay->property("fillsBoard").toBool()) overlay->setGeometry(rect());
    // Goes in front of the first entry with a higher number, so overlays with equal numbers keep
    // the order in which they were added.
    auto at = std::find_if(overlays_.begin(), overlays_.end(), [&](const Overlay& o) { return o.order > order; });
    overlays_.insert(at, Overlay{id, order, overlay});
    // Installed before show(), so that the first Show event already reaches eventFilter and places
    // the widget or reserves the inspector's width.
    if (id == QLatin1String("inspector") || overlay->property(kBarAnchorProperty).isValid()) overlay->installEventFilter(this);
    overlay->show();
    restack();
}

QWidget* MapBoard::overlay(const QString& id) const {
    for (auto& o : overlays_)
        if (o.id == id) return o.widget;
    return nullptr;
}

// raise() puts a widget on top of its siblings, so raising the list from front to back leaves the
// highest number uppermost among the overlays.
void MapBoard::restack() {
    if (map_) map_->lower();
    for (auto& o : overlays_)
        if (o.widget) o.widget->raise();
    // Floating bars sit above the overlays that cover the whole board.
    for (auto& b : bars_)
        if (b) b->raise();
}

void MapBoard::addBar(FloatingBar* bar) {
    bars_.push_back(bar);
    bar->installEventFilter(this);
    // Gives a bar added after the last setGlass the look that is in force.
    bar->setGlass(glass_);
    bar->raise();
}

BarInsets MapBoard::insets() const {
    BarInsets in;
    if (bannerShown_) in.top = kBannerTop;
    return in;
}

// Places an overlay that carries the anchor property; others are left alone. "foot" means the
// lower edge, another value the top, and a missing margin counts as 0. The position is worked out
// twice, because the first result is needed to find the bars at the same height.
void MapBoard::placeAnchored(QWidget* o) {
    const QVariant anchor = o->property(kBarAnchorProperty);
    if (!anchor.isValid()) return;
    const BarAnchor a = anchor.toString() == QLatin1String("foot") ? BarAnchor::Foot : BarAnchor::Top;
    BarInsets in = insets();
    const int margin = o->property(kBarMarginProperty).toInt();
    // A floating bar standing along the left at the same height (the tool bar) pushes it right.
    const QPoint first = anchoredBarPosition(size(), o->size(), in, inspectorWidth_, a, margin);
    // Only visible bars count whose centre lies in the left third, below x = 400 on a board 1200
    // wide. One at x = 12 with a width of 40 has right() = 51, so the left inset becomes 52 plus
    // the right inset as a gap, and the largest such value wins.
    for (const auto& bar : bars_)
        if (bar && bar->isVisibleTo(this) && bar->geometry().center().x() < width() / 3 &&
            bar->geometry().top() < first.y() + o->height() && first.y() < bar->geometry().bottom() + 1)
            in.left = std::max(in.left, bar->geometry().right() + 1 + in.right);
    o->move(anchoredBarPosition(size(), o->size(), in, inspectorWidth_, a, margin));
}

// The rectangles, in board coordinates, of the visible floating bars and anchored overlays whose
// top lies in the lower half; on a board 800 high that is from y = 400 on.
QList<QRect> MapBoard::footBars() const {
    QList<QRect> out;
    auto take = [&](const QWidget* w) {
        if (w && w->isVisibleTo(this) && w->geometry().top() >= height() / 2) out.push_back(w->geometry());
    };
    for (const auto& b : bars_) take(b);
    for (const auto& o : overlays_)
        if (o.widget && o.widget->property(kBarAnchorProperty).isValid()) take(o.widget);
    return out;
}

// The bars go first, because placeAnchored reads their geometry to keep clear of them.
void MapBoard::placeAll() {
    for (auto& b : bars_)
        if (b) b->place();
    for (auto& o : overlays_)
        if (o.widget) placeAnchored(o.widget);
}

void MapBoard::setBannerShown(bool shown) {
    if (bannerShown_ == shown) return;
    // Set before placeAll, which reads it through insets(); the signal comes last, so listeners
    // find the bars in their new places.
    bannerShown_ = shown;
    placeAll();
    update();
    emit freeAreaChanged();
}

void MapBoard::setInspectorWidth(int width) {
    // A negative width counts as none. An unchanged width returns early, so neither the bars nor
    // the listeners are disturbed.
    width = std::max(0, width);
    if (width == inspectorWidth_) return;
    inspectorWidth_ = width;
    placeAll();
    emit freeAreaChanged();
}

// Only remembers the numbers and signals that the free area changed; no bar is moved here.
void MapBoard::setFootControls(int leftEnd, int rightStart, int rise) {
    if (leftEnd == footLeftEnd_ && rightStart == footRightStart_ && rise == footRise_) return;
    footLeftEnd_ = leftEnd;
    footRightStart_ = rightStart;
    footRise_ = rise;
    emit freeAreaChanged();
}

// Watches bars, overlays and glass controls. It returns false on each path, so the watched widgets
// still get their events.
bool MapBoard::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    const QEvent::Type t = event->type();
    // A filter sees the event before the widget does, so the glass lies under the control's own
    // drawing. This stands before the parent test because a glass control may sit deeper than a
    // direct child.
    if (t == QEvent::Paint &&
        std::any_of(glassControls_.begin(), glassControls_.end(), [w](const GlassControl& c) { return c.widget == w; }))
        paintGlassControl(w);
    if (w->parentWidget() != this) return false;
    const bool changed = t == QEvent::Show || t == QEvent::Hide || t == QEvent::Move || t == QEvent::Resize;
    if (auto* bar = qobject_cast<FloatingBar*>(w); bar && std::find(bars_.begin(), bars_.end(), bar) != bars_.end()) {
        // Self-placing bars keep clear of the floating bars beside them.
        if (changed) {
            // Dragging a bar sends Move events, so the anchored overlays give way while it moves.
            for (auto& o : overlays_)
                if (o.widget) placeAnchored(o.widget);
            emit footBarsChanged();
        }
        return false;
    }
    if (changed && w->property(kBarAnchorProperty).isValid()) emit footBarsChanged();
    if (w == overlay(QStringLiteral("inspector"))) {
        // Shown or hidden by its own screen; a window being hidden also hides it, which is why
        // the test is its visibility within the board, not on screen.
        if (t == QEvent::Show || t == QEvent::Hide) setInspectorWidth(inspectorReserve(size(), w->isVisibleTo(this)));
    } else if (t == QEvent::Resize || t == QEvent::Show || t == QEvent::LayoutRequest) {
        // Move is missing from the events above, because placeAnchored moves the widget itself and
        // would be started again by that.
        placeAnchored(w);
    }
    return false;
}

void MapBoard::setGlass(const GlassLook& look) {
    // Kept for bars and controls that are added later.
    glass_ = look;
    for (auto& b : bars_)
        if (b) b->setGlass(look);
    for (auto& c : glassControls_)
        if (c.widget) {
            describeGlass(c.widget, c.group, look.frosted ? kBlurScale : 0, look.frosted ? c.background : colour::surface);
            c.widget->update();
        }
}

void MapBoard::addGlassControl(QWidget* control, const QString& group, const QColor& background) {
    // The background is the tint the control draws itself; here it is only described, and replaced
    // by the plain surface colour when the glass is off.
    glassControls_.push_back({control, group, background});
    describeGlass(control, group, glass_.frosted ? kBlurScale : 0, glass_.frosted ? background : colour::surface);
    // Needed for the painting. On a widget that is already watched, Qt keeps the filter once, so
    // no event arrives twice.
    control->installEventFilter(this);
}

bool MapBoard::paintGlassControl(QWidget* w) {
    // Painted under the control's own drawing, whose background is the translucent tint.
    QPainter p(w);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(w->rect()), kControlRadius, kControlRadius);
    if (!glass_.frosted) {
        p.fillPath(shape, colour::surface);
        return false;
    }
    // mapTo also works for a control nested in another widget. The map's child widgets are left
    // out, so a control that sits inside the map is not drawn into its own glass.
    const QImage under = backdrop(QRect(w->mapTo(this, QPoint(0, 0)), w->size()), false);
    if (under.isNull()) return false;
    p.setClipPath(shape);
    p.drawImage(w->rect(), blurred(under));
    return false;
}

// An invalid colour gives the default red. An empty text leaves the band unpainted and returns its
// height to the bars.
void MapBoard::setMarking(const QString& text, const QColor& c) {
    marking_ = text;
    markingColour_ = c.isValid() ? c : colour::markingRed;
    auto* banner = static_cast<MarkingBanner*>(banner_);
    banner->text = text;
    banner->colour = markingColour_;
    banner->update();
    setBannerShown(!text.isEmpty());
}

// Makes the map a child of the board at full size. `map` must not be null here, though map_ may be
// until the first call. restack then puts it below the overlays and bars.
void MapBoard::setMapLayer(QWidget* map) {
    map_ = map;
    map->setParent(this);
    map->setGeometry(rect());
    map->show();
    restack();
}

QImage MapBoard::backdrop(const QRect& area, bool mapChildren) {
    // Rendering can make a glass control paint and ask for its backdrop again. The flag ends that
    // loop with a null image, which callers have to expect, as they do for an empty area.
    if (renderingBackdrop_ || area.isEmpty()) return {};
    renderingBackdrop_ = true;
    const qreal dpr = devicePixelRatioF();
    // As many pixels as the screen has: 200 x 40 at a ratio of 1.5 gives 300 x 60. With the ratio
    // set on the image, the painter still works in board units.
    QImage img(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, so places that nothing draws on need the paper colour
    // first.
    img.fill(colour::paper);
    {
        // The block ends the painter before the image is returned.
        QPainter p(&img);
        // The board's own drawing, then the map layer; never the bars (that would feed back).
        // The top-left of the source region lands on the target offset.
        render(&p, QPoint(0, 0), QRegion(area), QWidget::DrawWindowBackground);
        // The region is wanted in the map's own coordinates, so the map's position in the board is
        // taken off.
        if (map_)
            map_->render(&p, QPoint(0, 0), QRegion(area.translated(-map_->pos())),
                         mapChildren ? QWidget::DrawWindowBackground | QWidget::DrawChildren : QWidget::DrawWindowBackground);
    }
    renderingBackdrop_ = false;
    return img;
}

void MapBoard::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.fillRect(e->rect(), colour::paper);
    if (!map_) {
        // Until a map is open the board shows a plain sheet ruled like squared paper, so the
        // glass of the bars has something to show.
        p.setPen(QPen(QColor(0x1d, 0x21, 0x24, 18), 1));
        for (int x = 0; x < width(); x += 48) p.drawLine(x, 0, x, height());
        for (int y = 0; y < height(); y += 48) p.drawLine(0, y, width(), y);
        p.setPen(QPen(QColor(0x23, 0x57, 0x8f, 34), 1));
        // 240 is five squares of 48, so each fifth line is drawn over again in the stronger blue.
        for (int x = 0; x < width(); x += 240) p.drawLine(x, 0, x, height());
        for (int y = 0; y < height(); y += 240) p.drawLine(0, y, width(), y);
    }
}

void MapBoard::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (map_) map_->setGeometry(rect());
    for (auto& o : overlays_)
        if (o.widget && o.widget->property("fillsBoard").toBool()) o.widget->setGeometry(rect());
    // In a narrow board the inspector is narrower, and so is what it takes from the bars.
    const int before = inspectorWidth_;
    // Set directly and not through setInspectorWidth, which would place the bars and signal on its
    // own. placeAll has to run after a resize in either case and needs the new width first; the
    // signal goes out only if the width changed.
    if (QWidget* inspector = overlay(QStringLiteral("inspector")))
        inspectorWidth_ = inspectorReserve(size(), inspector->isVisibleTo(this));
    placeAll();
    if (inspectorWidth_ != before) emit freeAreaChanged();
}

}  // namespace corvane::board::ui
