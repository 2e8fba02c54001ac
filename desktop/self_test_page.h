#pragma once
// What a self-test collects while the board interface runs: problems (the program's own warnings
// and errors, failed commands and work), notes (the toolkit's own warnings, which are not the
// program's faults) and the trail of progress notes. Outside self-test mode nothing is collected
// and a note goes nowhere.

#include <mutex>
#include <string>
#include <vector>

namespace corvane::desktop {

class SelfTestPage {
public:
    // Installs the collectors for the rest of the process (once; later calls give the same).
    // Call before the board interface is built, so that its start-up is watched too.
    static SelfTestPage& install();
    // The installed collectors, or nothing outside a self-test.
    static SelfTestPage* current();
    // A progress note; nothing outside a self-test.
    static void trail(const std::string& text);
    // A problem noticed outside the message log (an exception caught where work was dispatched).
    static void problem(const std::string& text);

    std::vector<std::string> problems() const;
    std::vector<std::string> notes() const;
    std::vector<std::string> trailNotes() const;

    // How a log message is taken: the program's own warnings and errors are problems ("warning: "
    // or "error: " and the text), everything the toolkit says at those levels a note, the rest
    // nothing. `ours`: the message names the source file it comes from.
    enum class Kind { Nothing, Problem, Note };
    static Kind classify(bool warning, bool error, bool ours);

    void add(Kind kind, std::string text);

private:
    SelfTestPage() = default;
    mutable std::mutex mutex_;
    std::vector<std::string> problems_;
    std::vector<std::string> notes_;
    std::vector<std::string> trail_;
};

}  // namespace corvane::desktop
