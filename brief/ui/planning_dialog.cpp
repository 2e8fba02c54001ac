/*
 * Builds the planning tool: a widget with three tabs, the order of battle, the sync matrix and the
 * route card, all reading and writing one board store. Builders make the current page from a copy
 * of the board and register closures that can refresh its widgets later. Edits go to the store as
 * operations; the store's change then queues a refresh. That refresh compares a signature of the
 * page's structure with the one last built: if equal, the closures update the widgets in place,
 * otherwise the page is rebuilt. Choices that are not board data, such as the open row or the
 * route speed, live in the dialog, and their handlers rebuild the page themselves.
 */
#include "brief/ui/planning_dialog.h"
#include "widgets/qt_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "board/store.h"
#include "core/number_text.h"
#include "core/signals.h"
#include "widgets/icons.h"
#include "widgets/overlay_stack.h"
#include "widgets/theme.h"

namespace corvane::brief::ui {

using board::Board;
using board::BoardView;
using board::PhaseView;

namespace {

using widgets::qs;
std::string ss(const QString& s) { return s.toStdString(); }

// The text format is fixed before the text is set, so a name from the board that contains markup
// is shown literally instead of being rendered. With a null role the property stays unset.
QLabel* plain(const QString& text, QWidget* parent, const char* role = nullptr) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setWordWrap(true);
    if (role) l->setProperty("role", role);
    return l;
}

QPushButton* button(const QString& text, QWidget* parent, const char* kind = nullptr) {
    auto* b = new QPushButton(text, parent);
    if (kind) b->setProperty("kind", kind);
    b->setMinimumHeight(30);
    return b;
}

// Caps the drawn indent, not the stored depth: at 20 pixels a level, depth 6 and depth 9 both
// start at 120 pixels.
constexpr int kMaxIndent = 6;

// Declares no signals or slots of its own; the connections use lambdas with a context object, so
// Qt drops them when that object is destroyed.
class PlanningDialog : public QWidget {
public:
    PlanningDialog(PlanningHooks hooks, PlanningPage page) : hooks_(std::move(hooks)), page_(page) {
        setMinimumWidth(640);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(10);
        auto* tabs = new QHBoxLayout;
        tabs->setSpacing(4);
        auto* group = new QButtonGroup(this);
        auto* tabBox = new QWidget(this);
        tabBox->setAccessibleName(QStringLiteral("Planning tool"));
        tabBox->setLayout(tabs);
        // The order must match the numeric values of PlanningPage, because the index is compared
        // with page_ below and cast back to a page when a tab is clicked.
        const QString names[] = {QStringLiteral("ORBAT"), QStringLiteral("Sync matrix"), QStringLiteral("Route card")};
        for (int i = 0; i < 3; ++i) {
            auto* b = new QToolButton(tabBox);
            b->setText(names[i]);
            b->setCheckable(true);
            b->setProperty("kind", "ghost");
            b->setProperty("hasText", true);
            b->setMinimumHeight(30);
            b->setChecked(i == static_cast<int>(page_));
            group->addButton(b, i);
            tabs->addWidget(b);
        }
        tabs->addStretch(1);
        // idClicked reports user clicks only, so the setChecked calls above do not trigger a
        // rebuild. The open row, chosen line and speed are kept when the tab changes.
        connect(group, &QButtonGroup::idClicked, this, [this](int id) {
            page_ = static_cast<PlanningPage>(id);
            rebuild();
        });
        col->addWidget(tabBox);
        scroll_ = new QScrollArea(this);
        scroll_->setWidgetResizable(true);
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setMinimumHeight(420);
        col->addWidget(scroll_, 1);
        // The value of history() is discarded: the call is there so that the effect runs again
        // when the store changes. Nothing is updated inside the effect itself.
        effect_ = board::Effect([this] {
            hooks_.store->history();
            if (!alive_) return;
            // A commit often comes from a widget on the page, and a refresh may replace that page.
            // Queueing lets the widget's signal handler return first, and Qt discards the call if
            // the dialog is destroyed before it is delivered.
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
        });
        // Needs scroll_ to exist. A refresh queued by the effect cannot run before control returns
        // to the event loop, so it finds the signature_ set here.
        rebuild();
    }
    // From here on, a run of the effect returns before it can queue a refresh on a dialog that is
    // being torn down.
    ~PlanningDialog() override { alive_ = false; }

private:
    PlanningHooks hooks_;
    PlanningPage page_;
    QScrollArea* scroll_ = nullptr;
    board::Effect effect_;
    bool alive_ = true;
    // Structure of the page now in scroll_, as computeSignature() gave it when the page was built.
    std::string signature_;
    // One closure for each widget that follows the board. They belong to the current page, so
    // rebuild() empties the list before the builders fill it again.
    std::vector<std::function<void(const Board&)>> syncs_;
    // View state.
    std::string openRow_;
    // Applies to the row in openRow_, so a click on a row button resets it; otherwise the question
    // could appear for a different formation.
    bool confirmRemove_ = false;
    // Item id of the line on the route card. When it is empty or no longer names a candidate,
    // buildRoute() picks another.
    std::string lineId_;
    // Kept as typed, not as a number, so that an entry that does not parse is still in the field
    // after the rebuild.
    QString speed_ = QStringLiteral("4");
    // Phase id from which route times count; empty means elapsed time only.
    std::string startPhase_;
    bool reverse_ = false;

    const Board& board() const { return hooks_.store->peekPresent(); }

    // Text fields that commit on each keystroke pass a key naming the thing edited, such as
    // "note:" plus the phase id; buttons, combo boxes and fields that commit when finished pass
    // none.
    bool commit(const board::BoardOp& op, std::optional<std::string> key = std::nullopt) {
        return hooks_.store->commit(op, std::move(key));
    }

    // A text field that follows the board unless it is being typed in.
    QLineEdit* field(QWidget* parent, const QString& accessible, std::function<QString(const Board&)> read) {
        // The setText calls here and in the closure emit textChanged but not textEdited. Handlers
        // that commit on textEdited therefore do not send the board's own value back to it.
        auto* f = new QLineEdit(parent);
        f->setAccessibleName(accessible);
        f->setText(read(board()));
        QPointer<QLineEdit> guard(f);
        syncs_.push_back([guard, read](const Board& b) {
            // Writing to a focused field would move the cursor and drop its undo history in the
            // middle of typing. The guard turns null once the field is deleted.
            if (guard && !guard->hasFocus() && guard->text() != read(b)) guard->setText(read(b));
        });
        return f;
    }
    QLabel* label(QWidget* parent, std::function<QString(const Board&)> read, const char* role = nullptr) {
        auto* l = plain(read(board()), parent, role);
        QPointer<QLabel> guard(l);
        syncs_.push_back([guard, read](const Board& b) {
            if (guard) guard->setText(read(b));
        });
        return l;
    }

    // Lists what decides which widgets exist, and leaves out the texts that the closures can
    // update. A row b at depth 1 under a adds "b:1:a,"; moving it changes that part and forces a
    // rebuild, while renaming it does not, so the field being typed in survives.
    std::string computeSignature() const {
        const Board& b = board();
        std::string s = std::to_string(static_cast<int>(page_)) + "|" + openRow_ + "|" + (confirmRemove_ ? "c" : "") + "|";
        // A format that cannot be read shows a message in place of the controls, so a switch
        // between the two states needs a rebuild.
        s += readOrbat(b) ? "o" : "O";
        s += readSync(b) ? "s" : "S";
        for (const auto& r : orbatRows(b, hooks_.symbolTitle)) s += r.id + ":" + std::to_string(r.depth) + ":" + r.parent + ",";
        s += "|";
        // The "+" records only that a phase has an offset, which decides whether it is offered
        // under "Start at". Changing 30 to 45 leaves the signature alone; clearing the offset
        // removes the "+".
        for (const json::Value& p : BoardView(b).phases())
            s += std::string(PhaseView(p).id()) + (PhaseView(p).offsetMin() ? "+" : "") + ",";
        s += "|" + std::to_string(staleTaskCount(b, hooks_.symbolTitle) > 0);
        // Route choices count only while that page is shown. Of the line's shape only the number
        // of points is included, so dragging a point updates the summary and table in place.
        if (page_ == PlanningPage::Route) {
            for (const json::Value* g : routeCandidates(b, hooks_.graphicRule)) s += std::string(board::ItemView(*g).id()) + ",";
            s += "|" + lineId_ + "|" + ss(speed_) + "|" + startPhase_ + "|" + (reverse_ ? "r" : "");
            // The legs follow the line's points.
            if (const json::Value* g = board::findItem(b, lineId_))
                s += json::Value(g->get("pts")).isArray() ? std::to_string(g->get("pts").size()) : "";
        }
        return s;
    }

    // Runs from the event loop after a store change. Equal signatures mean the widgets still fit
    // the board, and updating them in place keeps focus, cursor and scroll position.
    void refresh() {
        if (computeSignature() != signature_) {
            rebuild();
            return;
        }
        // One copy serves the whole pass, so all closures see the same board. A closure must not
        // rebuild the page or add to syncs_, as that would invalidate this loop.
        const Board b = board();
        for (auto& s : syncs_) s(b);
    }

    // The order matters: the old closures go first because the builders append new ones, and the
    // signature is set before building because buildRoute() may replace it.
    void rebuild() {
        syncs_.clear();
        signature_ = computeSignature();
        auto* page = new QWidget;
        auto* col = new QVBoxLayout(page);
        col->setContentsMargins(0, 0, 8, 0);
        col->setSpacing(8);
        switch (page_) {
            case PlanningPage::Orbat: buildOrbat(page, col); break;
            case PlanningPage::Sync: buildSync(page, col); break;
            case PlanningPage::Route: buildRoute(page, col); break;
        }
        col->addStretch(1);
        // The old page is taken out first because setWidget() would delete it at once. Rebuilds
        // are often called from a signal of a widget on that page, so it has to live until the
        // handler has returned; deleteLater() sees to that.
        QWidget* old = scroll_->takeWidget();
        scroll_->setWidget(page);
        if (old) old->deleteLater();
    }

    // ---- ORBAT ----
    void buildOrbat(QWidget* page, QVBoxLayout* col) {
        const Board b = board();
        col->addWidget(plain(
            QStringLiteral(
                "Order of battle · Choose a unit or formation to change who it reports to. This leaves the labels on the map alone."),
            page, "small"));
        // Stops before any editing control is made, so nothing on this page can write over an
        // order of battle it cannot read.
        if (!readOrbat(b)) {
            col->addWidget(
                plain(QStringLiteral("This board uses a different order of battle format. Its data is preserved."), page));
            return;
        }
        auto* add = new QHBoxLayout;
        auto* name = new QLineEdit(page);
        name->setAccessibleName(QStringLiteral("Formation name"));
        name->setPlaceholderText(QStringLiteral("Formation name"));
        name->setProperty(board::ui::kAutofocus, true);
        auto* addButton = button(QStringLiteral("Add formation"), page, "primary");
        addButton->setEnabled(false);
        // Cutting an overlong text calls setText, which enters this handler again with the limited
        // text; that pass finds nothing to cut, so the recursion ends. A name of spaces only
        // leaves the button disabled.
        connect(name, &QLineEdit::textChanged, addButton, [name, addButton] {
            const std::string limited = limitCharacters(ss(name->text()), kFormationNameMax);
            if (qs(limited) != name->text()) name->setText(qs(limited));
            addButton->setEnabled(!name->text().trimmed().isEmpty());
        });
        // Shared by the button and the Enter key. Enter works even while the button is disabled,
        // hence the second check for blank text.
        auto doAdd = [this, name] {
            const std::string text = ss(name->text());
            if (QString::fromStdString(text).trimmed().isEmpty()) return;
            // The id is made outside the operation, so the operation carries a fixed id and
            // depends on nothing but the board it is given. The text was copied above, so clearing
            // the field is harmless, and it disables the button again.
            const std::string id = hooks_.newGroupId();
            name->clear();
            commit([text, id](const Board& bb) { return addFormation(bb, text, id); });
        };
        connect(addButton, &QPushButton::clicked, this, doAdd);
        connect(name, &QLineEdit::returnPressed, this, doAdd);
        add->addWidget(name, 1);
        add->addWidget(addButton);
        col->addLayout(add);

        const auto rows = orbatRows(b, hooks_.symbolTitle);
        if (rows.empty()) {
            col->addWidget(plain(QStringLiteral("Units appear here as you add them to the map."), page, "small"));
            return;
        }
        // Removing a formation also removes its tasks, so the Remove button is offered only when
        // the matrix can be read.
        const bool syncKnown = readSync(b).has_value();
        for (const auto& r : rows) {
            auto* rowButton = new QToolButton(page);
            rowButton->setProperty("kind", "ghost");
            rowButton->setProperty("hasText", true);
            rowButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            rowButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            rowButton->setMinimumHeight(40);
            // A row with no unit id is a formation: it gets the name field and the Remove button,
            // while a unit gets just the "Reports to" choice.
            const bool unit = !r.unit.empty();
            rowButton->setIcon(board::ui::icon(unit ? QStringLiteral("unit") : QStringLiteral("layers"), board::ui::colour::ink));
            const std::string id = r.id, unitId = r.unit;
            // Finds the row again by id on each call, because the rows of this build are gone when
            // the closure runs later. The text has two lines, for example "Unnamed formation"
            // above "Formation"; a row that has vanished gives an empty text.
            auto title = [this, id](const Board& bb) {
                for (const auto& x : orbatRows(bb, hooks_.symbolTitle))
                    if (x.id == id) {
                        const QString n = x.name.empty() ? QStringLiteral("Unnamed formation") : qs(x.name);
                        QString sub = QStringLiteral("Formation");
                        if (!x.unit.empty())
                            if (const json::Value* u = board::findItem(bb, x.unit)) sub = qs(hooks_.symbolTitle(*u));
                        return n + QStringLiteral("\n") + sub;
                    }
                return QString();
            };
            rowButton->setText(title(b));
            // Only the first line, the name, is announced; the line below it stays visual.
            rowButton->setAccessibleName(rowButton->text().section(QLatin1Char('\n'), 0, 0));
            QPointer<QToolButton> guard(rowButton);
            syncs_.push_back([guard, title](const Board& bb) {
                if (guard) guard->setText(title(bb));
            });
            auto* line = new QHBoxLayout;
            line->setContentsMargins(std::min(r.depth, kMaxIndent) * 20, 0, 0, 0);
            line->addWidget(rowButton);
            col->addLayout(line);
            // Clicking the open row closes it and clicking another moves the editor there, so at
            // most one row is open.
            connect(rowButton, &QToolButton::clicked, this, [this, id] {
                openRow_ = openRow_ == id ? std::string() : id;
                confirmRemove_ = false;
                rebuild();
            });
            if (openRow_ != id) continue;
            auto* editor = new QWidget(page);
            auto* ed = new QVBoxLayout(editor);
            // Sits 28 pixels further in than its row: at depth 2 the row starts at 40 and the
            // editor at 68.
            ed->setContentsMargins(std::min(r.depth, kMaxIndent) * 20 + 28, 0, 0, 8);
            if (!unit) {
                ed->addWidget(plain(QStringLiteral("Formation"), editor));
                auto* f = field(editor, QStringLiteral("Formation"), [id](const Board& bb) {
                    if (auto o = readOrbat(bb))
                        for (const auto& g : o->groups)
                            if (g.id == id) return qs(g.name);
                    return QString();
                });
                // textEdited fires for typing only, so the setText that cuts an overlong name does
                // not call this handler again. The limited text is what gets committed.
                connect(f, &QLineEdit::textEdited, this, [this, id, f](const QString& t) {
                    const std::string limited = limitCharacters(ss(t), kFormationNameMax);
                    if (qs(limited) != t) f->setText(qs(limited));
                    commit([id, limited](const Board& bb) { return renameFormation(bb, id, limited); }, "name:" + id);
                });
                ed->addWidget(f);
            }
            ed->addWidget(plain(QStringLiteral("Reports to"), editor));
            auto* parent = new QComboBox(editor);
            parent->setAccessibleName(QStringLiteral("Reports to"));
            parent->addItem(QStringLiteral("Top level"), QString());
            for (const auto& c : reportsToCandidates(rows, id)) parent->addItem(qs(c.name), qs(c.id));
            // findData returns -1 when the parent is not among the candidates, and the maximum
            // with 0 then shows "Top level", whose data is the empty id.
            parent->setCurrentIndex(std::max(0, parent->findData(qs(r.parent))));
            // activated reports a choice made by the user, so setting the index above commits
            // nothing.
            connect(parent, &QComboBox::activated, this, [this, id, parent](int i) {
                const std::string to = ss(parent->itemData(i).toString());
                commit([this, id, to](const Board& bb) { return setOrbatParent(bb, id, to, hooks_.symbolTitle); });
            });
            ed->addWidget(parent);
            if (!unit && syncKnown) {
                if (!confirmRemove_) {
                    auto* remove = button(QStringLiteral("Remove"), editor, "danger");
                    // The first click only asks: it sets the flag, and the rebuilt editor shows
                    // the question with its two buttons in place of this one.
                    connect(remove, &QPushButton::clicked, this, [this] {
                        confirmRemove_ = true;
                        rebuild();
                    });
                    ed->addWidget(remove, 0, Qt::AlignLeft);
                } else {
                    ed->addWidget(
                        plain(QStringLiteral("Remove this formation and its tasks? Its members move up one level."), editor));
                    auto* choices = new QHBoxLayout;
                    auto* cancel = button(QStringLiteral("Cancel"), editor);
                    auto* confirm = button(QStringLiteral("Remove formation"), editor, "danger");
                    connect(cancel, &QPushButton::clicked, this, [this] {
                        confirmRemove_ = false;
                        rebuild();
                    });
                    connect(confirm, &QPushButton::clicked, this, [this, id] {
                        // The view state is cleared before the commit and no rebuild is called
                        // here. The refresh that follows the store change finds a different
                        // signature and builds the page without the editor.
                        confirmRemove_ = false;
                        openRow_.clear();
                        commit([id](const Board& bb) { return removeFormation(bb, id); });
                    });
                    choices->addWidget(cancel);
                    choices->addWidget(confirm);
                    choices->addStretch(1);
                    ed->addLayout(choices);
                }
            }
            col->addWidget(editor);
        }
    }

    // ---- sync matrix ----
    void buildSync(QWidget* page, QVBoxLayout* col) {
        const Board b = board();
        auto* top = new QHBoxLayout;
        top->addWidget(plain(QStringLiteral("H-hour · UTC"), page));
        auto* hHour = field(page, QStringLiteral("H-hour · UTC"), [](const Board& bb) { return qs(hHourFieldText(bb)); });
        hHour->setPlaceholderText(QStringLiteral("YYYY-MM-DDTHH:MM"));
        // Commits on Enter or when focus leaves, not on each keystroke, since a half-typed date
        // does not parse. An empty field clears the H-hour.
        connect(hHour, &QLineEdit::editingFinished, this, [this, hHour] {
            const QString t = hHour->text().trimmed();
            if (t.isEmpty()) {
                commit([](const Board& bb) { return setHHour(bb, std::nullopt); });
                return;
            }
            // A value that does not parse is ignored.
            if (const auto at = hHourFromField(ss(t))) commit([at](const Board& bb) { return setHHour(bb, *at); });
            else hHour->setText(qs(hHourFieldText(board())));
        });
        top->addWidget(hHour, 1);
        auto* copy = button(QStringLiteral("Copy matrix"), page);
        connect(copy, &QPushButton::clicked, this, [this] {
            // Reads the board at the moment of the click, so edits made since the page was built
            // are included.
            hooks_.copy(qs(tableText(syncMatrixTable(board(), hooks_.symbolTitle))));
            hooks_.notice(QStringLiteral("Sync matrix copied"));
        });
        top->addWidget(copy);
        col->addLayout(top);
        col->addWidget(plain(
            QStringLiteral(
                "Set starts in minutes from H-hour. Use negative numbers for earlier phases. The brief row also updates the phase captions."),
            page, "small"));
        // The H-hour row and the copy button are already in place by now; only the grid and the
        // old-entries line are left out.
        if (!readSync(b)) {
            col->addWidget(plain(QStringLiteral("This board uses a different matrix format. Its data is preserved."), page));
            return;
        }
        const auto phases = BoardView(b).phases();
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(6);
        grid->setVerticalSpacing(4);
        grid->addWidget(plain(QStringLiteral("Start · min"), page), 0, 0);
        // Grid column, with column 0 kept for row headings. Row 0 holds the phase heads, row 1 the
        // brief and rows from 2 on the order of battle; each loop walks the same phases, which
        // keeps the columns aligned.
        int c = 1;
        for (const json::Value& p : phases) {
            // The closures outlive the board copy b, so they hold their own id string and look the
            // phase up again. A phase deleted in the meantime gives empty text.
            const std::string pid(PhaseView(p).id());
            auto* head = new QVBoxLayout;
            head->addWidget(label(page, [pid](const Board& bb) {
                const json::Value* ph = board::findPhase(bb, pid);
                return ph ? qs(PhaseView(*ph).name()) : QString();
            }));
            auto* offset =
                field(page, QStringLiteral("Start of %1 in minutes").arg(qs(PhaseView(p).name())), [pid](const Board& bb) {
                    const json::Value* ph = board::findPhase(bb, pid);
                    const auto o = ph ? PhaseView(*ph).offsetMin() : std::nullopt;
                    return o ? qs(json::numberText(*o)) : QString();
                });
            offset->setPlaceholderText(QStringLiteral("—"));
            // Waits until editing ends because "-" is a normal step on the way to "-30". Empty
            // means no offset at all, which is different from 0, a start at H-hour itself.
            connect(offset, &QLineEdit::editingFinished, this, [this, offset, pid] {
                const QString t = offset->text().trimmed();
                if (t.isEmpty()) {
                    commit([pid](const Board& bb) { return setPhaseOffset(bb, pid, std::nullopt); });
                    return;
                }
                if (const auto v = parseOffsetField(ss(t))) {
                    commit([pid, v](const Board& bb) { return setPhaseOffset(bb, pid, static_cast<double>(*v)); });
                } else {
                    // An entry the field rejects goes back to the stored value.
                    const json::Value* ph = board::findPhase(board(), pid);
                    const auto o = ph ? PhaseView(*ph).offsetMin() : std::nullopt;
                    offset->setText(o ? qs(json::numberText(*o)) : QString());
                }
            });
            head->addWidget(offset);
            // The start text is worked out from the board as well as the phase, so it is
            // registered as a label that each refresh recomputes.
            head->addWidget(label(
                page,
                [pid](const Board& bb) {
                    const json::Value* ph = board::findPhase(bb, pid);
                    return ph ? qs(phaseStartText(bb, *ph)) : QString();
                },
                "small"));
            grid->addLayout(head, 0, c++);
        }
        grid->addWidget(plain(QStringLiteral("Brief"), page), 1, 0);
        c = 1;
        for (const json::Value& p : phases) {
            const std::string pid(PhaseView(p).id());
            auto* note = field(page, QStringLiteral("Brief for %1").arg(qs(PhaseView(p).name())), [pid](const Board& bb) {
                const json::Value* ph = board::findPhase(bb, pid);
                return ph ? qs(PhaseView(*ph).note()) : QString();
            });
            // As with formation names, the text is limited before it is committed, and the setText
            // here does not trigger the handler again.
            connect(note, &QLineEdit::textEdited, this, [this, pid, note](const QString& t) {
                const std::string limited = limitCharacters(ss(t), kPhaseNoteMax);
                if (qs(limited) != t) note->setText(qs(limited));
                commit([pid, limited](const Board& bb) { return setPhaseNote(bb, pid, limited); }, "note:" + pid);
            });
            grid->addWidget(note, 1, c++);
        }
        const auto rows = orbatRows(b, hooks_.symbolTitle);
        int r = 2;
        for (const auto& row : rows) {
            const std::string rid = row.id;
            grid->addWidget(label(page,
                                  [this, rid](const Board& bb) {
                                      for (const auto& x : orbatRows(bb, hooks_.symbolTitle))
                                          if (x.id == rid) return qs(x.name);
                                      return QString();
                                  }),
                            r, 0);
            c = 1;
            for (const json::Value& p : phases) {
                const std::string pid(PhaseView(p).id());
                auto* task =
                    field(page, qs(row.name) + QStringLiteral(" · ") + qs(PhaseView(p).name()), [rid, pid](const Board& bb) {
                        // A task is found by row id and phase id, not by grid position, so it
                        // stays with its row when the order of battle is rearranged.
                        const auto s = readSync(bb);
                        return s ? qs(s->task(rid, pid)) : QString();
                    });
                task->setPlaceholderText(QStringLiteral("Task"));
                // Unlike names and notes, the text is not limited here; setTask receives it as
                // typed.
                connect(task, &QLineEdit::textEdited, this, [this, rid, pid](const QString& t) {
                    const std::string text = ss(t);
                    commit([rid, pid, text](const Board& bb) { return setTask(bb, rid, pid, text); }, "task:" + rid + ":" + pid);
                });
                grid->addWidget(task, r, c++);
            }
            ++r;
        }
        col->addLayout(grid);
        if (rows.empty())
            col->addWidget(
                plain(QStringLiteral("Add a formation in ORBAT or a unit on the map to create a task row."), page, "small"));
        // Shown only for a count above zero. Once the entries are cleared, the "1" in the
        // signature becomes "0" and the rebuild removes this line.
        if (const std::size_t stale = staleTaskCount(b, hooks_.symbolTitle)) {
            auto* line = new QHBoxLayout;
            line->addWidget(plain(QStringLiteral("%1 task entries from deleted rows or phases remain in this file.").arg(stale),
                                  page, "small"),
                            1);
            auto* clear = button(QStringLiteral("Clear old entries"), page);
            connect(clear, &QPushButton::clicked, this,
                    [this] { commit([this](const Board& bb) { return clearStaleTasks(bb, hooks_.symbolTitle); }); });
            line->addWidget(clear);
            col->addLayout(line);
        }
    }

    // ---- route card ----
    RouteOptions routeOptions() const {
        RouteOptions o;
        bool ok = false;
        const double v = speed_.trimmed().toDouble(&ok);
        o.speedKmh = ok ? v : std::nan("");
        o.reverse = reverse_;
        if (!startPhase_.empty()) o.startPhase = startPhase_;
        return o;
    }

    void buildRoute(QWidget* page, QVBoxLayout* col) {
        // cands and chosen point into this copy, so it has to live until the page is built. The
        // closures keep only the item id, because the copy is gone when they run.
        const Board b = board();
        const auto cands = routeCandidates(b, hooks_.graphicRule);
        if (cands.empty()) {
            col->addWidget(
                plain(QStringLiteral(
                          "Draw a line with two or more points on the map, then return here. Each point becomes a waypoint."),
                      page));
            return;
        }
        // A line chosen earlier is kept as long as it is still a candidate, so a rebuild does not
        // switch lines.
        const json::Value* chosen = nullptr;
        for (const json::Value* g : cands)
            if (board::ItemView(*g).id() == lineId_) chosen = g;
        if (!chosen) {
            // The selected graphic when it is a line, else the first.
            for (const std::string& s : hooks_.store->selection.peek())
                for (const json::Value* g : cands)
                    if (!chosen && board::ItemView(*g).id() == s) chosen = g;
            if (!chosen) chosen = cands.front();
            lineId_ = std::string(board::ItemView(*chosen).id());
            // rebuild() took the signature before lineId_ changed. Without this update the next
            // refresh would see a difference and rebuild the page for nothing.
            signature_ = computeSignature();
        }
        auto* form = new QGridLayout;
        form->addWidget(plain(QStringLiteral("Line"), page), 0, 0);
        auto* line = new QComboBox(page);
        line->setAccessibleName(QStringLiteral("Line"));
        for (std::size_t i = 0; i < cands.size(); ++i)
            line->addItem(qs(routeLineLabel(*cands[i], i)), qs(board::ItemView(*cands[i]).id()));
        line->setCurrentIndex(std::max(0, line->findData(qs(lineId_))));
        // Line, speed, start and direction are not stored on the board, so no refresh follows a
        // change to them and each handler calls rebuild() itself.
        connect(line, &QComboBox::activated, this, [this, line](int i) {
            lineId_ = ss(line->itemData(i).toString());
            rebuild();
        });
        form->addWidget(line, 1, 0);
        form->addWidget(plain(QStringLiteral("Speed · km/h"), page), 0, 1);
        auto* speed = new QLineEdit(speed_, page);
        speed->setAccessibleName(QStringLiteral("Speed · km/h"));
        connect(speed, &QLineEdit::editingFinished, this, [this, speed] {
            speed_ = speed->text();
            rebuild();
        });
        form->addWidget(speed, 1, 1);
        // Without an offset on at least one phase there is no start time to count from, so the
        // choice is left out.
        bool anyOffset = false;
        for (const json::Value& p : BoardView(b).phases()) anyOffset = anyOffset || PhaseView(p).offsetMin().has_value();
        if (anyOffset) {
            form->addWidget(plain(QStringLiteral("Start at"), page), 0, 2);
            auto* start = new QComboBox(page);
            start->setAccessibleName(QStringLiteral("Start at"));
            start->addItem(QStringLiteral("Elapsed time only"), QString());
            for (const json::Value& p : BoardView(b).phases())
                if (PhaseView(p).offsetMin()) start->addItem(qs(PhaseView(p).name()), qs(PhaseView(p).id()));
            start->setCurrentIndex(std::max(0, start->findData(qs(startPhase_))));
            connect(start, &QComboBox::activated, this, [this, start](int i) {
                startPhase_ = ss(start->itemData(i).toString());
                rebuild();
            });
            form->addWidget(start, 1, 2);
        } else {
            // Drops an earlier choice, which routeOptions() would otherwise still pass on below.
            startPhase_.clear();
        }
        auto* reverse = new QCheckBox(QStringLiteral("Reverse"), page);
        // Set before the connection is made, because toggled also fires for changes made by code:
        // with reverse_ true, the handler would rebuild, check the new box and rebuild again
        // without end.
        reverse->setChecked(reverse_);
        connect(reverse, &QCheckBox::toggled, this, [this](bool on) {
            reverse_ = on;
            rebuild();
        });
        form->addWidget(reverse, 1, 3);
        col->addLayout(form);

        const RouteOptions options = routeOptions();
        // Written as a negated comparison so that NaN is caught too: any comparison with NaN is
        // false, whereas a plain "less than" test would let it through.
        if (!(options.speedKmh >= kMinSpeedKmh)) {
            col->addWidget(plain(QStringLiteral("Enter a speed of at least 0.1 km/h."), page));
            return;
        }
        // The id and options are captured by value. Changing either rebuilds the page, so the
        // closures do not go on with old settings.
        const std::string id = lineId_;
        auto* summary = new QHBoxLayout;
        summary->addWidget(label(page,
                                 [this, id, options](const Board& bb) {
                                     const json::Value* g = board::findItem(bb, id);
                                     return g ? qs(routeSummary(routeLegs(bb, *g, options))) : QString();
                                 }),
                           1);
        auto* copy = button(QStringLiteral("Copy route card"), page);
        // Looks up the line and asks for the position format at the time of the click, so the copy
        // matches the current board and setting.
        connect(copy, &QPushButton::clicked, this, [this, id, options] {
            const json::Value* g = board::findItem(board(), id);
            if (!g) return;
            hooks_.copy(qs(tableText(routeCardTable(board(), *g, options, hooks_.positionFormat()))));
            hooks_.notice(QStringLiteral("Route card copied"));
        });
        summary->addWidget(copy);
        col->addLayout(summary);

        auto* table = new QTableWidget(page);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->hide();
        table->setMinimumHeight(220);
        QPointer<QTableWidget> guard(table);
        // Does both the first fill and later updates. If the line is gone it leaves the table as
        // it is; the changed list of candidates makes refresh() rebuild the page.
        auto fill = [this, guard, id, options](const Board& bb) {
            if (!guard) return;
            const json::Value* g = board::findItem(bb, id);
            if (!g) return;
            const auto rows = routeCardTable(bb, *g, options, hooks_.positionFormat());
            // clear() also removes the headings, so they are set again after it. rows[0] is not
            // shown, rows[1] gives the headings and the rest is the body: five rows make three
            // table rows, with rows[2] in table row 0.
            guard->clear();
            guard->setColumnCount(static_cast<int>(rows[1].size()));
            guard->setRowCount(static_cast<int>(rows.size()) - 2);
            QStringList heads;
            for (const auto& h : rows[1]) heads << qs(h);
            guard->setHorizontalHeaderLabels(heads);
            for (std::size_t r = 2; r < rows.size(); ++r)
                for (std::size_t c = 0; c < rows[r].size(); ++c)
                    guard->setItem(static_cast<int>(r - 2), static_cast<int>(c), new QTableWidgetItem(qs(rows[r][c])));
            guard->resizeColumnsToContents();
        };
        fill(b);
        // field() and label() register their own closures; the table is filled by hand, so its
        // closure must be added here.
        syncs_.push_back(fill);
        col->addWidget(table);
        col->addWidget(plain(
            QStringLiteral(
                "Each bearing starts at the previous point and uses true north. Times assume straight legs at constant speed, with no allowance for terrain or stops."),
            page, "small"));
    }
};

}  // namespace

// The widget is returned without a parent, so the caller has to take ownership, for example by
// placing it in a layout or window.
QWidget* planningDialog(PlanningHooks hooks, PlanningPage page) { return new PlanningDialog(std::move(hooks), page); }

}  // namespace corvane::brief::ui
