#pragma once
// Self-test settings read once at start, and the self-test state object.

#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <optional>

namespace corvane::shell {

struct SelfTest {
    std::optional<QString> reportPath;    // where to write the report as well, or none
    std::optional<QString> expectedFile;  // a board file name that should arrive at start

    // Present (self-test mode) or not. Arguments come first (after the program name); without a
    // self-test argument the variable CORVANE_SELF_TEST decides: empty or unset off, "1" on,
    // anything else on with that report path.
    static std::optional<SelfTest> fromEnv(const QStringList& arguments, const std::optional<QString>& variable);
};

// The state object: settings (none in normal mode), scratch folder, finished flag.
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

}  // namespace corvane::shell
