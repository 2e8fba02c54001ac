#pragma once
// The "Export" dialog and the export commands as the workspace mounts them: `export.open`
// (Mod+E) opens the dialog; `export.{id}` exports at once with every option off. Exports run on
// the export worker; the file is saved through the host's save dialog.

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "board/screen_host.h"
#include "brief/exporters.h"
#include "brief/export_runner.h"
#include "map/view/base_map.h"
#include "map/view/projection.h"

class QWidget;

namespace corvane::brief::ui {

struct ExportMount {
    std::function<std::optional<map::Projection>()> projection;  // the map view's, if any
    std::function<map::BaseMapPtr()> basemap;                    // the open base map, if any
    std::function<symbols::Standard()> standard;                 // the symbol standard setting
};

class ExportScreens : public QObject {
    Q_OBJECT
public:
    ExportScreens(board::ScreenHost& host, ExportMount mount, ExporterRegistry& registry);

    // Starts an export; `done` hears whether the dialog may close (a file was saved).
    void start(const Exporter& exporter, std::map<std::string, bool> options, std::function<void(bool saved)> done);
    void cancel() { runner_.cancel(); }
    bool running() const { return runner_.running(); }
    ExportRunner& runner() { return runner_; }

    // The dialog's contents (for the overlay stack and tests).
    QWidget* dialog(std::function<void()> close);

signals:
    void busyChanged(bool busy);

private:
    board::ScreenHost& host_;
    ExportMount mount_;
    ExporterRegistry& registry_;
    ExportRunner runner_;
    std::function<void(bool)> pending_;
    const Exporter* current_ = nullptr;
    void finished(const ExportOutcome& outcome);
};

// Registers the dialog "export" and the commands; the screens live as long as the host.
ExportScreens& mountExportScreens(board::ScreenHost& host, ExportMount mount, ExporterRegistry& registry = exporters());

}  // namespace corvane::brief::ui
