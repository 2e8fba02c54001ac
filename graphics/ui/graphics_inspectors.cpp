// The inspectors of graphics, ink strokes and labels, with the range-ring and arc blocks, and the
// range presets dialog.
#include <QComboBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "board/commands.h"
#include "board/item_ops.h"
#include "board/settings_registry.h"
#include "board/store.h"
#include "core/geo.h"
#include "graphics/catalogue.h"
#include "graphics/range_rings.h"
#include "graphics/tools/drawing_tools.h"
#include "graphics/tools/editing.h"
#include "graphics/ui/graphics_screens.h"
#include "graphics/ui/graphics_tools.h"
#include "graphics/ui/ui_parts.h"
#include "symbols/ui/unit_screens.h"
#include "widgets/overlay_stack.h"

namespace corvane::graphics::ui {

using namespace parts;
using board::Board;
using json::Value;

namespace {

// Every field commits at once with its own undo key, so a run of typing is one step.
void commitField(board::BoardStore& store, const std::string& id, const std::string& key, const Value& value) {
    // A key without a dot names a top-level field and is set directly. A key with a dot names one
    // member of a nested record: "props.min" splits into "props" and "min", and the patch then
    // carries the whole props record with min changed.
    board::Patch p;
    const auto dot = key.find('.');
    if (dot == std::string::npos) {
        p.set(key, value);
    } else {
        const std::string outer = key.substr(0, dot), inner = key.substr(dot + 1);
        // The item is read afresh from the store, not taken from the copy the inspector was built
        // with, so members changed since then survive when the whole record is written back. An
        // item deleted in the meantime ends the call without a commit.
        const Value* item = board::findItem(store.peekPresent(), id);
        if (!item) return;
        const Value& rec = item->get(outer);
        // A missing outer field, or one that is not an object, starts as an empty record, so the
        // first member can be set on an item that has none.
        p.set(outer, (rec.isObject() ? rec : Value::object({})).with(inner, value));
    }
    store.commit([id, p](const Board& b) { return board::updateItem(b, id, p); }, id + ":" + key);
}

// The value must be finite and fit an int, because it is cast while the range is worked out;
// graphicBody and labelBody replace non-finite numbers with 0 before calling. Callers connect
// valueChanged after this returns, so setting the first value commits nothing.
QSpinBox* numberBox(double value, int min, int max, int step, const QString& label) {
    auto* s = new QSpinBox;
    // A stored value beyond the range is shown as it is, never clamped into a commit.
    s->setRange(std::min(min, static_cast<int>(std::floor(value))), std::max(max, static_cast<int>(std::ceil(value))));
    s->setSingleStep(step);
    // The range has to be set first, since a spin box clamps what it is given. A stored 600000.4
    // with a maximum of 500000 widens the top to 600001, and the rounded 600000 then fits.
    s->setValue(static_cast<int>(std::lround(value)));
    s->setAccessibleName(label);
    // Without keyboard tracking, valueChanged comes when typing ends and not at each digit, so
    // typing 300 does not first commit 3 and 30.
    s->setKeyboardTracking(false);
    return s;
}

QLabel* fieldLabel(QVBoxLayout* v, const QString& text) {
    QLabel* l = plain(text);
    v->addWidget(l);
    return l;
}

// Darv, Shows from, Shows until.
void sharedBlock(QVBoxLayout* v, board::ScreenHost& host, const Value& item) {
    board::BoardStore& store = host.store();
    const Board& b = store.peekPresent();
    const std::string id(board::ItemView(item).id());
    fieldLabel(v, QStringLiteral("Darv"));
    auto* darv = new QComboBox;
    darv->setAccessibleName(QStringLiteral("Darv"));
    for (const Value& d : board::BoardView(b).darvs()) {
        darv->addItem(qs(board::DarvView(d).name()), qs(board::DarvView(d).id()));
        if (board::DarvView(d).id() == board::ItemView(item).darv()) darv->setCurrentIndex(darv->count() - 1);
    }
    // The activated signal comes from a choice by the user and not from setCurrentIndex, so
    // filling the box above commits nothing. The commit passes no undo key, unlike those of
    // commitField.
    QObject::connect(darv, &QComboBox::activated, darv, [&store, id, darv](int i) {
        const std::string d = ss(darv->itemData(i).toString());
        store.commit([id, d](const Board& x) { return board::updateItem(x, id, {{"darv", Value(d)}}); });
    });
    v->addWidget(darv);
    auto* row = new QHBoxLayout;
    const std::pair<const char*, const char*> bounds[] = {{"Shows from", "from"}, {"Shows until", "until"}};
    for (const auto& [label, key] : bounds) {
        auto* col = new QVBoxLayout;
        col->addWidget(plain(QLatin1String(label)));
        auto* box = new QComboBox;
        box->setAccessibleName(QLatin1String(label));
        // The first entry carries an empty id and stands for an open bound. It stays selected when
        // the item has no bound, or one whose phase is no longer in the list.
        box->addItem(std::string_view(key) == "from" ? QStringLiteral("The start") : QStringLiteral("The end"), QString());
        const json::List phases = board::BoardView(b).phases();
        const std::string current(item.get(key).stringOr(""));
        for (std::size_t i = 0; i < phases.size(); ++i) {
            const board::PhaseView p(phases[i]);
            box->addItem(QString::number(i) + QStringLiteral(" \u00b7 ") + qs(p.name()), qs(p.id()));
            if (p.id() == current) box->setCurrentIndex(box->count() - 1);
        }
        QObject::connect(box, &QComboBox::activated, box, [&store, id, box, k = std::string(key)](int i) {
            const std::string phase = ss(box->itemData(i).toString());
            board::Patch p;
            // An open bound is stored as an absent key, not as an empty string; the read above
            // turns an absent key back into the empty id.
            if (phase.empty()) p.remove(k);
            else p.set(k, Value(phase));
            store.commit([id, p](const Board& x) { return board::updateItem(x, id, p); });
        });
        col->addWidget(box);
        row->addLayout(col);
    }
    v->addLayout(row);
}

QString formatMils(double degrees) {
    // The remainder brings a full turn back to zero and the line below lifts negative values: 45
    // degrees gives "0800 mils", 360 gives "0000 mils" and -90 gives 4800. Rounding comes first,
    // so 6399.6 also wraps to 0 and not to 6400.
    const long m = std::lround(geo::degreesToMils(degrees)) % 6400;
    return QStringLiteral("%1 mils").arg(m < 0 ? m + 6400 : m, 4, 10, QLatin1Char('0'));
}

void presetsBlock(QVBoxLayout* v, board::ScreenHost& host, const Value& item) {
    board::BoardStore& store = host.store();
    const std::string id(board::ItemView(item).id());
    v->addWidget(heading(QStringLiteral("Presets")));
    // The item's present radii, compared below as text with each preset, so a preset shows pressed
    // when both lists read the same and not when the numbers match exactly.
    const std::vector<double> now = ringRadii(item.get("props"));
    auto* row = new QHBoxLayout;
    for (const RangePreset& p : rangePresets(host.settings())) {
        auto* b = new QPushButton(qs(p.name.empty() ? radiiText(p.radii) : p.name));
        b->setCheckable(true);
        b->setChecked(!p.radii.empty() && radiiText(p.radii) == radiiText(now));
        b->setToolTip(qs(radiiText(p.radii)).toHtmlEscaped());
        // A preset without radii cannot be pressed: the handler below would strip the rings and
        // put none back.
        b->setEnabled(!p.radii.empty());
        QObject::connect(b, &QPushButton::clicked, b, [&store, id, radii = p.radii] {
            // The click works on the item as it is now in the store, because the item passed to
            // this function dates from when the inspector was built.
            const Value* it = board::findItem(store.peekPresent(), id);
            if (!it) return;
            Value props = it->get("props").isObject() ? it->get("props") : Value::object({});
            // All four ring keys go before the new ones are set, so a shorter preset leaves no old
            // ring behind: r1 to r3 with the preset 300, 600 ends as r1 = 300, r2 = 600 and no r3.
            // Radii after the fourth are ignored.
            for (int k = 1; k <= 4; ++k) props = props.without("r" + std::to_string(k));
            for (std::size_t k = 0; k < radii.size() && k < 4; ++k) props = props.with("r" + std::to_string(k + 1), radii[k]);
            store.commit([id, props](const Board& x) { return board::updateItem(x, id, {{"props", props}}); });
            setDefaultRings(radii);
        });
        row->addWidget(b);
    }
    row->addStretch();
    v->addLayout(row);
    auto* edit = new QPushButton(QStringLiteral("Edit presets"));
    // The dialog name must match the one registerCommands registers for rangePresetsDialog.
    QObject::connect(edit, &QPushButton::clicked, edit, [&host] { host.dialogs().openDialog(QStringLiteral("ranges")); });
    v->addWidget(edit);
    v->addWidget(plain(QStringLiteral("Rings are true to scale. Drag a dot to resize a ring; drag the small dot to add one.")));
}

void arcBlock(QVBoxLayout* v, board::ScreenHost& host, const Value& item) {
    board::BoardStore& store = host.store();
    const std::string id(board::ItemView(item).id());
    const std::vector<Position> pts = itemPositions(item.get("pts"));
    // Without a readable sector the block adds nothing, so the three limits below can rely on
    // having values to show.
    const auto sector = readSector(pts, item.get("props"));
    if (!sector) return;
    // Moves the limits by moving the points they are read from. An argument left empty keeps its
    // present value, which is read again from the store at each call, so one box does not
    // overwrite what another has just changed.
    auto limits = [&store, id](std::optional<double> left, std::optional<double> right, std::optional<double> far) {
        const Value* it = board::findItem(store.peekPresent(), id);
        if (!it) return;
        const std::vector<Position> p = itemPositions(it->get("pts"));
        const auto s = readSector(p, it->get("props"));
        if (!s || p.size() < 3) return;
        // pts[0] is the centre, and both limit points are placed again at the same distance. With
        // limits 350 and 40 and a reach of 2000, typing 30 on the right puts pts[1] at 2000 m on
        // 350 and pts[2] at 2000 m on 30. Later points stay as they were.
        const double l = left.value_or(s->left), r = right.value_or(s->right), m = far.value_or(s->max);
        std::vector<Position> next = p;
        next[1] = geo::roundPosition(geo::destination(p[0], l, m));
        next[2] = geo::roundPosition(geo::destination(p[0], r, m));
        // The left, right and furthest boxes share this undo key, unlike fields that go through
        // commitField with a key each.
        store.commit([id, next](const Board& b) { return board::setItemPoints(b, id, next); }, id + ":limits");
    };
    const std::pair<const char*, bool> sides[] = {{"Left limit (\u00b0)", true}, {"Right limit (\u00b0)", false}};
    for (const auto& [label, left] : sides) {
        fieldLabel(v, QString::fromUtf8(label));
        auto* row = new QHBoxLayout;
        const double bearing = left ? sector->left : sector->right;
        // Rounding can reach 360, which the remainder turns into 0: 359.7 shows as 0. The box
        // itself still accepts 360.
        auto* box = numberBox(std::lround(bearing) % 360, 0, 360, 1, QString::fromUtf8(label));
        auto* mils = plain(formatMils(bearing));
        QObject::connect(box, &QSpinBox::valueChanged, box, [limits, mils, left = left](int value) {
            // The mils follow the whole degrees in the box, so after an edit they may differ
            // slightly from those first shown, which came from the unrounded bearing.
            mils->setText(formatMils(value));
            if (left) limits(value, std::nullopt, std::nullopt);
            else limits(std::nullopt, value, std::nullopt);
        });
        row->addWidget(box);
        row->addWidget(mils);
        v->addLayout(row);
    }
    fieldLabel(v, QStringLiteral("Nearest (metres)"));
    auto* nearest = numberBox(sector->min, 0, 500000, 50, QStringLiteral("Nearest (metres)"));
    // The nearest distance is a stored property and goes through commitField. The furthest has no
    // such write here: it follows from the distance of the limit points, so its box calls limits.
    QObject::connect(nearest, &QSpinBox::valueChanged, nearest,
                     [&store, id](int value) { commitField(store, id, "props.min", Value(std::max(0, value))); });
    v->addWidget(nearest);
    fieldLabel(v, QStringLiteral("Furthest (metres)"));
    auto* furthest = numberBox(std::round(sector->max), 10, 500000, 50, QStringLiteral("Furthest (metres)"));
    QObject::connect(furthest, &QSpinBox::valueChanged, furthest,
                     [limits](int value) { limits(std::nullopt, std::nullopt, value); });
    v->addWidget(furthest);
    v->addWidget(plain(QStringLiteral("Bearings are from true north. The arc is true to scale: drag the dots on its limits.")));
}

QWidget* graphicBody(board::ScreenHost& host, const Value& item, bool readOnly) {
    board::BoardStore& store = host.store();
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    const std::string type(item.get("type").stringOr(""));
    const std::string id(board::ItemView(item).id());
    // Null for a type the catalogue does not know. The title and description below then fall back
    // to general texts, so such an item can still be opened.
    const TypeRecord* rec = graphicType(type);
    const std::string name(item.get("name").stringOr(""));
    const std::string label = graphicLabel(type, name);
    v->addWidget(plain(qs(!label.empty() ? label : rec ? rec->name : "Graphic"), true));
    v->addWidget(
        plain(rec ? qs(rec->description) : QStringLiteral("A graphic from a newer version of Corvane, drawn as a plain line.")));
    // A locked item gets the same short body as a read-only view: the title and description, with
    // no fields that could commit.
    readOnly = readOnly || board::ItemView(item).locked();
    if (readOnly) return w;
    v->addWidget(heading(QStringLiteral("Edit")));
    const Value& props = item.get("props");
    // The type's field list decides which controls appear and in what order. A key that matches no
    // branch below adds nothing, so a new kind of field needs its own branch here.
    for (const InspectorField& f : inspectorFields(type)) {
        const QString flabel = qs(f.label);
        if (f.key == "type") {
            fieldLabel(v, flabel);
            std::vector<Choice> choices;
            const char* kinds[] = {"phase-line", "start-line", "boundary"};
            // The choice's index is used to look up kinds again in the handler, so choices must
            // keep the order of that array. The raw type id stands in as the text when the
            // catalogue has no record for it.
            for (const char* k : kinds) choices.push_back({qs(graphicType(k) ? graphicType(k)->name : k), type == k, {}});
            v->addWidget(
                choiceRow(choices, [&store, id, kinds](std::size_t i) { commitField(store, id, "type", Value(kinds[i])); }));
        } else if (f.key == "name") {
            fieldLabel(v, flabel);
            auto* e = limitedField(qs(name), {}, 24, true,
                                   [&store, id](const std::string& t) { commitField(store, id, "name", Value(t)); });
            e->setAccessibleName(QStringLiteral("Name"));
            v->addWidget(e);
        } else if (f.key == "props.side") {
            fieldLabel(v, flabel);
            // Anything but "hostile", including a missing side, shows as Friendly. The status
            // below works the same way, with "planned" as the value looked for.
            const bool hostile = props.get("side").stringOr("") == "hostile";
            v->addWidget(choiceRow(
                {{QStringLiteral("Friendly"), !hostile, {}}, {QStringLiteral("Enemy"), hostile, QStringLiteral("#c8372d")}},
                [&store, id](std::size_t i) { commitField(store, id, "props.side", Value(i ? "hostile" : "friendly")); }));
        } else if (f.key == "props.status") {
            fieldLabel(v, flabel);
            const bool planned = props.get("status").stringOr("") == "planned";
            v->addWidget(choiceRow(
                {{QStringLiteral("In place"), !planned, {}}, {QStringLiteral("Planned"), planned, {}}},
                [&store, id](std::size_t i) { commitField(store, id, "props.status", Value(i ? "planned" : "present")); }));
        } else if (f.key.rfind("props.r", 0) == 0) {
            fieldLabel(v, flabel);
            // "props." is six characters, so "props.r1" gives "r1". A ring that is missing or not
            // finite shows as 0, which keeps the cast in numberBox defined.
            const double r = props.get(f.key.substr(6)).number().value_or(0);
            auto* box = numberBox(std::isfinite(r) ? r : 0, 0, 500000, 50, flabel);
            QObject::connect(box, &QSpinBox::valueChanged, box,
                             [&store, id, k = f.key](int value) { commitField(store, id, k, Value(value)); });
            v->addWidget(box);
        } else if (f.key == "presets") {
            presetsBlock(v, host, item);
        } else if (f.key == "arc") {
            arcBlock(v, host, item);
        }
    }
    sharedBlock(v, host, item);
    v->addWidget(
        plain(QStringLiteral("Drag the white dots to reshape it and the small dots to add a point. Double-click a "
                             "dot to remove it. Drag the line to move it.")));
    return w;
}

QWidget* inkBody(board::ScreenHost& host, const Value& item, bool readOnly) {
    board::BoardStore& store = host.store();
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    const std::string id(board::ItemView(item).id());
    v->addWidget(plain(QStringLiteral("Chinagraph"), true));
    v->addWidget(
        plain(QStringLiteral("Freehand marking, like grease pencil on darv. Not doctrinal: for quick notes and emphasis.")));
    if (readOnly || board::ItemView(item).locked()) return w;
    v->addWidget(heading(QStringLiteral("Edit")));
    fieldLabel(v, QStringLiteral("Colour"));
    const std::string colour(item.get("colour").stringOr("#c8372d"));
    std::vector<Choice> colours;
    // Colours are compared as exact text, so a stored colour outside the list leaves no swatch
    // pressed and stays as it is until one is chosen.
    for (const auto& c : tools::inkColours()) colours.push_back({qs(c.name), c.colour == colour, qs(c.colour)});
    v->addWidget(choiceRow(
        colours, [&store, id](std::size_t i) { commitField(store, id, "colour", Value(tools::inkColours()[i].colour)); }));
    fieldLabel(v, QStringLiteral("Width"));
    const auto wv = item.get("width").number();
    // A width that is missing, not a number, zero, negative or 64 and above is shown as 3.2. This
    // changes only which choice is pressed; the stored value is untouched until a click.
    const double width = wv && *wv > 0 && *wv < 64 ? *wv : 3.2;
    std::vector<Choice> widths;
    for (const auto& x : tools::inkWidths()) widths.push_back({qs(x.name), x.width == width, {}});
    v->addWidget(
        choiceRow(widths, [&store, id](std::size_t i) { commitField(store, id, "width", Value(tools::inkWidths()[i].width)); }));
    sharedBlock(v, host, item);
    return w;
}

QWidget* labelBody(board::ScreenHost& host, const Value& item, bool readOnly) {
    board::BoardStore& store = host.store();
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    const std::string id(board::ItemView(item).id());
    const std::string text(item.get("text").stringOr(""));
    // A read-only or locked label shows its bare text and no editing fields.
    if (readOnly || board::ItemView(item).locked()) {
        v->addWidget(plain(qs(text), true));
        return w;
    }
    fieldLabel(v, QStringLiteral("Text"));
    auto* e = limitedField(qs(text), {}, tools::kLabelMax, false,
                           [&store, id](const std::string& t) { commitField(store, id, "text", Value(t)); });
    e->setAccessibleName(QStringLiteral("Text"));
    v->addWidget(e);
    fieldLabel(v, QStringLiteral("Colour"));
    const std::string colour(item.get("colour").stringOr("#101012"));
    const std::pair<const char*, const char*> colours[] = {{"Black", "#101012"}, {"Red", "#c8372d"}, {"Blue", "#2f62d9"}};
    std::vector<Choice> choices;
    for (const auto& [n, c] : colours) choices.push_back({QLatin1String(n), colour == c, QLatin1String(c)});
    v->addWidget(choiceRow(choices, [&store, id](std::size_t i) {
        // The handler looks up the chosen index here, so this array must keep the order and values
        // of colours above.
        static const char* values[] = {"#101012", "#c8372d", "#2f62d9"};
        commitField(store, id, "colour", Value(values[i]));
    }));
    const auto size = item.get("size").number();
    fieldLabel(v, QStringLiteral("Size"));
    // Stored sizes from 6 to 96 are shown as they are, even outside the box's usual 8 to 72,
    // because numberBox widens its range. Others show as 12.
    auto* sizeBox = numberBox(size && *size >= 6 && *size <= 96 ? *size : 12, 8, 72, 1, QStringLiteral("Size"));
    QObject::connect(sizeBox, &QSpinBox::valueChanged, sizeBox,
                     [&store, id](int s) { commitField(store, id, "size", Value(s)); });
    v->addWidget(sizeBox);
    const auto rot = item.get("rot").number();
    fieldLabel(v, QStringLiteral("Turn (degrees)"));
    auto* turn = numberBox(rot && std::isfinite(*rot) ? *rot : 0, -180, 180, 5, QStringLiteral("Turn (degrees)"));
    QObject::connect(turn, &QSpinBox::valueChanged, turn, [&store, id](int r) {
        board::Patch p;
        // No turn is stored as an absent key, which is read back as 0 above. The undo key has the
        // form commitField uses, but the commit is made here because commitField cannot remove a
        // key.
        if (r == 0) p.remove("rot");
        else p.set("rot", Value(r));
        store.commit([id, p](const Board& b) { return board::updateItem(b, id, p); }, id + ":rot");
    });
    v->addWidget(turn);
    sharedBlock(v, host, item);
    v->addWidget(
        plain(QStringLiteral("Double-click the text to change it on the map. Drag the dot above it to turn it and "
                             "the dot at its corner to resize it.")));
    return w;
}

}  // namespace

// The callbacks keep a reference to host, so it must outlive the registrations in units. The first
// callback of each entry gives the title and the second builds the body.
void registerGraphicsInspectors(board::ScreenHost& host, symbols::ui::UnitScreens& units) {
    units.registerInspector("graphic", {[](const Value& item) {
                                            const TypeRecord* r = graphicType(item.get("type").stringOr(""));
                                            return r ? qs(r->name) : QStringLiteral("Graphic");
                                        },
                                        [&host](const Value& item, bool ro) { return graphicBody(host, item, ro); }, true});
    units.registerInspector("ink", {[](const Value&) { return QStringLiteral("Chinagraph"); },
                                    [&host](const Value& item, bool ro) { return inkBody(host, item, ro); }, true});
    units.registerInspector("label", {[](const Value&) { return QStringLiteral("Label"); },
                                      [&host](const Value& item, bool ro) { return labelBody(host, item, ro); }, true});
}

QWidget* rangePresetsDialog(board::ScreenHost& host, std::function<void()> close) {
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->addWidget(
        plain(QStringLiteral("Your own distances for range rings, in metres. Corvane holds no weapon data: put in the "
                             "figures your unit works to.")));
    auto* rows = new QVBoxLayout;
    v->addLayout(rows);
    // The rows as typed: saving reads them all, so a half-typed distance is not lost.
    struct Row {
        QLineEdit* name;
        QLineEdit* radii;
    };
    // Shared by the save, add and remove handlers, which outlive this call. Each row points at
    // line edits owned by the widgets, so a row must leave the list before its widgets are
    // deleted.
    auto list = std::make_shared<std::vector<Row>>();
    // Writes the whole list each time, in the order of the rows. There is no separate apply step:
    // every edit, addition and removal ends here, and Done merely closes.
    auto save = [&host, list] {
        std::vector<RangePreset> out;
        for (const Row& r : *list) {
            std::string n = ss(r.name->text().trimmed());
            out.push_back({tools::limitChars(n, 40), parseRadiiText(ss(r.radii->text()))});
        }
        saveRangePresets(host.settings(), out);
    };
    auto addRow = std::make_shared<std::function<void(const RangePreset&)>>();
    *addRow = [rows, list, save, w](const RangePreset& p) {
        auto* line = new QWidget;
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        auto* name = limitedField(qs(p.name), QStringLiteral("Name"), 40, false, {});
        name->setAccessibleName(QStringLiteral("Preset name"));
        QStringList metres;
        // Distances are shown as whole metres and joined in the form the field takes back, so
        // 300.4 and 600 read "300, 600".
        for (double r : p.radii) metres << QString::number(std::lround(r));
        auto* radii = new QLineEdit(metres.join(QStringLiteral(", ")));
        radii->setPlaceholderText(QStringLiteral("300, 600"));
        radii->setAccessibleName(QStringLiteral("Radii in metres"));
        auto* remove = new QToolButton;
        remove->setText(QStringLiteral("Remove"));
        // The button's accessible name follows the typed name, so that several Remove buttons can
        // be told apart.
        auto label = [remove, name] {
            remove->setAccessibleName(name->text().trimmed().isEmpty() ? QStringLiteral("Remove preset")
                                                                       : QStringLiteral("Remove ") + name->text().trimmed());
            remove->setToolTip(remove->accessibleName().toHtmlEscaped());
        };
        label();
        QObject::connect(name, &QLineEdit::textEdited, name, [save, label] {
            label();
            save();
        });
        QObject::connect(radii, &QLineEdit::textEdited, radii, [save] { save(); });
        QObject::connect(remove, &QToolButton::clicked, w, [list, line, name, save] {
            // The name field's pointer identifies the row, as two presets may have the same text.
            // Erasing comes before deleteLater and save, so save neither writes the removed row
            // nor reads a field that is going away.
            list->erase(std::remove_if(list->begin(), list->end(), [name](const Row& r) { return r.name == name; }), list->end());
            line->deleteLater();
            save();
        });
        h->addWidget(name, 2);
        h->addWidget(radii, 3);
        h->addWidget(remove);
        rows->addWidget(line);
        list->push_back({name, radii});
    };
    // Rows loaded here are only shown; nothing is saved until the first edit.
    for (const RangePreset& p : rangePresets(host.settings())) (*addRow)(p);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add a preset"));
    QObject::connect(add, &QPushButton::clicked, w, [addRow, save] {
        (*addRow)({});
        save();
    });
    buttons->addWidget(add);
    buttons->addStretch();
    auto* done = new QPushButton(QStringLiteral("Done"));
    QObject::connect(done, &QPushButton::clicked, w, [close] {
        if (close) close();
    });
    buttons->addWidget(done);
    v->addLayout(buttons);
    return w;
}

}  // namespace corvane::graphics::ui
