#include "app/board_ui_mount.h"

#include <QApplication>
#include <QFutureWatcher>

#include <memory>

#include "workspace/board_ui.h"
#include "workspace/workspace.h"
#include "widgets/theme.h"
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

// Calls back whenever the window becomes active.
class ActivationWatch : public QObject {
public:
    ActivationWatch(QWidget* window, std::function<void()> activated) : QObject(window), activated_(std::move(activated)) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::WindowActivate) activated_();
        return false;
    }

private:
    std::function<void()> activated_;
};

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
    // Files handed over (named at launch, dropped, or sent by a second launch) open as new
    // boards one after another. Linking boards to their files on disk replaces this handler.
    auto openInfos = [ui, files](const json::Value& infos) {
        // Only files some importer reads by their extension are opened.
        auto pending = std::make_shared<std::vector<std::string>>();
        for (const json::Value& info : infos.asArray()) {
            const std::string path(info.get("path").stringOr(""));
            if (ui->importable(QString::fromStdString(desktop::baseName(path)))) pending->push_back(path);
        }
        if (pending->empty()) {
            if (!infos.empty()) ui->showNotice(QStringLiteral("Drop a board file (.darv) to open it"));
            return;
        }
        auto picked = std::make_shared<std::vector<board::ui::PickedFile>>();
        auto next = std::make_shared<std::function<void()>>();
        *next = [ui, files, pending, picked, next] {
            if (pending->empty()) {
                ui->openFiles(std::move(*picked));
                *next = nullptr;  // ends the cycle
                return;
            }
            const std::string path = pending->front();
            pending->erase(pending->begin());
            whenReady(files->read(path), ui, [ui, picked, next, path](desktop::DiskFiles::Read read) {
                if (!read.file) {
                    ui->showNotice(QStringLiteral("Couldn’t open %1: %2")
                                       .arg(QString::fromStdString(desktop::baseName(path)), QString::fromStdString(read.error)));
                    return (*next)();
                }
                desktop::DiskFile file = *read.file;
                whenReady(file.bytes(), ui, [picked, next, name = file.name()](shell::HostReply bytes) {
                    if (bytes.ok()) picked->push_back({QString::fromStdString(name), bytes.bytes});
                    (*next)();
                });
            });
        };
        (*next)();
    };
    auto unlistenFiles = bridge->listen("corvane:open-files", openInfos);
    QObject::connect(ui, &QObject::destroyed, [unlisten, unlistenFiles, bridge, files] {
        unlisten();
        unlistenFiles();
    });
    QObject::connect(ui, &board::ui::BoardUi::started, ui, [bridge, ui, openInfos] {
        whenReady(bridge->invoke("files_take_pending"), ui, [openInfos](shell::HostReply reply) {
            if (reply.ok() && reply.value.isArray() && !reply.value.empty()) openInfos(reply.value);
        });
    });
    // The system's reduce-transparency setting, at start and whenever the window is activated.
    auto askTransparency = [bridge, ui] {
        whenReady(bridge->invoke("app_info"), ui, [ui](shell::HostReply reply) {
            if (reply.ok()) ui->workspace()->setReduceTransparency(reply.value.get("reduceTransparency").asBool());
        });
    };
    askTransparency();
    // The About dialog's "App" row: the operating system and the processor.
    whenReady(bridge->invoke("app_info"), ui, [ui](shell::HostReply reply) {
        if (!reply.ok()) return;
        static const std::pair<const char*, const char*> kSystems[] = {{"macos", "macOS"}, {"windows", "Windows"}, {"linux", "Linux"}};
        const std::string os(reply.value.get("os").stringOr(""));
        QString system = QString::fromStdString(os);
        for (auto& [word, name] : kSystems)
            if (os == word) system = QString::fromLatin1(name);
        ui->setAboutRows({{QStringLiteral("App"), system + QStringLiteral(" · ") +
                                                      QString::fromStdString(std::string(reply.value.get("arch").stringOr("")))}});
    });
    auto* activation = new ActivationWatch(window, askTransparency);
    (void)activation;
    ui->start();
}

}  // namespace corvane::app
