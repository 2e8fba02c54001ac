/*
 * Builds the widgets with which units are placed, inspected, explained and picked, and plugs them
 * into the host's tools, dialogs, commands and search. Edits leave as commits to the board store,
 * and the widgets are then built again from the board. Many rebuilds wait for a later event-loop
 * turn, because the click that caused them may come from a button they delete. The code and text
 * to place next live in one PlacementState, shared by the placement panel, picker, builder, search
 * and map tool. Pictures for the map can come from worker threads through a second SymbolPictures,
 * while the screens draw with the first.
 */
#include "symbols/ui/unit_screens.h"
#include "widgets/qt_text.h"

#include "core/number_cast.h"
#include "widgets/labels.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QStandardItemModel>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "board/commands.h"
#include "board/copy_text.h"
#include "board/darv_ops.h"
#include "board/item_ops.h"
#include "board/search_source.h"
#include "board/settings_registry.h"
#include "board/store.h"
#include "graphics/painter_sink.h"
#include "graphics/unit_marks.h"
#include "map/view/map_tool.h"
#include "symbols/catalogue.h"
#include "symbols/catalogue_loader.h"
#include "symbols/explain.h"
#include "symbols/script_symbol_renderer.h"
#include "symbols/search.h"
#include "symbols/symbol_pictures.h"
#include "symbols/symbol_workers.h"
#include "symbols/ui/builder_model.h"
#include "symbols/ui/picker_model.h"
#include "symbols/ui/symbols_screens.h"
#include "symbols/ui/unit_models.h"
#include "widgets/layout_rules.h"
#include "widgets/overlay_stack.h"

namespace corvane::symbols::ui {

namespace {

using widgets::qs;
std::string ss(const QString& t) { return t.toStdString(); }

// Board and catalogue texts are shown as they are, never read as markup.
QLabel* plain(const QString& text, QWidget* parent = nullptr, bool bold = false) {
    return board::ui::plainLabel(text, parent, bold);
}

QLabel* heading(const QString& text) { return board::ui::headingLabel(text); }

// An empty image gives a blank label: unitInspector makes one that way and lets refreshUnitHeader
// fill it in.
QLabel* pictureLabel(const QImage& image) {
    auto* l = new QLabel;
    l->setPixmap(QPixmap::fromImage(image));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The icon size is taken in device-independent pixels, so an image of 80 by 80 pixels with a ratio
// of 2 makes an icon of 40 by 40. With no text the button shrinks to the icon alone. The button
// comes back checkable; the picker, whose tiles act at once, turns that off again.
QToolButton* symbolButton(const QImage& image, const QString& text, const QString& tip, bool checked) {
    auto* b = new QToolButton;
    b->setProperty("kind", "ghost");  // the theme draws the chosen one pressed
    b->setIcon(QIcon(QPixmap::fromImage(image)));
    b->setIconSize(image.deviceIndependentSize().toSize());
    b->setText(text);
    b->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon);
    // A tooltip guesses from its text whether it is markup, so names from the catalogue are
    // escaped to keep a "<" from being read as a tag.
    b->setToolTip(tip.toHtmlEscaped());
    b->setCheckable(true);
    b->setChecked(checked);
    b->setAutoRaise(true);
    return b;
}

// A text field that counts characters, not UTF-16 units, so a limit never splits one.
QLineEdit* limitedField(const QString& text, const QString& hint, std::size_t most) {
    auto* e = new QLineEdit(text);
    e->setPlaceholderText(hint);
    // textEdited comes from the user's typing and not from setText, so writing the shortened text
    // back does not call this handler again. The shortened text is a prefix of what was typed, so
    // equal byte counts mean nothing was cut. With a limit of 12, a thirteenth plain letter gives
    // 13 bytes against 12 and is dropped.
    QObject::connect(e, &QLineEdit::textEdited, e, [e, most](const QString& t) {
        const std::string cut = limitChars(ss(t), most);
        if (cut.size() != static_cast<std::size_t>(t.toUtf8().size())) {
            const int at = e->cursorPosition();
            e->setText(qs(cut));
            // setText puts the cursor at the end. The old place is restored, held within the text
            // that is left, so that typing in the middle of a full field does not jump.
            e->setCursorPosition(std::min(at, static_cast<int>(e->text().size())));
        }
    });
    return e;
}

// A row of checkable buttons, one chosen.
// The choices stand in one row while it fits, in rows of half as many in a narrowed inspector
// (the four sides need more than its 300 pixels).
class WrappingChoiceRow : public QWidget {
public:
    // Puts the choices in one row as they are added, since the width is unknown until the first
    // resize. The grid must already be the widget's layout, because relay works on it; choiceRow
    // installs it before the first call.
    void add(QPushButton* b) {
        buttons_.push_back(b);
        relay(static_cast<int>(buttons_.size()));
    }
    // Asks for the width of the halved rows and not of the full one. Four choices of 70 pixels
    // need 4 * 70 + 3 * 4 = 292 in one row but 2 * 70 + 4 = 144 in two. Asking for 292 would keep
    // the surrounding layout from ever getting narrow enough to make the row wrap. Without buttons
    // the base class answers.
    QSize minimumSizeHint() const override {
        return rowWidth(half()) > 0 ? QSize(rowWidth(half()), QWidget::minimumSizeHint().height()) : QWidget::minimumSizeHint();
    }

protected:
    // The choice of columns depends on the buttons' size hints and the width given, not on how
    // they stand now, so laying them out again cannot flip the answer back and forth.
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        const int all = static_cast<int>(buttons_.size());
        relay(rowWidth(all) <= width() ? all : half());
    }

private:
    std::vector<QPushButton*> buttons_;
    int columns_ = 0;
    // The cast is unchecked: the layout must be the QGridLayout that choiceRow gives the widget.
    QGridLayout* grid() const { return static_cast<QGridLayout*>(layout()); }
    // Rounds up and stays at 1 or more: four choices give 2 columns, three also give 2, one gives
    // 1.
    int half() const { return std::max(1, (static_cast<int>(buttons_.size()) + 1) / 2); }
    int rowWidth(int columns) const {
        int widest = 0;
        for (QPushButton* b : buttons_) widest = std::max(widest, b->sizeHint().width());
        // Laid out in a grid, every column is as wide as the widest choice.
        return columns * widest + (columns - 1) * 4;
    }
    void relay(int columns) {
        // Returning when the count is unchanged keeps resize events from taking the grid apart for
        // nothing.
        if (columns == columns_ || columns <= 0) return;
        columns_ = columns;
        for (QPushButton* b : buttons_) grid()->removeWidget(b);
        for (std::size_t i = 0; i < buttons_.size(); ++i)
            grid()->addWidget(buttons_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        // A QGridLayout does not forget columns it once had, so old stretches are cleared first.
        // The first empty column after the buttons then takes the spare width and keeps them to
        // the left. Going from four columns to two moves that stretch from column 4 to column 2.
        for (int c = 0; c < grid()->columnCount(); ++c) grid()->setColumnStretch(c, 0);
        grid()->setColumnStretch(columns, 1);
    }
};

// Makes a row with the given entries pressed and reports a click as an index into `items`. Callers
// map that index back through their own list, so their list and `items` must have the same order.
// The row keeps no record of the choice and does not release the other buttons; the pressed state
// is set when the row is built.
template <typename Choose>
QWidget* choiceRow(const std::vector<std::pair<QString, bool>>& items, Choose choose) {
    auto* w = new WrappingChoiceRow;
    auto* grid = new QGridLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* b = new QPushButton(items[i].first);
        b->setProperty("kind", "choice");  // the theme draws the chosen one pressed
        b->setCheckable(true);
        b->setChecked(items[i].second);
        QObject::connect(b, &QPushButton::clicked, b, [choose, i] { choose(i); });
        w->add(b);
    }
    return w;
}

// The order of the side buttons. Callers fill a choiceRow by walking this string to its end and
// turn the clicked index back into a letter with kSides[i], so the order of the buttons and of the
// letters cannot drift apart.
const char* kSides = "FHNU";

// A letter that findSide does not know is shown as itself.
QString sideName(char side) {
    const SideInfo* s = findSide(side);
    return s ? qs(s->name) : QString(side);
}

// The place-unit tool of the map: each press places one unit; the map does not pan.
class PlaceUnitTool final : public map::MapTool {
public:
    // Holds the screens by reference, so they must outlive the tool registered with the map.
    explicit PlaceUnitTool(UnitScreens& screens) : screens_(screens) {}
    // While the board is not being edited the press is passed on, so the map can treat it as its
    // own. While it is, the press is captured even when placeUnit returns nothing, so a failed
    // placement does not turn into a pan.
    map::DownResult onDown(const map::PointerInput& in) override {
        board::ScreenHost& host = screens_.host();
        if (!host.editorEditing()) return map::DownResult::Pass;
        const auto placed = placeUnit(host.store(), host.symbolLists(), screens_.placement().code(), in.lonLat);
        if (placed) {
            // The id is copied out because the notice's "Edit" action runs later, when `placed` is
            // gone.
            const std::string id = placed->unitId;
            if (in.map) in.map->emphasise(id);
            host.showNotice(qs(placedNotice(*placed)), QStringLiteral("Edit"), [&host, id] {
                // The tool is changed before the unit is selected. With the unit tool still on,
                // its panel would stand in the inspector's place and the selected unit would not
                // be shown.
                host.commands().chooseTool("select");
                host.store().selection.set({id});
            });
        }
        return map::DownResult::Capture;
    }
    std::string cursor() const override { return "copy"; }

private:
    UnitScreens& screens_;
};

// Tells whether the pointer is over a widget.
class HoverFilter : public QObject {
public:
    HoverFilter(QObject* parent, std::function<void(bool)> hover) : QObject(parent), hover_(std::move(hover)) {}
    // A widget with hover switched on can get both Enter and HoverEnter for one arrival of the
    // pointer, so the callback must bear being called twice with the same value. Returning false
    // lets the widget handle the event as usual.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::Enter) hover_(true);
        else if (e->type() == QEvent::HoverLeave || e->type() == QEvent::Leave) hover_(false);
        return false;
    }

private:
    std::function<void(bool)> hover_;
};

// Runs `fn` once on a later turn however often it is asked for before then, while `owner` lives.
std::function<void()> deferred(QObject* owner, std::shared_ptr<std::function<void()>> fn) {
    // The flag is shared by the copies of the returned function, so one deferred function
    // connected to several signals still queues a single run. Three changes in one turn give one
    // rebuild.
    auto pending = std::make_shared<bool>(false);
    QPointer<QObject> guard(owner);
    return [guard, fn, pending] {
        if (*pending || !guard) return;
        *pending = true;
        // The timer is tied to the owner, so a run still waiting when the owner is destroyed is
        // dropped. The flag is cleared before `fn` is called, so a request made while it runs
        // queues another run and is not lost.
        QTimer::singleShot(0, guard.data(), [fn, pending] {
            *pending = false;
            (*fn)();
        });
    };
}

// Calls `changed` whenever the board, the phase or the selection changes, for as long as `owner` lives.
void watchBoard(QObject* owner, board::BoardStore& store, std::function<void()> changed) {
    // The effect's first run reads the three values, which ties it to them, and does not call
    // `changed`. Callers therefore build their contents once themselves. The reads stand before
    // the early return so that this first run makes them too.
    auto first = std::make_shared<bool>(true);
    auto* effect = new board::Effect([&store, changed, first] {
        store.present();
        store.currentPhase.get();
        store.selection.get();
        if (*first) {
            *first = false;
            return;
        }
        changed();
    });
    // The effect is a plain heap object without a Qt parent, so its life is tied to the owner by
    // hand. Left behind, it would go on calling into a widget that is gone.
    QObject::connect(owner, &QObject::destroyed, [effect] { delete effect; });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

UnitScreens::UnitScreens(board::ScreenHost& host, SymbolRenderer* renderer)
    : QObject(&host.settings()), host_(host), renderer_(renderer), placement_(std::make_unique<PlacementState>()) {
    // Other settings are ignored. Both picture stores get the new standard before symbolsChanged
    // goes out, because some listeners, such as the picker, draw again within that signal and
    // would otherwise show the old standard.
    connect(&host.settings(), &board::SettingsRegistry::changed, this, [this](const QString& key) {
        if (key != QLatin1String(StandardSetting::key)) return;
        if (pictures_) pictures_->setStandard(standard());
        if (mapPictures_) mapPictures_->setStandard(standard());
        emit symbolsChanged();
    });
    connect(&CatalogueLoader::instance(), &CatalogueLoader::done, this, [this] { emit symbolsChanged(); });
    // Connected here, before a screen can connect, so the revision is already raised when the
    // later listeners hear of the change.
    connect(this, &UnitScreens::symbolsChanged, this, [this] { ++revision_; });
    // The title function lives in a shared object and captures this one, which is why the
    // destructor takes it out again.
    graphics::unitMarkKind().setTitleFunction(
        [this](std::string_view sidc) { return symbolTitle(sidc, currentCatalogue().get(), standard()); });
}

// Without this the shared unit kind would keep a function that points at destroyed screens.
UnitScreens::~UnitScreens() { graphics::unitMarkKind().setTitleFunction({}); }

namespace {

// The renderer's pictures for the map, in the standard the screens follow now.
class ScreenSymbols final : public graphics::PointSymbolSource {
public:
    explicit ScreenSymbols(UnitScreens& screens) : screens_(screens) {}
    graphics::SymbolPicture picture(std::string_view sidc, std::string_view designation) const override {
        return unitPicture({std::string(sidc), std::string(designation), {}, {}});
    }
    graphics::SymbolPicture unitPicture(const UnitSymbolInput& unit) const override {
        SymbolPictures& pictures = screens_.mapPictures();
        const unsigned before = pictures.generation();
        const SymbolPicture p = pictures.symbols(unit, screens_.standard());
        // Letter icon sets arrived while drawing: every symbol is drawn again on the next turn.
        if (pictures.generation() != before) QTimer::singleShot(0, &screens_, [s = &screens_] { emit s->symbolsChanged(); });
        return {p.svg, p.width, p.height, p.ax, p.ay, p.svgHash};
    }

private:
    UnitScreens& screens_;
};

}  // namespace

// Moves the map's drawing to worker threads. The first call decides: a later one returns at once,
// even with another thread count. Before it, mapPictures falls back to the screens' own store.
void UnitScreens::startWorkers(int threads) {
    if (workers_) return;
    // It also fills renderer_, which is null until then when the constructor got none; the map's
    // store made below needs it.
    pictures();  // the interface thread's renderer, for letter codes
    workers_ = std::make_unique<SymbolWorkers>(threads);
    // The map's first paint of a cold symbol would parse and rasterise its SVG on this thread;
    // the workers do it as they draw, at the size a map at least 1,000 pixels wide paints a unit
    // at full detail (other sizes are rasterised when first painted).
    const QScreen* screen = QApplication::primaryScreen();
    // Read once here and captured by value, so the workers do not ask the screen themselves.
    // Without a screen the ratio is 1. At a ratio of 2, a picture of 40 by 30 is prepared at 80 by
    // 60.
    const double ratio = screen ? screen->devicePixelRatio() : 1;
    workers_->setFinish(
        [ratio](const SymbolPicture& p) { graphics::preparePictureRaster(p.svg, p.svgHash, p.width * ratio, p.height * ratio); });
    mapPictures_ = std::make_unique<SymbolPictures>(renderer_);
    // A finished map picture raises the revision but sends mapSymbolsArrived, not symbolsChanged.
    // The panels and dialogs here rebuild on symbolsChanged, so pictures arriving for the map do
    // not make them start over.
    mapPictures_->setWorkers(workers_.get(), [this] {
        ++revision_;
        emit mapSymbolsArrived();
    });
}

SymbolPictures& UnitScreens::mapPictures() { return mapPictures_ ? *mapPictures_ : pictures(); }

// Made on first use and owned by the screens; the pointer stays the same between calls and must
// not be kept beyond the screens' life.
const graphics::PointSymbolSource* UnitScreens::mapSymbols() {
    if (!mapSymbols_) mapSymbols_ = std::make_unique<ScreenSymbols>(*this);
    return mapSymbols_.get();
}

void UnitScreens::registerMapTools(map::MapToolRegistry& tools) {
    tools.registerTool("unit", std::make_shared<PlaceUnitTool>(*this));
}

// Reads the text over the current placement code without changing it, so the search can ask on
// each query. The placement changes when the planner picks the result. A source of "none" means
// that no unit was found in the words, and the search then offers nothing.
std::optional<UnitScreens::DescribeResult> UnitScreens::describeForSearch(const std::string& text) const {
    const Description d = describePlacement(text, placement_->code(), standard());
    if (d.source == "none") return std::nullopt;
    return DescribeResult{d.sidc, symbolTitle(d.sidc, currentCatalogue().get(), standard())};
}

Standard UnitScreens::standard() const { return symbolStandard(host_.settings()); }

// Makes the store on first use, and a script renderer with it when the constructor was given none,
// as happens through mountUnitScreens. ownRenderer_ keeps that renderer alive, while renderer_ is
// the plain pointer used elsewhere.
SymbolPictures& UnitScreens::pictures() {
    if (!pictures_) {
        if (!renderer_) {
            ownRenderer_ = makeScriptRenderer();
            renderer_ = ownRenderer_.get();
        }
        pictures_ = std::make_unique<SymbolPictures>(renderer_);
        pictures_->setStandard(standard());
    }
    return *pictures_;
}

// Draws a symbol to fit a square of `size`, enlarging it at most four times. For 120, a picture of
// 60 by 40 gets min(2, 3, 4) = 2 and becomes 120 by 80; one of 20 by 20 would need 6, gets 4 and
// becomes 80 by 80.
QImage UnitScreens::unitImage(const UnitSymbolInput& unit, double size) {
    SymbolPictures& p = pictures();
    const unsigned before = p.generation();
    const SymbolPicture pic = p.symbols(unit, standard());
    // Icon sets came in during the drawing, so symbols already on screen may be out of date. The
    // signal waits a turn because this is often called in the middle of a rebuild that listens to
    // it.
    if (p.generation() != before) QTimer::singleShot(0, this, [this] { emit symbolsChanged(); });
    const double r = std::min({size / pic.width, size / pic.height, 4.0});
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1;
    QImage img = renderSvg(pic.svg, pic.width * r, pic.height * r, dpr);
    // Marks the pixels as belonging to a smaller logical size, so labels and icons show the
    // picture at the intended size and sharp on dense screens.
    img.setDevicePixelRatio(dpr);
    return img;
}

// The old side is read before the code is replaced, or there would be nothing to compare with.
// Unless told to follow always, the active darv is changed when the side changes. Choosing another
// size therefore leaves the planner's darv alone, while going from F to H may switch to the darv
// named for that side.
void UnitScreens::setPlacement(const std::string& code, const std::string& text, Follow follow) {
    const auto before = sidcSide(placement_->code());
    placement_->set(code, text);
    if (follow == Follow::Always || sidcSide(code) != before) followSide(host_.store(), code);
}

// Blank text keeps the code and forgets that it came from words. Otherwise the current code is the
// base for the reading, and the result is remembered in describedCode_. The placement panel
// compares the two when the catalogue arrives: while they are equal, the planner has not changed
// the code another way and the words may be read again.
void UnitScreens::describePlacementText(const std::string& text, Follow follow) {
    if (trimmed(text).empty()) {
        describedCode_.clear();
        placement_->set(placement_->code(), text);
        return;
    }
    describedCode_ = describePlacement(text, placement_->code(), standard()).sidc;
    setPlacement(describedCode_, text, follow);
}

void UnitScreens::activateUnitTool() { host_.commands().chooseTool("unit"); }

// Registering a kind a second time replaces its inspector. A new kind is appended, which can move
// the entries in memory, so a pointer from inspector() must not be kept across a registration.
void UnitScreens::registerInspector(const std::string& kind, InspectorKind inspector) {
    for (auto& [k, v] : inspectors_)
        if (k == kind) {
            v = std::move(inspector);
            return;
        }
    inspectors_.emplace_back(kind, std::move(inspector));
}

const InspectorKind* UnitScreens::inspector(const std::string& kind) const {
    for (const auto& [k, v] : inspectors_)
        if (k == kind) return &v;
    return nullptr;
}

void UnitScreens::registerToolPanel(const std::string& tool, ToolPanel panel) {
    for (auto& [k, v] : toolPanels_)
        if (k == tool) {
            v = std::move(panel);
            toolPanelChanged();
            return;
        }
    toolPanels_.emplace_back(tool, std::move(panel));
    toolPanelChanged();
}

// Returns the panel of the current tool, or null outside the editor. A panel without an `open`
// function counts as open for as long as its tool is on; one with it can close itself. The pointer
// leads into toolPanels_ and holds until the next registration.
const ToolPanel* UnitScreens::openToolPanel() const {
    if (!host_.inEditor()) return nullptr;
    const std::string tool = host_.commands().currentToolId();
    for (const auto& [k, v] : toolPanels_)
        if (k == tool) return v.make && (!v.open || v.open()) ? &v : nullptr;
    return nullptr;
}

// The registered dialog takes one QVariant, so the two values travel in a map under the names
// mountUnitScreens reads them by. An empty unit id opens the builder for the placement and not for
// a unit.
void UnitScreens::openBuilder(const std::string& code, const std::string& unitId) {
    QVariantMap arg{{"code", qs(code)}, {"unit", qs(unitId)}};
    host_.dialogs().openDialog(QStringLiteral("symbol-builder"), arg);
}

// With an empty `picked` the chosen symbol becomes the placement; otherwise it goes to the
// callback.
void UnitScreens::openPicker(const std::string& code, std::function<void(const std::string&)> picked) {
    auto* dialogs = &host_.dialogs();
    QWidget* contents = nullptr;
    // The contents need a way to close the dialog before pushDialog has returned one. They get a
    // function that looks into this shared holder, which is filled in right after the push. Until
    // then, closing does nothing.
    auto close = std::make_shared<board::ui::OverlayStack::Close>();
    contents = pickerDialog(code, std::move(picked), [close] {
        if (*close) (*close)();
    });
    *close = dialogs->pushDialog(contents, QStringLiteral("All symbols"), true);
}

void UnitScreens::openKey() { host_.dialogs().openDialog(QStringLiteral("key")); }

// ---- the placement panel ---------------------------------------------------------------------

QWidget* UnitScreens::placementPanel() {
    auto* panel = new QWidget;
    auto* outer = new QVBoxLayout(panel);
    auto* head = new QHBoxLayout;
    head->addWidget(heading(QStringLiteral("Place a unit")));
    auto* stop = new QToolButton;
    stop->setText(QStringLiteral("\u00d7"));
    stop->setToolTip(QStringLiteral("Stop placing (Esc)"));
    stop->setAccessibleName(QStringLiteral("Stop placing"));
    connect(stop, &QToolButton::clicked, panel, [this] { host_.commands().chooseTool("select"); });
    head->addStretch();
    head->addWidget(stop);
    outer->addLayout(head);

    // Stands outside `body`, which a rebuild empties, so the box keeps its focus and cursor while
    // the rest changes with each typed letter. It starts from the shared text, so a panel opened
    // again shows the earlier description.
    auto* describe = new QLineEdit(qs(placement_->text()));
    describe->setPlaceholderText(QStringLiteral("Describe it, e.g. enemy tank platoon"));
    describe->setAccessibleName(QStringLiteral("Describe the unit"));
    outer->addWidget(describe);
    auto* body = new QWidget;
    outer->addWidget(body);
    outer->addStretch();

    auto rebuild = std::make_shared<std::function<void()>>();
    *rebuild = [this, body] {
        // A copy: deleting a child takes it out of the list being walked.
        const QObjectList old = body->children();
        for (QObject* c : old)
            if (c->isWidgetType()) delete c;
        // A widget accepts a new layout after its old one is gone, so this must come before the
        // next line. The child widgets are deleted above, as deleting a layout leaves them in
        // place.
        delete body->layout();
        auto* v = new QVBoxLayout(body);
        v->setContentsMargins(0, 0, 0, 0);
        const std::string code = placement_->code();
        const Standard std_ = standard();
        const Catalogue* cat = currentCatalogue().get();
        v->addWidget(pictureLabel(codeImage(code, 120)));
        v->addWidget(plain(qs(symbolTitle(code, cat, std_)), nullptr, true));
        const board::Board& b = host_.store().peekPresent();
        v->addWidget(plain(qs(placementNote(b, host_.store().currentPhase.peek()))));

        v->addWidget(heading(QStringLiteral("Side")));
        std::vector<std::pair<QString, bool>> sides;
        // A code whose side cannot be read shows F as pressed, and the type pictures below are
        // drawn with it.
        const char current = sidcSide(code).value_or('F');
        for (const char* s = kSides; *s; ++s) sides.emplace_back(sideName(*s), *s == current);
        v->addWidget(choiceRow(
            sides, [this](std::size_t i) { setPlacement(withSide(placement_->code(), kSides[i]), placement_->text()); }));

        v->addWidget(heading(QStringLiteral("Type")));
        auto* arms = new QWidget;
        auto* grid = new QGridLayout(arms);
        grid->setContentsMargins(0, 0, 0, 0);
        const auto fields = splitSidc(code);
        int i = 0;
        for (const ArmInfo& arm : armTable()) {
            // The pictures start from the default code with the current side, so size and status
            // do not change how the types look. A click works on the placement code instead: it
            // replaces the set, the entity and both modifiers and keeps the rest, so a planned
            // unit stays planned.
            const std::string armCode =
                withEntity(withSide(std::string(kDefaultSidc), current), {"10", std::string(arm.entity), "00", "00"});
            // Both modifiers must be "00". The same entity with a modifier is a more special
            // symbol, and a press on the button would change it.
            const bool pressed = fields && fields->symbolSet == "10" && fields->modifier1 == "00" && fields->modifier2 == "00" &&
                                 fields->entity == arm.entity;
            auto* button = symbolButton(codeImage(armCode, 40), qs(arm.name), qs(arm.does), pressed);
            button->setFixedWidth(102);
            const std::string entity(arm.entity);
            connect(button, &QToolButton::clicked, button, [this, entity] {
                setPlacement(withEntity(placement_->code(), {"10", entity, "00", "00"}), placement_->text());
            });
            grid->addWidget(button, i / 3, i % 3);
            ++i;
        }
        v->addWidget(arms);
        auto* more = new QHBoxLayout;
        auto* all = new QPushButton(QStringLiteral("All symbols"));
        connect(all, &QPushButton::clicked, all, [this] { openPicker(placement_->code()); });
        auto* explain = new QPushButton(QStringLiteral("Explain the code"));
        connect(explain, &QPushButton::clicked, explain, [this] { openBuilder(placement_->code()); });
        more->addWidget(all);
        more->addWidget(explain);
        v->addLayout(more);

        if (SymbolLists* lists = host_.symbolLists()) {
            // Starred symbols come first and recent ones fill up to eight places; a symbol in both
            // lists appears once. With six starred ones, two places are left for the recent.
            std::vector<std::string> keys;
            for (const auto* list : {&lists->starred(), &lists->recents()})
                for (const std::string& k : *list)
                    if (keys.size() < 8 && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
            if (!keys.empty()) {
                v->addWidget(heading(QStringLiteral("Starred and recent")));
                auto* row = new QGridLayout;
                int n = 0;
                for (const std::string& k : keys) {
                    // A key holds the set at 0-1, the entity at 3-8 and the modifiers at 10-11 and
                    // 13-14, with one character between the parts. A key too short for these
                    // offsets would make substr throw. Laying the parts over the current code
                    // keeps its side, size and status, and the button shows pressed when this
                    // would change nothing.
                    const std::string c = withEntity(code, {k.substr(0, 2), k.substr(3, 6), k.substr(10, 2), k.substr(13, 2)});
                    auto* b = symbolButton(codeImage(c, 34), {}, qs(symbolTitle(c, cat, std_)), c == code);
                    connect(b, &QToolButton::clicked, b, [this, c] { setPlacement(c, placement_->text()); });
                    row->addWidget(b, n / 4, n % 4);
                    ++n;
                }
                v->addLayout(row);
            }
        }

        // `set` is found through `fields`, so wherever `set` is not null the code could be split
        // and `fields` may be read. The size and headquarters buttons below rely on that.
        const SymbolSetInfo* set = fields ? findSymbolSet(fields->symbolSet) : nullptr;
        if (set && set->takes == Takes::Echelon) {
            v->addWidget(heading(QStringLiteral("Size")));
            auto* row = new QGridLayout;
            int n = 0;
            for (const SizeInfo& size : sizeTable()) {
                // The word for a size can depend on the kind of unit and the standard. When there
                // is none, the size's general name is used in lower case.
                const std::string word = echelonWord(fields->entity, size.echelon, std_);
                auto* b = new QPushButton(qs(size.mark) + QLatin1Char(' ') + qs(word.empty() ? lowerAscii(size.name) : word));
                b->setCheckable(true);
                b->setChecked(fields->amplifier == size.echelon);
                b->setToolTip(qs(size.people).toHtmlEscaped());
                const std::string ech(size.echelon);
                connect(b, &QPushButton::clicked, b, [this, ech] {
                    setPlacement(setSidcField(placement_->code(), Field::Amplifier, ech), placement_->text());
                });
                row->addWidget(b, n / 3, n % 3);
                ++n;
            }
            v->addLayout(row);
        }
        auto* toggles = new QHBoxLayout;
        if (set && set->hqMarks) {
            auto* hq = new QPushButton(QStringLiteral("Headquarters"));
            hq->setCheckable(true);
            hq->setChecked(sidcMarks(code).hq);
            connect(hq, &QPushButton::clicked, hq, [this](bool on) {
                PartialMarks m;
                m.hq = on;
                setPlacement(withMarks(placement_->code(), m), placement_->text());
            });
            toggles->addWidget(hq);
        }
        auto* planned = new QPushButton(QStringLiteral("Planned"));
        planned->setCheckable(true);
        // Pressed for status "1". A code with another status shows unpressed; pressing then writes
        // "1" and releasing writes "0" over whatever stood there.
        planned->setChecked(fields && fields->status == "1");
        connect(planned, &QPushButton::clicked, planned, [this](bool on) {
            setPlacement(setSidcField(placement_->code(), Field::Status, on ? "1" : "0"), placement_->text());
        });
        toggles->addWidget(planned);
        toggles->addStretch();
        v->addLayout(toggles);

        v->addWidget(heading(QStringLiteral("Darv")));
        auto* darvs = new QComboBox;
        darvs->setAccessibleName(QStringLiteral("Darv"));
        const board::BoardView bv(b);
        for (const json::Value& d : bv.darvs()) {
            const board::DarvView dv(d);
            darvs->addItem(qs(dv.name()), qs(dv.id()));
            if (dv.id() == bv.active()) darvs->setCurrentIndex(darvs->count() - 1);
        }
        // activated comes from a choice by the user and not from setCurrentIndex, so filling the
        // list commits nothing. The choice makes the darv active on the board itself, since placed
        // units go to the active darv; the placement keeps no darv of its own.
        connect(darvs, &QComboBox::activated, darvs, [this, darvs](int index) {
            const std::string id = ss(darvs->itemData(index).toString());
            host_.store().commit([id](const board::Board& board) { return board::setActiveDarv(board, id); });
        });
        v->addWidget(darvs);
    };
    connect(describe, &QLineEdit::textEdited, panel, [this](const QString& text) { describePlacementText(ss(text)); });
    // Rebuilt on a later turn: a click handler must not delete its own button.
    auto schedule = deferred(body, rebuild);
    connect(placement_.get(), &PlacementState::changed, body, [this, schedule, describe] {
        // The search box, the picker and the builder set the text too; the box shows what is
        // read again later, never a text from before.
        const QString text = qs(placement_->text());
        // While the planner types, the shared text already equals the box, and leaving it alone
        // keeps the cursor where it is. When the text was set elsewhere, setText does not send
        // textEdited, so the description is not read again from here.
        if (describe->text() != text) describe->setText(text);
        schedule();
    });
    connect(this, &UnitScreens::symbolsChanged, body, schedule);
    connect(&CatalogueLoader::instance(), &CatalogueLoader::done, body, [this] {
        // A description typed before the catalogue arrived is read again with it, unless the
        // planner has since changed the code another way (a side, a type, a size).
        const std::string t = placement_->text();
        if (!trimmed(t).empty() && placement_->code() == describedCode_) describePlacementText(t);
    });
    if (SymbolLists* lists = host_.symbolLists()) {
        // A star set in the picker shows among the quick buttons at once.
        lists->setOnChange([self = QPointer<UnitScreens>(this)] {
            if (self) emit self->symbolListsChanged();
        });
        lists->load();
    }
    connect(this, &UnitScreens::symbolListsChanged, body, schedule);
    CatalogueLoader::instance().start();
    // The note names the active darv and the phase and the list names the darvs, so changes on the
    // board must rebuild the body as well as changes to the placement.
    watchBoard(body, host_.store(), schedule);
    (*rebuild)();
    return panel;
}

// ---- the unit inspector ----------------------------------------------------------------------

void UnitScreens::refreshUnitHeader(QWidget* body, const json::Value& unit) {
    // Refreshes the part above the fields without touching them. unitInspector calls it while
    // building; inspectorPanel calls it alone while a field has the focus and a rebuild would take
    // that field away. It finds the two labels by their object names, so those must match the ones
    // set in unitInspector; a body without them is left as it is.
    const board::UnitView u(unit);
    if (auto* picture = body->findChild<QLabel*>(QStringLiteral("unitPicture")))
        picture->setPixmap(QPixmap::fromImage(unitImage(graphics::unitSymbolInput(unit), 130)));
    if (auto* names = body->findChild<QLabel*>(QStringLiteral("unitNames"))) {
        std::string line(u.designation());
        // The dot stands between two texts and not before a lone one: "2" and "B Coy" give "2 · B
        // Coy", while "B Coy" alone stays as it is.
        if (!u.higher().empty()) line += (line.empty() ? "" : " \u00b7 ") + std::string(u.higher());
        names->setText(qs(line));
        names->setVisible(!line.empty());
    }
}

QWidget* UnitScreens::unitInspector(const std::string& unitId, bool readOnly) {
    board::BoardStore& store = host_.store();
    const json::Value* found = board::findItem(store.peekPresent(), unitId);
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    // The unit may have been deleted by the time the body is built; the caller then gets an empty
    // widget, not a null pointer.
    if (!found) return w;
    // A copy, so the views below read one state of the unit. The handlers made later capture ids
    // and strings by value and look the unit up again through the store when they commit.
    const json::Value unit = *found;
    const board::UnitView u(unit);
    const std::string code(u.sidc());
    const Standard std_ = standard();
    const Catalogue* cat = currentCatalogue().get();

    QLabel* picture = pictureLabel({});
    picture->setObjectName(QStringLiteral("unitPicture"));
    v->addWidget(picture);
    v->addWidget(plain(qs(symbolTitle(code, cat, std_)), nullptr, true));
    QLabel* names = plain({});
    names->setObjectName(QStringLiteral("unitNames"));
    v->addWidget(names);
    refreshUnitHeader(w, unit);

    v->addWidget(heading(QStringLiteral("How to read it")));
    const ReadingGuide guide = readingGuide({code, std::string(u.designation())}, cat, std_);
    for (const GuideRow& r : guide.parts)
        v->addWidget(plain(qs(r.key) + QStringLiteral(": ") + qs(r.value) + QStringLiteral(" \u2014 ") + qs(r.meaning)));
    v->addWidget(plain(QStringLiteral("Symbol code ") + qs(code)));
    if (guide.letterSidc) v->addWidget(plain(QStringLiteral("MIL-STD-2525C ") + qs(*guide.letterSidc)));
    // A brief or a locked mark ends here: picture, reading guide, code and notes are shown, and no
    // widget that could commit is made.
    if (readOnly) {
        if (!u.note().empty()) {
            v->addWidget(heading(QStringLiteral("Notes")));
            v->addWidget(plain(qs(u.note())));
        }
        return w;
    }
    auto* explain = new QPushButton(QStringLiteral("Explain the code"));
    connect(explain, &QPushButton::clicked, explain, [this, code, unitId] { openBuilder(code, unitId); });
    v->addWidget(explain);

    v->addWidget(heading(QStringLiteral("Edit")));
    // Captures by reference because it is used up within this function. The handler it connects
    // outlives the call and so copies the id and the field name. A commit follows each edit, with
    // no confirming step.
    auto textField = [&](const char* label, const char* field, std::string_view value, const char* hint, std::size_t most) {
        v->addWidget(plain(QLatin1String(label)));
        auto* e = limitedField(qs(value), QLatin1String(hint), most);
        e->setAccessibleName(QLatin1String(label));
        const std::string f(field);
        connect(e, &QLineEdit::textEdited, e, [&store, unitId, f](const QString& t) { commitUnitText(store, unitId, f, ss(t)); });
        v->addWidget(e);
    };
    textField("Name on the map", "designation", u.designation(), "e.g. 2", kDesignationChars);
    textField("Belongs to", "higher", u.higher(), "e.g. B Coy", kHigherChars);

    // A letter code is turned into its number form where that is possible, and the controls below
    // work on that form. The first choice made with them therefore stores a number code in place
    // of the letters. When no number code can be read, the code field alone is offered.
    const auto number = toNumberSidc(code, cat);
    const auto fields = number ? splitSidc(*number) : std::nullopt;
    auto setCode = [this, unitId](const std::string& next) { commitSymbol(host_.store(), unitId, next); };
    if (!fields) {
        v->addWidget(plain(QStringLiteral("Symbol code")));
        auto* e = limitedField(qs(code), {}, kCodeFieldChars);
        e->setInputMethodHints(Qt::ImhNoPredictiveText);
        // What is typed is stored as a number code as soon as it can be read as one, and until
        // then as typed without the blanks around it. A half-typed code is therefore kept on the
        // unit.
        connect(e, &QLineEdit::textEdited, e, [setCode, cat](const QString& t) {
            const std::string typed = ss(t);
            setCode(toNumberSidc(typed, cat).value_or(trimmed(typed)));
        });
        v->addWidget(e);
    } else {
        const std::string c = *number;
        v->addWidget(plain(QStringLiteral("Side")));
        std::vector<std::pair<QString, bool>> sides;
        for (const char* s = kSides; *s; ++s) sides.emplace_back(sideName(*s), sidcSide(c) == *s);
        v->addWidget(choiceRow(sides, [setCode, c](std::size_t i) { setCode(withSide(c, kSides[i])); }));

        v->addWidget(plain(QStringLiteral("Type")));
        auto* type = new QComboBox;
        type->setAccessibleName(QStringLiteral("Type"));
        // The list holds the plain arms. A symbol of another set, with a modifier or with an
        // entity outside the table, gets an entry of its own at the top so that the list does not
        // show a wrong type.
        const bool isArm = fields->symbolSet == "10" && fields->modifier1 == "00" && fields->modifier2 == "00" &&
                           findArmByEntity(fields->entity);
        if (!isArm) type->addItem(qs(symbolTitle(c, cat, std_)), QString());
        for (const ArmInfo& arm : armTable()) {
            type->addItem(qs(arm.name), qs(arm.entity));
            if (isArm && fields->entity == arm.entity) type->setCurrentIndex(type->count() - 1);
        }
        connect(type, &QComboBox::activated, type, [type, setCode, c](int i) {
            const QString entity = type->itemData(i).toString();
            // The entry for the current special symbol carries no entity, so choosing it leaves
            // the unit alone.
            if (!entity.isEmpty()) setCode(withEntity(c, {"10", ss(entity), "00", "00"}));
        });
        v->addWidget(type);

        const auto amp = fieldOptions(c, Field::Amplifier, std_, cat);
        // A single option is no choice, so the row is left out. Otherwise the same field of the
        // code serves as size or as means of movement, depending on what the symbol set takes, and
        // the label follows.
        if (amp.size() > 1) {
            const SymbolSetInfo* set = findSymbolSet(fields->symbolSet);
            v->addWidget(plain(set && set->takes == Takes::Echelon ? QStringLiteral("Size") : QStringLiteral("How it moves")));
            auto* size = new QComboBox;
            for (const FieldOption& o : amp) {
                size->addItem((o.hint ? qs(*o.hint) + QLatin1Char(' ') : QString()) + qs(o.name), qs(o.code));
                if (o.code == fields->amplifier) size->setCurrentIndex(size->count() - 1);
            }
            connect(size, &QComboBox::activated, size,
                    [size, setCode, c](int i) { setCode(setSidcField(c, Field::Amplifier, ss(size->itemData(i).toString()))); });
            v->addWidget(size);
        }
        auto* all = new QPushButton(QStringLiteral("All symbols"));
        // Passing setCode makes the picker change this unit; without it the picker would set the
        // placement and start the unit tool.
        connect(all, &QPushButton::clicked, all, [this, c, setCode] { openPicker(c, setCode); });
        v->addWidget(all);

        v->addWidget(plain(QStringLiteral("Status")));
        auto* status = new QComboBox;
        for (const StatusInfo& s : statusTable()) {
            status->addItem(s.code == "0" ? QStringLiteral("There now") : qs(s.name), qs(s.code));
            if (s.code == fields->status) status->setCurrentIndex(status->count() - 1);
        }
        connect(status, &QComboBox::activated, status,
                [status, setCode, c](int i) { setCode(setSidcField(c, Field::Status, ss(status->itemData(i).toString()))); });
        v->addWidget(status);

        auto* row = new QHBoxLayout;
        for (const MarkToggle& t : markToggles(c, std_, cat)) {
            auto* b = new QPushButton(qs(t.label));
            b->setCheckable(true);
            b->setChecked(t.on);
            // `c` is the code as it was when the row was built, so the change starts from what the
            // buttons show. A commit that changes the unit leads to a rebuild with the new code.
            connect(b, &QPushButton::clicked, b, [setCode, c, t](bool checked) { setCode(withMarks(c, t.set(checked))); });
            row->addWidget(b);
        }
        row->addStretch();
        v->addLayout(row);
    }

    // The text modifiers; those under "More" fold away.
    const json::Value& mods = u.mods();
    const SymbolSetInfo* set = fields ? findSymbolSet(fields->symbolSet) : nullptr;
    auto* more = new QWidget;
    auto* moreLayout = new QVBoxLayout(more);
    moreLayout->setContentsMargins(0, 0, 0, 0);
    int moreSet = 0;
    for (const ModifierField& f : modifierFields()) {
        const json::Value& value = mods.get(f.key);
        const bool has = value.isString() || value.isNumber();
        // Sets that take a size do not offer a quantity, but one already stored is still shown so
        // that it can be read and removed. A code that cannot be split has no set here and keeps
        // the field.
        if (f.key == "quantity" && !has && set && set->takes == Takes::Echelon) continue;
        if (f.more && has) ++moreSet;
        QVBoxLayout* into = f.more ? moreLayout : v;
        into->addWidget(plain(qs(f.label)));
        // The handlers keep this pointer after the loop has ended. It leads into the list behind
        // modifierFields(), which must therefore stay in place while an inspector is open.
        const ModifierField* field = &f;
        if (f.kind == ModifierField::Choice) {
            auto* choice = new QComboBox;
            choice->setAccessibleName(qs(f.label));
            for (const auto& [val, words] : reinforcedChoices()) {
                choice->addItem(qs(words), qs(val));
                // A stored value outside the choices leaves the first entry showing; nothing is
                // written until the user picks one.
                if (value.isString() && value.asString() == val) choice->setCurrentIndex(choice->count() - 1);
            }
            connect(choice, &QComboBox::activated, choice, [&store, unitId, field, choice](int i) {
                commitModifier(store, unitId, *field, ss(choice->itemData(i).toString()));
            });
            into->addWidget(choice);
        } else {
            // A stored number is written as a whole number: 45 gives "45", where std::to_string on
            // the double would give "45.000000". The conversion clamps, so a huge value from a
            // board does not overflow. A value that is neither text nor number shows as empty.
            std::string text = value.isString()   ? value.asString()
                               : value.isNumber() ? std::to_string(clampedInteger<long long>(value.asNumber()))
                                                  : "";
            auto* e = limitedField(qs(text), qs(f.hint), static_cast<std::size_t>(f.most));
            e->setAccessibleName(qs(f.label));
            connect(e, &QLineEdit::textEdited, e,
                    [&store, unitId, field](const QString& t) { commitModifier(store, unitId, *field, ss(t)); });
            into->addWidget(e);
        }
    }
    // The fields start folded in each new body, so the count on the button tells the user that
    // texts are set out of sight. With two of them set it ends in "· 2 set".
    auto* toggle = new QToolButton;
    toggle->setText(QStringLiteral("More text around the symbol") +
                    (moreSet ? QStringLiteral(" \u00b7 %1 set").arg(moreSet) : QString()));
    toggle->setCheckable(true);
    toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    more->setVisible(false);
    connect(toggle, &QToolButton::toggled, more, &QWidget::setVisible);
    v->addWidget(toggle);
    v->addWidget(more);

    v->addWidget(plain(QStringLiteral("Darv")));
    auto* darvs = new QComboBox;
    darvs->setAccessibleName(QStringLiteral("Darv"));
    for (const json::Value& d : board::BoardView(store.peekPresent()).darvs()) {
        const board::DarvView dv(d);
        darvs->addItem(qs(dv.name()), qs(dv.id()));
        if (dv.id() == u.darv()) darvs->setCurrentIndex(darvs->count() - 1);
    }
    connect(darvs, &QComboBox::activated, darvs,
            [&store, unitId, darvs](int i) { commitUnitDarv(store, unitId, ss(darvs->itemData(i).toString())); });
    v->addWidget(darvs);

    v->addWidget(plain(QStringLiteral("Notes")));
    auto* note = new QPlainTextEdit(qs(u.note()));
    note->setPlaceholderText(QStringLiteral("Anything the brief should say about it"));
    note->setAccessibleName(QStringLiteral("Notes"));
    note->setFixedHeight(note->fontMetrics().lineSpacing() * 2 + 16);
    // textChanged comes for setPlainText as well as for typing. A text over the limit is written
    // back shortened, which calls this handler again with the short text and commits it there; the
    // outer call must then return, or it would commit the long one. The first text is given to the
    // constructor, before this connection, so opening the inspector commits nothing.
    connect(note, &QPlainTextEdit::textChanged, note, [&store, unitId, note] {
        const std::string t = ss(note->toPlainText());
        if (charCount(t) > kNoteChars) {
            note->setPlainText(qs(limitChars(t, kNoteChars)));
            note->moveCursor(QTextCursor::End);
            return;
        }
        commitUnitText(store, unitId, "note", t);
    });
    v->addWidget(note);

    // Where it is in this phase.
    v->addWidget(heading(QStringLiteral("In this phase")));
    const board::Board& b = store.peekPresent();
    const std::string phase = store.currentPhase.peek();
    const PhaseSummary summary = phaseSummary(b, unit, phase);
    const json::Value* phaseRecord = board::findPhase(b, phase);
    const QString phaseName = phaseRecord ? qs(board::PhaseView(*phaseRecord).name()) : QString();
    QString where;
    // Positions hold longitude first. When the host has no format of its own, the text turns them
    // round to latitude and longitude with five decimals: {10.5, 59.9} reads "59.90000, 10.50000.
    // ".
    if (auto p = board::resolvePosition(b, unit, phase))
        where = host_.formatPosition(*p).value_or(QStringLiteral("%1, %2").arg((*p)[1], 0, 'f', 5).arg((*p)[0], 0, 'f', 5)) +
                QStringLiteral(". ");
    else where = QStringLiteral("Not on the board in this phase. ");
    v->addWidget(plain(where + QStringLiteral("Drag it on the map to set where it is in %1.").arg(phaseName)));
    v->addWidget(plain(qs(summary.movesIn)));
    auto* buttons = new QHBoxLayout;
    // One of two buttons is offered: a unit on the board in this phase can leave it, and one that
    // is off it can be brought back.
    if (summary.hasPosition) {
        auto* leave = new QPushButton(QStringLiteral("Leaves the board here"));
        connect(leave, &QPushButton::clicked, leave, [&store, unitId, phase] {
            store.commit([unitId, phase](const board::Board& bb) { return board::removeUnitInPhase(bb, unitId, phase); });
        });
        buttons->addWidget(leave);
    } else {
        auto* back = new QPushButton(QStringLiteral("Bring it back here"));
        connect(back, &QPushButton::clicked, back, [this, &store, unitId, phase] {
            // The centre is read when the button is clicked, since the map may have moved after
            // the inspector was built. Without a map centre the unit goes to 0, 0.
            const geo::Position centre = host_.mapCentre().value_or(geo::Position{0, 0});
            store.commit(
                [unitId, phase, centre](const board::Board& bb) { return board::holdUnitPosition(bb, unitId, phase, centre); });
        });
        buttons->addWidget(back);
    }
    if (summary.canUndoMove) {
        auto* undo = new QPushButton(QStringLiteral("Undo this phase\u2019s move"));
        connect(undo, &QPushButton::clicked, undo, [&store, unitId, phase] {
            store.commit([unitId, phase](const board::Board& bb) { return board::clearUnitPhaseEntry(bb, unitId, phase); });
        });
        buttons->addWidget(undo);
    }
    buttons->addStretch();
    v->addLayout(buttons);
    return w;
}

// ---- the inspector panel ---------------------------------------------------------------------

QWidget* UnitScreens::inspectorPanel() {
    // One frame with two areas that take turns: `scroll` holds the selected item's inspector and
    // `toolHolder` the panel of the current tool. The `rebuild` function below decides between
    // them, with the tool first, and hides the frame when neither applies. The width set here
    // lasts until the frame has a parent to follow.
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("inspector"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setFixedWidth(360);
    auto* outer = new QVBoxLayout(panel);
    outer->setContentsMargins(4, 4, 4, 4);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    // The current tool's panel stands here, in the inspector's place; it scrolls itself.
    auto* toolHolder = new QWidget;
    toolHolder->setObjectName(QStringLiteral("toolPanel"));
    auto* toolLayout = new QVBoxLayout(toolHolder);
    toolLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(toolHolder);
    toolHolder->hide();
    auto shown = std::make_shared<std::string>();  // what is shown: "tool:" + its id, or the item id and its board
    auto rebuild = std::make_shared<std::function<void()>>();
    *rebuild = [this, panel, scroll, toolHolder, toolLayout, shown] {
        board::BoardStore& store = host_.store();
        const ToolPanel* toolPanel = openToolPanel();
        const auto& sel = store.selection.peek();
        // Exactly one selected item is inspected. With none or several, or with an id the board no
        // longer has, `item` is null.
        const json::Value* item = sel.size() == 1 ? board::findItem(store.peekPresent(), sel[0]) : nullptr;
        // A closed panel is gone: opened again, it starts afresh.
        auto dropToolPanel = [toolLayout] {
            // takeAt hands over the layout item but not its widget, so both are disposed of here.
            // The widget is hidden at once because deleteLater acts after this turn, and until
            // then the old panel would show beside the new one.
            while (QLayoutItem* it = toolLayout->takeAt(0)) {
                if (QWidget* w = it->widget()) {
                    w->hide();
                    w->deleteLater();
                }
                delete it;
            }
        };
        // The prefix test tells that a tool panel was showing. It is cleared away before the
        // branches below, which then find the item area visible again, whether or not an item
        // follows.
        if (!toolPanel && shown->rfind("tool:", 0) == 0) {
            dropToolPanel();
            toolHolder->hide();
            scroll->show();
        }
        if (toolPanel) {
            const std::string key = "tool:" + host_.commands().currentToolId();
            // While the same tool stays on, its panel is not made again on board changes; what is
            // typed in it survives, and it keeps itself up to date.
            if (*shown != key) {
                *shown = key;
                dropToolPanel();
                scroll->hide();
                toolLayout->addWidget(toolPanel->make());
                toolHolder->show();
            }
        } else if (item && host_.inEditor()) {
            const bool brief = !host_.editorEditing();
            const json::Value* darv = board::findDarv(store.peekPresent(), board::ItemView(*item).darv());
            const bool locked = darv && board::DarvView(*darv).locked();
            // A locked mark is inspected, never edited, like one on a locked darv.
            const bool readOnly = brief || locked || board::ItemView(*item).locked();
            // Rebuilt when the item or the phase changed, not on every keystroke elsewhere.
            // The frame: which mark, in which phase, whether it may be edited. Within the same
            // frame a changed item is what typing in the inspector does: the widget with the
            // focus is kept. Anything else about the frame changing builds the body again.
            const std::string frame =
                sel[0] + "|" + store.currentPhase.peek() + (brief ? "|brief" : "") + (locked ? "|locked" : "");
            // The item's identity stands in for its contents, which spares comparing them. When
            // neither it nor the frame has changed, the body on screen is still right and is kept.
            const std::string key = frame + "|" + std::to_string(reinterpret_cast<std::uintptr_t>(item->identity()));
            if (*shown == key) {
                panel->show();
                return;
            }
            const bool sameFrame = shown->rfind(frame + "|", 0) == 0;
            *shown = key;
            // The test covers fields that are typed in. Lists and buttons are left out, because a
            // choice in them, such as another type, can change which fields the body has. The key
            // has been stored by now, so this state of the item does not cause a rebuild later
            // while the user goes on typing.
            QWidget* focus = QApplication::focusWidget();
            if (sameFrame && focus && scroll->widget() && scroll->widget()->isAncestorOf(focus) &&
                (qobject_cast<QLineEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
                 qobject_cast<QAbstractSpinBox*>(focus))) {
                // The picture and names above the fields follow what is typed.
                if (board::isUnit(*item)) refreshUnitHeader(scroll->widget(), *item);
                panel->show();
                return;
            }
            auto* content = new QWidget;
            auto* v = new QVBoxLayout(content);
            const std::string kind(board::ItemView(*item).kind());
            const InspectorKind* ik = inspector(kind);
            auto* head = new QHBoxLayout;
            const bool known = board::isDrawnKind(*item);
            // A kind with no registered inspector still gets a heading: a drawn kind is named by
            // its own word with a capital, so "line" reads "Line", and an unknown one is called
            // "Mark".
            head->addWidget(heading(ik      ? ik->heading(*item)
                                    : known ? qs(kind).left(1).toUpper() + qs(kind).mid(1)
                                            : QStringLiteral("Mark")));
            head->addStretch();
            const std::string id = sel[0];
            // Duplicating belongs to the editing commands; the button shows once they offer it.
            if (ik && ik->canDuplicate && !readOnly && host_.commands().find("edit.duplicate")) {
                auto* dup = new QToolButton;
                dup->setText(QStringLiteral("Duplicate"));
                dup->setToolTip(QStringLiteral("Copy selected mark"));
                connect(dup, &QToolButton::clicked, dup, [this] { host_.commands().run("edit.duplicate"); });
                head->addWidget(dup);
            }
            if (!readOnly) {
                auto* del = new QToolButton;
                del->setText(QStringLiteral("Delete"));
                del->setToolTip(QStringLiteral("Remove mark (\u232b)"));
                connect(del, &QToolButton::clicked, del,
                        [&store, id] { store.commit([id](const board::Board& b) { return board::deleteItems(b, {id}); }); });
                head->addWidget(del);
            }
            auto* close = new QToolButton;
            close->setText(QStringLiteral("Close"));
            close->setToolTip(QStringLiteral("Close inspector (Esc)"));
            // Clearing the selection is all that is needed: the store's effect schedules a
            // rebuild, which finds no item and hides the panel.
            connect(close, &QToolButton::clicked, close, [&store] { store.selection.set({}); });
            head->addWidget(close);
            v->addLayout(head);
            if (locked && !brief) v->addWidget(plain(QStringLiteral("Its darv is locked.")));
            if (ik) v->addWidget(ik->body(*item, readOnly));
            else if (!known)
                v->addWidget(plain(QStringLiteral("This mark was made with a newer version of Corvane. It is kept as it is.")));
            v->addStretch();
            // A choice list is as wide as its longest entry unless told otherwise: long phase or
            // darv names would push the panel's contents past its fixed width, where they are cut.
            for (QComboBox* choice : content->findChildren<QComboBox*>()) {
                choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
                choice->setMinimumContentsLength(6);
            }
            // The scroll area deletes the widget it held before. The button that led here may be
            // inside it, which is one reason why changes go through `schedule` and do not call
            // `rebuild` directly.
            scroll->setWidget(content);
        } else {
            *shown = "";
            panel->hide();
            return;
        }
        panel->show();
        panel->raise();
    };
    auto schedule = deferred(panel, rebuild);
    watchBoard(panel, host_.store(), schedule);
    // watchBoard follows the store and not the tool, so changing tools needs an effect of its own.
    // As there, the first run only reads the value to be tied to it, and the effect is deleted
    // with the panel.
    auto* toolEffect = new board::Effect([this, schedule, first = std::make_shared<bool>(true)] {
        host_.commands().currentToolId();
        if (*first) {
            *first = false;
            return;
        }
        schedule();
    });
    connect(panel, &QObject::destroyed, [toolEffect] { delete toolEffect; });
    connect(this, &UnitScreens::toolPanelsChanged, panel, schedule);
    // Clearing `shown` makes the next rebuild start from nothing, even for an unchanged item or a
    // field with the focus, because names and pictures throughout the body may differ now. A tool
    // panel that says it shows no symbols is left alone and so keeps its state.
    connect(this, &UnitScreens::symbolsChanged, panel, [this, shown, schedule] {
        const ToolPanel* tool = openToolPanel();
        if (shown->rfind("tool:", 0) == 0 && tool && !tool->showsSymbols) return;
        shown->clear();
        schedule();
    });
    // Keeps to the right edge of the map board.
    struct Follow : QObject {
        QWidget* panel;
        explicit Follow(QWidget* p) : QObject(p), panel(p) {}
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
                const QRect r = board::ui::inspectorRect(static_cast<QWidget*>(o)->size());
                // The width is set first, because the fixed width from before would otherwise
                // limit the geometry on the next line.
                panel->setFixedWidth(r.width());
                panel->setGeometry(r);
            }
            return false;
        }
    };
    auto* follow = new Follow(panel);
    // The panel has no parent yet, since mountUnitScreens hands it to the host after this function
    // returns. One turn later the parent can be watched. The made-up resize event puts the panel
    // in place at once, for a parent that may not change size soon.
    QTimer::singleShot(0, panel, [panel, follow] {
        if (QWidget* parent = panel->parentWidget()) {
            parent->installEventFilter(follow);
            QEvent e(QEvent::Resize);
            follow->eventFilter(parent, &e);
        }
    });
    panel->hide();
    (*rebuild)();
    return panel;
}

// ---- the key ---------------------------------------------------------------------------------

QWidget* UnitScreens::keyDialog() {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumSize(520, 420);
    // Held by a shared pointer so that it can be called at once below and again from the deferred
    // function. Each run makes a whole new widget, and setWidget deletes the one before.
    auto build = std::make_shared<std::function<void()>>();
    *build = [this, scroll] {
        auto* w = new QWidget;
        auto* v = new QVBoxLayout(w);
        // Titles are sorted by the rules of the user's language. The comparison must be a strict
        // "less than", so two equal titles give false in both directions.
        const KeyContents key =
            keyContents(host_.store().displayed(), standard(),
                        [](const std::string& a, const std::string& b) { return QString::localeAwareCompare(qs(a), qs(b)) < 0; });
        v->addWidget(plain(qs(key.intro())));
        for (const KeySide& side : key.sides) {
            v->addWidget(heading(qs(side.heading)));
            for (const KeyRow& row : side.rows) {
                auto* r = new QHBoxLayout;
                QLabel* picture = pictureLabel(codeImage(row.sidc, 46));
                picture->setFixedWidth(60);
                r->addWidget(picture);
                auto* words = new QVBoxLayout;
                words->addWidget(plain(qs(row.title), nullptr, true));
                words->addWidget(plain(qs(row.does)));
                r->addLayout(words, 1);
                r->addWidget(plain(QStringLiteral("\u00d7%1").arg(row.count)));
                v->addLayout(r);
            }
        }
        if (!key.measures.empty()) {
            v->addWidget(heading(QStringLiteral("Control measures")));
            for (const KeyMeasure& m : key.measures) {
                v->addWidget(plain(qs(m.name), nullptr, true));
                v->addWidget(plain(qs(m.description)));
            }
        }
        v->addStretch();
        scroll->setWidget(w);
    };
    // The standard or the catalogue changing redraws the key while it is open.
    connect(this, &UnitScreens::symbolsChanged, scroll, deferred(scroll, build));
    (*build)();
    return scroll;
}

// ---- the symbol builder ------------------------------------------------------------------------

namespace {

// The stage with the part highlight drawn over the symbol.
class Stage : public QWidget {
public:
    // Set from outside by the builder, which must call update() afterwards. The picture is drawn
    // unscaled from the top left corner, and the highlight's box is in the same coordinates, so
    // the widget must keep the stage's size.
    QImage image;
    std::optional<Highlight> highlight;
    QSize sizeHint() const override { return {kStageWidth, kStageHeight}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.drawImage(0, 0, image);
        if (highlight) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(qs(partColour(highlight->part))), 2));
            p.drawRoundedRect(QRectF(highlight->box), 4, 4);
        }
    }
};

}  // namespace

// Ties three things together: the model holds the code, `refresh` draws the dialog from it, and
// `ask` has the highlighter find where a part is drawn. A control changes the model and then calls
// `changed`, which does both. With an id that is empty or not found, the dialog works for the
// placement and offers "Use on the map" in place of the unit's buttons.
QWidget* UnitScreens::builderDialog(const std::string& opening, const std::string& unitId, std::function<void()> close) {
    const json::Value* unit = unitId.empty() ? nullptr : board::findItem(host_.store().peekPresent(), unitId);
    std::optional<std::string> unitCode;
    if (unit) unitCode = std::string(board::UnitView(*unit).sidc());
    auto model = std::make_shared<SymbolBuilderModel>(opening, unitCode, standard(), currentCatalogue());
    auto highlighter =
        std::make_shared<PartHighlighter>([this](const std::string& code) { return stageImage(pictures(), code, standard()); });

    auto* w = new QWidget;
    auto* columns = new QHBoxLayout(w);
    auto* left = new QVBoxLayout;
    auto* stage = new Stage;
    stage->setFixedSize(kStageWidth, kStageHeight);
    left->addWidget(stage);
    auto* title = plain({}, nullptr, true);
    auto* does = plain({});
    left->addWidget(title);
    left->addWidget(does);
    left->addWidget(plain(QStringLiteral("The code, part by part")));
    auto* chips = new QGridLayout;
    chips->setSpacing(4);
    left->addLayout(chips);
    auto* field = new QLineEdit;
    field->setAccessibleName(QStringLiteral("Symbol code: type or paste one, 20 digits or 15 letters"));
    field->setPlaceholderText(QStringLiteral("Symbol code: type or paste one, 20 digits or 15 letters"));
    left->addWidget(field);
    auto* notes = plain({});
    left->addWidget(notes);
    auto* actions = new QGridLayout;
    left->addLayout(actions);
    left->addStretch();
    auto* rightBox = new QWidget;
    auto* right = new QVBoxLayout(rightBox);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(rightBox);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(360);
    scroll->setMinimumHeight(460);
    columns->addLayout(left);
    columns->addWidget(scroll, 1);
    auto* footer = new QHBoxLayout;
    left->addLayout(footer);

    // Made empty at first because two things need each other: `changed` calls it, and the controls
    // it builds call `changed`. It is filled in below and run once before the dialog is returned.
    auto refresh = std::make_shared<std::function<void()>>();
    auto show = [stage, highlighter] {
        stage->highlight = highlighter->highlight();
        stage->update();
    };
    // Hover and changes ask for a highlight; it is worked out on a later turn, and only the
    // latest request's answer shows.
    auto ask = [highlighter, show, stage](const std::string& current, const std::optional<std::string>& other, Field part,
                                          bool flash) {
        // No second code means the pointer has left the part, so the highlight goes at once
        // without waiting for a turn.
        if (!other) {
            highlighter->clear(true);
            show();
            return;
        }
        // The number tells this request from later ones. Sweeping over three chips makes three
        // requests, and answer() turns down those that have been overtaken. The timer is tied to
        // the stage, so nothing is drawn after the dialog has gone.
        const int n = highlighter->request(current, *other, part, flash);
        QTimer::singleShot(0, stage, [highlighter, show, n] {
            if (highlighter->answer(n)) show();
        });
    };
    // `before` is the code from before the change, which the model's setters return, while
    // model->code() already gives the new one. The difference between the two pictures shows where
    // the changed part is drawn.
    auto changed = [model, refresh, ask](const std::string& before, Field part) {
        (*refresh)();
        ask(model->code(), before, part, true);
    };
    connect(field, &QLineEdit::textEdited, field, [model, refresh, highlighter](const QString& t) {
        if (model->setText(ss(t))) highlighter->clear();
        (*refresh)();
    });

    auto* copyCode = new QPushButton(QStringLiteral("Copy code"));
    auto* svg = new QPushButton(QStringLiteral("SVG"));
    auto* png = new QPushButton(QStringLiteral("PNG"));
    auto* copySvg = new QPushButton(QStringLiteral("Copy SVG"));
    auto* copyPng = new QPushButton(QStringLiteral("Copy PNG"));
    actions->addWidget(copyCode, 0, 0);
    actions->addWidget(svg, 0, 1);
    actions->addWidget(png, 0, 2);
    actions->addWidget(copySvg, 1, 0);
    actions->addWidget(copyPng, 1, 1);
    // Draws when it is called, so the buttons export the code as it stands at the click and not as
    // it was when the dialog opened.
    auto exportPicture = [this, model] { return pictures().builderPicture(model->code(), 80, standard()); };
    connect(copyCode, &QPushButton::clicked, w,
            [this, model] { board::copyWithNotice(host_, qs(model->code()), QStringLiteral("Code copied")); });
    connect(copySvg, &QPushButton::clicked, w,
            [this, exportPicture] { board::copyWithNotice(host_, qs(exportPicture().svg), QStringLiteral("SVG copied")); });
    connect(copyPng, &QPushButton::clicked, w, [this, exportPicture] {
        const SymbolPicture p = exportPicture();
        // The fixed factor of 3 takes the place of the screen's ratio, so the copied picture has
        // the same number of pixels on any screen.
        const QImage image = renderSvg(p.svg, p.width, p.height, 3);
        QClipboard* clipboard = host_.clipboard();
        if (clipboard) clipboard->setImage(image);
        // setImage reports nothing, so the picture is read back to learn whether it arrived. A
        // host without a clipboard gets the same notice.
        if (!clipboard || clipboard->image().isNull())
            host_.showNotice(QStringLiteral("This browser will not copy pictures. Save it as a PNG instead."));
        else host_.showNotice(QStringLiteral("Picture copied"));
    });
    // Saving goes through the host's save dialog when it has one.
    connect(svg, &QPushButton::clicked, w, [this, model, exportPicture] {
        const QByteArray bytes = QByteArray::fromStdString(exportPicture().svg);
        savePicture(QStringLiteral("symbol-%1.svg").arg(qs(model->code())), QStringLiteral("SVG picture"),
                    QStringLiteral("image/svg+xml"), QStringLiteral(".svg"), bytes);
    });
    connect(png, &QPushButton::clicked, w, [this, model, exportPicture] {
        const SymbolPicture p = exportPicture();
        const QImage image = renderSvg(p.svg, p.width, p.height, 3);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        savePicture(QStringLiteral("symbol-%1.png").arg(qs(model->code())), QStringLiteral("PNG picture"),
                    QStringLiteral("image/png"), QStringLiteral(".png"), bytes);
    });

    if (model->forUnit()) {
        auto* again = new QPushButton(QStringLiteral("Place a new one"));
        auto* apply = new QPushButton(QStringLiteral("Apply to the unit"));
        apply->setDefault(true);
        apply->setObjectName(QStringLiteral("applyToUnit"));
        connect(again, &QPushButton::clicked, w, [this, model, close] {
            close();
            // Follow::Always makes the side's darv active even when the side is unchanged, because
            // this starts a new placement. The description text is kept here.
            setPlacement(model->code(), placement_->text(), Follow::Always);
            activateUnitTool();
        });
        connect(apply, &QPushButton::clicked, w, [this, model, close, unitId] {
            if (!model->canApply()) return;
            commitSymbol(host_.store(), unitId, model->code());
            close();
        });
        footer->addWidget(again);
        footer->addWidget(apply);
    } else {
        auto* use = new QPushButton(QStringLiteral("Use on the map"));
        use->setDefault(true);
        connect(use, &QPushButton::clicked, w, [this, model, close] {
            close();
            // The empty text clears the description box as well, so words typed earlier are not
            // read again over the chosen code when the catalogue arrives.
            setPlacement(model->code(), "", Follow::Always);
            activateUnitTool();
        });
        footer->addWidget(use);
    }

    *refresh = [this, model, stage, title, does, chips, field, notes, right, changed, ask, w] {
        // Found by name because this function serves both forms of the dialog; without a unit
        // there is no such button and the pointer is null.
        QWidget* apply = w->findChild<QWidget*>(QStringLiteral("applyToUnit"));
        if (apply) apply->setEnabled(model->canApply());
        model->setStandard(standard());
        stage->image = stageImage(pictures(), model->code(), standard());
        stage->update();
        const Explanation e = model->explanation();
        title->setText(qs(e.title));
        does->setText(qs(e.does));
        // setText moves the cursor to the end, so it is called when the texts differ and not while
        // the user is typing in the field.
        if (field->text() != qs(model->text())) field->setText(qs(model->text()));
        QStringList lines;
        if (!model->error().empty()) lines << qs(model->error());
        if (auto note = model->letterNote(); !note.empty()) lines << qs(note);
        for (const Issue& i : e.issues) lines << (i.level == "error" ? QStringLiteral("Error: ") : QString()) + qs(i.message);
        if (auto older = model->olderLetterForm()) lines << qs(older->first) + QLatin1Char(' ') + qs(older->second);
        notes->setText(lines.join(QLatin1Char('\n')));

        // The chips can be deleted on the spot, because a click on one asks for a highlight and
        // does not come back to this function.
        while (QLayoutItem* item = chips->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // These widgets must outlive this call: a list or checkbox in a row runs this function
        // from inside its own signal, and so does the choice of standard. deleteLater lets that
        // signal finish first.
        while (QLayoutItem* item = right->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        right->addWidget(plain(QStringLiteral("Standard")));
        std::vector<std::pair<QString, bool>> standards = {{QStringLiteral("APP-6"), standard() == Standard::App6},
                                                           {QStringLiteral("MIL-STD-2525"), standard() == Standard::Std2525}};
        // No refresh is called here. The setting's change reaches the handler in the constructor,
        // which sends symbolsChanged, and the connection at the end of this dialog then draws
        // everything again.
        right->addWidget(choiceRow(standards, [this](std::size_t i) {
            setSymbolStandard(host_.settings(), i == 0 ? Standard::App6 : Standard::Std2525);
        }));
        if (!currentCatalogue()) right->addWidget(plain(QStringLiteral("Loading the names of every symbol\u2026")));
        const std::string code = model->code();
        for (const PartExplanation& part : e.parts) {
            const auto f = fieldFromId(part.id);
            // A part whose id names no field gets neither chip nor row.
            if (!f) continue;
            const Field pf = *f;
            const QString colour = qs(partColour(pf));
            auto* chip = new QPushButton(qs(part.code));
            chip->setMinimumWidth(chip->fontMetrics().horizontalAdvance(qs(part.code)) + 18);
            chip->setToolTip((qs(part.plain) + QStringLiteral(": ") + qs(part.name)).toHtmlEscaped());
            chip->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(colour));
            // The count is taken before the chip is added, so it is the chip's own index, six to a
            // row: the seventh finds 6 there and goes to row 1, column 0.
            chips->addWidget(chip, chips->count() / 6, chips->count() % 6);
            auto* row = new QFrame;
            row->setStyleSheet(QStringLiteral("QFrame { border-left: 3px solid %1; }").arg(colour));
            auto* rv = new QVBoxLayout(row);
            rv->addWidget(plain(qs(part.code) + QStringLiteral("  ") + qs(part.plain), nullptr, true));
            rv->addWidget(plain(qs(part.label) + QStringLiteral(" \u00b7 ") + qs(digitsWord(part.start, part.length))));
            // One digit here combines several marks, so it is shown as checkboxes and not as a
            // list of combinations. The Extra field gets no control and is explained in words
            // alone.
            if (pf == Field::Hq) {
                for (const MarkToggle& t : markToggles(code, standard(), currentCatalogue().get())) {
                    auto* b = new QCheckBox(qs(t.label));
                    b->setChecked(t.on);
                    connect(b, &QCheckBox::clicked, b,
                            [model, changed, t](bool checked) { changed(model->setMarks(t.set(checked)), Field::Hq); });
                    rv->addWidget(b);
                }
            } else if (pf != Field::Extra) {
                auto* list = new QComboBox;
                list->setAccessibleName(qs(part.label));
                // Long entry names must not widen the column past the dialog.
                list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
                list->setMinimumContentsLength(12);
                const auto options = fieldOptions(code, pf, standard(), currentCatalogue().get());
                // A value the options do not hold is added at the top under its own name. Without
                // it the list would show the first option as if the code had it.
                const bool listed =
                    std::any_of(options.begin(), options.end(), [&](const FieldOption& o) { return o.code == part.code; });
                if (!listed) list->addItem(qs(part.name), qs(part.code));
                for (const FieldOption& o : options) {
                    // Two blanks for each level show which entries belong under which: an entry of
                    // level 2 starts four blanks in.
                    QString label = QString(o.level.value_or(0) * 2, QLatin1Char(' '));
                    if (pf == Field::Amplifier) {
                        if (const AmplifierInfo* a = findAmplifier(o.code); a && !a->mark.empty())
                            label += qs(a->mark) + QLatin1Char(' ');
                    }
                    list->addItem(label + qs(o.name), qs(o.code));
                    // Such an entry stays visible but cannot be chosen. The list's standard model
                    // is a QStandardItemModel, whose items can be disabled one by one; with
                    // another model the cast gives null and the step is skipped.
                    if (o.selectable == false) {
                        if (auto* m = qobject_cast<QStandardItemModel*>(list->model()))
                            m->item(list->count() - 1)->setEnabled(false);
                    }
                    if (o.code == part.code) list->setCurrentIndex(list->count() - 1);
                }
                connect(list, &QComboBox::activated, list,
                        [model, changed, list, pf](int i) { changed(model->setPart(pf, ss(list->itemData(i).toString())), pf); });
                rv->addWidget(list);
                if (pf == Field::Entity) {
                    auto* browse = new QPushButton(QStringLiteral("Browse"));
                    // The picker opens over the builder, and its callback puts the picked code
                    // into the model, leaving the placement alone. The highlight then compares it
                    // with the code from before, as for any other change.
                    connect(browse, &QPushButton::clicked, browse, [this, model, changed] {
                        openPicker(model->code(), [model, changed](const std::string& picked) {
                            changed(model->setCode(picked), Field::Entity);
                        });
                    });
                    rv->addWidget(browse);
                }
            }
            rv->addWidget(plain(qs(part.name) + QStringLiteral(". ") + qs(part.meaning) + QLatin1Char(' ') + qs(part.shows)));
            right->addWidget(row);
            // Hovering a chip or a row shows where the part is drawn.
            for (QWidget* hover : {static_cast<QWidget*>(chip), static_cast<QWidget*>(row)}) {
                hover->setAttribute(Qt::WA_Hover);
                // The same code with this part blanked gives the picture to compare with, so the
                // difference is what the part draws. Leaving passes no code, which clears the
                // highlight. The filter is a child of the widget it watches and goes with it.
                hover->installEventFilter(new HoverFilter(hover, [model, ask, pf](bool in) {
                    if (in) ask(model->code(), blankedCode(model->code(), pf), pf, false);
                    else ask(model->code(), std::nullopt, pf, false);
                }));
            }
            connect(chip, &QPushButton::clicked, chip, [row, ask, model, pf] {
                // Climbs from the row to its box, to the scroll area's viewport and to the scroll
                // area itself. If the nesting changes, the cast gives null and the click no longer
                // scrolls.
                if (auto* area = qobject_cast<QScrollArea*>(
                        row->parentWidget() ? row->parentWidget()->parentWidget()->parentWidget() : nullptr))
                    area->ensureWidgetVisible(row);
                if (auto* control = row->findChild<QComboBox*>()) control->setFocus();
                ask(model->code(), blankedCode(model->code(), pf), pf, true);
            });
        }
        right->addStretch();
    };
    connect(this, &UnitScreens::symbolsChanged, w, [model, refresh] {
        // The catalogue may have arrived after the dialog was opened, so the model gets the
        // current one before the drawing.
        model->setCatalogue(currentCatalogue());
        (*refresh)();
    });
    CatalogueLoader::instance().start();
    (*refresh)();
    return w;
}

void UnitScreens::savePicture(const QString& name, const QString& typeName, const QString& mime, const QString& extension,
                              const QByteArray& bytes) {
    // The host may answer after the user has spent a while in a save dialog, so the screens are
    // held by a pointer that turns null if they are destroyed meanwhile.
    QPointer<UnitScreens> self(this);
    host_.saveFile(name, typeName, mime, extension, bytes, [self, name](bool saved, const QString& error) {
        if (!self) return;
        // Not saved and no error text is no failure, as when the user backs out of saving, and it
        // passes without a notice.
        if (saved) self->host_.showNotice(QStringLiteral("Saved %1").arg(name));
        else if (!error.isEmpty()) self->host_.showNotice(QStringLiteral("The picture could not be saved."));
    });
}

// ---- the symbol picker -----------------------------------------------------------------------

QWidget* UnitScreens::pickerDialog(const std::string& code, std::function<void(const std::string&)> picked,
                                   std::function<void()> close) {
    // The model works out the sections from side, set and query, and `refresh` draws them. The
    // search box is made once and left out of the refresh, so it keeps its focus while the results
    // change under it.
    auto model = std::make_shared<SymbolPickerModel>(code, standard(), currentCatalogue(), host_.symbolLists());
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    auto* search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search, e.g. mortar, field hospital, bridge layer"));
    search->setAccessibleName(QStringLiteral("Search symbols"));
    v->addWidget(search);
    auto* controls = new QHBoxLayout;
    v->addLayout(controls);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumSize(620, 440);
    v->addWidget(scroll, 1);
    // The widget is not on screen yet while it is being built, so the focus is set a turn later.
    QTimer::singleShot(0, search, [search] { search->setFocus(); });

    auto refresh = std::make_shared<std::function<void()>>();
    // The end of every choice: the symbol joins the recent ones, the dialog closes, and then the
    // code goes to the caller. Without a caller's function it becomes the placement, with an empty
    // description, and the unit tool starts.
    auto pick = [this, picked, close](const std::string& c) {
        if (SymbolLists* lists = host_.symbolLists()) lists->addRecent(c);
        close();
        if (picked) picked(c);
        else {
            setPlacement(c, "", Follow::Always);
            activateUnitTool();
        }
    };
    *refresh = [this, model, controls, scroll, pick, refresh, search] {
        model->setStandard(standard());
        model->setCatalogue(currentCatalogue());
        while (QLayoutItem* item = controls->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        controls->addWidget(plain(QStringLiteral("Side")));
        std::vector<std::pair<QString, bool>> sides;
        for (const char* s = kSides; *s; ++s) sides.emplace_back(sideName(*s), model->side() == *s);
        controls->addWidget(choiceRow(sides, [model, refresh, controls](std::size_t i) {
            model->setSide(kSides[i]);
            // The refresh replaces the row the clicked button stands in, so it waits until the
            // click is over. Tied to the dialog, it is dropped if that closes first.
            QTimer::singleShot(0, controls->parentWidget(), [refresh] { (*refresh)(); });
        }));
        auto* sets = new QComboBox;
        sets->setAccessibleName(QStringLiteral("Symbol set"));
        for (const PickerSet& s : model->sets()) {
            sets->addItem(qs(s.name), qs(s.code));
            if (s.code == model->set()) sets->setCurrentIndex(sets->count() - 1);
        }
        connect(sets, &QComboBox::activated, sets, [model, refresh, sets, search](int i) {
            model->setSet(ss(sets->itemData(i).toString()));
            // clear() does not send textEdited, so the query handler below is not run by it and
            // the waiting refresh is the one that follows.
            search->clear();
            QTimer::singleShot(0, search, [refresh] { (*refresh)(); });
        });
        controls->addWidget(plain(QStringLiteral("Symbol set")));
        controls->addWidget(sets, 1);

        auto* body = new QWidget;
        auto* bv = new QVBoxLayout(body);
        if (const std::string m = model->message(); !m.empty()) bv->addWidget(plain(qs(m)));
        SymbolLists* lists = host_.symbolLists();
        for (const PickerSection& section : model->sections()) {
            bv->addWidget(heading(qs(section.heading)));
            auto* grid = new QGridLayout;
            grid->setAlignment(Qt::AlignLeft);
            int n = 0;
            for (const PickerTile& tile : section.tiles) {
                // A section comes either as rows or as a grid. Rows show a hierarchy by indenting
                // 16 pixels a level, 32 for level 2, with headings that cannot be picked, and they
                // carry no star. The grid puts five tiles in a row.
                if (section.rows) {
                    auto* row = new QHBoxLayout;
                    row->addSpacing(tile.level * 16);
                    if (tile.heading) {
                        row->addWidget(plain(qs(tile.title), nullptr, true));
                    } else {
                        auto* b =
                            symbolButton(codeImage(tile.drawCode, 34), {}, qs(tile.does.empty() ? tile.title : tile.does), false);
                        b->setCheckable(false);
                        const std::string c = tile.code;
                        connect(b, &QToolButton::clicked, b, [pick, c] { pick(c); });
                        row->addWidget(b);
                        auto* words = new QVBoxLayout;
                        words->addWidget(plain(qs(tile.title)));
                        if (!tile.does.empty()) words->addWidget(plain(qs(tile.does)));
                        row->addLayout(words, 1);
                    }
                    bv->addLayout(row);
                    continue;
                }
                auto* cell = new QVBoxLayout;
                auto* b = symbolButton(codeImage(tile.drawCode, 46), qs(tile.title),
                                       qs(tile.does.empty() ? tile.title : tile.does), false);
                // symbolButton makes a button that stays pressed; a tile picks and closes, so it
                // must not toggle.
                b->setCheckable(false);
                b->setFixedWidth(108);
                // The title is shortened to 100 of the button's 108 pixels. The accessible name
                // still carries it in full.
                b->setText(b->fontMetrics().elidedText(qs(tile.title), Qt::ElideRight, 100));
                b->setAccessibleName(qs(tile.title));
                const std::string c = tile.code;
                connect(b, &QToolButton::clicked, b, [pick, c] { pick(c); });
                cell->addWidget(b);
                if (lists) {
                    // Stars go by the tile's key and not by its code, while the picture and the
                    // pick use two codes of their own, drawCode and code.
                    const bool starred = lists->isStarred(tile.key);
                    auto* star = new QToolButton;
                    star->setText(starred ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
                    star->setToolTip(starred ? QStringLiteral("Starred") : QStringLiteral("Star it"));
                    star->setAccessibleName((starred ? QStringLiteral("Unstar ") : QStringLiteral("Star ")) + qs(tile.title));
                    const std::string key = tile.key;
                    connect(star, &QToolButton::clicked, star, [lists, key, refresh, star] {
                        lists->toggleStarred(key);
                        // The refresh deletes this star along with the rest of the results, so it
                        // waits until the click is over and is tied to the window, which stays.
                        QTimer::singleShot(0, star->window(), [refresh] { (*refresh)(); });
                    });
                    cell->addWidget(star, 0, Qt::AlignHCenter);
                }
                grid->addLayout(cell, n / 5, n % 5);
                ++n;
            }
            bv->addLayout(grid);
        }
        bv->addStretch();
        scroll->setWidget(body);
    };
    // The refresh can run straight away here, since the box being typed in is not among the
    // widgets it replaces.
    connect(search, &QLineEdit::textEdited, w, [model, refresh](const QString& t) {
        model->setQuery(ss(t));
        (*refresh)();
    });
    connect(this, &UnitScreens::symbolsChanged, w, [refresh] { (*refresh)(); });
    // The stored lists can arrive after the dialog has been closed, so the guard is checked before
    // anything is drawn.
    if (SymbolLists* lists = host_.symbolLists())
        lists->load([refresh, guard = QPointer<QWidget>(w)] {
            if (guard) (*refresh)();
        });
    CatalogueLoader::instance().start();
    (*refresh)();
    return w;
}

// ---- mounting --------------------------------------------------------------------------------

UnitScreens& mountUnitScreens(board::ScreenHost& host) {
    // The settings object is the screens' parent and deletes them, so the plain pointers captured
    // below hold for as long as it lives. Call this once for a host: each call registers the tool,
    // dialogs and commands again. No renderer is given, so one is made when the first picture is
    // needed.
    auto* screens = new UnitScreens(host);
    screens->registerInspector("unit", {[](const json::Value&) { return QStringLiteral("Unit"); },
                                        [screens](const json::Value& item, bool readOnly) {
                                            return screens->unitInspector(std::string(board::ItemView(item).id()), readOnly);
                                        },
                                        true});
    board::Tool tool;
    tool.id = "unit";
    tool.label = "Place a unit";
    tool.icon = "unit";
    tool.shortcut = "U";
    tool.order = 20;
    tool.clearsSelection = true;
    // Returning true tells that the key was used up. Keys other than Escape are left to whoever
    // comes next.
    tool.key = [&host](const board::KeyPress& key) {
        if (key.key != "Escape") return false;
        host.commands().chooseTool("select");
        return true;
    };
    host.commands().registerTool(tool);
    // The placement panel is the unit tool's, open for as long as the tool is on.
    ToolPanel placing;
    // Runs each time the panel is opened, so the widgets start afresh, while the code and text
    // come from the shared placement. The scroll area is needed because a tool panel stands
    // outside the inspector's own.
    placing.make = [screens] {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(screens->placementPanel());
        return scroll;
    };
    // Makes inspectorPanel build this panel again when the standard or the catalogue changes.
    // `open` is left empty, so the panel shows for as long as the tool is on.
    placing.showsSymbols = true;
    screens->registerToolPanel("unit", std::move(placing));

    // Typed words that name a unit offer to place it.
    board::SearchSource describe;
    describe.id = QStringLiteral("describe-unit");
    describe.order = 40;
    // Runs for each query and changes nothing. The code and the words are copied into the result,
    // and the placement is set when the planner picks it; the words go along, so the description
    // box then shows the query.
    describe.search = [screens](const QString& query) {
        std::vector<board::SearchResult> out;
        const std::string text = ss(query);
        if (auto r = screens->describeForSearch(text)) {
            board::SearchResult result;
            result.title = QStringLiteral("Place: ") + qs(r->title);
            result.detail = QStringLiteral("Then click the map");
            result.picture = screens->codeImage(r->sidc, 26);
            result.run = [screens, sidc = r->sidc, text] {
                screens->setPlacement(sidc, text, UnitScreens::Follow::Always);
                screens->noteDescribed(sidc);
                screens->activateUnitTool();
            };
            out.push_back(std::move(result));
        }
        return out;
    };
    host.addSearchSource(std::move(describe));

    board::ui::OverlayStack& dialogs = host.dialogs();
    dialogs.registerDialog(
        QStringLiteral("key"), QStringLiteral("Key"),
        [screens](const QVariant&, board::ui::OverlayStack::Close) { return screens->keyDialog(); }, true);
    dialogs.registerDialog(
        QStringLiteral("symbol-builder"), QStringLiteral("Symbol builder"),
        [screens](const QVariant& arg, board::ui::OverlayStack::Close close) {
            // A missing entry gives an empty string, and an empty unit id means the builder works
            // for the placement.
            const QVariantMap m = arg.toMap();
            return screens->builderDialog(ss(m.value(QStringLiteral("code")).toString()),
                                          ss(m.value(QStringLiteral("unit")).toString()), close);
        },
        true);
    auto& commands = host.commands();
    // Offered wherever the editor is open, also while the board is not being edited, because the
    // key only reads the board. The two commands after it need editing, since they can change the
    // placement or a unit.
    commands.registerCommand({"key.open",
                              "Key",
                              "View",
                              "key",
                              {"K"},
                              false,
                              true,
                              [&host] { return host.inEditor(); },
                              [screens] { screens->openKey(); }});
    commands.registerCommand({"symbols.builder",
                              "Symbol builder: explain a symbol code",
                              "Tools",
                              "key",
                              {},
                              false,
                              true,
                              [&host] { return host.editorEditing(); },
                              [screens, &host] {
                                  // One selected unit is opened with its id, so the builder can
                                  // apply the changes to it. With another kind of mark, several
                                  // marks or none selected, the builder starts from the placement
                                  // code.
                                  const auto& sel = host.store().selection.peek();
                                  const json::Value* item =
                                      sel.size() == 1 ? board::findItem(host.store().peekPresent(), sel[0]) : nullptr;
                                  if (item && board::isUnit(*item))
                                      screens->openBuilder(std::string(board::UnitView(*item).sidc()), sel[0]);
                                  else screens->openBuilder(screens->placement().code());
                              }});
    commands.registerCommand({"symbols.browse",
                              "All symbols",
                              "Tools",
                              "grid",
                              {},
                              false,
                              true,
                              [&host] { return host.editorEditing(); },
                              [screens] { screens->openPicker(screens->placement().code()); }});
    // Comes after the registrations, because building the panel already looks up the current
    // tool's panel and the inspector for a selected item. Adding it to the board gives it the
    // parent that its deferred placing waits for.
    host.addBoardOverlay(QStringLiteral("inspector"), 50, screens->inspectorPanel());
    return *screens;
}

}  // namespace corvane::symbols::ui
