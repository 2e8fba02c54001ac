#pragma once
// Keeps the native menu bar in step with the command registry: a reactive effect rebuilds the
// tree whenever what it reads changes, bursts within 30 ms fold into one send, sends never
// overlap, and only a change of structure (ids, labels, accelerators, roles, order) sends the
// whole bar; a change of enabled states alone sends just the ids that changed.
//
// A shortcut can arrive twice (as a key press in the window and as a click of the menu item that
// shows it): the two within 400 ms run the command once.

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "board/shortcuts.h"
#include "core/signals.h"
#include "desktop/bridge.h"
#include "desktop/native_menu.h"

namespace corvane::desktop {

struct MenuSyncHooks {
    // The commands in registration order with the registry's availability. Called inside a
    // reactive effect: what it reads is watched.
    std::function<std::vector<MenuCommand>()> commands;
    // The recent files ({path, name}); watched too.
    std::function<std::vector<json::Value>()> recent;
    // The recent entry behind an "Open Recent" item, as it was when that menu was built.
    std::function<void(const json::Value& info)> openRecent;
    std::function<void()> clearRecent;
    // Runs a command of the registry by id.
    std::function<void(const std::string& id)> run;
    // The focused text field's own undo (false) or redo (true).
    std::function<void(bool redo)> textUndo;
};

class MenuSync : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kDebounceMs = 30;
    static constexpr std::int64_t kTwiceMs = 400;

    MenuSync(Bridge& bridge, bool macOS, MenuSyncHooks hooks, board::TimerFactory& timers, board::Clock& clock,
             QObject* parent = nullptr);
    ~MenuSync() override;

    // Starts the effect and the "corvane:menu" subscription; `ready` runs once the first tree has
    // been sent.
    void start(std::function<void()> ready = {});
    // Ends the synchronisation: no more sends, no more menu events, no key watching.
    void stop();
    // The number of custom items answered by the last menu_set.
    int count() const { return count_; }
    // Runs `done` once every pending menu change has been sent.
    void settled(std::function<void()> done);

    // Focus and dialogs, set by the window around (both are watched by the effect).
    board::Signal<bool> textFocus{false};
    board::Signal<bool> popupOpen{false};

    // A key press with Command or Control held, before the window's own handlers see it; true
    // when it must not reach them (the menu already ran its command).
    bool keyPressed(const board::KeyPress& press);
    // A click on a custom item of the native menu.
    void menuChosen(const std::string& id);
    // Watches key presses of the application (an event filter in front of the window's own).
    void watchKeys();

    // The last tree sent.
    const json::Array& lastTree() const { return lastTree_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Built {
        json::Array tree;
        std::vector<json::Value> recent;
        std::map<std::string, MenuCommand> commands;
    };
    Bridge& bridge_;
    bool macOS_;
    MenuSyncHooks hooks_;
    board::Clock& clock_;
    std::unique_ptr<board::Timer> timer_;
    board::Effect effect_;
    std::function<void()> unlisten_;
    bool stopped_ = false;
    bool watchingKeys_ = false;

    std::optional<Built> waiting_;
    bool sending_ = false;
    bool chained_ = false;
    std::vector<std::function<void()>> settledWaiters_;

    std::string lastStructure_;
    json::Array lastTree_;
    std::map<std::string, bool> lastEnabled_;
    std::vector<json::Value> lastRecent_;
    std::map<std::string, MenuCommand> lastCommands_;
    int count_ = 0;

    std::map<std::string, std::int64_t> menuRanAt_;
    std::map<std::string, std::int64_t> keyLetAt_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    void flush();
    void send(Built built);
    void sent();
    bool idle() const { return !sending_ && !waiting_ && !timer_->pending(); }
    bool within(const std::map<std::string, std::int64_t>& times, const std::string& id) const;
};

}  // namespace corvane::desktop
