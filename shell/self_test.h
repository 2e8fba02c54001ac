#pragma once
// Self-test settings read once at start, the self-test state object, and the pieces of a run that
// need no window: private folders, the report line and the watchdog.

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace corvane::shell {

struct SelfTest {
    std::optional<QString> reportPath;    // where to write the report as well, or none
    std::optional<QString> expectedFile;  // a board file name that should arrive at start

    // Present (self-test mode) or not. Arguments come first (after the program name); without a
    // self-test argument the variable CORVANE_SELF_TEST decides: empty or unset off, "1" on,
    // anything else on with that report path.
    static std::optional<SelfTest> fromEnv(const QStringList& arguments, const std::optional<QString>& variable);
};

// The state object: settings (none in normal mode), scratch folders, finished flag.
class State {
public:
    explicit State(std::optional<SelfTest> settings) : settings_(std::move(settings)) {}

    bool selfTest() const { return settings_.has_value(); }
    const std::optional<SelfTest>& settings() const { return settings_; }

    void setScratch(std::optional<QString> folder) {
        std::lock_guard lock(mutex_);
        scratch_ = std::move(folder);
    }
    std::optional<QString> takeScratch() {
        std::lock_guard lock(mutex_);
        return std::exchange(scratch_, std::nullopt);
    }
    // True for the first caller only.
    bool markFinished() { return !finished_.exchange(true); }
    bool finished() const { return finished_.load(); }

private:
    const std::optional<SelfTest> settings_;
    std::mutex mutex_;
    std::optional<QString> scratch_;
    std::atomic<bool> finished_{false};
};

// A new folder only this user can enter, made inside `parent` (which must exist) under a name
// nobody can guess or take first: `prefix` followed by random characters. The folder, or the
// system's reason.
struct PrivateFolder {
    std::optional<QString> path;
    std::string error;
};
PrivateFolder makePrivateFolder(const QString& parent, const QString& prefix);

// Deletes a folder and what is in it without following links out of it (a link inside is
// removed, never its target). False when something stayed.
bool removeFolder(const QString& path);

// The system's temporary folder as the environment names it (TMPDIR, else /tmp), not made
// canonical: a folder that does not exist stays a folder that does not exist.
QString systemTempFolder();

// The value with every object's members in alphabetical order, all the way down.
json::Value sortedKeys(const json::Value& value);
// "CORVANE-SELF-TEST " and the report as one line of JSON, keys sorted, with the line break.
std::string reportLine(const json::Value& report);
// The report file's text: the same, indented by two spaces.
std::string reportFileText(const json::Value& report);

// Sleeps `limit`, then (unless cancelled or finished) calls `overdue`; sleeps `grace`, then
// (unless finished meanwhile) calls `dead`; when that ended the run, `kStuckWait` later, unless
// cancelled by then, calls `stuck`. Going away cancels it: a callback running then is waited for, none runs after.
class Watchdog {
public:
    static constexpr std::chrono::milliseconds kStuckWait{2000};
    Watchdog(std::chrono::milliseconds limit, std::chrono::milliseconds grace, std::function<bool()> finished,
             std::function<void()> overdue, std::function<bool()> dead, std::function<void()> stuck);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        bool cancelled = false;
    };
    std::shared_ptr<Shared> shared_;
};

}  // namespace corvane::shell
