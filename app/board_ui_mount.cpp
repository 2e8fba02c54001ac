#include "app/board_ui_mount.h"

#include <QApplication>

#include <memory>

#include "desktop/bridge.h"
#include "desktop/disk_files.h"
#include "desktop/start_desktop.h"
#include "shell/app.h"
#include "shell/main_window.h"
#include "shell/update_settings.h"
#include "widgets/theme.h"
#include "workspace/board_ui.h"

namespace corvane::app {

using desktop::fileTypeOf;
using desktop::whenReady;

void mountBoardUi(shell::App& app) {
    shell::MainWindow* window = app.window();
    if (!window) return;
    board::ui::applyTheme(*qApp);
    auto bridge = std::make_shared<desktop::Bridge>(app);
    auto files = std::make_unique<desktop::DiskFiles>(*bridge);

    board::ui::BoardUiPlatform platform;
    // The window title follows the board, its file and its edited state (see startWindowTitle).
    platform.version = QCoreApplication::applicationVersion();
    QPointer<shell::MainWindow> w(window);
    desktop::DiskFiles* disk = files.get();
    platform.pickOpen = [bridge, disk, w](const std::vector<board::ui::FileTypeSpec>& types, auto done) {
        json::Array filters;
        for (const auto& t : types) filters.push_back(desktop::filterFor(fileTypeOf(t)));
        whenReady(bridge->invoke("files_pick_open", json::Value::object({{"filters", json::Value(std::move(filters))}})), w.data(),
                  [disk, w, done](shell::HostReply reply) {
                      if (!reply.ok()) return done(std::nullopt, QString::fromStdString(reply.error));
                      if (!reply.value.isObject()) return done(std::nullopt, QString());  // cancelled
                      const std::string path(reply.value.get("path").stringOr(""));
                      whenReady(disk->read(path), w.data(), [done](desktop::DiskFiles::Read read) {
                          if (!read.file) return done(std::nullopt, QString::fromStdString(read.error));
                          desktop::DiskFile file = *read.file;
                          whenReady(file.bytes(), qApp, [done, name = file.name()](shell::HostReply bytes) {
                              if (!bytes.ok()) return done(std::nullopt, QString::fromStdString(bytes.error));
                              done(board::ui::PickedFile{QString::fromStdString(name), bytes.bytes}, QString());
                          });
                      });
                  });
    };
    platform.saveAs = [disk, w](const QString& name, const board::ui::FileTypeSpec& type, const QByteArray& bytes, auto done) {
        whenReady(disk->saveAs(name.toStdString(), fileTypeOf(type), bytes), w.data(), [done](desktop::DiskFiles::SaveAs result) {
            done(result.saved.has_value(), QString::fromStdString(result.error));
        });
    };

    QWidget* host = window->centralWidget();
    auto* ui = new board::ui::BoardUi(host, platform);
    ui->start();
    desktop::startDesktop(window, *ui, bridge, std::move(files),
                          {std::string(shell::kReleasesPage), std::string(shell::kDownloadPage)});
}

}  // namespace corvane::app
