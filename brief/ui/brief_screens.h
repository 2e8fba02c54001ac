#pragma once
// Briefing's screens as the workspace mounts them: stepping and playing the phases with their
// animated transitions, brief mode, the reduced-motion setting and the planning commands.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "board/screen_host.h"
#include "brief/playback.h"
#include "core/signals.h"

namespace corvane::brief::ui {

class BriefCaption;

// What briefing asks of the workspace it is mounted in.
struct BriefMount {
    // Shows or hides the editing chrome (tool bar, sidebar, search) for brief mode.
    std::function<void(bool brief)> setBriefLayout;
    // Playing or the transition changed: the phase bar and the marks follow.
    std::function<void()> changed;
};

inline constexpr const char* kReducedMotionKey = "view.reducedMotion";

class BriefScreens : public QObject {
    Q_OBJECT
public:
    BriefScreens(board::ScreenHost& host, BriefMount mount);
    ~BriefScreens() override;

    PhasePlayback& playback() { return *playback_; }
    bool briefMode() const { return playback_->briefMode(); }
    bool playing() const { return playback_->playing(); }
    // Enters (after choosing the select tool and clearing the selection) or leaves brief mode.
    void setBriefMode(bool on);
    // A board is opened or closed: playing stops, brief mode ends, the transition is cleared.
    void boardOpened();
    bool reducedMotion() const;

private:
    board::ScreenHost& host_;
    BriefMount mount_;
    std::unique_ptr<board::TimerFactory> timers_;
    std::unique_ptr<PhasePlayback> playback_;
    BriefCaption* caption_ = nullptr;
    board::Signal<bool> brief_{false};
    board::Effect captionEffect_;

    void registerCommands();
    void registerPlanning();
};

std::unique_ptr<BriefScreens> mountBriefScreens(board::ScreenHost& host, BriefMount mount);

}  // namespace corvane::brief::ui
