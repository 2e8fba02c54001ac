#pragma once
// The application handle: the five state objects, the dispatcher, the event hub, the worker pool
// and the one main window. Every host command reaches the shell's state through it.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "shell/dispatcher.h"
#include "shell/event_hub.h"
#include "shell/file_access.h"
#include "shell/host_types.h"
#include "shell/location.h"
#include "shell/main_window.h"
#include "shell/self_test.h"
#include "shell/state.h"
#include "shell/updater.h"

namespace corvane::shell {

struct AppOptions {
    // Present in self-test mode.
    std::optional<SelfTest> selfTest;
    // Folder of files.json. Unset: the application's local data folder (normal mode only).
    std::optional<QString> dataFolder;
    // The window geometry file. Empty: "window.ini" in the application's configuration folder.
    QString settingsFile;
    // How long an unanswered close request waits before the window closes anyway.
    std::chrono::milliseconds closeWait{2000};
    // How long quitting or closing waits for reads and writes still running.
    std::chrono::milliseconds quitWait{5000};
    // How long a termination signal waits for the board UI to store its work before the end.
    std::chrono::milliseconds settleWait{3000};
    // Ends the event loop with an exit code (QCoreApplication::exit by default).
    std::function<void(int)> exit;
    // Shows a file in the desktop's file manager; calls `done` with an empty text or the failure.
    std::function<void(const QString& path, std::function<void(std::string failure)> done)> reveal;
    // Qt's own file dialogs instead of the platform's (tests drive them as widgets).
    bool widgetDialogs = false;
    // Where current_location gets its fixes (the system's location service when unset), and the
    // clock it measures their age and its time limit by.
    LocationSourceFactory locationSource;
    LocationClock locationClock = LocationClock::system();
    // The update settings; unset: the ones this build was configured with.
    std::optional<UpdateSettings> updates;
    // Self-test mode: the private folder the run keeps its board database and settings in
    // (deleted when the run finishes), how long the page has to finish its checks, and how much
    // longer the watchdog waits for its did-not-finish report.
    std::optional<QString> selfTestArea;
    std::chrono::milliseconds selfTestLimit{60000};
    std::chrono::milliseconds selfTestGrace{4000};
    // Writes the report line to standard output (tests catch it).
    std::function<void(const std::string& line)> print;
    // Ends the process at once: for a finish whose event loop no longer answers.
    std::function<void(int)> hardExit;
};

class App : public QObject, public HostChannel {
    Q_OBJECT
public:
    explicit App(AppOptions options = {});
    ~App() override;

    // The setup step: attaches the store, takes the launch files, builds and shows the window.
    // A failure throws; start-up then ends with "Corvane could not start".
    // `refused`: names of launch files left out because their names are not valid in the
    // file-name encoding; the board UI is told about them.
    void setup(const QStringList& launchArguments, const QStringList& refused = {});

    bool selfTest() const { return state_.selfTest(); }
    MainWindow* window() const { return window_.data(); }
    Dispatcher& dispatcher() { return dispatcher_; }
    EventHub& events() { return events_; }
    FileAccess& files() { return files_; }
    Shell& shellState() { return shell_; }
    MenuState& menuState() { return menu_; }
    Pending& pending() { return pending_; }
    State& state() { return state_; }
    const AppOptions& options() const { return options_; }
    QThreadPool& pool() { return *pool_; }
    UpdateService& updates() { return *updater_; }
    const UpdateService& updates() const { return *updater_; }
    const UpdateSettings& updateSettings() const { return updateSettings_; }

    // Grant and hand over files from outside (launch, second launch, drops, the system).
    void openPaths(const QStringList& paths);
    // A second launch's arguments and working folder.
    void handOver(const QStringList& arguments, const QString& workingFolder, const QStringList& refused = {});
    // Names of files that could not be taken: kept until the board UI asks (files_take_refused),
    // then sent as "corvane:files-refused".
    void refuseNames(const QStringList& names);
    QStringList takeRefused();
    // Un-minimise, show and focus the window (normal mode only).
    void toFront();

    // Ends the application: sets `closing`, waits (bounded) for file work, exits with code 0.
    void quit();
    // Sets `closing` and destroys the main window.
    void closeWindow();

    // Ends a self-test with its report (from any thread; only the first call counts): prints the
    // report line, writes the report file, waits (bounded) for file work and the board UI's
    // writes, deletes the scratch folder and the private area, and exits with `code`.
    // True when this call ended the run.
    bool finishSelfTest(json::Value report, int code);

    // How the board UI stores its work before the program ends outside the close handshake:
    // `settle` runs on the event loop and calls `done` when everything is written (a termination
    // signal); `settleNow` blocks for at most the time given (the display went away and the
    // program is being ended without its event loop).
    using Settle = std::function<void(std::function<void()> done)>;
    using SettleNow = std::function<void(std::chrono::milliseconds limit)>;
    void setSettle(Settle settle, SettleNow settleNow);
    // SIGTERM, SIGINT and SIGHUP end the program as a close does: the board UI settles (bounded
    // by settleWait), then the program quits with code 0. A second signal quits at once.
    void handleTerminationSignals();
    // A termination signal (or a test standing in for one).
    void terminate();
    // Called by the exit handler when the process ends without quitting through the shell.
    void settleBeforeExit();

    // HostChannel
    QFuture<HostReply> invoke(const std::string& name, HostArgs args, HostOptions options = {}) override;
    std::uint64_t subscribe(const std::string& event, EventHandler handler) override;
    void unsubscribe(std::uint64_t id) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool onCloseRequested();
    void saveGeometry();
    void restoreGeometry();
    QString settingsFile() const;
    void waitForFileWork();
    void startWatchdog();

    AppOptions options_;
    // The state objects, made before the window exists.
    MenuState menu_;
    FileAccess files_;
    Shell shell_;
    Pending pending_;
    State state_;

    UpdateSettings updateSettings_;
    std::unique_ptr<UpdateService> updater_;

    // On the heap: a task stuck in the kernel (a file that never answers) must not hold the exit,
    // and QThreadPool's destructor waits without limit. Left behind when it does not finish.
    QThreadPool* pool_;
    Dispatcher dispatcher_;
    EventHub events_;
    QPointer<MainWindow> window_;

    std::mutex refusedMutex_;
    QStringList refused_;
    bool refusedTaken_ = false;

    Settle settle_;
    SettleNow settleNow_;
    bool terminating_ = false;
    class SignalWatch;
    SignalWatch* signals_ = nullptr;
    std::unique_ptr<Watchdog> watchdog_;
};

// Every command of the window, dialogs, application and file access.
void registerAppCommands(App& app);
void registerFileCommands(App& app);
void registerMenuCommands(App& app);
void registerUpdateCommands(App& app);
void registerSelfTestCommands(App& app);

// Why a path chosen in a dialog cannot be granted, or empty when it can: it must be a regular file
// (following links), or not exist yet when `mayBeMissing`.
std::string notARegularFile(const QString& path, bool mayBeMissing);

// The file name with the first extension of the filters added when the user typed a bare name.
QString withDefaultExtension(const QString& path, const json::Value& filters);

}  // namespace corvane::shell
