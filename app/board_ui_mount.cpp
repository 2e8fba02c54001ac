#include "app/board_ui_mount.h"

#include <QApplication>
#include <QFutureWatcher>

#include <memory>

#include "board/ui/board_ui.h"
#include "board/ui/theme.h"
#include "desktop/bridge.h"
#include "desktop/disk_files.h"
#include "shell/app.h"
#include "shell/main_window.h"

namespace corvane::app {

namespace {

// Runs `then` with the future's result on the GUI thread.
template <typename T, typename F>
void whenReady(QFuture<T> future, QObject* context, F then) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, context, [watcher, then]() mutable {
        T result = watcher->result();
        watcher->deleteLater();
        then(std::move(result));
    });
    watcher->setFuture(future);
}

desktop::FileType toDisk(const board::ui::FileTypeSpec& t) { return {t.description, t.mime, t.extensions}; }

}  // namespace

void mountBoardUi(shell::App& app) {
    shell::MainWindow* window = app.window();
    if (!window) return;
    board::ui::applyTheme(*qApp);
    auto bridge = std::make_shared<desktop::Bridge>(app);
    auto files = std::make_shared<desktop::DiskFiles>(*bridge);

    board::ui::BoardUiPlatform platform;
    QPointer<shell::MainWindow> w(window);
    platform.setWindowTitle = [w](const QString& title) { if (w) w->setTitleText(title); };
    platform.version = QCoreApplication::applicationVersion();
    platform.pickOpen = [bridge, files, w](const std::vector<board::ui::FileTypeSpec>& types, auto done) {
        json::Array filters;
        for (const auto& t : types) filters.push_back(desktop::filterFor(toDisk(t)));
        whenReady(bridge->invoke("files_pick_open", json::Value::object({{"filters", json::Value(std::move(filters))}})), w,
                  [files, w, done](shell::HostReply reply) {
                      if (!reply.ok()) return done(std::nullopt, QString::fromStdString(reply.error));
                      if (!reply.value.isObject()) return done(std::nullopt, QString());  // cancelled
                      const std::string path(reply.value.get("path").stringOr(""));
                      whenReady(files->read(path), w, [done](desktop::DiskFiles::Read read) {
                          if (!read.file) return done(std::nullopt, QString::fromStdString(read.error));
                          desktop::DiskFile file = *read.file;
                          whenReady(file.bytes(), qApp, [done, name = file.name()](shell::HostReply bytes) {
                              if (!bytes.ok()) return done(std::nullopt, QString::fromStdString(bytes.error));
                              done(board::ui::PickedFile{QString::fromStdString(name), bytes.bytes}, QString());
                          });
                      });
                  });
    };
    platform.saveAs = [files, w](const QString& name, const board::ui::FileTypeSpec& type, const QByteArray& bytes, auto done) {
        whenReady(files->saveAs(name.toStdString(), toDisk(type), bytes), w, [done](desktop::DiskFiles::SaveAs result) {
            done(result.saved.has_value(), QString::fromStdString(result.error));
        });
    };

    QWidget* host = window->centralWidget();
    auto* ui = new board::ui::BoardUi(host, platform);
    // The close handshake: acknowledge, write what is pending, then let the window close.
    auto unlisten = bridge->listen("corvane:close-requested", [bridge, ui](const json::Value&) {
        bridge->invoke("window_close_ack");
        ui->flush([bridge] { bridge->invoke("window_close"); });
    });
    QObject::connect(ui, &QObject::destroyed, [unlisten, bridge, files] { unlisten(); });
    ui->start();
}

}  // namespace corvane::app
