#include "shell/app.h"

#include "shell/atomic_write.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "core/json_write.h"
#include "shell/app_config.h"
#include "shell/paths.h"
#include "shell/reveal.h"

namespace corvane::shell {

namespace {

// The write end of the termination self-pipe: a signal handler may only write a byte.
int gSignalPipe[2] = {-1, -1};

void onTerminationSignal(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    if (gSignalPipe[1] >= 0) (void)!::write(gSignalPipe[1], &byte, 1);
    errno = saved;
}

// The application that settles when the process exits without quitting through the shell
// (the display connection broke and the window system's plug-in called exit).
App* gExitingApp = nullptr;

void settleAtExit() {
    if (gExitingApp != nullptr) gExitingApp->settleBeforeExit();
}

}  // namespace

// Turns the bytes of the self-pipe into calls on the event loop.
class App::SignalWatch : public QObject {
public:
    SignalWatch(App* app) : QObject(app), app_(app) {
        notifier_ = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            unsigned char bytes[16];
            while (::read(gSignalPipe[0], bytes, sizeof bytes) > 0) {}
            app_->terminate();
        });
    }

private:
    App* app_;
    QSocketNotifier* notifier_;
};

App::App(AppOptions options)
    : options_(std::move(options)), state_(options_.selfTest), pool_(new QThreadPool), dispatcher_(this, pool_), events_(this) {
    if (!options_.exit) options_.exit = [](int code) { QCoreApplication::exit(code); };
    if (!options_.reveal) options_.reveal = revealInFileManager;
    events_.setTarget([this] { return !window_.isNull(); });
    files_.setArrivalSink([this](json::Value infos) { events_.send("corvane:open-files", std::move(infos)); });
    updateSettings_ = options_.updates ? *options_.updates : builtUpdateSettings();
    if (!updateSettings_.restart) {
        updateSettings_.restart = [this] {
            // The installed program starts once this one has ended; ending goes through quit so
            // that file work in flight finishes first.
            startAfterExit(QCoreApplication::applicationFilePath());
            QMetaObject::invokeMethod(
                this, [this] { quit(); }, Qt::QueuedConnection);
        };
    }
    updater_ = makeUpdateService(updateSettings_);
    registerAppCommands(*this);
    registerFileCommands(*this);
    registerLocationCommands(*this, options_.locationSource, options_.locationClock);
    registerMenuCommands(*this);
    registerUpdateCommands(*this);
    registerSelfTestCommands(*this);
    if (!options_.print) {
        options_.print = [](const std::string& line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        };
    }
    if (!options_.hardExit) options_.hardExit = [](int code) { std::_Exit(code); };
    if (qApp != nullptr) {
        qApp->installEventFilter(this);
        // The last window going away ends the loop; reads and writes still running finish first.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { waitForFileWork(); });
    }
}

App::~App() {
    watchdog_.reset();
    if (gExitingApp == this) gExitingApp = nullptr;
    const bool done = pool_->waitForDone(int(options_.quitWait.count()));
    delete window_.data();
    if (done) {
        delete pool_;
    } else {
        // A read or write that does not come back (a file that blocks in the kernel) keeps its
        // thread; the process ends without it rather than hanging.
        qWarning("Some file work did not finish before the program ended.");
    }
}

void App::setup(const QStringList& launchArguments, const QStringList& refused) {
    // 1. The store: files.json in the local data folder, or nothing (self-test, or no folder).
    if (state_.selfTest()) {
        files_.attach(std::nullopt);
    } else {
        QString folder =
            options_.dataFolder ? *options_.dataFolder : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (folder.isEmpty()) files_.attach(std::nullopt);
        else files_.attach(QDir(folder).filePath(QStringLiteral("files.json")));
    }

    // 2. Files named at launch wait in the pending list. Relative names are made absolute now,
    // against the folder the program was started in, so that they name the same file later.
    files_.openPaths(pathsFromArgs(launchArguments, QDir::currentPath()));
    refuseNames(refused);

    // 3. The window.
    auto* window = new MainWindow();
    window->setAttribute(Qt::WA_DeleteOnClose);
    window_ = window;
    window->closeRequested = [this] { return onCloseRequested(); };
    window->filesDropped = [this](const QStringList& files) { openPaths(files); };

    if (state_.selfTest()) {
        // Laid out and painted, never mapped: the self-test runs without involving the user.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->show();
        startWatchdog();
    } else {
        restoreGeometry();
        window->show();
    }
}

void App::startWatchdog() {
    const auto total = options_.selfTestLimit + options_.selfTestGrace;
    const std::string seconds = json::write(json::Value(double(total.count()) / 1000.0));
    watchdog_ = std::make_unique<Watchdog>(
        options_.selfTestLimit, options_.selfTestGrace, [this] { return state_.finished(); },
        // The page's own did-not-finish report: the board UI answers this event with what it
        // knows, unless it is stuck.
        [this] { events_.send("corvane:self-test-overdue"); },
        [this, seconds] {
            return finishSelfTest(
                json::Value::object({{"error", json::Value("The page did not answer within " + seconds + " seconds.")},
                                     {"ok", json::Value(false)}}),
                2);
        },
        // The report is out; a loop that did not end the program by now never will.
        [this] { options_.hardExit(2); });
}

bool App::finishSelfTest(json::Value report, int code) {
    if (!state_.markFinished()) return false;
    if (report.isObject()) {
        json::Object members = report.asObject();
        members.push_back(json::Member{"shell", json::Value::object({
                                                    {"arch", json::Value(archWord())},
                                                    {"identifier", json::Value(kAppConfig.identifier)},
                                                    {"os", json::Value(osWord())},
                                                    {"version", json::Value(kAppConfig.version)},
                                                })});
        report = json::Value(std::move(members));
    }
    options_.print(reportLine(report));
    if (const auto& s = state_.settings(); s && s->reportPath) {
        if (const std::string failure = writeFileAtomically(*s->reportPath, reportFileText(report)); !failure.empty())
            qInfo("Could not write the self-test report: %s", failure.c_str());
    }
    // Writes still running would put files back into the folders about to be deleted.
    const bool onGui = QThread::currentThread() == thread();
    pool_->waitForDone(int(options_.quitWait.count()));
    if (onGui && settleNow_) settleNow_(options_.settleWait);
    if (const auto scratch = state_.takeScratch()) removeFolder(*scratch);
    if (options_.selfTestArea) removeFolder(*options_.selfTestArea);
    if (onGui) {
        options_.exit(code);
        return true;
    }
    // From the watchdog: the loop ends the program in order when it still runs; the watchdog
    // ends the process itself when it does not.
    QMetaObject::invokeMethod(
        this, [this, code] { options_.exit(code); }, Qt::QueuedConnection);
    return true;
}

void App::openPaths(const QStringList& paths) { files_.openPaths(paths); }

void App::handOver(const QStringList& arguments, const QString& workingFolder, const QStringList& refused) {
    openPaths(pathsFromArgs(arguments, workingFolder));
    refuseNames(refused);
    toFront();
}

void App::refuseNames(const QStringList& names) {
    if (names.isEmpty()) return;
    std::lock_guard lock(refusedMutex_);
    if (!refusedTaken_) {
        refused_ += names;
        return;
    }
    json::Array list;
    for (const QString& n : names) list.push_back(json::Value(toUtf8(n)));
    events_.send("corvane:files-refused", json::Value::array(std::move(list)));
}

QStringList App::takeRefused() {
    std::lock_guard lock(refusedMutex_);
    refusedTaken_ = true;
    return std::exchange(refused_, {});
}

void App::setSettle(Settle settle, SettleNow settleNow) {
    settle_ = std::move(settle);
    settleNow_ = std::move(settleNow);
    gExitingApp = this;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(settleAtExit);
    }
}

void App::handleTerminationSignals() {
    if (signals_ != nullptr) return;
    if (gSignalPipe[0] < 0) {
        if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            qWarning("Could not watch for termination signals.");
            return;
        }
    }
    signals_ = new SignalWatch(this);
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signo, &action, nullptr);
}

void App::terminate() {
    if (terminating_ || !settle_) {
        quit();
        return;
    }
    terminating_ = true;
    shell_.setClosing();
    auto finished = std::make_shared<bool>(false);
    auto end = [this, finished] {
        if (std::exchange(*finished, true)) return;
        quit();
    };
    QTimer::singleShot(options_.settleWait, this, end);
    settle_(end);
}

void App::settleBeforeExit() {
    gExitingApp = nullptr;
    if (settleNow_) settleNow_(options_.settleWait);
}

void App::toFront() {
    if (state_.selfTest() || window_.isNull()) return;
    if (window_->isMinimized()) window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void App::quit() {
    shell_.setClosing();
    saveGeometry();
    waitForFileWork();
    options_.exit(0);
}

void App::closeWindow() {
    shell_.setClosing();
    if (!window_.isNull()) window_->close();
}

bool App::onCloseRequested() {
    if (shell_.closing.load() || state_.selfTest()) {
        saveGeometry();
        return true;
    }
    const std::uint64_t n = shell_.nextRequest();
    events_.send("corvane:close-requested");
    // An acknowledged request waits for the board UI as long as it needs; an unanswered one
    // closes the window after the wait.
    QTimer::singleShot(options_.closeWait, this, [this, n] {
        if (shell_.acked.load() < n) closeWindow();
    });
    return false;
}

QString App::settingsFile() const {
    if (!options_.settingsFile.isEmpty()) return options_.settingsFile;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("window.ini"));
}

void App::saveGeometry() {
    // Remembered in normal mode only; a self-test neither restores nor saves it.
    if (state_.selfTest() || window_.isNull()) return;
    const QString file = settingsFile();
    if (file.isEmpty()) return;
    // Size, position, maximised and full screen; visibility is not remembered. Written like every
    // other file of the program (all or nothing), so a full disk cannot leave half a file.
    QDir().mkpath(QFileInfo(file).absolutePath());
    const std::string text = "[window]\ngeometry=" + window_->saveGeometry().toBase64().toStdString() + "\n";
    if (const std::string failure = writeFileAtomically(file, text); !failure.empty())
        qWarning("Could not remember the window's place: %s", failure.c_str());
}

void App::restoreGeometry() {
    const QString file = settingsFile();
    if (file.isEmpty() || window_.isNull()) return;
    const ReadOutcome read = readWholeFile(file);
    if (!read.ok) return;
    for (const QByteArray& line : read.bytes.split('\n')) {
        if (!line.startsWith("geometry=")) continue;
        const auto decoded = QByteArray::fromBase64Encoding(line.mid(9).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty()) window_->restoreGeometry(decoded.decoded);
    }
}

void App::waitForFileWork() { pool_->waitForDone(int(options_.quitWait.count())); }

QFuture<HostReply> App::invoke(const std::string& name, HostArgs args, HostOptions options) {
    return dispatcher_.invoke(name, std::move(args), std::move(options));
}

std::uint64_t App::subscribe(const std::string& event, EventHandler handler) {
    return events_.subscribe(event, std::move(handler));
}

void App::unsubscribe(std::uint64_t id) { events_.unsubscribe(id); }

bool App::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FileOpen && watched == qApp) {
        // The system asks the running program to open a document.
        const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
        if (const QString path = localPathOf(url); !path.isEmpty()) {
            openPaths({path});
            toFront();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvane::shell
