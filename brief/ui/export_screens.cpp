/*
 * Runs exports chosen by command or in a dialog, and saves what they produce. start gathers the
 * displayed board, current phase, projection, base map and options into a context and hands it to
 * the runner. finished receives the outcome, offers the data to the host for saving and then calls
 * the callback that start was given. busyChanged is raised before the run and lowered after the
 * saving. The dialog is built from the registry's exporters and goes through the same start, which
 * refuses a second run.
 */
#include "brief/ui/export_screens.h"

#include "brief/board_picture.h"
#include "widgets/labels.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "board/commands.h"
#include "board/store.h"
#include "map/view/base_map_kinds.h"
#include "widgets/icons.h"
#include "widgets/overlay_stack.h"

namespace corvane::brief::ui {

using board::ui::plainLabel;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }


}  // namespace

// The overlay stack is the Qt parent, so it deletes this object.
ExportScreens::ExportScreens(board::ScreenHost& host, ExportMount mount, ExporterRegistry& registry)
    : QObject(&host.dialogs()), host_(host), mount_(std::move(mount)), registry_(registry), runner_(this) {
    connect(&runner_, &ExportRunner::finished, this, &ExportScreens::finished);
}

// While a run is on, this returns without calling done, so callers that wait for done must check
// the runner first. The exporter's address is kept, so it must outlive the run.
void ExportScreens::start(const Exporter& exporter, std::map<std::string, bool> options, std::function<void(bool)> done) {
    if (runner_.running()) return;
    const board::BoardStore& store = host_.store();
    ExportContext c;
    c.board = store.displayed();
    c.phaseId = store.currentPhase.get();
    if (mount_.projection) c.projection = mount_.projection();
    // A projection only makes sense over the map it was made for: without a map both go.
    if (mount_.basemap) c.basemap = mount_.basemap();
    if (!c.basemap) {
        c.projection.reset();
        // When the workspace offers no map, one is opened from the same board that is exported.
        c.basemap = openBaseMapNow(c.board);
    }
    c.options = std::move(options);
    // The callback is stored and busyChanged raised before the runner starts, so an outcome that
    // comes at once finds both in place.
    pending_ = std::move(done);
    current_ = &exporter;
    emit busyChanged(true);
    runner_.start(exporter, std::move(c), mount_.standard ? mount_.standard() : symbols::Standard::App6);
}

void ExportScreens::finished(const ExportOutcome& outcome) {
    // Taken out before anything is called, so a done that starts another export does not have its
    // new callback overwritten. The reset is needed because a moved-from function may still hold
    // something.
    auto done = std::move(pending_);
    pending_ = {};
    // Holds its own copy of done, since saving may answer after this method has returned. The busy
    // state is lowered before done is called.
    const auto end = [this, done](bool saved) {
        emit busyChanged(false);
        if (done) done(saved);
    };
    switch (outcome.state) {
        case ExportOutcome::State::Cancelled: return end(false);
        case ExportOutcome::State::Failed:
            host_.showNotice(QStringLiteral("Couldn\u2019t export: %1").arg(qs(outcome.error)));
            return end(false);
        case ExportOutcome::State::Done: break;
    }
    const ExportResult& r = outcome.result;
    const QString ext = r.type.extensions.empty() ? QString() : qs(r.type.extensions.front());
    // saveFile may answer after this object is gone; self is tested before end, which uses this.
    QPointer<ExportScreens> self(this);
    // Copied, like the bytes below, so the saving does not depend on outcome staying alive.
    const QString message = qs(r.message);
    host_.saveFile(qs(r.name), qs(r.type.description), qs(r.type.mime), ext,
                   QByteArray(r.data.data(), static_cast<qsizetype>(r.data.size())),
                   [self, end, message](bool saved, const QString& error) {
                       if (!self) return;
                       // A save the planner cancelled says nothing.
                       if (saved) self->host_.showNotice(message);
                       else if (!error.isEmpty()) self->host_.showNotice(QStringLiteral("Couldn\u2019t export: %1").arg(error));
                       // Reached for saved, failed and cancelled alike; without it the dialog
                       // would stay busy.
                       end(saved);
                   });
}

QWidget* ExportScreens::dialog(std::function<void()> close) {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("exportDialog"));
    w->setMinimumWidth(420);
    auto* v = new QVBoxLayout(w);
    auto* formatLabel = plainLabel(QStringLiteral("Format"));
    formatLabel->setObjectName(QStringLiteral("sectionLabel"));
    v->addWidget(formatLabel);
    auto* group = new QButtonGroup(w);
    // The list is taken once per dialog, and each button's id is its index in it, which selected
    // uses to find the exporter again.
    const std::vector<const Exporter*> list = registry_.list();
    std::vector<QWidget*> controls;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Exporter* e = list[i];
        QString text = qs(e->label);
        if (!e->tag.empty()) text += QStringLiteral("  \u00b7 ") + qs(e->tag);
        auto* b = new QRadioButton(text);
        b->setObjectName(qs("format-" + e->id));
        if (!e->icon.empty()) b->setIcon(board::ui::icon(qs(e->icon)));
        group->addButton(b, static_cast<int>(i));
        v->addWidget(b);
        controls.push_back(b);
    }
    auto* description = plainLabel({});
    description->setObjectName(QStringLiteral("exportDescription"));
    v->addWidget(description);
    auto* optionsBox = new QWidget;
    auto* optionsLayout = new QVBoxLayout(optionsBox);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    v->addWidget(optionsBox);
    auto* progress = new QProgressBar;
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    progress->hide();
    v->addWidget(progress);
    auto* step = plainLabel({});
    step->hide();
    v->addWidget(step);
    auto* footer = new QHBoxLayout;
    auto* actionsBox = new QWidget;
    auto* actionsLayout = new QHBoxLayout(actionsBox);
    actionsLayout->setContentsMargins(0, 0, 0, 0);
    footer->addWidget(actionsBox);
    footer->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->hide();
    auto* download = new QPushButton(QStringLiteral("Download"));
    download->setObjectName(QStringLiteral("download"));
    download->setProperty("kind", "primary");
    download->setDefault(true);
    footer->addWidget(cancel);
    footer->addWidget(download);
    v->addLayout(footer);

    // Shared pointers, because the lambdas below outlive this method and must work on the same map
    // and list.
    auto options = std::make_shared<std::map<std::string, bool>>();
    auto optionBoxes = std::make_shared<std::vector<QWidget*>>();
    const auto selected = [group, list]() -> const Exporter* {
        const int id = group->checkedId();
        return id >= 0 && static_cast<std::size_t>(id) < list.size() ? list[static_cast<std::size_t>(id)] : nullptr;
    };
    // Choosing another exporter resets its options: every switch starts off.
    const auto show = [=, this]() {
        const Exporter* e = selected();
        description->setText(e ? qs(e->description) : QString());
        options->clear();
        // Emptied before the widgets are deleted, since setBusy goes through these pointers.
        optionBoxes->clear();
        // A layout item does not own its widget, so both are deleted.
        while (QLayoutItem* item = optionsLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        while (QLayoutItem* item = actionsLayout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (!e) return;
        for (const ExportOption& o : e->options) {
            auto* box = new QCheckBox(qs(o.label));
            box->setObjectName(qs("option-" + o.key));
            // A key appears only once its box is toggled, so exporters must read a missing key as
            // off.
            connect(box, &QCheckBox::toggled, box, [options, key = o.key](bool on) { (*options)[key] = on; });
            optionsLayout->addWidget(box);
            optionBoxes->push_back(box);
            if (!o.note.empty()) {
                auto* note = plainLabel(qs(o.note));
                note->setContentsMargins(24, 0, 0, 0);
                optionsLayout->addWidget(note);
            }
        }
        for (const ExportAction& a : e->actions) {
            auto* b = new QPushButton(qs(a.label));
            if (!a.icon.empty()) b->setIcon(board::ui::icon(qs(a.icon)));
            // Actions run directly in the click, outside the runner: no busy state, no progress,
            // and no base map opened when the mount gives none. The options are read at the click,
            // so they hold the latest switches.
            connect(b, &QPushButton::clicked, b, [this, a, options] {
                ExportContext c;
                c.board = host_.store().displayed();
                c.phaseId = host_.store().currentPhase.get();
                if (mount_.projection) c.projection = mount_.projection();
                if (mount_.basemap) c.basemap = mount_.basemap();
                c.options = *options;
                try {
                    if (auto notice = a.run ? a.run(c) : std::nullopt) host_.showNotice(qs(*notice));
                } catch (const std::exception& err) {
                    host_.showNotice(QStringLiteral("Couldn\u2019t export: %1").arg(qs(err.what())));
                }
            });
            actionsLayout->addWidget(b);
            // Kept with the option boxes so that setBusy disables the actions too.
            optionBoxes->push_back(b);
        }
    };
    // A change of choice toggles two buttons; only the newly checked one rebuilds the options.
    connect(group, &QButtonGroup::idToggled, w, [show](int, bool on) {
        if (on) show();
    });
    if (!list.empty()) group->button(0)->setChecked(true);
    // Needed for an empty list, where no toggle comes; repeating show does no harm because it
    // clears what it built before.
    show();

    QPointer<QWidget> guard(w);
    // Used on entering and leaving a run; progress and step text are cleared both times, so no run
    // starts with the last one's values.
    const auto setBusy = [=](bool busy, const Exporter* e) {
        for (QWidget* c : controls) c->setEnabled(!busy);
        for (QWidget* c : *optionBoxes) c->setEnabled(!busy);
        download->setEnabled(!busy);
        download->setText(!busy ? QStringLiteral("Download")
                                : (e && e->records ? QStringLiteral("Recording\u2026") : QStringLiteral("Preparing\u2026")));
        progress->setVisible(busy);
        progress->setValue(0);
        step->setVisible(busy);
        step->clear();
        cancel->setVisible(busy);
    };
    // w is the context object, so deleting the dialog ends this connection while the runner lives
    // on. A fraction of 0.375 shows as 38, and 1.2 as 100.
    connect(&runner_, &ExportRunner::progressed, w, [progress, step](double f, const QString& text) {
        progress->setValue(static_cast<int>(std::lround(std::clamp(f, 0.0, 1.0) * 100)));
        step->setText(text);
    });
    connect(cancel, &QPushButton::clicked, w, [this] { runner_.cancel(); });
    connect(download, &QPushButton::clicked, w, [=, this] {
        const Exporter* e = selected();
        // During a run start would return without calling its callback, and setBusy would never be
        // undone.
        if (!e || runner_.running()) return;
        setBusy(true, e);
        start(*e, *options, [guard, setBusy, close, e](bool saved) {
            // The dialog may have been closed meanwhile, which deletes the widgets setBusy uses.
            if (!guard) return;
            setBusy(false, e);
            // After a failure or a cancel the dialog stays open with its choices.
            if (saved && close) close();
        });
    });
    // Closing the dialog while an export runs cancels it.
    connect(w, &QObject::destroyed, this, [this] {
        if (runner_.running()) runner_.cancel();
    });
    return w;
}

ExportScreens& mountExportScreens(board::ScreenHost& host, ExportMount mount, ExporterRegistry& registry) {
    auto* screens = new ExportScreens(host, std::move(mount), registry);
    host.dialogs().registerDialog(
        QStringLiteral("export"), QStringLiteral("Export"),
        [screens](const QVariant&, board::ui::OverlayStack::Close close) { return screens->dialog(std::move(close)); });
    board::ui::OverlayStack& dialogs = host.dialogs();
    host.commands().registerCommand({"export.open",
                                     "Export",
                                     "Board",
                                     "export",
                                     {"Mod+E"},
                                     false,
                                     true,
                                     [&host] { return host.inEditor(); },
                                     [&dialogs] { dialogs.openDialog(QStringLiteral("export")); }});
    // One command per exporter registered so far; later ones appear only in the dialog, which
    // reads the registry when it is built.
    for (const Exporter* e : registry.list()) {
        const std::string id = e->id;
        host.commands().registerCommand({"export." + id,
                                         "Export: " + e->label,
                                         "Board",
                                         e->icon,
                                         {},
                                         false,
                                         true,
                                         [&host, screens] { return host.inEditor() && !screens->running(); },
                                         [screens, &registry, id] {
                                             // Looked up again by id, so the command does nothing
                                             // if the registry no longer has the exporter. It runs
                                             // with no options set and no callback to tell.
                                             if (const Exporter* x = registry.find(id)) screens->start(*x, {}, {});
                                         }});
    }
    return *screens;
}

}  // namespace corvane::brief::ui
