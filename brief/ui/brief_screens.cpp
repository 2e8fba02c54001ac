/*
 * Connects phase playback to the board store, the settings, the commands and a caption shown in
 * brief mode. Commands drive the playback, which reads and sets the store's current phase through
 * callbacks and reports its transition back to the store. Brief mode is held both by the playback
 * and by the signal brief_; setBriefMode and boardOpened change both, and an effect derives the
 * caption from the signal and the store. Planning is separate: its commands open one dialog on a
 * given page.
 */
#include "brief/ui/brief_screens.h"

#include "board/commands.h"
#include "board/qt_timers.h"
#include "board/settings_registry.h"
#include "board/store.h"
#include "brief/ui/brief_caption.h"
#include "brief/ui/planning_dialog.h"
#include "graphics/catalogue.h"
#include "graphics/unit_marks.h"
#include "map/coordinate_format.h"
#include "widgets/overlay_stack.h"

#include <QClipboard>
#include <QGuiApplication>

namespace corvane::brief::ui {

BriefScreens::BriefScreens(board::ScreenHost& host, BriefMount mount)
    : host_(host), mount_(std::move(mount)), timers_(std::make_unique<board::QtTimerFactory>()) {
    board::BoardStore& store = host_.store();
    PlaybackHost p;
    p.board = [&store] { return store.peekPresent(); };
    p.currentPhase = [&store] { return store.currentPhase.peek(); };
    p.setCurrentPhase = [&store](const std::string& id) { store.currentPhase.set(id); };
    p.reducedMotion = [this] { return reducedMotion(); };
    // This uses playback_, which is assigned only after the PhasePlayback constructor returns, so
    // that constructor must not call it. While a transition runs the store holds the current
    // phase's id, otherwise nothing.
    p.changed = [this, &store] {
        const auto& t = playback_->transition();
        store.transition.set(t ? std::optional<std::string>(store.currentPhase.peek()) : std::nullopt);
        if (mount_.changed) mount_.changed();
    };
    // timers_ is declared before playback_, so it is destroyed after the playback that was given a
    // reference to it.
    playback_ = std::make_unique<PhasePlayback>(store.clock(), *timers_, std::move(p));

    board::Setting reduced{QString::fromLatin1(kReducedMotionKey),
                           QStringLiteral("Reduce motion"),
                           QStringLiteral("Change phases at once instead of gliding units to their next positions."),
                           json::Value(false),
                           {}};
    reduced.ui.kind = board::SettingUi::Kind::Toggle;
    host_.settings().registerSetting(reduced);
    registerCommands();
    registerPlanning();

    caption_ = new BriefCaption;
    host_.addBoardOverlay(QStringLiteral("brief-caption"), 30, caption_);
    captionEffect_ = board::Effect([this, &store] {
        const bool on = brief_.get() && store.screen.get() == board::Screen::Editor;
        const board::Board b = store.displayed();
        const std::string current = store.currentPhase.get();
        const int i = board::phaseIndex(b, current);
        const auto phases = board::BoardView(b).phases();
        // The index is tested before use: a current phase missing from the displayed board hides
        // the caption.
        if (!on || i < 0) {
            caption_->setCaption(false, {}, {}, {});
            return;
        }
        const board::PhaseView phase(phases[static_cast<std::size_t>(i)]);
        // The second argument is the last index, not the count: the second of four phases gives
        // phaseCaption(1, 3), and the first counts as 0.
        caption_->setCaption(true, QString::fromStdString(phaseCaption(i, static_cast<int>(phases.size()) - 1)),
                             QString::fromUtf8(phase.name().data(), static_cast<qsizetype>(phase.name().size())),
                             QString::fromUtf8(phase.note().data(), static_cast<qsizetype>(phase.note().size())));
    });
}

BriefScreens::~BriefScreens() = default;

// Read afresh at each call, so a changed setting reaches the playback's callback without any
// rewiring.
bool BriefScreens::reducedMotion() const { return host_.settings().boolValue(QString::fromLatin1(kReducedMotionKey)); }

// Does nothing when the mode is already set, so the tool and selection survive a repeated call.
// The layout changes before the playback, and brief_ last, so the caption follows once the other
// two are in place.
void BriefScreens::setBriefMode(bool on) {
    if (on == playback_->briefMode()) return;
    if (on) {
        host_.commands().chooseTool("select");
        host_.store().selection.set({});
    }
    if (mount_.setBriefLayout) mount_.setBriefLayout(on);
    playback_->setBriefMode(on);
    brief_.set(on);
}

void BriefScreens::boardOpened() {
    // Read first, because the playback leaves brief mode in its own boardOpened; the layout is
    // restored only if it had been changed.
    const bool wasBrief = playback_->briefMode();
    playback_->boardOpened();
    brief_.set(false);
    if (wasBrief && mount_.setBriefLayout) mount_.setBriefLayout(false);
}

void BriefScreens::registerCommands() {
    board::CommandRegistry& r = host_.commands();
    auto inEditor = [this] { return host_.inEditor(); };
    auto brief = [this] { return host_.inEditor() && playback_->briefMode(); };
    r.registerCommand({"phase.next", "Next phase", "Phases", "chevron-right", {"ArrowRight", "]"}, false, true, inEditor, [this] {
                           playback_->step(1);
                       }});
    r.registerCommand(
        {"phase.previous", "Previous phase", "Phases", "chevron-left", {"ArrowLeft", "["}, false, true, inEditor, [this] {
             playback_->step(-1);
         }});
    r.registerCommand({"phase.play", "Play or pause the phases", "Phases", "play", {}, false, true, inEditor, [this] {
                           playback_->togglePlay();
                       }});
    // Space is bound only in brief mode, through this separate command; phase.play does the same
    // throughout the editor without a key.
    r.registerCommand({"phase.play-key", "Play or pause", "Phases", "play", {"Space"}, false, false, brief, [this] {
                           playback_->togglePlay();
                       }});
    r.registerCommand({"brief.toggle", "Brief", "View", "brief", {"B"}, false, true, inEditor, [this] {
                           setBriefMode(!playback_->briefMode());
                       }});
    r.registerCommand({"brief.exit", "Exit brief", "View", "close", {}, false, false, brief, [this] { setBriefMode(false); }});
}

void BriefScreens::registerPlanning() {
    board::BoardStore& store = host_.store();
    board::ui::OverlayStack& dialogs = host_.dialogs();
    dialogs.registerDialog(
        QStringLiteral("planning"), QStringLiteral("Planning"),
        [this, &store](const QVariant& arg, board::ui::OverlayStack::Close) {
            PlanningHooks h;
            h.store = &store;
            h.symbolTitle = [](const json::Value& unit) {
                return graphics::unitMarkKind().symbolTitle(board::UnitView(unit).sidc());
            };
            h.graphicRule = [](const json::Value& g) {
                const graphics::CatalogueEntry* e = graphics::catalogueEntry(board::GraphicView(g).type());
                return e ? std::string(e->ruleInfo().id) : std::string();
            };
            // The format is worked out when asked, from the base map and setting of that moment. A
            // training area or an image overrides the coordinate setting.
            h.positionFormat = [this, &store] {
                const std::string_view kind = board::BoardView(store.peekPresent()).basemap().kind();
                std::string id = host_.settings().textValue(QStringLiteral("map.coordinates")).toStdString();
                if (kind == "training-area") id = "training-area";
                else if (kind == "image") id = "picture-local";
                const map::CoordinateFormat& f = map::coordinateFormat(id);
                // f is captured by reference, so coordinateFormat must return one that outlives
                // the returned PositionFormat.
                return PositionFormat{f.prefix, [&f](const geo::Position& p) { return f.format(p); }};
            };
            h.newGroupId = [] { return "group:" + board::newId("f"); };
            h.copy = [](const QString& text) { QGuiApplication::clipboard()->setText(text); };
            h.notice = [this](const QString& m) { host_.showNotice(m); };
            // An argument that is no number converts to 0, the first page; others are clamped, so
            // 7 opens page 2.
            return planningDialog(std::move(h), static_cast<PlanningPage>(std::clamp(arg.toInt(), 0, 2)));
        },
        true);
    auto editing = [this] { return host_.editorEditing(); };
    // page is copied into the command's function and travels as the dialog's argument to the
    // factory above.
    auto open = [&dialogs](int page) { return [&dialogs, page] { dialogs.openDialog(QStringLiteral("planning"), page); }; };
    board::CommandRegistry& r = host_.commands();
    r.registerCommand({"planning.orbat", "ORBAT · Order of battle", "Planning", "layers", {}, false, true, editing, open(0)});
    r.registerCommand({"planning.sync", "Sync matrix · H-hour", "Planning", "clock", {}, false, true, editing, open(1)});
    r.registerCommand({"planning.route", "Route card", "Planning", "route", {}, false, true, editing, open(2)});
    // Opens the same page as planning.orbat, but is the one placed in a menu.
    r.registerCommand({"planning.open", "Planning", "Planning", "layers", {}, false, true, editing, open(0)});
    r.placeInMenu({"board", "planning.open", 45, "board"});
}

std::unique_ptr<BriefScreens> mountBriefScreens(board::ScreenHost& host, BriefMount mount) {
    return std::make_unique<BriefScreens>(host, std::move(mount));
}

}  // namespace corvane::brief::ui
