#pragma once
// The self-test's checks of the running program, one after another against the real shell
// (files, stamps, menus, updates, map drawing, storage), ending the run with their report.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace corvane::board::ui {
class BoardUi;
}

namespace corvane::desktop {

class Bridge;
class BoardFiles;
class DiskFiles;
class MenuSync;
class SelfTestPage;

struct SelfTestParts {
    Bridge* bridge = nullptr;
    DiskFiles* disk = nullptr;
    board::ui::BoardUi* ui = nullptr;
    BoardFiles* files = nullptr;
    MenuSync* menu = nullptr;
    SelfTestPage* page = nullptr;
    // The names of the files that arrived from outside so far.
    std::function<std::vector<std::string>()> arrived;
};

// One check's outcome: passed or not, with a detail when there is one.
struct CheckOutcome {
    bool ok = false;
    std::optional<std::string> detail;
};

// The report of the checks run: ok, counts, the checks, problems and notes, and the page.
json::Value selfTestReport(const std::vector<std::pair<std::string, CheckOutcome>>& checks,
                           const std::vector<std::string>& problems, const std::vector<std::string>& notes);

// Problems that are only notes: a refused evaluation of script text is expected and fallen back
// from, never a fault.
bool isNoteProblem(const std::string& problem);

// Runs the checks and sends selftest_finish with the report. The parts must outlive the run.
void runSelfTest(SelfTestParts parts);

// What the page knows of itself when it did not finish in time (the did-not-finish report's
// "page"), from the board interface (or nothing while it does not exist).
json::Value pageState(const board::ui::BoardUi* ui);

// Answers the watchdog's "corvane:self-test-overdue" with the did-not-finish report. Returns the
// function that stops listening.
std::function<void()> answerOverdue(Bridge& bridge, std::function<json::Value()> page);

}  // namespace corvane::desktop
