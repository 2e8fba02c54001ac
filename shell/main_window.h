#pragma once
// The one main window of the program. It holds no logic of its own: the application decides
// whether a close may go ahead and what happens to files dropped on it.

#include <QMainWindow>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace corvane::shell {

// File URLs of this machine only: an empty host or "localhost".
bool isLocalFileUrl(const QUrl& url);
// The path of a local file URL; empty for any other URL.
QString localPathOf(const QUrl& url);
// The paths of the local file URLs among `urls`; the others are left out.
QStringList localFilesOf(const QList<QUrl>& urls);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    static constexpr int kWidth = 1280;  // logical pixels
    static constexpr int kHeight = 820;
    static constexpr int kMinWidth = 640;
    static constexpr int kMinHeight = 480;

    // Asked on every close; true lets the window close.
    std::function<bool()> closeRequested;
    // Local files of a completed drop.
    std::function<void(const QStringList&)> filesDropped;

    // The title exactly as given: Qt reads "[*]" in a window title as the edited-mark placeholder,
    // so a board titled "Plan [*]" would lose those characters without this.
    void setTitleText(const QString& title);
    // The edited mark and the represented file (empty for none). On macOS both show in the
    // title bar; elsewhere the board UI puts the mark into the title itself.
    void setDocumentState(bool edited, const QString& path);
    bool documentEdited() const { return edited_; }
    QString documentPath() const { return path_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool edited_ = false;
    QString path_;
};

}  // namespace corvane::shell
