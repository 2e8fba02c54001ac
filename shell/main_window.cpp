#include "shell/main_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace corvane::shell {

namespace {

QStringList localFiles(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) return {};
    return localFilesOf(mime->urls());
}

}  // namespace

bool isLocalFileUrl(const QUrl& url) {
    // "file://host/etc/x" names a file on another machine; its path part is not ours to open.
    return url.isLocalFile() && (url.host().isEmpty() || url.host() == QLatin1String("localhost"));
}

QString localPathOf(const QUrl& url) {
    if (!isLocalFileUrl(url)) return {};
    // Qt keeps a host as a network share ("//localhost/x"); "localhost" is this machine.
    QUrl local(url);
    local.setHost(QString());
    return local.toLocalFile();
}

QStringList localFilesOf(const QList<QUrl>& urls) {
    QStringList out;
    for (const QUrl& url : urls)
        if (const QString path = localPathOf(url); !path.isEmpty()) out.push_back(path);
    return out;
}

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Corvane"));
    setMinimumSize(kMinWidth, kMinHeight);
    resize(kWidth, kHeight);
    setAcceptDrops(true);
    // The board UI mounts its workspace here; until then the window shows the board background.
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("workspace"));
    content->setAutoFillBackground(true);
    QPalette pal = content->palette();
    pal.setColor(QPalette::Window, QColor(0xf3, 0xf1, 0xec));
    content->setPalette(pal);
    setCentralWidget(content);
}

void MainWindow::setTitleText(const QString& title) {
    QString escaped = title;
    // "[*][*]" is shown as a literal "[*]".
    escaped.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(escaped);
}

void MainWindow::setDocumentState(bool edited, const QString& path) {
    edited_ = edited;
    path_ = path;
#ifdef Q_OS_MACOS
    setWindowModified(edited);
    setWindowFilePath(path);
#endif
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closeRequested || closeRequested()) {
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!localFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList files = localFiles(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    if (filesDropped) filesDropped(files);
}

}  // namespace corvane::shell
