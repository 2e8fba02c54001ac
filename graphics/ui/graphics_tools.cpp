/*
 * Puts the drawing and selecting tools on the map board, registering the tools, commands, palette
 * panel and three overlays around one shared GraphicsTools object. Pointer input reaches an
 * Adapter, which turns it into a ToolInput for a portable tool; the tool acts back through
 * ToolsHost on the store, the commands and the current map. ToolsHost::redraw refreshes the draft
 * and emits changed, on which the options bar checks itself, while labelChanged drives the text
 * field laid over the map. Effects rebuild the bars when the tool, selection or board changes.
 */
#include "graphics/ui/graphics_tools.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <map>
#include <memory>

#include "board/commands.h"
#include "board/settings_registry.h"
#include "board/store.h"
#include "core/signals.h"
#include "graphics/catalogue.h"
#include "graphics/painter_sink.h"
#include "graphics/tools/drawing_tools.h"
#include "graphics/tools/edit_actions.h"
#include "graphics/tools/select_tool.h"
#include "graphics/ui/ui_parts.h"
#include "map/ui/map_view.h"
#include "map/view/map_tool.h"
#include "symbols/symbol_pictures.h"
#include "symbols/ui/unit_screens.h"
#include "widgets/icons.h"
#include "widgets/layout_rules.h"
#include "widgets/overlay_stack.h"

namespace corvane::graphics::ui {

using namespace parts;
using tools::PointerKind;
using tools::ToolInput;

// ---- the tools' view of the program ------------------------------------------------------------

class ToolsHost final : public QObject, public tools::ToolHost {
    Q_OBJECT
public:
    ToolsHost(board::ScreenHost& host, symbols::ui::UnitScreens& units, std::function<map::ui::MapView*()> view)
        : QObject(&host.settings()), host_(host), units_(units), view_(std::move(view)) {}

    board::ScreenHost& screens() { return host_; }
    // While an Adapter passes on pointer input, current_ is the map that input came from; at other
    // times, such as key presses and timers, the main map view answers. Null when there is
    // neither, so callers have to check.
    map::MapServices* services() const {
        if (current_) return current_;
        return view_ ? static_cast<map::MapServices*>(view_()) : nullptr;
    }
    map::ui::MapView* view() const { return view_ ? view_() : nullptr; }
    void setCurrent(map::MapServices* s) { current_ = s; }

    board::BoardStore& store() override { return host_.store(); }
    std::optional<tools::ToolHit> hitAt(const Point& p, double tolerance, bool editable) override {
        map::MapServices* s = services();
        if (!s) return std::nullopt;
        map::HitOptions o;
        o.tolerance = tolerance;
        // Handles are looked for only when the hit is for editing, and the filter then skips items
        // that cannot be edited, so something editable beneath a locked mark can still be hit.
        // Without editable, everything under the pointer counts.
        o.handles = editable;
        if (editable) {
            board::BoardStore* st = &host_.store();
            o.filter = [st](const json::Value& item) { return board::isEditable(st->peekPresent(), item); };
        }
        const auto hit = s->hitAt(p, o);
        if (!hit) return std::nullopt;
        return tools::ToolHit{hit->itemId, hit->part == map::Hit::Part::Handle, hit->handleKind, hit->index};
    }
    void notify(const std::string& m, const std::string& action, std::function<void()> run) override {
        host_.showNotice(qs(m), qs(action), std::move(run));
    }
    void chooseTool(std::string_view id) override { host_.commands().chooseTool(id); }
    bool runCommand(std::string_view id) override { return host_.commands().run(id); }
    bool snapEnabled() const override { return host_.settings().boolValue(QStringLiteral("graphics.snap")); }
    std::int64_t nowMs() const override { return host_.store().clock().monotonicMs(); }
    // Repaints the draft and hint on the map, then emits changed even when there is no map,
    // because the options bar also depends on tool state such as whether a shape can be finished.
    void redraw() override {
        if (map::MapServices* s = services()) {
            s->redrawDraft();
            s->hintChanged();
        }
        emit changed();
    }
    // The map board's hover tooltip, on the map the input came from.
    void showTooltip(const std::optional<std::string>& itemId, const Point& at) override {
        if (map::MapServices* s = services()) s->showTooltip(itemId, at);
    }
    void removeSearchMarker() override {
        if (auto& hook = host_.commands().hooks().removeSearchMarker) hook();
    }
    void focusName() override {
        // The inspector is rebuilt on a later turn; its Name field is found once it is there.
        for (int delay : {0, 40, 120})
            QTimer::singleShot(delay, this, [] {
                // The field is found by the accessible name graphicBody gives it, so the two texts
                // must stay equal; the presets dialog uses "Preset name" and is not matched. A
                // field that already has the focus is passed over, so a later try does not select,
                // and so expose to overwriting, what has been typed since.
                for (QWidget* w : QApplication::allWidgets()) {
                    auto* e = qobject_cast<QLineEdit*>(w);
                    if (e && e->isVisible() && e->accessibleName() == QLatin1String("Name") && !e->hasFocus()) {
                        e->setFocus(Qt::OtherFocusReason);
                        e->selectAll();
                        return;
                    }
                }
            });
    }
    void labelEditorChanged() override { emit labelChanged(); }
    const PointSymbolSource* symbols() const override { return units_.mapSymbols(); }
    bool mapFocused() const override {
        auto* v = view();
        return v && v->hasFocus();
    }
    const Projection* projection() const override {
        map::MapServices* s = services();
        if (!s) return nullptr;
        // The map's projection is copied into a member so that a pointer can be returned from a
        // const method. The next call replaces the copy, so callers should use the pointer at once
        // and not keep it.
        projection_ = s->projection();
        return projection_ ? &*projection_ : nullptr;
    }
    Point viewCentre() const override {
        // Called for its effect of refreshing projection_, from which the centre is taken: a view
        // of 800 by 600 gives 400, 300.
        projection();
        return projection_ ? Point{projection_->width() / 2.0, projection_->height() / 2.0} : Point{0, 0};
    }
    std::string settingText(std::string_view key) const override { return ss(host_.settings().textValue(qs(key))); }
    void setSettingText(std::string_view key, const std::string& value) override {
        host_.settings().set(qs(key), json::Value(value));
    }

signals:
    void changed();
    void labelChanged();

private:
    board::ScreenHost& host_;
    symbols::ui::UnitScreens& units_;
    std::function<map::ui::MapView*()> view_;
    map::MapServices* current_ = nullptr;
    mutable std::optional<map::Projection> projection_;
};

namespace {

// One tool of the map view, driven through its portable state machine.
class Adapter final : public map::MapTool {
public:
    // Holds references to the host and the tool, both members of GraphicsTools. editsOnly is false
    // for the select tool alone, which may still choose a mark in brief mode.
    Adapter(ToolsHost& host, tools::Tool& tool, bool editsOnly = true) : host_(host), tool_(tool), editsOnly_(editsOnly) {}

    map::DownResult onDown(const map::PointerInput& in) override {
        // In brief mode nothing is edited: the map pans (and the view shows what is under the
        // pointer); the select tool only chooses the mark to inspect.
        if (!host_.screens().editorEditing()) {
            if (!editsOnly_) {
                Scope s(host_, in.map);
                // The hit is asked for without the editable filter, so locked marks can be
                // inspected too. A press on empty ground clears the selection.
                const auto hit = host_.hitAt(in.point, in.tolerance, false);
                host_.store().selection.set(hit ? std::vector<std::string>{hit->id} : std::vector<std::string>{});
            }
            // Passing the press on, even after choosing a mark, leaves the drag to the map, so
            // panning can start on top of an item.
            return map::DownResult::Pass;
        }
        Scope s(host_, in.map);
        // Only a press the tool takes captures the pointer; any other goes on to the map.
        return tool_.onDown(input(in)) == tools::Press::Take ? map::DownResult::Capture : map::DownResult::Pass;
    }
    void onDrag(const map::PointerInput& in) override {
        Scope s(host_, in.map);
        tool_.onDrag(input(in));
    }
    void onUp(const map::PointerInput& in) override {
        Scope s(host_, in.map);
        tool_.onUp(input(in));
    }
    // Cancel and key presses carry no map, so no Scope is opened, and ToolsHost falls back to the
    // main view.
    void onCancel() override { tool_.onCancel(); }
    void onHover(const map::PointerInput& in) override {
        Scope s(host_, in.map);
        tool_.onHover(input(in));
    }
    void onDoubleClick(const map::PointerInput& in) override {
        // Double-clicks change items, so in brief mode they are dropped here, as onDown does with
        // presses.
        if (!host_.screens().editorEditing()) return;
        Scope s(host_, in.map);
        tool_.onDoubleClick(input(in));
    }
    bool onKey(const board::KeyPress& k) override { return tool_.onKey(k); }
    std::optional<DisplayList> draft(const map::DraftContext& ctx) const override {
        // The pointer in the context is a map position and is projected to the screen before the
        // tool sees it. Without a projection nothing can be placed, so there is no draft.
        if (!ctx.projection) return std::nullopt;
        std::optional<Point> pointer;
        if (ctx.pointer) pointer = ctx.projection->project(*ctx.pointer);
        return tool_.draft(*ctx.projection, pointer);
    }
    std::string cursor() const override { return tool_.cursor(); }
    std::string hint() const override { return tool_.hint(); }

private:
    struct Scope {
        // Names the map for the length of one input call, so hits, tooltips and redraws go to the
        // map the pointer is on. The destructor clears the name and does not restore an earlier
        // one, so scopes must not be nested.
        Scope(ToolsHost& h, map::MapServices* s) : h_(h) { h_.setCurrent(s); }
        ~Scope() { h_.setCurrent(nullptr); }
        ToolsHost& h_;
    };
    static ToolInput input(const map::PointerInput& in) {
        ToolInput t;
        t.point = in.point;
        t.lonLat = in.lonLat;
        t.projection = in.projection;
        // Whatever is neither pen nor touch is treated as a mouse.
        t.pointer = in.pointerType == map::PointerType::Pen     ? PointerKind::Pen
                    : in.pointerType == map::PointerType::Touch ? PointerKind::Touch
                                                                : PointerKind::Mouse;
        t.pressure = in.pressure;
        t.shift = in.shiftKey;
        t.alt = in.altKey;
        t.tolerance = in.tolerance;
        return t;
    }
    ToolsHost& host_;
    tools::Tool& tool_;
    bool editsOnly_;
};

}  // namespace

// ---- everything together -----------------------------------------------------------------------

class GraphicsTools final : public QObject {
public:
    // The parameter host hides the member of the same name, so the tools are given this->host, the
    // ToolsHost, and not the ScreenHost. The settings object is the parent and so owns this
    // object.
    GraphicsTools(board::ScreenHost& host, symbols::ui::UnitScreens& units, std::function<map::ui::MapView*()> view)
        : QObject(&host.settings()),
          units(units),
          host(host, units, std::move(view)),
          select(this->host),
          line(this->host, "line", "phase-line"),
          axis(this->host, "axis", "axis"),
          area(this->host, "area", "objective"),
          any(this->host, "graphics", "", &palette),
          ink(this->host),
          labels(this->host),
          text(this->host, labels),
          edit(this->host) {}

    symbols::ui::UnitScreens& units;
    // Members are built in this order, and the order matters: the tools keep a reference to host,
    // the "graphics" tool takes the address of palette, and text takes labels. Each of these must
    // come before its users.
    ToolsHost host;
    tools::PaletteState palette;
    tools::SelectTool select;
    tools::GraphicTool line, axis, area, any;
    tools::InkTool ink;
    tools::LabelEditor labels;
    tools::TextTool text;
    tools::EditActions edit;
    // Declared last so that the effects are destroyed first, while the tools and host their
    // callbacks read still exist.
    std::vector<board::Effect> effects;

    void choosePaletteType(const std::string& type) {
        // The state is changed before anything is told about it: the panel's open callback reads
        // palette.open, and the tool was built with the address of this state. Clearing the query
        // makes the next opening start from the full list.
        palette.type = type;
        palette.query.clear();
        palette.open = false;
        host.screens().commands().chooseTool("graphics");
        units.toolPanelChanged();
        host.redraw();
    }
    // The palette is the "graphics" tool's panel: the inspector panel shows it while it is open.
    void openPalette() {
        palette.open = true;
        units.toolPanelChanged();
    }
    void closePalette() {
        palette.open = false;
        units.toolPanelChanged();
    }
};

namespace {

QWidget* palettePanel(GraphicsTools& g);
QWidget* labelEditorOverlay(GraphicsTools& g);
QWidget* toolOptionsOverlay(GraphicsTools& g);
QWidget* selectionBar(GraphicsTools& g);

void registerTools(GraphicsTools& g, map::MapToolRegistry& registry) {
    board::CommandRegistry& r = g.host.screens().commands();
    // Registers one tool twice under the same id: with the commands, for its shortcut, keys and
    // activation, and with the map, as an Adapter for the pointer. Callbacks left empty go
    // straight to the tool. They hold it by reference, so it has to be a member of g or something
    // that lives as long.
    auto record = [&](const char* id, const char* label, const char* icon, const char* key, double order, tools::Tool& tool,
                      bool editsOnly = true, std::function<void()> activated = {}, std::function<void()> deactivated = {},
                      std::function<bool(const board::KeyPress&)> keys = {}) {
        board::Tool t;
        t.id = id;
        t.label = label;
        t.icon = icon;
        t.shortcut = key;
        t.order = order;
        t.activated = activated ? activated : [&tool] { tool.activated(); };
        t.deactivated = deactivated ? deactivated : [&tool] { tool.deactivated(); };
        t.key = keys ? keys : [&tool](const board::KeyPress& k) { return tool.onKey(k); };
        r.registerTool(t);
        registry.registerTool(id, std::make_shared<Adapter>(g.host, tool, editsOnly));
    };
    // The last argument turns off editsOnly, which lets this tool choose marks in brief mode.
    record("select", "Select and move", "select", "V", 10, g.select, false);
    record("line", "Phase line", "line", "L", 30, g.line);
    record("axis", "Axis of advance", "axis", "A", 40, g.axis);
    record("area", "Objective", "area", "O", 50, g.area);
    // The palette opens with its tool, and its Escape comes before the tool's own keys.
    record(
        "graphics", "Graphics", "graphics", "", 55, g.any, true,
        [&g] {
            // A caller's own callback replaces the default one, so it must still call the tool's
            // activated itself, and deactivated likewise below.
            g.any.activated();
            g.openPalette();
        },
        [&g] {
            g.any.deactivated();
            g.closePalette();
        },
        [&g](const board::KeyPress& k) {
            if (k.key == "Escape" && !k.hasMod() && g.palette.open) {
                g.closePalette();
                return true;
            }
            return g.any.onKey(k);
        });
    record("text", "Text label", "text", "T", 58, g.text);
    // Ink wants every pointer sample: Qt's merging of moves would flatten a fast stroke.
    record(
        "ink", "Chinagraph", "ink", "P", 60, g.ink, true,
        [&g] {
            // Both attributes belong to the whole application and not to this tool, so the change
            // reaches every window while ink is in use. The deactivated callback has to run for
            // merging to be on with the other tools.
            QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
            QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, false);
            g.ink.activated();
        },
        [&g] {
            g.ink.deactivated();
            QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, true);
            QCoreApplication::setAttribute(Qt::AA_CompressTabletEvents, true);
        });
}

bool textSelectedInField() {
    // Copy and cut are unavailable while a line edit has selected text, which leaves the keys to
    // the field and its own clipboard actions. Only QLineEdit is recognised; a focused widget of
    // another kind counts as no selection.
    auto* e = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    return e && e->hasSelectedText();
}

void registerCommands(GraphicsTools& g) {
    board::ScreenHost& h = g.host.screens();
    board::CommandRegistry& r = h.commands();
    auto editing = [&h] { return h.editorEditing(); };
    // Shared by the commands that change marks: the board must be open for editing and the
    // selection must hold something editable. Copy, lock and paste test less, since they need only
    // a selection or a filled clipboard.
    auto editable = [&h, &g] { return h.editorEditing() && g.edit.hasEditable(); };
    r.registerCommand(
        {"edit.delete", "Delete the selected mark", "Edit", "trash", {"Backspace", "Delete"}, false, true, editable, [&g] {
             g.edit.deleteSelection();
         }});
    r.registerCommand({"edit.duplicate", "Duplicate the selected mark", "Edit", "copy", {"Mod+D"}, false, true, editable, [&g] {
                           g.edit.duplicate();
                       }});
    r.registerCommand({"edit.copy",
                       "Copy the selected marks",
                       "Edit",
                       "copy",
                       {"Mod+C"},
                       false,
                       true,
                       [&h, &g] { return h.editorEditing() && g.edit.hasSelection() && !textSelectedInField(); },
                       [&g] { g.edit.copy(); }});
    r.registerCommand({"edit.cut",
                       "Cut the selected marks",
                       "Edit",
                       "cut",
                       {"Mod+X"},
                       false,
                       true,
                       [editable] { return editable() && !textSelectedInField(); },
                       [&g] { g.edit.cut(); }});
    r.registerCommand({"edit.paste",
                       "Paste",
                       "Edit",
                       "paste",
                       {"Mod+V"},
                       false,
                       true,
                       [&h, &g] { return h.editorEditing() && !g.edit.clipboardEmpty(); },
                       [&g] { g.edit.paste(); }});
    r.registerCommand({"edit.select-all", "Select everything showing", "Edit", "select", {"Mod+A"}, false, true, editing, [&g] {
                           g.edit.selectAll();
                       }});
    const std::tuple<const char*, const char*, const char*, const char*> arrange[] = {
        {"edit.forward", "Bring forward", "Mod+]", "forward"},
        {"edit.backward", "Send backward", "Mod+[", "backward"},
        {"edit.front", "Bring to the front", "Shift+Mod+}", "front"},
        {"edit.back", "Send to the back", "Shift+Mod+{", "back"}};
    // The mode is copied into a std::string of its own, so each of the four commands keeps the
    // right one after the loop ends.
    for (const auto& [id, title, key, mode] : arrange)
        r.registerCommand(
            {id, title, "Edit", "layers", {key}, false, true, editable, [&g, m = std::string(mode)] { g.edit.arrange(m); }});
    r.registerCommand({"edit.lock",
                       "Lock or unlock the selected marks",
                       "Edit",
                       "lock",
                       {"Shift+Mod+L"},
                       false,
                       true,
                       [&h, &g] { return h.editorEditing() && g.edit.hasSelection(); },
                       [&g] { g.edit.toggleLock(); }});
    r.registerCommand({"label.edit",
                       "Change the label\u2019s text",
                       "Edit",
                       "text",
                       {"Enter"},
                       false,
                       true,
                       [&h, &g] {
                           // Enter opens the editor only for a single selected, editable label and
                           // not while one is already being edited, when Enter belongs to the text
                           // field and finishes it.
                           if (!h.editorEditing() || g.labels.editing()) return false;
                           const auto& sel = h.store().selection.get();
                           const json::Value* item = sel.size() == 1 ? board::findItem(h.store().present(), sel[0]) : nullptr;
                           return item && board::isLabel(*item) && board::isEditable(h.store().present(), *item);
                       },
                       [&h, &g] {
                           // Checks the count again because running a command reads the selection
                           // at that moment, not as it was when availability was worked out.
                           const auto& sel = h.store().selection.peek();
                           if (sel.size() == 1) g.labels.open(sel[0]);
                       }});
    r.registerCommand({"graphics.palette", "Graphics palette", "Tools", "graphics", {"G"}, false, true, editing, [&g] {
                           // Choosing the tool may not open the panel if it is already the current
                           // tool, so the palette is opened explicitly as well.
                           g.host.screens().commands().chooseTool("graphics");
                           g.openPalette();
                       }});
    // The name "ranges" is what the inspector's Edit presets button and the command below open.
    h.dialogs().registerDialog(
        QStringLiteral("ranges"), QStringLiteral("Range presets"),
        [&h](const QVariant&, board::ui::OverlayStack::Close close) { return rangePresetsDialog(h, close); });
    r.registerCommand({"ranges.presets",
                       "Range presets",
                       "Board",
                       "settings",
                       {},
                       false,
                       true,
                       [&h] { return h.inEditor(); },
                       [&h] { h.dialogs().openDialog(QStringLiteral("ranges")); }});
}

// ---- the graphics palette ----------------------------------------------------------------------

// A point type has no drawing of its own: it shows its symbol at half the thumbnail's width,
// centred in the thumbnail's box. Until the symbol renderer is ready its placeholder stands in
// and is not kept.
QPixmap thumbnail(const CatalogueEntry& e, double width, symbols::SymbolPictures& pictures) {
    // Kept for the life of the program and keyed by type and whole-pixel width, so the 72-wide
    // entries and the 60-wide chips of one type are separate pictures.
    static std::map<std::pair<std::string, int>, QPixmap> cache;
    const auto key = std::make_pair(e.type, static_cast<int>(width));
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    const int w = static_cast<int>(width);
    // Keeps the 240 by 150 proportion and rounds up: 72 wide gives 45 high, and 60 gives 37.5 and
    // so 38. The icon sizes set in palettePanel are these same pairs, so a change of width there
    // needs the matching height.
    const int h = static_cast<int>(std::ceil(width * 150 / 240));
    if (e.rule != Rule::Point) return cache[key] = QPixmap::fromImage(renderImage(typeThumbnail(e, width, "#101012"), w, h));
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    const auto sym = pointGraphicSymbol(e.type, "", json::Value::object(json::Object{}));
    // A type without a symbol, or a picture without a size, gives a blank image of the right size
    // that is not cached, so a later call tries again. The size check also keeps the divisions
    // below from dividing by zero.
    if (!sym) return QPixmap::fromImage(img);
    const symbols::SymbolPicture pic = pictures.builderPicture(sym->sidc, symbols::SymbolPictures::kMapSize);
    if (pic.width <= 0 || pic.height <= 0) return QPixmap::fromImage(img);
    // The smaller factor wins, so neither side overflows. For a 100 by 100 symbol in a 72 by 45
    // box, the factors are 0.36 and 0.45, and the symbol is drawn 36 pixels wide.
    const double scale = std::min(width / 2 / pic.width, h / pic.height);
    const QImage symbol = symbols::renderSvg(pic.svg, pic.width, pic.height, scale);
    // The painter is a temporary and ends with this statement, so the drawing is complete before
    // the image is turned into a pixmap.
    QPainter(&img).drawImage((w - symbol.width()) / 2, (h - symbol.height()) / 2, symbol);
    if (pic.placeholder) return QPixmap::fromImage(img);
    return cache[key] = QPixmap::fromImage(img);
}

QString chipText(const CatalogueEntry& e) {
    // The prefix is worked on as a copy: line breaks become spaces and trailing spaces go, so
    // "OBJ\n" gives "OBJ". A prefix with nothing left falls back to the type's name.
    std::string p = e.prefix;
    for (char& c : p)
        if (c == '\n') c = ' ';
    while (!p.empty() && p.back() == ' ') p.pop_back();
    return qs(p.empty() ? e.name : p);
}

// A palette entry: the type's name over its description, both cut to the width the entry has, so
// a narrow inspector shortens them rather than cutting the list off at the right.
class EntryButton : public QToolButton {
public:
    void setLines(const QString& name, const QString& description) {
        name_ = name;
        description_ = description;
        relabel();
    }
    QSize sizeHint() const override {
        // The height comes from the button's own hint and the width from a fixed minimum, not from
        // the text. Otherwise a long description would widen the list, which has no horizontal
        // scroll bar.
        QSize s = QToolButton::sizeHint();
        s.setWidth(iconSize().width() + kTextMin);
        return s;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QToolButton::resizeEvent(e);
        // The text is cut again for the new width. This works from the stored full lines, so
        // widening the button brings back what an earlier cut removed.
        relabel();
    }
    // The theme gives tool buttons a minimum height of two pixels, which a layout takes over the
    // button's own hint: a long result list squeezed every entry to that. An entry is never
    // squeezed; the list scrolls instead.
    bool event(QEvent* e) override {
        // The base class goes first so that the style is in place before the height is measured.
        const bool done = QToolButton::event(e);
        if (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange) setMinimumHeight(QToolButton::sizeHint().height());
        return done;
    }

private:
    static constexpr int kTextMin = 100, kTextMost = 210, kPadding = 28;
    QString name_, description_;
    void relabel() {
        // With a 72-pixel icon, a button at its minimum of 172 leaves 172 - 72 - 28 = 72 pixels,
        // which is also the lower bound. One 400 wide would leave 300 and is held to 210.
        const int room = std::clamp(width() - iconSize().width() - kPadding, kTextMin - kPadding, kTextMost);
        const QFontMetrics m(font());
        const QString text =
            m.elidedText(name_, Qt::ElideRight, room) + QLatin1Char('\n') + m.elidedText(description_, Qt::ElideRight, room);
        // Setting a text makes the layout measure the button again, so an unchanged one is not
        // set; this runs from the resize event and could otherwise cause needless further layouts.
        if (text != this->text()) setText(text);
    }
};

QWidget* palettePanel(GraphicsTools& g) {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("graphicsPalette"));
    panel->setFrameShape(QFrame::NoFrame);
    auto* v = new QVBoxLayout(panel);
    auto* head = new QHBoxLayout;
    head->addWidget(heading(QStringLiteral("Graphics")));
    head->addStretch();
    auto* close = new QToolButton;
    close->setText(QStringLiteral("Close"));
    close->setToolTip(QStringLiteral("Close (Esc)"));
    close->setAccessibleName(QStringLiteral("Close (Esc)"));
    QObject::connect(close, &QToolButton::clicked, panel, [&g] { g.closePalette(); });
    head->addWidget(close);
    v->addLayout(head);
    auto* search = new QLineEdit;
    search->setAccessibleName(QStringLiteral("Search graphics"));
    search->setPlaceholderText(QStringLiteral("Search: phase line, NAI, block\u2026"));
    v->addWidget(search);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->addWidget(scroll, 1);

    // Each entry is checkable and the chips are too, while the group buttons are not. The keyboard
    // handling below relies on this to tell which buttons belong to its list.
    auto entryButton = [&g](const CatalogueEntry& e) {
        auto* b = new EntryButton;
        b->setCheckable(true);
        b->setChecked(e.type == g.palette.type);
        b->setAutoRaise(true);
        b->setProperty("kind", QStringLiteral("ghost"));  // the chosen type shows pressed
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIcon(QIcon(thumbnail(e, 72, g.units.pictures())));
        b->setIconSize(QSize(72, 45));
        b->setLines(qs(e.name), qs(e.description));
        b->setToolTip(qs(e.description).toHtmlEscaped());
        b->setAccessibleName(qs(e.name));
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QObject::connect(b, &QToolButton::clicked, b, [&g, t = e.type] { g.choosePaletteType(t); });
        return b;
    };

    // Builds a new content widget each time: matches when there is a query, otherwise the group
    // links, chips and full catalogue. The buttons of the last build are then gone, so
    // watchEntries must follow each call.
    auto rebuild = [&g, scroll, entryButton, search] {
        auto* content = new QWidget;
        auto* c = new QVBoxLayout(content);
        const QString query = search->text();
        if (!query.trimmed().isEmpty()) {
            const auto found = tools::searchPalette(ss(query));
            if (found.empty()) c->addWidget(plain(QStringLiteral("Nothing matches. Try the name or the abbreviation.")));
            for (const CatalogueEntry* e : found) c->addWidget(entryButton(*e));
        } else {
            auto* groups = new QWidget;
            groups->setAccessibleName(QStringLiteral("Groups"));
            auto* gl = new QGridLayout(groups);
            int groupCount = 0;
            gl->setContentsMargins(0, 0, 0, 0);
            c->addWidget(groups);
            const auto recent = tools::readRecent(g.host.settingText(tools::kRecentKey));
            c->addWidget(heading(recent.empty() ? QStringLiteral("Common") : QStringLiteral("Recent and common")));
            auto* chips = new QWidget;
            auto* grid = new QGridLayout(chips);
            grid->setContentsMargins(0, 0, 0, 0);
            int n = 0;
            for (const std::string& t : tools::paletteChips(recent)) {
                const CatalogueEntry* e = catalogueEntry(t);
                // A remembered type that the catalogue lacks is skipped before n is counted, so it
                // leaves no gap in the grid.
                if (!e) continue;
                auto* b = new QToolButton;
                b->setCheckable(true);
                b->setChecked(t == g.palette.type);
                b->setAutoRaise(true);
                b->setProperty("kind", QStringLiteral("ghost"));
                b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
                b->setIcon(QIcon(thumbnail(*e, 60, g.units.pictures())));
                b->setIconSize(QSize(60, 38));
                // Three a row even in the narrowest inspector: chips share the row, 76 to 96 wide.
                b->setMinimumWidth(76);
                b->setMaximumWidth(96);
                b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
                b->setText(QFontMetrics(b->font()).elidedText(chipText(*e), Qt::ElideRight, 70));
                b->setToolTip(qs(e->name).toHtmlEscaped());
                QObject::connect(b, &QToolButton::clicked, b, [&g, t] { g.choosePaletteType(t); });
                // Fills rows of three: the fifth chip has n = 4 and lands in row 1, column 1,
                // counting from zero.
                grid->addWidget(b, n / 3, n % 3);
                ++n;
            }
            c->addWidget(chips);
            for (const Group& gr : catalogueGroups()) {
                QLabel* h = heading(qs(gr.name));
                c->addWidget(h);
                auto* jump = new QToolButton;
                jump->setText(qs(gr.name));
                jump->setAutoRaise(true);
                // The heading's position within the content is the scroll value that brings it to
                // the top. The connection's context is the heading, so the link ends when a
                // rebuild deletes it.
                QObject::connect(jump, &QToolButton::clicked, h, [scroll, h] { scroll->verticalScrollBar()->setValue(h->y()); });
                gl->addWidget(jump, groupCount / 3, groupCount % 3);
                ++groupCount;
                for (const CatalogueEntry& e : catalogue())
                    if (e.group == gr.id) c->addWidget(entryButton(e));
            }
        }
        c->addStretch();
        // The scroll area takes ownership of the new widget and deletes the one it held before.
        scroll->setWidget(content);
    };
    // ArrowDown and ArrowUp walk the chips and entries, Home and End jump to either end, and
    // ArrowUp on the first goes back to the search box.
    struct Keys : QObject {
        QScrollArea* scroll;
        QLineEdit* search;
        Keys(QObject* parent, QScrollArea* s, QLineEdit* q) : QObject(parent), scroll(s), search(q) {}
        std::vector<QToolButton*> entries() const {
            std::vector<QToolButton*> out;
            if (!scroll->widget()) return out;
            // Looked up at each key press and not stored, because a rebuild replaces the buttons.
            for (QToolButton* b : scroll->widget()->findChildren<QToolButton*>())
                if (b->isCheckable()) out.push_back(b);
            return out;
        }
        bool eventFilter(QObject* watched, QEvent* e) override {
            if (e->type() != QEvent::KeyPress) return false;
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key != Qt::Key_Down && key != Qt::Key_Up && key != Qt::Key_Home && key != Qt::Key_End) return false;
            const auto list = entries();
            if (list.empty()) return false;
            if (watched == search) {
                // In the search box only ArrowDown is taken; Home, End and ArrowUp keep their
                // usual meaning for the text.
                if (key != Qt::Key_Down) return false;
                list.front()->setFocus(Qt::TabFocusReason);
                scroll->ensureWidgetVisible(list.front());
                return true;
            }
            const auto it = std::find(list.begin(), list.end(), watched);
            if (it == list.end()) return false;
            QWidget* next = nullptr;
            // ArrowDown on the last entry stays there, while ArrowUp on the first returns to the
            // search box, the one target that lies outside the scroll area and so needs no
            // scrolling.
            if (key == Qt::Key_Home) next = list.front();
            else if (key == Qt::Key_End) next = list.back();
            else if (key == Qt::Key_Down) next = it + 1 == list.end() ? *it : *(it + 1);
            else next = it == list.begin() ? static_cast<QWidget*>(search) : *(it - 1);
            next->setFocus(Qt::TabFocusReason);
            if (next != search) scroll->ensureWidgetVisible(next);
            return true;
        }
    };
    auto* keys = new Keys(panel, scroll, search);
    search->installEventFilter(keys);
    auto watchEntries = [scroll, keys] {
        if (!scroll->widget()) return;
        for (QToolButton* b : scroll->widget()->findChildren<QToolButton*>())
            if (b->isCheckable()) b->installEventFilter(keys);
    };
    QObject::connect(search, &QLineEdit::textChanged, panel, [&g, rebuild, watchEntries](const QString& text) {
        // The query is kept in the shared palette state, so a panel made again later starts with
        // the same search.
        g.palette.query = ss(text);
        rebuild();
        watchEntries();
    });
    // Enter takes the first match, so a type can be chosen without leaving the search box.
    QObject::connect(search, &QLineEdit::returnPressed, panel, [&g, search] {
        const auto found = tools::searchPalette(ss(search->text()));
        if (!found.empty()) g.choosePaletteType(found.front()->type);
    });
    // A non-empty query already triggers a rebuild through textChanged, but an empty one changes
    // nothing and sends no signal, so the explicit rebuild below is needed for the first fill.
    search->setText(qs(g.palette.query));
    rebuild();
    watchEntries();
    // The search box takes the keys whenever the palette comes into view.
    struct FocusOnShow : QObject {
        QLineEdit* search;
        FocusOnShow(QObject* parent, QLineEdit* s) : QObject(parent), search(s) {}
        bool eventFilter(QObject*, QEvent* e) override {
            // The event is only observed; returning false lets the panel handle its own show as
            // usual.
            if (e->type() == QEvent::Show) search->setFocus(Qt::OtherFocusReason);
            return false;
        }
    };
    panel->installEventFilter(new FocusOnShow(panel, search));
    return panel;
}

// ---- the label editor --------------------------------------------------------------------------

// Paints its text turned by the label's rotation while it takes the keys as a plain line edit.
class LabelField final : public QLineEdit {
public:
    double rot = 0;
    QColor colour;
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent* e) override {
        // A turn below a hundredth of a degree counts as none, and the normal line edit painting
        // is used. labelEditorOverlay uses the same threshold to choose the field's shape, so the
        // two should change together.
        if (std::abs(rot) < 0.01) return QLineEdit::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(255, 255, 255, 150));
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(rot);
        p.setFont(font());
        const QString t = text().isEmpty() ? placeholderText() : text();
        const QFontMetricsF m(font());
        const double w = m.horizontalAdvance(t);
        p.setPen(text().isEmpty() ? QColor(120, 120, 120) : colour);
        // The origin is now the field's centre, so the text starts half its width to the left. The
        // baseline centres the letters vertically: with an ascent of 12 and a descent of 4 it lies
        // 4 below the centre, and the text spans -8 to 8.
        p.drawText(QPointF(-w / 2, m.ascent() / 2 - m.descent() / 2), t);
        if (hasFocus()) {
            // The caret sits after the text left of the cursor, measured in the same turned
            // coordinates, so it follows the rotation. With no text it stands at the start of the
            // placeholder.
            const double x = -w / 2 + m.horizontalAdvance(text().left(cursorPosition()));
            p.setPen(QPen(colour, 1.2));
            p.drawLine(QPointF(x, -m.height() / 2), QPointF(x, m.height() / 2));
        }
    }
};

QWidget* labelEditorOverlay(GraphicsTools& g) {
    auto* field = new LabelField;
    field->setAccessibleName(QStringLiteral("Label text"));
    field->setPlaceholderText(QStringLiteral("Type a label"));
    field->setAlignment(Qt::AlignCenter);
    field->setFrame(false);
    field->hide();
    // Set while Enter is finishing the edit. Finishing can hide the field and take its focus,
    // which sends editingFinished in the middle of that call; the flag keeps that handler from
    // finishing a second time.
    auto finishing = std::make_shared<bool>(false);
    // Gives the field the label's font, colour, turn and place on the map. It runs at each change
    // of the edit, each typed letter and each camera move, and hides the field when there is no
    // edit, map, parent or editing mode.
    auto place = [&g, field] {
        const auto& e = g.labels.editing();
        map::ui::MapView* view = g.host.view();
        if (!e || !view || !field->parentWidget() || !g.host.screens().editorEditing()) {
            field->hide();
            return;
        }
        const auto proj = view->projection();
        if (!proj) return field->hide();
        const Point at = proj->project(e->at);
        QFont f(QStringLiteral("Geist"));
        f.setPixelSize(std::max(8, static_cast<int>(std::lround(e->size))));
        f.setWeight(QFont::DemiBold);
        field->setFont(f);
        field->colour = QColor(qs(e->colour));
        field->rot = e->rot;
        QPalette pal = field->palette();
        pal.setColor(QPalette::Text, field->colour);
        pal.setColor(QPalette::Base, QColor(255, 255, 255, 200));
        field->setPalette(pal);
        const QFontMetricsF m(f);
        const QString t = field->text();
        // The width fits the text with one more M as room for the next letter, and at least 8 /
        // 1.6 = 5 M widths. With an M of 10 pixels, an empty field is 50 + 8 = 58 wide and a text
        // of 100 pixels needs 118.
        const double w =
            std::max(m.horizontalAdvance(QString(8, QLatin1Char('M'))) / 1.6, m.horizontalAdvance(t + QLatin1Char('M'))) + 8;
        const double h = m.height() + 6;
        double bw = w, bh = h;
        // A turned label gets a square as wide as the diagonal, so the text fits at any angle: 80
        // by 60 becomes 100 by 100.
        if (std::abs(e->rot) >= 0.01) bw = bh = std::hypot(w, h);
        // The projected point belongs to the map view, while the field's geometry is in its
        // parent's coordinates, hence the mapping between them.
        const QPoint c = view->mapTo(field->parentWidget(), QPoint(static_cast<int>(at[0]), static_cast<int>(at[1])));
        field->setGeometry(static_cast<int>(c.x() - bw / 2), static_cast<int>(c.y() - bh / 2), static_cast<int>(bw),
                           static_cast<int>(bh));
    };
    QObject::connect(&g.host, &ToolsHost::labelChanged, field, [&g, field, place] {
        const auto& e = g.labels.editing();
        if (!e) {
            field->hide();
            return;
        }
        // The text is taken over only when the field first appears. Later signals in the same edit
        // just move and repaint it, so they do not reset the cursor or select what was typed.
        if (!field->isVisible()) {
            field->setText(qs(e->text));
            field->show();
            field->raise();
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        }
        place();
        field->update();
    });
    QObject::connect(field, &QLineEdit::textEdited, field, [&g, field, place](const QString& t) {
        const std::string cut = tools::limitChars(ss(t), tools::kLabelMax);
        // Setting the text from code does not send textEdited, so this does not call the handler
        // again. It is done only when something was cut off, because it moves the cursor to the
        // end.
        if (qs(cut) != t) field->setText(qs(cut));
        g.labels.setText(cut);
        place();
    });
    QObject::connect(field, &QLineEdit::returnPressed, field, [&g, finishing] {
        *finishing = true;
        g.labels.finish();
        *finishing = false;
    });
    QObject::connect(field, &QLineEdit::editingFinished, field, [&g, finishing, field] {
        // Losing the focus finishes; Enter has done so already.
        if (!*finishing && !field->hasFocus() && g.labels.editing()) g.labels.finish();
    });
    // Escape cancels the edit. The window's key handler sits on the application and would first
    // take the focus from the field (which finishes the edit), so this filter goes on the
    // application too, installed again at each edit so that it comes first.
    struct EscapeFilter : QObject {
        GraphicsTools& g;
        QLineEdit* field;
        EscapeFilter(GraphicsTools& gt, QLineEdit* f) : QObject(f), g(gt), field(f) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride) return false;
            if (static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape || !field->hasFocus() || !g.labels.editing()) return false;
            // Accepting the override tells Qt that the field wants Escape as an ordinary key and
            // not as a shortcut; the key press that follows then cancels the edit below.
            if (e->type() == QEvent::ShortcutOverride) {
                e->accept();
                return true;
            }
            g.labels.cancel();
            return true;
        }
    };
    // The field is the filter's parent, so both go together and the application is not left with a
    // filter that points at a deleted field.
    auto* escape = new EscapeFilter(g, field);
    QObject::connect(&g.host, &ToolsHost::labelChanged, field, [escape] { qApp->installEventFilter(escape); });
    // Runs once the mounting is over and hides the field again, should it have been shown on being
    // added, unless an edit has begun by then.
    QTimer::singleShot(0, field, [&g, field] {
        if (!g.labels.editing()) field->hide();
    });
    // The map moving moves the label.
    if (map::ui::MapView* view = g.host.view())
        QObject::connect(view, &map::ui::MapView::cameraMoved, field, [place] { place(); });
    return field;
}

// ---- the tool options and the selection bar -----------------------------------------------------

QToolButton* optionButton(const QString& text, const QString& tip, bool pressed, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    // Qt shows a tooltip that looks like markup as rich text, so the text is escaped here; the
    // accessible name is plain and must not be.
    b->setToolTip(tip.toHtmlEscaped());
    b->setAccessibleName(tip);
    b->setCheckable(true);
    b->setChecked(pressed);
    b->setAutoRaise(true);
    return b;
}

QIcon swatch(const QString& colour) {
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(colour));
    p.setPen(QPen(Qt::white, 1.5));
    // The circle stays a pixel inside the 14-pixel square, which leaves room for the white outline
    // that straddles its edge.
    p.drawEllipse(1, 1, 12, 12);
    return QIcon(pm);
}

// A bar the map board keeps centred across its free area (clear of the open inspector), `margin`
// pixels from its top or foot.
void anchorBar(QWidget* bar, int margin, bool fromFoot) {
    // Nothing is moved here. The bar only carries its anchor and margin as properties, which the
    // board reads when it places the bar.
    bar->setProperty(board::ui::kBarAnchorProperty, QLatin1String(fromFoot ? "foot" : "top"));
    bar->setProperty(board::ui::kBarMarginProperty, margin);
}

// Shows a bar, sized to its buttons once they are shown; the board places it by its size.
// A bar button that may give up its text for an icon when the bar does not fit (its label stays
// its tooltip and accessible name).
QPushButton* barButton(QWidget* bar, const QString& label, const char* iconName) {
    auto* b = new QPushButton(label, bar);
    b->setAccessibleName(label);
    b->setToolTip(label);
    // Only a button whose icon exists gets the two properties, and fitBar leaves the others as
    // text. The label is stored as well because the compact form clears the button's text and must
    // be able to restore it.
    if (iconName && board::ui::hasIcon(QString::fromLatin1(iconName))) {
        b->setProperty("compactIcon", QString::fromLatin1(iconName));
        b->setProperty("label", label);
    }
    return b;
}

// The room a self-placing bar has on the board: the free area's width beside the open inspector.
int barRoom(QWidget* bar) {
    QWidget* board = bar->parentWidget();
    // A bar without a parent has no limit, so it keeps its full labels.
    if (!board) return QWIDGETSIZE_MAX;
    auto* inspector = board->findChild<QWidget*>(QStringLiteral("inspector"), Qt::FindDirectChildrenOnly);
    const board::ui::BarInsets in;
    // A board 1000 wide with insets of 12 on each side and 320 reserved for the inspector leaves
    // 656. The inspector counts as shown relative to the board, so the result does not depend on
    // whether the window itself is visible yet.
    return board->width() - in.left - in.right -
           board::ui::inspectorReserve(board->size(), inspector && inspector->isVisibleTo(board));
}

// Calls `changed` when the board is resized or the inspector on it shows or hides.
class RoomWatch : public QObject {
public:
    // The inspector is looked for once, among the direct children of the board, so it has to exist
    // by now for its showing and hiding to be noticed.
    RoomWatch(QObject* owner, QWidget* board, std::function<void()> changed)
        : QObject(owner), board_(board), changed_(std::move(changed)) {
        board->installEventFilter(this);
        if (auto* inspector = board->findChild<QWidget*>(QStringLiteral("inspector"), Qt::FindDirectChildrenOnly))
            inspector->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type t = event->type();
        // The filter sits on two widgets: from the board only a resize matters, and from the
        // other, the inspector, only show and hide. The event is passed on in either case.
        if ((watched == board_ && t == QEvent::Resize) || (watched != board_ && (t == QEvent::Show || t == QEvent::Hide)))
            changed_();
        return false;
    }

private:
    QWidget* board_;
    std::function<void()> changed_;
};

// Shows the bar at its natural size; when that is wider than its room, its buttons that have an
// icon show only the icon.
void fitBar(QWidget* bar) {
    auto compact = [bar](bool on) {
        for (QPushButton* b : bar->findChildren<QPushButton*>()) {
            const QString iconName = b->property("compactIcon").toString();
            if (iconName.isEmpty()) continue;
            b->setText(on ? QString() : b->property("label").toString());
            b->setIcon(on ? board::ui::icon(iconName) : QIcon());
        }
        bar->adjustSize();
    };
    auto fit = [bar, compact] {
        // The labels come back first, because only the full bar can tell whether it fits. Without
        // this step a bar once made compact would stay so after the room had grown.
        compact(false);
        if (bar->sizeHint().width() > barRoom(bar)) compact(true);
    };
    bar->show();
    bar->raise();
    fit();
    // Measured again on the next turn of the event loop, since the buttons' sizes can change once
    // they have been shown and styled.
    QTimer::singleShot(0, bar, fit);
    // The room changes with the window and the inspector, not only when the bar is rebuilt.
    if (!bar->property("followsRoom").toBool() && bar->parentWidget()) {
        // The bar is fitted after every rebuild, so this mark keeps a second and third watcher
        // from being added to the same board.
        bar->setProperty("followsRoom", true);
        QWidget* board = bar->parentWidget();
        new RoomWatch(bar, board, [bar, fit] {
            if (bar->isVisible()) fit();
        });
    }
}

QWidget* toolOptionsOverlay(GraphicsTools& g) {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("toolOptions"));
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 2, 6, 2);
    auto rebuild = std::make_shared<std::function<void()>>();
    // No real key equals "-": it is either empty or holds a "|". The first run is therefore not
    // skipped, even when all it has to do is hide the bar.
    auto shown = std::make_shared<std::string>("-");
    *rebuild = [&g, bar, row, rebuild, shown] {
        board::ScreenHost& h = g.host.screens();
        const std::string tool = h.commands().currentToolId();
        // Only the shape tools can offer Finish; ink, text and others leave this null.
        tools::GraphicTool* gt = tool == "line"       ? &g.line
                                 : tool == "axis"     ? &g.axis
                                 : tool == "area"     ? &g.area
                                 : tool == "graphics" ? &g.any
                                                      : nullptr;
        const bool off = tool == "select" || tool == "unit" || !h.editorEditing();
        // Rebuilt only when what it shows changes, not on every pointer move.
        const std::string key = off ? std::string()
                                    : tool + "|" + (gt && gt->canFinishEarly() ? "f" : "") + "|" + g.ink.colour +
                                          std::to_string(g.ink.width) + (g.ink.eraser ? "e" : "") +
                                          std::to_string(static_cast<int>(g.ink.mode)) + "|" + g.text.colour +
                                          std::to_string(g.text.size);
        if (key == *shown) return;
        *shown = key;
        while (QLayoutItem* it = row->takeAt(0)) {
            // Taking an item from the layout hands it to the caller, hence the delete. The widget
            // goes later, as it may be the very button whose click led here.
            if (it->widget()) it->widget()->deleteLater();
            delete it;
        }
        if (off) {
            bar->hide();
            return;
        }
        // Waits for the next turn of the event loop, so a button is not replaced while its own
        // click is still being handled.
        auto again = [rebuild] { QTimer::singleShot(0, [rebuild] { (*rebuild)(); }); };
        if (gt && gt->canFinishEarly()) {
            auto* b = new QPushButton(QStringLiteral("Finish"), bar);
            QObject::connect(b, &QPushButton::clicked, b, [gt] { gt->finish(); });
            row->addWidget(b);
        }
        if (tool == "graphics") {
            auto* b = barButton(bar, QStringLiteral("Change"), "graphics");
            QObject::connect(b, &QPushButton::clicked, b, [&g] { g.openPalette(); });
            row->addWidget(b);
        }
        if (tool == "ink") {
            if (!g.ink.eraser) {
                for (const auto& c : tools::inkColours()) {
                    auto* b = optionButton({}, qs(c.name), g.ink.colour == c.colour, bar);
                    b->setIcon(swatch(qs(c.colour)));
                    QObject::connect(b, &QToolButton::clicked, b, [&g, c, again] {
                        g.ink.colour = std::string(c.colour);
                        again();
                    });
                    row->addWidget(b);
                }
                for (const auto& w : tools::inkWidths()) {
                    auto* b = optionButton(qs(w.name), qs(w.name) + QStringLiteral(" line"), g.ink.width == w.width, bar);
                    QObject::connect(b, &QToolButton::clicked, b, [&g, w, again] {
                        g.ink.width = w.width;
                        again();
                    });
                    row->addWidget(b);
                }
            } else {
                row->addWidget(plain(QStringLiteral("Eraser takes")));
                const std::pair<const char*, tools::EraseMode> modes[] = {{"Whole strokes", tools::EraseMode::Stroke},
                                                                          {"Parts", tools::EraseMode::Part}};
                for (const auto& [name, mode] : modes) {
                    auto* b = optionButton(QLatin1String(name), QLatin1String(name), g.ink.mode == mode, bar);
                    QObject::connect(b, &QToolButton::clicked, b, [&g, m = mode, again] {
                        g.ink.mode = m;
                        g.host.redraw();
                        again();
                    });
                    row->addWidget(b);
                }
            }
            auto* e = optionButton(QStringLiteral("Eraser"), QStringLiteral("Eraser (E)"), g.ink.eraser, bar);
            QObject::connect(e, &QToolButton::clicked, e, [&g, again] {
                // Goes through the tool's own key handling, so the button and the E key switch the
                // eraser in the same way.
                g.ink.onKey({"e"});
                g.host.redraw();
                again();
            });
            row->addWidget(e);
        }
        if (tool == "text") {
            const std::pair<const char*, const char*> colours[] = {{"Black", "#101012"}, {"Red", "#c8372d"}, {"Blue", "#2f62d9"}};
            for (const auto& [name, colour] : colours) {
                auto* b = optionButton({}, QLatin1String(name), g.text.colour == colour, bar);
                b->setIcon(swatch(QLatin1String(colour)));
                QObject::connect(b, &QToolButton::clicked, b, [&g, c = std::string(colour), again] {
                    g.text.setColour(c);
                    again();
                });
                row->addWidget(b);
            }
            // Each entry holds the name, the size given to the label, and the pixel size of the
            // letter A on the button, which is kept smaller so the bar stays low.
            const std::tuple<const char*, double, int> sizes[] = {{"Small", 11, 9}, {"Medium", 14, 12}, {"Large", 20, 15}};
            for (const auto& [name, size, px] : sizes) {
                auto* b =
                    optionButton(QStringLiteral("A"), QLatin1String(name) + QStringLiteral(" text"), g.text.size == size, bar);
                QFont f = b->font();
                f.setPixelSize(px);
                b->setFont(f);
                QObject::connect(b, &QToolButton::clicked, b, [&g, s = size, again] {
                    g.text.setSize(s);
                    again();
                });
                row->addWidget(b);
            }
        }
        auto* stop = barButton(bar, QStringLiteral("Stop drawing"), "close");
        // Back to the select tool, for which this bar hides itself.
        QObject::connect(stop, &QPushButton::clicked, stop, [&h] { h.commands().chooseTool("select"); });
        row->addWidget(stop);
        fitBar(bar);
    };
    anchorBar(bar, 48, false);
    auto later = [rebuild, bar] { QTimer::singleShot(0, bar, [rebuild] { (*rebuild)(); }); };
    g.effects.emplace_back([&g, later] {
        // The result is not used: reading the current tool inside the effect is what makes it run
        // again when the tool changes.
        g.host.screens().commands().currentToolId();
        later();
    });
    // Tools send changed often, even during pointer moves. The key comparison in rebuild makes
    // most of these calls cheap.
    QObject::connect(&g.host, &ToolsHost::changed, bar, later);
    bar->hide();
    return bar;
}

QWidget* selectionBar(GraphicsTools& g) {
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("selectionBar"));
    bar->setAccessibleName(QStringLiteral("Selection"));
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 3, 8, 3);
    auto rebuild = std::make_shared<std::function<void()>>();
    *rebuild = [&g, bar, row] {
        while (QLayoutItem* it = row->takeAt(0)) {
            if (it->widget()) it->widget()->deleteLater();
            delete it;
        }
        board::ScreenHost& h = g.host.screens();
        const board::Board& b = h.store().peekPresent();
        std::size_t n = 0, locked = 0;
        // Ids whose item is no longer on the board are not counted, so a selection of deleted
        // marks alone hides the bar.
        for (const std::string& id : h.store().selection.peek())
            if (const json::Value* item = board::findItem(b, id)) {
                ++n;
                if (board::ItemView(*item).locked()) ++locked;
            }
        if (h.commands().currentToolId() != "select" || !h.editorEditing() || n == 0) {
            bar->hide();
            return;
        }
        // Only a fully locked selection is called locked: three marks with two locked read "3
        // selected" and offer "Lock in place", while three of three read "3 selected, locked" and
        // offer "Unlock". A single unlocked mark gets no text.
        const bool all = locked == n;
        QString text;
        if (n > 1) text = all ? QStringLiteral("%1 selected, locked").arg(n) : QStringLiteral("%1 selected").arg(n);
        else if (all) text = QStringLiteral("Locked");
        if (!text.isEmpty()) row->addWidget(plain(text, true));
        // Icon and availability come from the command registry under the command's id.
        // Availability is read once, as the button is made; the effect below rebuilds the bar when
        // the board, selection or tool changes.
        auto button = [&](const QString& label, const char* command) {
            const board::Command* c = h.commands().find(command);
            auto* btn = barButton(bar, label, c ? c->icon.c_str() : nullptr);
            btn->setEnabled(h.commands().isAvailable(command));
            QObject::connect(btn, &QPushButton::clicked, btn, [&h, c = std::string(command)] { h.commands().run(c); });
            row->addWidget(btn);
        };
        if (n > 1) button(QStringLiteral("Duplicate"), "edit.duplicate");
        button(QStringLiteral("Bring forward"), "edit.forward");
        button(QStringLiteral("Send backward"), "edit.backward");
        button(all ? QStringLiteral("Unlock") : QStringLiteral("Lock in place"), "edit.lock");
        if (n > 1) button(QStringLiteral("Delete"), "edit.delete");
        fitBar(bar);
    };
    anchorBar(bar, 96, true);
    auto later = [rebuild, bar] { QTimer::singleShot(0, bar, [rebuild] { (*rebuild)(); }); };
    g.effects.emplace_back([&g, later] {
        board::ScreenHost& h = g.host.screens();
        // These three reads tie the effect to the board, the selection and the tool. The rebuild
        // itself runs later from a timer, outside the effect, and so can use the peeking reads.
        h.store().present();
        h.store().selection.get();
        h.commands().currentToolId();
        later();
    });
    bar->hide();
    return bar;
}

}  // namespace

GraphicsTools& mountGraphicsTools(board::ScreenHost& host, map::MapToolRegistry& registry, symbols::ui::UnitScreens& units,
                                  std::function<map::ui::MapView*()> mapView) {
    // Not deleted here: the constructor makes the settings object its parent. The callbacks
    // registered below and the returned reference all point at this object and are valid only as
    // long as it lives.
    auto* g = new GraphicsTools(host, units, std::move(mapView));
    registerTools(*g, registry);
    registerCommands(*g);
    registerGraphicsInspectors(host, units);
    symbols::ui::ToolPanel palette;
    // The panel shows only while the palette is open and the board can be edited, so entering
    // brief mode hides it without changing palette.open.
    palette.open = [g] { return g->palette.open && g->host.screens().editorEditing(); };
    palette.make = [g] { return palettePanel(*g); };
    units.registerToolPanel("graphics", std::move(palette));
    host.addBoardOverlay(QStringLiteral("tool-options"), 46, toolOptionsOverlay(*g));
    host.addBoardOverlay(QStringLiteral("selection-bar"), 47, selectionBar(*g));
    host.addBoardOverlay(QStringLiteral("label-editor"), 70, labelEditorOverlay(*g));
    return *g;
}

}  // namespace corvane::graphics::ui

#include "graphics_tools.moc"
