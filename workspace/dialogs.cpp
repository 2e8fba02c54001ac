/*
 * Builds the contents of the workspace's dialogs, its command palette and its board menu as
 * widgets without a parent, which the caller has to place and own. Data comes in as plain values
 * or JSON, and the user's choices go out through callbacks; only the settings dialog writes
 * directly, to its registry. A save reads the fields, calls close and then reports the result, and
 * applyBoardDetails turns a reported BoardDetails into a new board value. The palette and the menu
 * share one pattern: a search field whose text refills a list of rows, with the arrow and Enter
 * keys passed on to that list.
 */
#include "workspace/dialogs.h"

#include "brief/planning.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "board/settings_registry.h"
#include "widgets/command_host.h"
#include "widgets/icons.h"
#include "widgets/menu_list.h"
#include "widgets/overlay_stack.h"
#include "widgets/theme.h"

namespace corvane::board::ui {

namespace {

// Falls back to an empty string when the key holds no text. The dialogs rely on this for optional
// parts such as the marking, whose record may be absent from a board.
QString qs(const json::Value& v, std::string_view key) { return QString::fromStdString(std::string(v.get(key).stringOr(""))); }

// The plain format makes a label containing markup show it literally. Without it QLabel would
// guess the format from the text and could render a setting's label as rich text.
QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("font-weight: 500;"));
    return l;
}

// Wraps to the width it is given, so its height depends on that width. The plain format is set
// before the text, so a detail or credit that looks like markup is shown as typed.
QLabel* note(const QString& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    l->setProperty("role", "small");
    return l;
}

QPushButton* button(const QString& text, QWidget* parent, const char* kind = nullptr) {
    auto* b = new QPushButton(text, parent);
    if (kind) b->setProperty("kind", kind);
    b->setMinimumHeight(32);
    b->setMinimumWidth(80);
    return b;
}

// The row has no parent yet: the caller adds it to its own layout, which then owns it.
QHBoxLayout* footerRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    return row;
}

QString trimmed(const QString& s) { return s.trimmed(); }

struct Colour {
    const char* name;
    const char* value;
};
// Red must stay equal to the "#c8372d" literals in boardDetailsDialog, which stand for the colour
// of a marking that names none. If they differ, such a board opens with no colour checked, and
// saving it treats red as an explicit choice.
constexpr Colour kBannerColours[] = {{"Red", "#c8372d"}, {"Black", "#101012"}, {"Blue", "#2f62d9"}, {"Green", "#2f9e83"}};

}  // namespace

// Returns a changed copy and leaves the given board as it was. The three fields treat blank input
// differently: a blank name keeps the old title, a blank subtitle is stored as empty text, and a
// blank marking removes the whole record. With the title "Alpha", a name of two spaces therefore
// still gives "Alpha".
json::Value applyBoardDetails(const json::Value& board, const BoardDetails& d) {
    json::Value out = board;
    const QString name = trimmed(d.name);
    if (!name.isEmpty()) out = out.with("title", name.toStdString());
    out = out.with("sub", trimmed(d.sub).toStdString());
    const QString marking = trimmed(d.marking);
    if (marking.isEmpty()) {
        out = out.without("marking");
    } else {
        json::Object m = {{"text", json::Value(marking.toStdString())}};
        // An empty colour means the default, so the key is left out instead of being stored as
        // empty text.
        if (!d.colour.isEmpty()) m.push_back({"colour", json::Value(d.colour.toStdString())});
        json::Value record(std::move(m));
        // Keep what the old record carried beyond text and colour.
        if (const json::Value* old = board.find("marking"); old && old->isObject()) {
            // Starts from the old record and replaces just the two keys this dialog edits, so
            // other keys survive a change of text. An empty colour has to remove the old key here,
            // or an earlier choice would stay in force.
            json::Value merged = *old;
            merged = merged.with("text", record.get("text"));
            merged = d.colour.isEmpty() ? merged.without("colour") : merged.with("colour", record.get("colour"));
            record = merged;
        }
        out = out.with("marking", record);
    }
    return out;
}

// Fills the fields from the board once and never writes to it; the result reaches the caller
// through save as a BoardDetails, meant for applyBoardDetails. The map row exists only when
// canChangeMap is set.
QWidget* boardDetailsDialog(const json::Value& board, bool canChangeMap, const QString& mapName,
                            std::function<void(const BoardDetails&)> save, std::function<void()> changeMap,
                            std::function<void()> close) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* name = new QLineEdit(w);
    name->setMaxLength(60);
    name->setText(qs(board, "title"));
    name->setAccessibleName(QStringLiteral("Name"));
    name->setProperty(kAutofocus, true);
    auto* sub = new QLineEdit(w);
    sub->setMaxLength(80);
    sub->setText(qs(board, "sub"));
    sub->setAccessibleName(QStringLiteral("Subtitle"));
    col->addWidget(fieldLabel(QStringLiteral("Name"), w));
    col->addWidget(name);
    col->addSpacing(6);
    col->addWidget(fieldLabel(QStringLiteral("Subtitle"), w));
    col->addWidget(sub);
    col->addSpacing(6);
    if (canChangeMap) {
        auto* row = new QHBoxLayout;
        row->addWidget(fieldLabel(QStringLiteral("Map"), w));
        auto* map = new QLabel(w);
        map->setTextFormat(Qt::PlainText);
        map->setText(mapName);
        map->setProperty("role", "muted");
        row->addWidget(map, 1);
        auto* change = button(QStringLiteral("Change…"), w);
        QObject::connect(change, &QPushButton::clicked, w, [close, changeMap] {
            // The dialog closes before the map change starts, and save is not called on this path,
            // so text typed so far is not handed over.
            close();
            if (changeMap) changeMap();
        });
        row->addWidget(change);
        col->addLayout(row);
        col->addSpacing(6);
    }
    col->addWidget(fieldLabel(QStringLiteral("Marking (a banner on the board and every export)"), w));
    auto* marking = new QLineEdit(w);
    marking->setMaxLength(40);
    marking->setPlaceholderText(QStringLiteral("e.g. EXERCISE"));
    marking->setAccessibleName(QStringLiteral("Marking (a banner on the board and every export)"));
    const json::Value& m = board.get("marking");
    marking->setText(qs(m, "text"));
    // Turns typing into capitals in place. setText puts the cursor at the end, so its position is
    // stored first and put back, which lets the user type in the middle of a word. The handler
    // listens to textEdited, which setText does not emit, so it does not call itself.
    QObject::connect(marking, &QLineEdit::textEdited, marking, [marking](const QString& t) {
        const QString upper = t.toUpper();
        if (upper != t) {
            const int at = marking->cursorPosition();
            marking->setText(upper);
            marking->setCursorPosition(at);
        }
    });
    col->addWidget(marking);
    auto* colours = new QWidget(w);
    auto* crow = new QHBoxLayout(colours);
    crow->setContentsMargins(0, 6, 0, 0);
    crow->setSpacing(6);
    crow->addWidget(fieldLabel(QStringLiteral("Banner colour"), colours));
    auto* group = new QButtonGroup(colours);
    group->setExclusive(true);
    // A marking without a colour is shown as red, so the Red button starts checked although the
    // board stores nothing. The comparison below ignores case, so a stored "#C8372D" also checks
    // Red.
    const QString current = qs(m, "colour").isEmpty() ? QStringLiteral("#c8372d") : qs(m, "colour");
    for (const Colour& c : kBannerColours) {
        auto* b = new QPushButton(QString::fromLatin1(c.name), colours);
        b->setProperty("kind", "choice");
        b->setCheckable(true);
        b->setChecked(current.compare(QLatin1String(c.value), Qt::CaseInsensitive) == 0);
        b->setProperty("colourValue", QString::fromLatin1(c.value));
        QPixmap dot(10, 10);
        dot.fill(QColor(QString::fromLatin1(c.value)));
        b->setIcon(QIcon(dot));
        group->addButton(b);
        crow->addWidget(b);
    }
    crow->addStretch(1);
    col->addWidget(colours);
    // The colour row is visible only while the marking holds more than spaces. It runs once for
    // the initial text and then on textChanged, which also fires for text set by code, such as the
    // change to capitals above.
    auto syncColours = [colours, marking] { colours->setVisible(!marking->text().trimmed().isEmpty()); };
    syncColours();
    QObject::connect(marking, &QLineEdit::textChanged, colours, syncColours);

    col->addSpacing(10);
    auto* foot = footerRow();
    foot->addStretch(1);
    auto* cancel = button(QStringLiteral("Cancel"), w);
    auto* ok = button(QStringLiteral("Save"), w, "primary");
    ok->setDefault(true);
    foot->addWidget(cancel);
    foot->addWidget(ok);
    col->addLayout(foot);
    QObject::connect(cancel, &QPushButton::clicked, w, [close] { close(); });
    // Capturing by value copies the marking record m, so the handler does not depend on the
    // caller's board staying alive after this function returns.
    auto doSave = [=] {
        BoardDetails d{name->text(), sub->text(), marking->text(), QString()};
        if (auto* checked = group->checkedButton()) d.colour = checked->property("colourValue").toString();
        // An explicit colour only when the board had one or the user picked another than red.
        if (d.colour == QLatin1String("#c8372d") && qs(m, "colour").isEmpty()) d.colour.clear();
        // The fields have been read into d by now, so nothing after this needs the widgets, which
        // closing may take away.
        close();
        if (save) save(d);
    };
    QObject::connect(ok, &QPushButton::clicked, w, doSave);
    // Return in one of the three fields saves just as the Save button does.
    for (auto* field : {name, sub, marking}) QObject::connect(field, &QLineEdit::returnPressed, w, doSave);
    return w;
}

// ---------------------------------------------------------------------------------------------

namespace {
// A scroll area that asks for the whole height of what it holds, so that a dialog around it is
// only as tall as its contents until the window is too short for them.
class FittingScrollArea : public QScrollArea {
public:
    // The inner widget follows the width of the area, so long descriptions wrap instead of running
    // out of sight; that is why no horizontal bar is needed.
    explicit FittingScrollArea(QWidget* parent) : QScrollArea(parent) {
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
    }
    // Asks for the full height of the contents, where a plain QScrollArea limits its hint. Rows
    // 420 pixels tall give a hint of 420, and the bar appears only if the layout can grant less.
    QSize sizeHint() const override {
        const QSize inner = widget() ? widget()->sizeHint() : QSize();
        return QSize(inner.width(), inner.height() + 2 * frameWidth());
    }
    // The small minimum is what allows the layout to squeeze the list below its hint; the scroll
    // bar then takes over.
    QSize minimumSizeHint() const override { return QSize(0, 60); }
};
}  // namespace

// Shows the map credits, if there are any, above one row per setting that has a control. Changes
// go to the registry straight away, so there is no Save button and nothing to undo on closing. The
// credits are read once, when the dialog is built.
QWidget* settingsDialog(SettingsRegistry& settings, const MapCredits& mapCredits) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    if (!mapCredits.text.isEmpty()) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        box->addWidget(fieldLabel(QStringLiteral("Map credits"), w));
        // The credits come from the tile service or a pack: plain text. The links are our own.
        box->addWidget(note(mapCredits.text, w));
        for (const auto& [label, url] : mapCredits.links) {
            auto* link = new QLabel(w);
            link->setTextFormat(Qt::RichText);
            // Both parts are escaped because this label is rich text: an ampersand or a quote in
            // the address or label would otherwise break the anchor.
            link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), label.toHtmlEscaped()));
            link->setOpenExternalLinks(true);
            link->setTextInteractionFlags(Qt::TextBrowserInteraction);
            link->setProperty("role", "small");
            box->addWidget(link);
        }
        if (!mapCredits.notices.isEmpty()) {
            auto* toggle = new QToolButton(w);
            toggle->setText(QStringLiteral("Map data licences"));
            toggle->setProperty("kind", "ghost");
            toggle->setCheckable(true);
            box->addWidget(toggle, 0, Qt::AlignLeft);
            auto* text = new QPlainTextEdit(w);
            text->setObjectName(QStringLiteral("mapNotices"));
            text->setReadOnly(true);
            text->setMinimumHeight(160);
            text->setPlainText(mapCredits.notices);
            // The licence text starts hidden and matches the unchecked toggle; from then on the
            // toggled signal alone decides whether it shows.
            text->hide();
            box->addWidget(text);
            QObject::connect(toggle, &QToolButton::toggled, text, &QWidget::setVisible);
        }
        col->addLayout(box);
    }
    // The handlers below outlive this call and hold this guarded pointer, not the reference. It
    // becomes null when the registry is destroyed, so each handler tests it before use.
    QPointer<SettingsRegistry> reg(&settings);
    // The list scrolls when the window is too short for it; otherwise the dialog fits it.
    auto* scroll = new FittingScrollArea(w);
    auto* rows = new QWidget(scroll);
    auto* rcol = new QVBoxLayout(rows);
    rcol->setContentsMargins(0, 0, 0, 0);
    rcol->setSpacing(14);
    scroll->setWidget(rows);
    col->addWidget(scroll, 1);
    // Rebuilt when a toggle changes, since a range may depend on it.
    auto build = std::make_shared<std::function<void()>>();
    *build = [rows, rcol, reg, build] {
        if (!reg) return;
        while (QLayoutItem* item = rcol->takeAt(0)) {
            // Deletion is deferred because a toggle's click handler calls this function: the
            // button being removed is still in the middle of emitting its signal, and deleting it
            // at once would crash.
            if (item->widget()) item->widget()->deleteLater();
            if (item->layout()) delete item->layout();
            delete item;
        }
        for (const Setting& s : reg->settings()) {
            if (s.ui.kind == SettingUi::Kind::None) continue;
            // A range can name a boolean setting in ui.when and is left out while that setting is
            // off. Switching the toggle on rebuilds the list, and the range then appears. The
            // condition is looked at for ranges only.
            if (s.ui.kind == SettingUi::Kind::Range && !s.ui.when.isEmpty() && !reg->boolValue(s.ui.when)) continue;
            auto* row = new QWidget(rows);
            auto* rowCol = new QVBoxLayout(row);
            rowCol->setContentsMargins(0, 0, 0, 0);
            rowCol->setSpacing(4);
            auto* head = new QHBoxLayout;
            head->addWidget(fieldLabel(s.label, row), 1);
            const QString key = s.key;
            switch (s.ui.kind) {
                case SettingUi::Kind::Toggle: {
                    const bool on = reg->boolValue(key);
                    auto* b = button(on ? QStringLiteral("On") : QStringLiteral("Off"), row, on ? "primary" : nullptr);
                    b->setAccessibleName(s.label);
                    b->setCheckable(true);
                    b->setChecked(on);
                    QObject::connect(b, &QPushButton::clicked, row, [reg, key, build] {
                        if (!reg) return;
                        // The new value is the opposite of what the registry holds, not the
                        // checked state of the button. The rebuild then gives the row a fresh
                        // button with the right word and look.
                        reg->set(key, !reg->boolValue(key));
                        (*build)();
                    });
                    head->addWidget(b);
                    rowCol->addLayout(head);
                    break;
                }
                case SettingUi::Kind::Range: {
                    rowCol->addLayout(head);
                    auto* line = new QHBoxLayout;
                    auto* slider = new QSlider(Qt::Horizontal, row);
                    // The slider counts in steps, not in units, so that it can rest only on
                    // multiples of the step. With a range of 10 to 100 and a step of 5 it runs
                    // from 2 to 20, and position 7 means 35. Steps below 1 are raised to 1, which
                    // also keeps the divisions below from dividing by zero.
                    const int step = std::max(1, int(std::lround(s.ui.step)));
                    slider->setRange(int(std::lround(s.ui.min)) / step, int(std::lround(s.ui.max)) / step);
                    // Set before the signals are connected, so opening the dialog stores nothing.
                    // The integer division rounds down for positive values: a stored 37 with a
                    // step of 5 gives position 7 and is shown as 35, while the registry keeps 37
                    // until the slider is moved.
                    slider->setValue(int(std::lround(reg->numberValue(key))) / step);
                    slider->setAccessibleName(s.label);
                    auto* value = new QLabel(row);
                    value->setMinimumWidth(44);
                    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                    auto show = [value, step, unit = s.ui.unit](int v) { value->setText(QString::number(v * step) + unit); };
                    show(slider->value());
                    // The value follows the slider live and is stored on release (or on a key step).
                    QObject::connect(slider, &QSlider::valueChanged, row, [show, slider, reg, key, step](int v) {
                        show(v);
                        // During a drag the slider is down, so only the label changes and the
                        // registry is spared a write for each position passed. Keys move it
                        // without pressing it down, and those changes are stored here.
                        if (!slider->isSliderDown() && reg) reg->set(key, v * step);
                    });
                    // Stores the end of a drag, which the handler above skipped. The position is
                    // multiplied by the step again, since the registry holds units.
                    QObject::connect(slider, &QSlider::sliderReleased, row, [slider, reg, key, step] {
                        if (reg) reg->set(key, slider->value() * step);
                    });
                    line->addWidget(slider, 1);
                    line->addWidget(value);
                    rowCol->addLayout(line);
                    break;
                }
                case SettingUi::Kind::Text: {
                    rowCol->addLayout(head);
                    auto* field = new QLineEdit(row);
                    field->setAccessibleName(s.label);
                    const QString def = QString::fromStdString(std::string(s.defaultValue.stringOr("")));
                    field->setPlaceholderText(s.ui.placeholder.isEmpty() ? def : s.ui.placeholder);
                    const QString stored = reg->textValue(key);
                    // A value equal to the default is shown as an empty field, with the
                    // placeholder in its place, so the user can tell a default from a value of
                    // their own.
                    field->setText(stored == def ? QString() : stored);
                    QObject::connect(field, &QLineEdit::editingFinished, row, [field, reg, key, def] {
                        if (!reg) return;
                        const QString t = field->text().trimmed();
                        // Clearing the field means going back to the default: the default text
                        // itself is stored, not an empty string. This runs when the field loses
                        // focus or Return is pressed.
                        reg->set(key, (t.isEmpty() ? def : t).toStdString());
                    });
                    rowCol->addWidget(field);
                    break;
                }
                case SettingUi::Kind::Choice: {
                    rowCol->addLayout(head);
                    auto* line = new QHBoxLayout;
                    line->setSpacing(6);
                    // A button group is exclusive by default, so checking one option unchecks the
                    // previous one and no rebuild is needed. If the stored value equals none of
                    // the options, no button starts checked.
                    auto* group = new QButtonGroup(row);
                    const json::Value current = reg->value(key);
                    for (const SettingOption& o : s.ui.options) {
                        auto* b = new QPushButton(o.label, row);
                        b->setProperty("kind", "choice");
                        b->setCheckable(true);
                        b->setChecked(o.value == current);
                        group->addButton(b);
                        json::Value v = o.value;
                        QObject::connect(b, &QPushButton::clicked, row, [reg, key, v] {
                            if (reg) reg->set(key, v);
                        });
                        line->addWidget(b);
                    }
                    line->addStretch(1);
                    rowCol->addLayout(line);
                    break;
                }
                // Settings of this kind were skipped at the top of the loop; the case is here so
                // that the switch names each kind.
                case SettingUi::Kind::None: break;
            }
            if (!s.description.isEmpty()) rowCol->addWidget(note(s.description, row));
            rcol->addWidget(row);
        }
    };
    (*build)();
    return w;
}

// ---------------------------------------------------------------------------------------------

QString spaceUsedText(qint64 bytes) {
    // Units are powers of 1024. Negative sizes count as zero, and anything below half a kilobyte
    // still reads "1 KB", so the text never says 0. Megabytes have one decimal below 10 and none
    // from there on: 1572864 bytes give "1.5 MB" and 20971520 give "20 MB". Gigabytes always have
    // one decimal.
    const double kib = 1024.0, mib = kib * 1024, gib = mib * 1024;
    const double b = static_cast<double>(std::max<qint64>(0, bytes));
    if (b < mib) return QStringLiteral("%1 KB").arg(std::max<qint64>(1, std::llround(b / kib)));
    if (b < gib) {
        const double mb = b / mib;
        return b < 10 * mib ? QStringLiteral("%1 MB").arg(mb, 0, 'f', 1) : QStringLiteral("%1 MB").arg(std::llround(mb));
    }
    return QStringLiteral("%1 GB").arg(b / gib, 0, 'f', 1);
}

// The "Space used" row is left out when spaceUsed is empty, so an unknown size is not shown as a
// small one. A size of zero does get the row.
QWidget* aboutDialog(const QString& version, const QString& licence, std::optional<qint64> spaceUsed,
                     const std::vector<AboutRow>& extraRows) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* logo = new QLabel(w);
    logo->setPixmap(icon(QStringLiteral("logo"), colour::accent, 40).pixmap(40, 40));
    head->addWidget(logo);
    auto* names = new QVBoxLayout;
    auto* name = new QLabel(QStringLiteral("Corvane"), w);
    name->setProperty("role", "title");
    names->addWidget(name);
    auto* line = new QLabel(QStringLiteral("Digital darv for the map board"), w);
    line->setProperty("role", "muted");
    names->addWidget(line);
    head->addLayout(names, 1);
    col->addLayout(head);
    // One grid for every group, so that the values of all rows (the platform's too) line up.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    grid->setColumnStretch(1, 1);
    int gridRow = 0;
    // Appends one group to the shared grid, moving gridRow on. The first call puts version and
    // licence in rows 0 and 1; the second leaves row 2 as an 8 pixel gap, puts the "Storage"
    // heading in row 3 and goes on from row 4. An empty heading takes no row.
    auto addRows = [&](const QString& heading, const std::vector<AboutRow>& rows) {
        if (gridRow > 0) grid->setRowMinimumHeight(gridRow++, 8);
        if (!heading.isEmpty()) {
            auto* h = new QLabel(heading.toUpper(), w);
            h->setProperty("role", "heading");
            grid->addWidget(h, gridRow++, 0, 1, 2);
        }
        for (const AboutRow& r : rows) {
            auto* v = new QLabel(w);
            v->setTextFormat(Qt::PlainText);
            v->setText(r.value);
            // Long values wrap and can be selected, so that a version can be copied. The label
            // beside them is aligned to the top and stays level with the first line.
            v->setWordWrap(true);
            v->setTextInteractionFlags(Qt::TextSelectableByMouse);
            auto* l = new QLabel(w);
            l->setTextFormat(Qt::PlainText);
            l->setText(r.label);
            l->setProperty("role", "muted");
            grid->addWidget(l, gridRow, 0, Qt::AlignLeft | Qt::AlignTop);
            grid->addWidget(v, gridRow++, 1);
        }
    };
    addRows({}, {{QStringLiteral("Version"), version}, {QStringLiteral("Licence"), licence}});
    std::vector<AboutRow> storage = {{QStringLiteral("Boards"), QStringLiteral("On this computer")}};
    if (spaceUsed) storage.push_back({QStringLiteral("Space used"), spaceUsedText(*spaceUsed)});
    addRows(QStringLiteral("Storage"), storage);
    if (!extraRows.empty()) addRows({}, extraRows);
    col->addLayout(grid);
    return w;
}

// ---------------------------------------------------------------------------------------------

namespace {
// A choice laid out by its own rows: as tall as they are at its width, however many lines the
// detail wraps to.
class OptionButton : public QPushButton {
public:
    // Height for width has to be announced in the size policy as well as answered by the methods
    // below, or the parent layout would give the button one fixed height and cut off wrapped text.
    explicit OptionButton(QWidget* parent) : QPushButton(parent) {
        QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
        p.setHeightForWidth(true);
        setSizePolicy(p);
    }
    // QPushButton works out its size from its own text and icon, which are empty here, so the size
    // is taken from the layout inside. The same holds for the minimum below. Before a layout is
    // set, the usual button size applies.
    QSize sizeHint() const override { return layout() ? layout()->totalSizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->totalMinimumSize() : QPushButton::minimumSizeHint(); }
    bool hasHeightForWidth() const override { return layout() != nullptr; }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }
};
}  // namespace

// Offers one large button per example and reports the chosen one by its position in the list. The
// caller also receives a function that makes the buttons usable again, to be called if the dialog
// stays open after the attempt.
QWidget* examplesDialog(const std::vector<ExampleChoice>& examples, std::function<void(int, std::function<void()>)> choose) {
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(note(QStringLiteral("Open a fresh copy on the Training Area. Each example works offline."), w));
    // Shared and guarded, because the function handed to choose may be called after the dialog is
    // gone. The list then still exists, its pointers are null, and enabling does nothing.
    auto buttons = std::make_shared<std::vector<QPointer<QPushButton>>>();
    auto enable = [buttons](bool on) {
        for (auto& b : *buttons)
            if (b) b->setEnabled(on);
    };
    for (int i = 0; i < static_cast<int>(examples.size()); ++i) {
        const ExampleChoice& e = examples[i];
        auto* b = new OptionButton(w);
        b->setProperty("kind", "option");
        b->setAccessibleName(e.title);
        auto* line = new QHBoxLayout(b);
        line->setContentsMargins(12, 8, 12, 8);
        line->setSpacing(12);
        auto* ic = new QLabel(b);
        ic->setPixmap(icon(e.icon, colour::accent, 22).pixmap(22, 22));
        // The labels let the mouse through, so that a click or hover anywhere on the row counts
        // for the button beneath them.
        ic->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(ic, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* t = new QLabel(e.title, b);
        t->setStyleSheet(QStringLiteral("font-weight: 600;"));
        t->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* d = note(e.detail, b);
        d->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(t);
        texts->addWidget(d);
        line->addLayout(texts, 1);
        buttons->push_back(b);
        QObject::connect(b, &QPushButton::clicked, w, [=] {
            // All examples are disabled before choose runs, so a second click cannot start another
            // one while the first is still opening.
            enable(false);
            choose(i, [enable] { enable(true); });
        });
        col->addWidget(b);
    }
    return w;
}

// ---------------------------------------------------------------------------------------------

QWidget* phaseDialog(const json::Value& board, const std::string& phaseId, PhaseDialogActions actions,
                     const std::optional<PhaseDraft>& draft) {
    // Looks the phase up by id, since its position may have changed since the caller learned of
    // it. Without a match the function returns null, which the caller has to handle. Should an id
    // occur twice, the last one is used.
    const json::List phases = board.get("phases").asArray();
    int index = -1;
    for (int i = 0; i < static_cast<int>(phases.size()); ++i)
        if (phases[i].get("id").stringOr("") == phaseId) index = i;
    if (index < 0) return nullptr;
    const json::Value& phase = phases[index];
    const int count = static_cast<int>(phases.size());
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto* name = new QLineEdit(w);
    name->setMaxLength(60);
    // A draft exists when the dialog is drawn again after a move. It takes precedence over the
    // board, which does not hold the unsaved text.
    name->setText(draft ? draft->name : qs(phase, "name"));
    name->setAccessibleName(QStringLiteral("Name"));
    // After a move the focus belongs to the move buttons instead; they are marked further down.
    name->setProperty(kAutofocus, !draft || draft->moved == 0);
    col->addWidget(fieldLabel(QStringLiteral("Name"), w));
    col->addWidget(name);
    col->addSpacing(6);
    auto* noteField = new QPlainTextEdit(w);
    // Tab leaves the note for the next control instead of inserting a tab character, so the dialog
    // can be used from the keyboard.
    noteField->setTabChangesFocus(true);
    noteField->setPlainText(draft ? draft->note : qs(phase, "note"));
    noteField->setAccessibleName(QStringLiteral("What happens (shown in the brief)"));
    noteField->setFixedHeight(QFontMetrics(noteField->font()).lineSpacing() * 4 + 14);
    QObject::connect(noteField, &QPlainTextEdit::textChanged, noteField, [noteField] {
        // At most 400 characters, counted as characters (not UTF-16 units) and never cutting one.
        const QString t = noteField->toPlainText();
        const QString limited = QString::fromStdString(brief::limitCharacters(t.toStdString(), brief::kPhaseNoteMax));
        // Replacing the text triggers this handler once more; by then the text fits, the sizes are
        // equal and the chain ends here.
        if (limited.size() < t.size()) {
            QTextCursor c = noteField->textCursor();
            noteField->setPlainText(limited);
            c.setPosition(std::min<int>(c.position(), static_cast<int>(limited.size())));
            noteField->setTextCursor(c);
        }
    });
    col->addWidget(fieldLabel(QStringLiteral("What happens (shown in the brief)"), w));
    col->addWidget(noteField);
    if (count > 1) {
        auto* moves = new QHBoxLayout;
        moves->setSpacing(6);
        auto* earlier = button(QStringLiteral("Move earlier"), w);
        earlier->setIcon(icon(QStringLiteral("chevron-left")));
        // The two buttons are disabled at the ends of the list, which keeps the target index + by
        // between 0 and count - 1.
        earlier->setEnabled(index > 0);
        auto* later = button(QStringLiteral("Move later"), w);
        later->setIcon(icon(QStringLiteral("chevron-right")));
        later->setEnabled(index < count - 1);
        // A move keeps what was typed: the dialog is drawn again with it.
        auto move = [actions, index, name, noteField](int by) {
            if (actions.move) actions.move(index + by, PhaseDraft{name->text(), noteField->toPlainText(), by});
        };
        QObject::connect(earlier, &QPushButton::clicked, w, [move] { move(-1); });
        QObject::connect(later, &QPushButton::clicked, w, [move] { move(1); });
        if (draft && draft->moved != 0) {
            // Keeps the focus on the button just used, so that repeated presses move the phase on.
            // At the end of the list that button is disabled and the opposite one takes the focus:
            // moving the second of three phases later makes it the last, so "Move earlier" is
            // marked.
            QPushButton* again = draft->moved < 0 ? earlier : later;
            (again->isEnabled() ? again : draft->moved < 0 ? later : earlier)->setProperty(kAutofocus, true);
        }
        moves->addWidget(earlier);
        moves->addWidget(later);
        moves->addStretch(1);
        col->addSpacing(6);
        col->addLayout(moves);
    }
    col->addSpacing(10);
    auto* foot = footerRow();
    // The button is missing when there is one phase left, so a board cannot lose its last phase
    // through this dialog.
    if (count > 1) {
        auto* del = button(QStringLiteral("Delete phase"), w, "danger");
        del->setIcon(icon(QStringLiteral("trash"), colour::danger));
        QObject::connect(del, &QPushButton::clicked, w, [actions] {
            if (actions.close) actions.close();
            if (actions.remove) actions.remove();
        });
        foot->addWidget(del);
    }
    foot->addStretch(1);
    auto* cancel = button(QStringLiteral("Cancel"), w);
    auto* ok = button(QStringLiteral("Save"), w, "primary");
    foot->addWidget(cancel);
    foot->addWidget(ok);
    col->addLayout(foot);
    const QString oldName = qs(phase, "name");
    QObject::connect(cancel, &QPushButton::clicked, w, [actions] {
        if (actions.close) actions.close();
    });
    // A blank name falls back to the one the phase had when the dialog was built, whereas a blank
    // note is passed on and clears the note. The values are read before close for the same reason
    // as in the board details.
    auto doSave = [=] {
        QString n = name->text().trimmed();
        if (n.isEmpty()) n = oldName;
        const QString t = noteField->toPlainText().trimmed();
        if (actions.close) actions.close();
        if (actions.save) actions.save(n, t);
    };
    QObject::connect(ok, &QPushButton::clicked, w, doSave);
    // Only the name field saves on Return; in the note, Return starts a new line.
    QObject::connect(name, &QLineEdit::returnPressed, w, doSave);
    return w;
}

// ---------------------------------------------------------------------------------------------

namespace {

// A search field that passes the list keys to the rows below.
class ListSearch : public QLineEdit {
public:
    MenuList* list = nullptr;
    std::function<void()> enter;
    using QLineEdit::QLineEdit;

protected:
    // Up and Down move the highlight in the list while the focus stays in the field, so the user
    // can go on typing. Return is consumed here and not handed to QLineEdit, so returnPressed is
    // not emitted and a surrounding dialog does not react to it.
    void keyPressEvent(QKeyEvent* e) override {
        if (list && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up)) {
            list->handleKey(e->key());
            return;
        }
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            if (enter) enter();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

// The search field at the head of the palette and the board menu: it takes the focus when shown.
ListSearch* searchField(QWidget* parent, const QString& placeholder, const QString& accessibleName) {
    auto* field = new ListSearch(parent);
    field->setProperty("kind", "search");
    field->setPlaceholderText(placeholder);
    field->addAction(icon(QStringLiteral("search"), colour::muted, 16), QLineEdit::LeadingPosition);
    field->setAccessibleName(accessibleName);
    field->setProperty(kAutofocus, true);
    return field;
}

// The hint on the right is the shortcut if there is one. Without it the palette shows the
// command's group, and the board menu, which has group headings, shows nothing. An unavailable
// command still gives a row, but a disabled one.
MenuRow commandRow(const CommandFace& f, bool groupInsteadOfShortcut) {
    MenuRow r;
    r.icon = f.icon.isEmpty() ? QString() : f.icon;
    r.label = f.title;
    r.hint = !f.shortcut.isEmpty() ? f.shortcut : (groupInsteadOfShortcut ? f.group : QString());
    r.enabled = f.available;
    return r;
}

}  // namespace

// Lists whatever search returns for the typed text, in that order, starting with the result for an
// empty query. Ids the host has no face for are passed over.
QWidget* commandPalette(CommandHost& commands, std::function<std::vector<QString>(const QString&)> search,
                        std::function<void()> close) {
    auto* w = new QWidget;
    w->setMinimumHeight(360);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* field = searchField(w, QStringLiteral("Type a command"), QStringLiteral("Search commands"));
    col->addWidget(field);
    auto* scroll = new QScrollArea(w);
    scroll->setWidgetResizable(true);
    auto* list = new MenuList(scroll);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);
    field->list = list;
    // Commands are looked up and run later, from signals, so the host is held by a guarded pointer
    // and tested at each use.
    QPointer<CommandHost> host(&commands);
    auto fill = [=](const QString& q) {
        std::vector<MenuRow> rows;
        for (const QString& id : search(q)) {
            if (!host) break;
            auto f = host->face(id);
            if (!f) continue;
            MenuRow r = commandRow(*f, true);
            r.choose = [host, id, close] {
                // The palette closes first, so that a command which opens a dialog or needs the
                // focus does not start underneath it.
                close();
                if (host) host->run(id);
            };
            rows.push_back(std::move(r));
        }
        if (rows.empty()) rows.push_back(MenuRow::note(QStringLiteral("No command matches.")));
        list->setRows(std::move(rows));
        list->setHighlight(0);  // the first match, again whenever the query changes
    };
    fill(QString());
    QObject::connect(field, &QLineEdit::textChanged, w, fill);
    field->enter = [list] { list->chooseHighlighted(); };
    return w;
}

// Has two views in one list: the placed commands under headings while the field is blank, and the
// search results once something is typed. A chosen id is only reported through choose, so closing
// the menu and running the command are up to the caller, unlike in the palette.
QWidget* boardMenu(CommandHost& commands, const std::vector<BoardMenuEntry>& placements,
                   std::function<std::vector<QString>(const QString&)> search, const QString& paletteShortcut,
                   std::function<void(const QString&)> choose) {
    auto* w = new QWidget;
    w->setMinimumWidth(286);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(4, 4, 4, 4);
    col->setSpacing(6);
    auto* field = searchField(w, QStringLiteral("Find a command…"), QStringLiteral("Find a command"));
    if (!paletteShortcut.isEmpty()) {
        // Makes room for the shortcut drawn inside the field. The menu is at least 286 wide with
        // margins of 4, so the field has 278; the hint at 228 takes the last 50 and typed text
        // stops 46 before the edge. Changing the menu's width means adjusting these numbers too.
        field->setTextMargins(0, 0, 46, 0);
        auto* hint = new QLabel(paletteShortcut, field);
        hint->setProperty("role", "small");
        hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        hint->move(228, 8);
    }
    col->addWidget(field);
    auto* list = new MenuList(w);
    col->addWidget(list);
    field->list = list;
    QPointer<CommandHost> host(&commands);
    auto fill = [=](const QString& q) {
        std::vector<MenuRow> rows;
        if (!host) return;
        if (q.trimmed().isEmpty()) {
            QString group;
            for (const BoardMenuEntry& p : placements) {
                auto f = host->face(p.command);
                // Unavailable commands are dropped from this view, before the group is looked at,
                // so a group with nothing available gets neither heading nor separator. The search
                // results below keep such commands as disabled rows.
                if (!f || !f->available) continue;
                // A heading is added whenever the group differs from that of the row before, so
                // the placements must list each group in one run; a group that came back later
                // would get a second heading. The first group has no separator above it.
                if (p.group != group) {
                    if (!group.isEmpty()) rows.push_back(MenuRow::separator());
                    group = p.group;
                    rows.push_back(MenuRow::heading(group == QLatin1String("boards")  ? QStringLiteral("File")
                                                    : group == QLatin1String("board") ? QStringLiteral("Board")
                                                                                      : QStringLiteral("Workspace")));
                }
                MenuRow r = commandRow(*f, false);
                if (r.icon.isEmpty()) r.icon = QStringLiteral("command");
                r.choose = [choose, id = p.command] { choose(id); };
                rows.push_back(std::move(r));
            }
        } else {
            rows.push_back(MenuRow::heading(QStringLiteral("Matches")));
            for (const QString& id : search(q)) {
                auto f = host->face(id);
                if (!f) continue;
                MenuRow r = commandRow(*f, false);
                if (r.icon.isEmpty()) r.icon = QStringLiteral("command");
                r.choose = [choose, id] { choose(id); };
                rows.push_back(std::move(r));
            }
            // One row means that only the "Matches" heading was added, so it is replaced by the
            // note.
            if (rows.size() == 1) rows = {MenuRow::note(QStringLiteral("No matching commands"))};
        }
        list->setRows(std::move(rows));
        // The first row is highlighted only for a typed query, where Enter should take the best
        // match; the blank view opens without a preselected command.
        if (!q.trimmed().isEmpty()) list->setHighlight(0);
    };
    fill(QString());
    QObject::connect(field, &QLineEdit::textChanged, w, fill);
    field->enter = [list] { list->chooseHighlighted(); };
    return w;
}

}  // namespace corvane::board::ui
