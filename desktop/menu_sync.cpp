/*
 * Moves menu state to the host and menu clicks back to the application. An effect builds a tree
 * and parks it in waiting_; the timer calls flush, which hands it to send, and the answer either
 * flushes again or releases the settled waiters through sent. The last* fields are replaced
 * together on each send, and both key presses and clicks are judged against them. Two time maps,
 * one for each way a shortcut can arrive, let the second arrival be recognised.
 */
#include "desktop/menu_sync.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "board/qt_keys.h"

namespace corvane::desktop {

namespace {

bool isUndoOrRedo(std::string_view id) { return id == "edit.undo" || id == "edit.redo"; }

void collectAccelerated(const json::Value& node, std::vector<std::string>& out) {
    const std::string_view kind = node.get("kind").stringOr("");
    if (kind == "item" && node.has("accelerator")) out.emplace_back(node.get("id").stringOr(""));
    if (kind == "submenu")
        for (const json::Value& child : node.get("items").asArray()) collectAccelerated(child, out);
}

}  // namespace

MenuSync::MenuSync(Bridge& bridge, bool macOS, MenuSyncHooks hooks, board::TimerFactory& timers, board::Clock& clock,
                   QObject* parent)
    : QObject(parent), bridge_(bridge), macOS_(macOS), hooks_(std::move(hooks)), clock_(clock), timer_(timers.createTimer()) {}

// The flag is cleared before stop, which runs the remaining waiters, so the callback of an
// unanswered send returns before touching the object.
MenuSync::~MenuSync() {
    *alive_ = false;
    stop();
}

void MenuSync::start(std::function<void()> ready) {
    unlisten_ = bridge_.listen("corvane:menu", [this](const json::Value& payload) {
        if (payload.isString()) menuChosen(payload.asString());
    });
    effect_ = board::Effect([this] {
        // Both signals are read up front, so the effect watches them even when there are no
        // commands or menuEnabled returns early.
        const bool focus = textFocus.get();
        const bool popup = popupOpen.get();
        Built built;
        std::vector<MenuCommand> commands = hooks_.commands ? hooks_.commands() : std::vector<MenuCommand>{};
        for (MenuCommand& c : commands) {
            c.enabled = menuEnabled(c, focus, popup);
            built.commands[c.id] = c;
        }
        built.recent = hooks_.recent ? hooks_.recent() : std::vector<json::Value>{};
        built.tree = buildNativeMenu(macOS_, built.recent, commands);
        // Only the newest tree is kept; the first change after a quiet spell sets the clock going.
        waiting_ = std::move(built);
        // A running timer is not restarted: changes at 0, 10 and 25 ms leave together at 30 ms,
        // and steady changes cannot put the send off forever.
        if (!timer_->pending() && !stopped_) timer_->start(kDebounceMs, [this] { flush(); });
    });
    if (ready) settled(std::move(ready));
}

void MenuSync::stop() {
    if (stopped_) return;
    // Set first, so that whatever the steps below set off finds the object stopped. Waiters still
    // run at the end, so nobody is left waiting for a tree that will not go.
    stopped_ = true;
    effect_.dispose();
    timer_->cancel();
    waiting_.reset();
    if (unlisten_) unlisten_();
    if (watchingKeys_ && qApp) qApp->removeEventFilter(this);
    watchingKeys_ = false;
    // Moved out before the calls, since a waiter may call settled and change the vector during the
    // loop.
    auto waiters = std::move(settledWaiters_);
    settledWaiters_.clear();
    for (auto& w : waiters) w();
}

void MenuSync::settled(std::function<void()> done) {
    if (idle() || stopped_) return done();
    settledWaiters_.push_back(std::move(done));
}

void MenuSync::flush() {
    if (stopped_ || !waiting_) return sent();
    if (sending_) {
        // Chained onto the send under way: the newest tree goes when it is answered.
        chained_ = true;
        return;
    }
    Built built = std::move(*waiting_);
    waiting_.reset();
    send(std::move(built));
}

void MenuSync::send(Built built) {
    const std::string structure = menuStructure(built.tree);
    std::map<std::string, bool> enabled;
    for (auto& [id, on] : menuEnabledStates(built.tree)) enabled[id] = on;
    // The structure text contains the ids, so when it is unchanged the enabled states can be
    // compared id by id. If just edit.undo went from false to true, menu_update carries that one
    // id.
    const bool wholeBar = structure != lastStructure_;
    json::Object changes;
    if (!wholeBar)
        for (auto& [id, on] : enabled) {
            auto was = lastEnabled_.find(id);
            if (was == lastEnabled_.end() || was->second != on) changes.push_back({id, json::Value(on)});
        }
    // Remembered whatever the answer: a failed send is tried again only when the tree changes.
    lastStructure_ = structure;
    lastEnabled_ = std::move(enabled);
    lastTree_ = built.tree;
    // Kept with its tree because a "recent:N" id is an index into exactly this list.
    lastRecent_ = std::move(built.recent);
    lastCommands_ = std::move(built.commands);

    // Nothing differs from the last send, but the waiters must still be released.
    if (!wholeBar && changes.empty()) return sent();
    sending_ = true;
    auto alive = alive_;
    QFuture<HostReply> answer =
        wholeBar ? bridge_.invoke("menu_set", json::Value::object({{"menus", json::Value::array(built.tree)}}))
                 : bridge_.invoke("menu_update", json::Value::object({{"enabled", json::Value::object(std::move(changes))}}));
    whenReady(answer, this, [this, alive, wholeBar](const HostReply& reply) {
        if (!*alive) return;
        if (wholeBar && reply.ok() && reply.value.isNumber()) count_ = int(reply.value.asNumber());
        sending_ = false;
        if (chained_) {
            chained_ = false;
            return flush();
        }
        sent();
    });
}

void MenuSync::sent() {
    // While a newer tree is waiting or the timer runs, waiters stay queued for a later call; once
    // stopped they are let go regardless.
    if (!idle() && !stopped_) return;
    auto waiters = std::move(settledWaiters_);
    settledWaiters_.clear();
    for (auto& w : waiters) w();
}

bool MenuSync::within(const std::map<std::string, std::int64_t>& times, const std::string& id) const {
    auto it = times.find(id);
    // The limit itself is outside: 399 ms after the recorded time is true, 400 ms is false.
    return it != times.end() && clock_.monotonicMs() - it->second < kTwiceMs;
}

// Looks for the first accelerated item of the last tree that matches the press. Without a match
// the press passes on and nothing is recorded, as no menu item would click for it.
bool MenuSync::keyPressed(const board::KeyPress& press) {
    if (stopped_ || !press.hasMod()) return false;
    std::vector<std::string> accelerated;
    for (const json::Value& node : lastTree_) collectAccelerated(node, accelerated);
    for (const std::string& id : accelerated) {
        auto c = lastCommands_.find(id);
        if (c == lastCommands_.end()) continue;
        bool matches = false;
        for (const std::string& s : c->second.shortcuts) matches = matches || board::shortcutMatches(s, press);
        if (!matches) continue;
        if (within(menuRanAt_, id)) return true;
        // Noted only when the page will act on the key. Otherwise, say with a text field focused
        // and a command not meant for fields, the menu click that follows must still run. A key
        // let through at 1000 ms makes a click at 1100 ms a repeat.
        const bool pageRunsIt = isUndoOrRedo(id) || c->second.inFields || (!textFocus.peek() && !popupOpen.peek());
        if (pageRunsIt) keyLetAt_[id] = clock_.monotonicMs();
        return false;
    }
    return false;
}

void MenuSync::menuChosen(const std::string& id) {
    if (stopped_) return;
    if (id.rfind("recent:", 0) == 0) {
        const std::string rest = id.substr(7);
        if (rest == "clear") {
            if (hooks_.clearRecent) hooks_.clearRecent();
            return;
        }
        // The entry as it stood when the clicked menu was built, not whatever sits there now.
        char* end = nullptr;
        const unsigned long index = std::strtoul(rest.c_str(), &end, 10);
        // "recent:2" opens entry 2; "recent:", "recent:2x" and an index past the end are ignored.
        if (rest.empty() || *end != '\0' || index >= lastRecent_.size()) return;
        if (hooks_.openRecent) hooks_.openRecent(lastRecent_[index]);
        return;
    }
    if (within(keyLetAt_, id)) return;
    // Recorded before the undo branch, so a key press that follows a text undo is swallowed as
    // well.
    menuRanAt_[id] = clock_.monotonicMs();
    if (isUndoOrRedo(id) && textFocus.peek()) {
        if (hooks_.textUndo) hooks_.textUndo(id == "edit.redo");
        return;
    }
    if (hooks_.run) hooks_.run(id);
}

void MenuSync::watchKeys() {
    if (watchingKeys_ || !qApp) return;
    watchingKeys_ = true;
    qApp->installEventFilter(this);
}

bool MenuSync::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w) return false;
    // A press travels up the parents when ignored: look at it once, where Qt first delivers it.
    QWidget* focus = QApplication::focusWidget();
    // With a focus widget, the same press seen again at its parents is skipped; with none, just a
    // top-level window counts.
    if (focus ? w != focus : !w->isWindow()) return false;
    return keyPressed(board::keyPressFromEvent(*static_cast<QKeyEvent*>(event)));
}

}  // namespace corvane::desktop
