/*
 * Runs an exporter and turns its result or exception into an ExportOutcome, on the calling thread
 * or on a low-priority worker. start queues a task on the worker, which calls runExport and queues
 * the outcome back to the application's thread, where the runner clears its state and emits
 * finished. One Shared object per run carries the cancel flag one way and progress the other.
 * Drawing exporters without a symbol source get one that belongs to the thread they run on.
 */
#include "brief/export_runner.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <exception>

#include "graphics/renderer_point_symbols.h"
#include "symbols/script_symbol_renderer.h"
#include "symbols/symbol_pictures.h"

namespace corvane::brief {

namespace {

// Members are destroyed in reverse order, so the sources go before the pictures they were made
// from, and the pictures before their renderer.
struct ThreadRenderer {
    std::unique_ptr<symbols::SymbolRenderer> renderer;
    std::unique_ptr<symbols::SymbolPictures> pictures;
    std::unique_ptr<graphics::RendererPointSymbols> sources[2];
    bool tried = false;
};

}  // namespace

const graphics::PointSymbolSource* threadSymbols(symbols::Standard standard) {
    thread_local ThreadRenderer t;
    if (!t.tried) {
        // Set before the attempt, so a renderer that is not ready is not built again and later
        // calls on this thread return null.
        t.tried = true;
        auto renderer = symbols::makeScriptRenderer();
        if (renderer->ready()) {
            t.renderer = std::move(renderer);
            t.pictures = std::make_unique<symbols::SymbolPictures>(t.renderer.get());
        }
    }
    if (!t.pictures) return nullptr;
    const int i = standard == symbols::Standard::App6 ? 0 : 1;
    if (!t.sources[i]) t.sources[i] = std::make_unique<graphics::RendererPointSymbols>(*t.pictures, standard);
    return t.sources[i].get();
}

ExportOutcome runExport(const Exporter& exporter, ExportContext context, symbols::Standard standard) {
    ExportOutcome out;
    try {
        if (!exporter.run) throw ExportError("This format cannot be exported.");
        // Asked for on the running thread, because the source is thread-local; one already in the
        // context is kept.
        if (exporter.drawsMap && !context.symbols) context.symbols = threadSymbols(standard);
        context.checkCancelled();
        out.result = exporter.run(context);
        // Catches a cancel that the exporter itself did not act on, so its finished result is not
        // reported as Done.
        context.checkCancelled();
        out.state = ExportOutcome::State::Done;
    } catch (const ExportCancelled&) {
        // Has to come before std::exception, its base class, or a cancel would end as Failed.
        out.state = ExportOutcome::State::Cancelled;
    } catch (const std::exception& e) {
        out.state = ExportOutcome::State::Failed;
        out.error = e.what();
    } catch (...) {
        out.state = ExportOutcome::State::Failed;
        out.error = "Something went wrong.";
    }
    return out;
}

// What the UI thread and the worker share: the cancel flag and the way back.
struct ExportRunner::Shared final : ExportProgress {
    std::atomic<bool> cancel{false};
    QPointer<ExportRunner> owner;
    void report(double fraction, std::string_view step) override {
        const QString text = QString::fromUtf8(step.data(), static_cast<int>(step.size()));
        QPointer<ExportRunner> o = owner;
        if (!o) return;
        QMetaObject::invokeMethod(
            o,
            [o, fraction, text] {
                if (o) emit o->progressed(fraction, text);
            },
            Qt::QueuedConnection);
    }
    bool cancelled() const override { return cancel.load(); }
};

ExportRunner::ExportRunner(QObject* parent) : QObject(parent) {
    qRegisterMetaType<ExportOutcome>();
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("export"));
    worker_ = new QObject;
    worker_->moveToThread(thread_);
    QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start(QThread::LowPriority);
}

ExportRunner::~ExportRunner() {
    // quit takes effect only once the running task returns to the event loop, so the flag is
    // raised first to shorten the wait.
    if (shared_) shared_->cancel = true;
    thread_->quit();
    // A drawing step that does not look at the flag may still run; give it a moment, then leave
    // the thread to finish on its own rather than hang the window's close.
    if (thread_->wait(5000)) delete thread_;
    else QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
}

bool ExportRunner::start(const Exporter& exporter, ExportContext context, symbols::Standard standard) {
    if (running_) return false;
    running_ = true;
    shared_ = std::make_shared<Shared>();
    shared_->owner = this;
    context.progress = shared_.get();
    QPointer<ExportRunner> self = this;
    auto shared = shared_;
    // The exporter record lives in the registry for the whole run of the program; copy it anyway
    // so a later registration that replaces it cannot pull it from under the worker.
    auto record = std::make_shared<Exporter>(exporter);
    QMetaObject::invokeMethod(
        worker_,
        [self, shared, record, context = std::move(context), standard]() mutable {
            // The context holds a plain pointer; the captured shared_ptr keeps its target alive
            // for the whole run.
            context.progress = shared.get();
            ExportOutcome outcome = runExport(*record, std::move(context), standard);
            QMetaObject::invokeMethod(
                qApp,
                [self, shared, outcome = std::move(outcome)]() mutable {
                    if (!self || self->shared_ != shared) return;
                    // Cleared before the signal, so a slot on finished can start the next export.
                    self->running_ = false;
                    self->shared_.reset();
                    // A cancel that came after the worker's last check still wins.
                    if (shared->cancel.load()) outcome.state = ExportOutcome::State::Cancelled;
                    emit self->finished(outcome);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

void ExportRunner::cancel() {
    if (shared_) shared_->cancel = true;
}

}  // namespace corvane::brief
