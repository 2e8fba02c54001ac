#pragma once
// Cold symbols drawn off the interface thread. Each worker thread owns its own renderer (a
// QJSEngine may only be used by the thread that made it), made when the worker starts so the
// script is loaded before the first board asks. Answers come back on the thread that owns the
// SymbolWorkers object, through its event loop.

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "symbols/symbol_renderer.h"

class QThread;

namespace corvane::symbols {

class SymbolWorkers : public QObject {
    Q_OBJECT
public:
    using MakeRenderer = std::function<std::unique_ptr<SymbolRenderer>()>;
    // `threads` workers, each with the renderer `make` gives (the program's script renderer by
    // default), made on the worker's own thread.
    explicit SymbolWorkers(int threads = 2, MakeRenderer make = {});
    ~SymbolWorkers() override;

    struct Job {
        std::string key;  // the cache key the answer is filed under
        std::string code;
        RenderOptions options;
    };
    void submit(Job job);
    // Run on the worker thread for every picture drawn, before it is posted back (its svgHash
    // set): what else the owner wants done off its thread, such as the screen's raster.
    using Finish = std::function<void(const SymbolPicture&)>;
    void setFinish(Finish finish);
    // Jobs not answered yet (queued or being drawn).
    std::size_t pending() const;
    // Blocks until every worker has made its renderer (benchmarks, tests).
    void waitUntilStarted();
    int threads() const { return static_cast<int>(threads_.size()); }
    // The most jobs a worker draws in one call to its renderer.
    static constexpr std::size_t kBatch = 16;

signals:
    // One answer; nothing when the renderer could not draw the code.
    void drawn(const std::string& key, const std::optional<corvane::symbols::SymbolPicture>& picture);
    // Every submitted job has been answered.
    void idle();

private:
    void run();
    MakeRenderer make_;
    Finish finish_;  // under mutex_
    mutable std::mutex mutex_;
    std::condition_variable wake_, started_;
    std::deque<Job> queue_;
    std::size_t answered_ = 0;   // UI thread
    std::size_t submitted_ = 0;  // UI thread
    int startedCount_ = 0;
    bool stopping_ = false;
    std::vector<QThread*> threads_;
};

}  // namespace corvane::symbols
