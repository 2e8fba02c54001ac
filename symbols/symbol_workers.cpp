/*
 * Draws symbol pictures on background threads and hands the answers back on the thread that owns
 * the object. submit queues a job; a worker in run takes a batch, draws it unlocked, hashes each
 * picture, runs the finish hook and posts the keyed answers to the owner's event loop, where drawn
 * and then idle are emitted. The mutex guards the queue, the hook, the started count and the stop
 * flag. The submitted and answered counts have no lock, so submit and pending belong on the
 * owner's thread.
 */
#include "symbols/symbol_workers.h"

#include <QMetaObject>
#include <QThread>

#include <algorithm>

#include "symbols/script_symbol_renderer.h"

namespace corvane::symbols {

SymbolWorkers::SymbolWorkers(int threads, MakeRenderer make) : make_(std::move(make)) {
    if (!make_) make_ = [] { return makeScriptRenderer(true); };
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<std::optional<corvane::symbols::SymbolPicture>>("std::optional<corvane::symbols::SymbolPicture>");
    for (int i = 0; i < std::max(1, threads); ++i) {
        QThread* t = QThread::create([this] { run(); });
        t->setObjectName(QStringLiteral("symbols-%1").arg(i));
        threads_.push_back(t);
        t->start();
    }
}

SymbolWorkers::~SymbolWorkers() {
    {
        // The flag is set under the lock so that a worker cannot test it, miss the change and then
        // sleep through the wake-up. Jobs still queued are dropped without an answer.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    // A worker finishes the symbol in hand (a fraction of a millisecond) and stops.
    for (QThread* t : threads_) {
        t->wait();
        delete t;
    }
}

void SymbolWorkers::submit(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    ++submitted_;
    wake_.notify_one();
}

void SymbolWorkers::setFinish(Finish finish) {
    std::lock_guard lock(mutex_);
    finish_ = std::move(finish);
}

std::size_t SymbolWorkers::pending() const { return submitted_ - answered_; }

void SymbolWorkers::waitUntilStarted() {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return startedCount_ == static_cast<int>(threads_.size()) || stopping_; });
}

void SymbolWorkers::run() {
    std::unique_ptr<SymbolRenderer> renderer = make_();
    {
        std::lock_guard lock(mutex_);
        ++startedCount_;
    }
    started_.notify_all();
    for (;;) {
        std::vector<Job> jobs;
        Finish finish;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            // A share of the queue, so every worker has some while it lasts, in batches small
            // enough that the first pictures come back within a frame.
            const std::size_t share = queue_.size() / threads_.size();
            // With 100 jobs and 2 workers the share is 50, cut to 16; with 1 job and 2 workers it
            // is 0, raised to 1 so that the job is taken at all.
            const std::size_t take = std::clamp<std::size_t>(share, 1, kBatch);
            for (std::size_t i = 0; i < take; ++i) {
                jobs.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            // Copied under the lock so that the hook can run without it; a hook set later applies
            // from the next batch taken.
            finish = finish_;
        }
        std::vector<SymbolRenderer::Job> asked;
        asked.reserve(jobs.size());
        for (const Job& job : jobs) asked.push_back({job.code, job.options});
        std::vector<std::optional<SymbolPicture>> pictures(jobs.size());
        if (renderer && renderer->ready()) {
            try {
                pictures = renderer->renderMany(asked);
            } catch (...) {
                pictures.assign(jobs.size(), std::nullopt);
            }
            // Answers are matched to jobs by index, so a short result is padded with empty
            // pictures and each key still gets its answer.
            pictures.resize(jobs.size());
        }
        for (auto& picture : pictures) {
            if (!picture) continue;
            picture->svgHash = std::hash<std::string>{}(picture->svg);
            if (finish) finish(*picture);
        }
        std::vector<std::pair<std::string, std::optional<SymbolPicture>>> answers;
        answers.reserve(jobs.size());
        for (std::size_t i = 0; i < jobs.size(); ++i) answers.emplace_back(std::move(jobs[i].key), std::move(pictures[i]));
        // Delivered on the owner's thread; `this` outlives the workers (the destructor joins them).
        QMetaObject::invokeMethod(
            this,
            [this, answers = std::move(answers)] {
                for (const auto& [key, picture] : answers) {
                    ++answered_;
                    emit drawn(key, picture);
                }
                if (answered_ == submitted_) emit idle();
            },
            Qt::QueuedConnection);
    }
}

}  // namespace corvane::symbols
