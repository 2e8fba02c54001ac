#pragma once
// Running an export: on the export worker thread with progress and cancel (the window), or on
// the calling thread (the command line, tests, benchmarks). Saving is the caller's: the window
// hands the bytes to the shell's save dialog (board::ScreenHost::saveFile), the command line to
// its atomic writer (cli::writeOutput); both write through the program's one atomic writer.
//
// The worker thread keeps its own symbol renderer for the life of the program (the renderer's
// script engine belongs to the thread that made it), so the map's renderer on the UI thread is
// never touched from the worker.

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

#include "brief/exporters.h"
#include "symbols/symbol_renderer.h"

class QThread;

namespace corvane::brief {

struct ExportOutcome {
    enum class State { Done, Failed, Cancelled } state = State::Failed;
    ExportResult result;  // Done
    std::string error;    // Failed: the plain sentence for "Couldn’t export: {error}"
};

// Runs the exporter on the calling thread. When the context has no symbols and the exporter
// draws the map, the calling thread's own renderer is made on first use and kept. Never throws.
ExportOutcome runExport(const Exporter& exporter, ExportContext context, symbols::Standard standard = symbols::Standard::App6);

// The symbol pictures of the calling thread for a standard, made on first use and kept until the
// thread ends. Null when the renderer cannot be loaded.
const graphics::PointSymbolSource* threadSymbols(symbols::Standard standard);

// One export at a time on the worker thread; lives on the UI thread.
class ExportRunner : public QObject {
    Q_OBJECT
public:
    explicit ExportRunner(QObject* parent = nullptr);
    ~ExportRunner() override;  // cancels a running export and waits for it a bounded time

    // False when an export is already running (nothing is started).
    bool start(const Exporter& exporter, ExportContext context, symbols::Standard standard = symbols::Standard::App6);
    void cancel();
    bool running() const { return running_; }

signals:
    void progressed(double fraction, const QString& step);
    // Delivered on the UI thread after the export ended, also when cancelled.
    void finished(const corvane::brief::ExportOutcome& outcome);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    QThread* thread_ = nullptr;
    QObject* worker_ = nullptr;
    bool running_ = false;
};

}  // namespace corvane::brief

Q_DECLARE_METATYPE(corvane::brief::ExportOutcome)
