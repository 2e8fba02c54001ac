/*
 * Builds the board interface in the main window's central widget and gives it a table of platform
 * callbacks that turn its requests for files, paths and the current position into bridge or disk
 * calls. Replies arrive later through whenReady and end in the caller's done callback, as a value
 * or an error text; a cancelled pick gives neither. The callbacks share the bridge, while the disk
 * object is reached by raw pointer and handed over to startDesktop. Order matters: theme and
 * self-test hooks come first, then the platform table, the interface, its start and the desktop
 * part.
 */
#include "app/board_ui_mount.h"

#include <QApplication>

#include <memory>

#include "desktop/bridge.h"
#include "desktop/disk_files.h"
#include "desktop/self_test_driver.h"
#include "desktop/self_test_page.h"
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
    // A self-test watches the board interface from before it is built; the watchdog's question
    // is answered even if the interface never gets going.
    auto watched = std::make_shared<QPointer<board::ui::BoardUi>>();
    if (app.selfTest()) {
        desktop::SelfTestPage::install();
        // The answer reads the shared holder at the moment of the question, not now. It passes a
        // null pointer until the interface is stored in the holder further down, and null again
        // once that widget is destroyed.
        desktop::answerOverdue(*bridge, [watched] { return desktop::pageState(watched->data()); });
    }
    auto files = std::make_unique<desktop::DiskFiles>(*bridge);

    board::ui::BoardUiPlatform platform;
    // The window title follows the board, its file and its edited state (see startWindowTitle).
    platform.version = QCoreApplication::applicationVersion();
    QPointer<shell::MainWindow> w(window);
    // Taken before files is moved into startDesktop. Moving a unique_ptr leaves the object where
    // it is, so the callbacks keep reaching the same DiskFiles, but they do not own it and depend
    // on the new owner keeping it.
    desktop::DiskFiles* disk = files.get();
    // Three steps in a chain: the dialog answers a path, the disk reads that path, and the file
    // then delivers its bytes. A failure at any step ends the chain with its own error text.
    platform.pickOpen = [bridge, disk, w](const std::vector<board::ui::FileTypeSpec>& types, auto done) {
        json::Array filters;
        for (const auto& t : types) filters.push_back(desktop::filterFor(fileTypeOf(t)));
        whenReady(bridge->invoke("files_pick_open", json::Value::object({{"filters", json::Value(std::move(filters))}})),
                  w.data(), [disk, w, done](shell::HostReply reply) {
                      if (!reply.ok()) return done(std::nullopt, QString::fromStdString(reply.error));
                      if (!reply.value.isObject()) return done(std::nullopt, QString());  // cancelled
                      const std::string path(reply.value.get("path").stringOr(""));
                      whenReady(disk->read(path), w.data(), [done](desktop::DiskFiles::Read read) {
                          if (!read.file) return done(std::nullopt, QString::fromStdString(read.error));
                          desktop::DiskFile file = *read.file;
                          // The name is copied into the callback because the local file object
                          // does not outlast this function, while the bytes may come later. This
                          // last step is tied to the application object, not to the window as the
                          // earlier two are.
                          whenReady(file.bytes(), qApp, [done, name = file.name()](shell::HostReply bytes) {
                              if (!bytes.ok()) return done(std::nullopt, QString::fromStdString(bytes.error));
                              done(board::ui::PickedFile{QString::fromStdString(name), bytes.bytes}, QString());
                          });
                      });
                  });
    };
    // Here done takes a flag instead of a value: true only if result.saved holds something. The
    // error text is passed on in both cases.
    platform.saveAs = [disk, w](const QString& name, const board::ui::FileTypeSpec& type, const QByteArray& bytes, auto done) {
        whenReady(disk->saveAs(name.toStdString(), fileTypeOf(type), bytes), w.data(), [done](desktop::DiskFiles::SaveAs result) {
            done(result.saved.has_value(), QString::fromStdString(result.error));
        });
    };

    // The shell's dialogs answer a granted path; offline map packs are streamed from it.
    auto pathOf = [](const shell::HostReply& reply, const auto& done) {
        if (!reply.ok()) return done(std::nullopt, QString::fromStdString(reply.error));
        if (!reply.value.isObject()) return done(std::nullopt, QString());  // cancelled
        done(QString::fromStdString(std::string(reply.value.get("path").stringOr(""))), QString());
    };
    platform.pickOpenPath = [bridge, w, pathOf](const std::vector<board::ui::FileTypeSpec>& types, auto done) {
        json::Array filters;
        for (const auto& t : types) filters.push_back(desktop::filterFor(fileTypeOf(t)));
        whenReady(bridge->invoke("files_pick_open", json::Value::object({{"filters", json::Value(std::move(filters))}})),
                  w.data(), [pathOf, done](shell::HostReply reply) { pathOf(reply, done); });
    };
    platform.pickSavePath = [bridge, w, pathOf](const QString& name, const board::ui::FileTypeSpec& type, auto done) {
        // One file type is offered, yet it is still wrapped in an array so that "filters" has the
        // same form as in the open command.
        const json::Value args = json::Value::object(
            {{"name", json::Value(name.toStdString())}, {"filters", json::Value::array({desktop::filterFor(fileTypeOf(type))})}});
        whenReady(bridge->invoke("files_pick_save", args), w.data(),
                  [pathOf, done](shell::HostReply reply) { pathOf(reply, done); });
    };

    platform.locate = [bridge, w](auto done) {
        whenReady(bridge->invoke("current_location"), w, [done](shell::HostReply reply) {
            if (!reply.ok()) return done(std::nullopt, QString::fromStdString(reply.error));
            const json::Value& v = reply.value;
            // The size is tested first so that the three index reads stay in range. A reply such
            // as [10.5, 50.2] has size 2 and ends as "Location unavailable."; three numbers are
            // passed on in the order received.
            if (v.size() != 3 || !v[0].isNumber() || !v[1].isNumber() || !v[2].isNumber())
                return done(std::nullopt, QStringLiteral("Location unavailable."));
            done(std::array<double, 3>{v[0].asNumber(), v[1].asNumber(), v[2].asNumber()}, QString());
        });
    };

    QWidget* host = window->centralWidget();
    auto* ui = new board::ui::BoardUi(host, platform);
    *watched = ui;
    ui->start();
    desktop::startDesktop(window, *ui, bridge, std::move(files),
                          {std::string(shell::kReleasesPage), std::string(shell::kDownloadPage)}, app.selfTest());

    // Files whose names the system cannot give back as they are: opening them would reach another
    // file, so they are only named.
    auto refused = [ui](const json::Value& names) {
        for (const json::Value& name : names.asArray())
            ui->showNotice(QStringLiteral("Couldn’t open %1: its name is not valid text on this system. Rename it and try again.")
                               .arg(QString::fromStdString(desktop::baseName(std::string(name.stringOr(""))))));
    };
    auto unlistenRefused = bridge->listen("corvane:files-refused", refused);
    // The listener holds the bare ui pointer, so it has to be removed when the widget goes; a
    // later event would otherwise use a dead object.
    QObject::connect(ui, &QObject::destroyed, [unlistenRefused] { unlistenRefused(); });
    // Besides listening for the event, the list is asked for once when the interface reports that
    // it has started. Both ways end in the same lambda, and a failed or non-array reply shows no
    // notice.
    QObject::connect(ui, &board::ui::BoardUi::started, ui, [bridge, ui, refused] {
        whenReady(bridge->invoke("files_take_refused"), ui, [refused](shell::HostReply reply) {
            if (reply.ok() && reply.value.isArray()) refused(reply.value);
        });
    });

    // Ending outside the close handshake (a termination signal, a lost display): what is pending
    // is stored first. No question is asked: nobody may be there to answer it.
    QPointer<board::ui::BoardUi> alive(ui);
    // Two ways to settle: the first reports completion through done, the second takes a time limit
    // and has no callback. Both check the guarded pointer, since the interface may already be
    // gone; the first then still calls done, so that whoever waits for it can go on.
    app.setSettle(
        [alive](std::function<void()> done) {
            if (alive) alive->flush(std::move(done));
            else done();
        },
        [alive](std::chrono::milliseconds limit) {
            if (alive) alive->flushNow(limit);
        });
}

}  // namespace corvane::app
