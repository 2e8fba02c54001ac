/*
 * Asks the desktop to show a file, and falls back to opening its parent folder when the D-Bus
 * route is unavailable or fails. The outcome goes to the callback, either before the function
 * returns (macOS, or no session bus) or later from the event loop, so callers must cope with both.
 */
#include "shell/reveal.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#ifdef Q_OS_MACOS
#include <QProcess>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif

namespace corvane::shell {

namespace {

void openFolder(const QString& path, const std::function<void(std::string)>& done) {
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (QDesktopServices::openUrl(folder)) done({});
    else done("No file manager could show the file.");
}

}  // namespace

void revealInFileManager(const QString& path, std::function<void(std::string failure)> done) {
#ifdef Q_OS_MACOS
    // Finder's own reveal; the path goes as one argument to the program, never through a shell.
    if (QProcess::startDetached(QStringLiteral("/usr/bin/open"), {QStringLiteral("-R"), path})) done({});
    else done("Finder could not show the file.");
#else
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return openFolder(path, done);
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    message << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous: a file manager that is slow to start must not freeze the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, 5000));
    // The function has returned by the time the reply arrives, so the closure owns its copies of
    // the path and the callback.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [watcher, path, done = std::move(done)](QDBusPendingCallWatcher*) {
                         // Deferred because the watcher is still emitting this signal and owns the
                         // connection that holds the closure.
                         watcher->deleteLater();
                         // A call unanswered after 5000 ms ends here as an error too.
                         if (watcher->isError()) openFolder(path, done);
                         else done({});
                     });
#endif
}

}  // namespace corvane::shell
