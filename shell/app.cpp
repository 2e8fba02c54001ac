#include "shell/app.h"

#include "shell/atomic_write.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include "shell/paths.h"
#include "shell/reveal.h"

namespace corvane::shell {

App::App(AppOptions options)
    : options_(std::move(options)),
      state_(options_.selfTest),
      dispatcher_(this, &pool_),
      events_(this) {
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
            QMetaObject::invokeMethod(this, [this] { quit(); }, Qt::QueuedConnection);
        };
    }
    updater_ = makeUpdateService(updateSettings_);
    registerAppCommands(*this);
    registerFileCommands(*this);
    registerMenuCommands(*this);
    registerUpdateCommands(*this);
    if (qApp != nullptr) {
        qApp->installEventFilter(this);
        // The last window going away ends the loop; reads and writes still running finish first.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { waitForFileWork(); });
    }
}

App::~App() {
    waitForFileWork();
    delete window_.data();
}

void App::setup(const QStringList& launchArguments) {
    // 1. The store: files.json in the local data folder, or nothing (self-test, or no folder).
    if (state_.selfTest()) {
        files_.attach(std::nullopt);
    } else {
        QString folder = options_.dataFolder ? *options_.dataFolder
                                             : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
        if (folder.isEmpty()) files_.attach(std::nullopt);
        else files_.attach(QDir(folder).filePath(QStringLiteral("files.json")));
    }

    // 2. Files named at launch wait in the pending list. Relative names are made absolute now,
    // against the folder the program was started in, so that they name the same file later.
    files_.openPaths(pathsFromArgs(launchArguments, QDir::currentPath()));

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
    } else {
        restoreGeometry();
        window->show();
    }
}

void App::openPaths(const QStringList& paths) { files_.openPaths(paths); }

void App::handOver(const QStringList& arguments, const QString& workingFolder) {
    openPaths(pathsFromArgs(arguments, workingFolder));
    toFront();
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

void App::waitForFileWork() {
    pool_.waitForDone(int(options_.quitWait.count()));
}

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
        if (url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
            openPaths({url.toLocalFile()});
            toFront();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace corvane::shell
