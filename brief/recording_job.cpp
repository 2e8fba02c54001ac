/*
 * Makes a recording with two threads: a timer on the interface thread draws one frame at a time
 * into a short queue, and a worker takes the frames out and encodes them. The queue, the three
 * flags, the bytes and the error are shared under mutex_; the position in the timeline and
 * running_ belong to the interface thread. The worker ends by setting workerDone_, which step()
 * polls for before finish() joins the thread and emits the result.
 */
#include "brief/recording_job.h"

#include "brief/gif_encoder.h"
#include "brief/video_encoder.h"

namespace corvane::brief {

namespace {
constexpr std::size_t kQueued = 2;
}

RecordingJob::RecordingJob(board::Board board, RecordingOptions options, QObject* parent)
    : QObject(parent), board_(std::move(board)), options_(std::move(options)), layout_(frameLayout(options_.kind)) {
    tick_.setSingleShot(true);
    connect(&tick_, &QTimer::timeout, this, [this] { step(); });
}

// Sets stop_ so that the worker leaves waiting frames unencoded, then joins it before the queue
// and mutex it uses are destroyed. No finished signal is sent from here.
RecordingJob::~RecordingJob() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        closed_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void RecordingJob::start() {
    if (running_) return;
    timeline_ = recordingTimeline(static_cast<int>(board::BoardView(board_).phases().size()), options_.slow);
    if (timeline_.empty()) {
        RecordingResult r;
        r.error = "The board has no phases to record.";
        emit finished(r);
        return;
    }
    counts_ = videoFrameCounts(timeline_);
    running_ = true;
    map_ = recordingMapPicture(board_, layout_);
    worker_ = std::thread([this] { encodeLoop(); });
    tick_.start(0);
}

void RecordingJob::cancel() {
    if (!running_) return;
    finish(true);
}

void RecordingJob::step() {
    if (!running_) return;
    {
        std::unique_lock lock(mutex_);
        if (workerDone_ && !error_.empty()) {
            // finish() locks mutex_ itself, and one thread must not lock a std::mutex twice.
            lock.unlock();
            finish(false);
            return;
        }
        if (next_ == timeline_.size()) {
            // Everything is queued: wait (without blocking the interface) for the encoder.
            closed_ = true;
            cv_.notify_all();
            if (workerDone_) {
                lock.unlock();
                finish(false);
            } else {
                tick_.start(10);
            }
            return;
        }
        // Tries again in 5 ms; waiting on cv_ here would freeze the interface.
        if (queue_.size() >= kQueued) {
            tick_.start(5);
            return;
        }
    }
    const TimelineEntry& e = timeline_[next_];
    // ARGB32 has four bytes a pixel and no padding between rows, so the worker can read the
    // picture as one array.
    Frame f{recordingFrame(board_, map_, layout_, e, options_.symbols).convertToFormat(QImage::Format_ARGB32), counts_[next_],
            gifDelayCentiseconds(e.delayMs)};
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(f));
    }
    cv_.notify_all();
    ++next_;
    emit progress(static_cast<int>(next_), static_cast<int>(timeline_.size()));
    if (options_.progress && !options_.progress(next_, timeline_.size())) {
        finish(true);
        return;
    }
    tick_.start(0);
}

void RecordingJob::encodeLoop() {
    std::unique_ptr<GifEncoder> gif;
    std::unique_ptr<VideoEncoder> video;
    if (options_.kind == RecordingKind::Gif) gif = std::make_unique<GifEncoder>(layout_.width, layout_.height);
    else video = std::make_unique<VideoEncoder>(layout_.width, layout_.height, kVideoFps);
    std::string error;
    if (video && !video->ready()) error = kVideoUnavailable;
    for (;;) {
        Frame f;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stop_ || !queue_.empty() || closed_; });
            if (stop_) break;
            if (queue_.empty()) break;  // closed and drained
            f = std::move(queue_.front());
            queue_.pop_front();
        }
        // After an error the loop still empties the queue, so step() does not find it full for
        // good and can reach the end.
        if (!error.empty()) continue;
        const auto* px = reinterpret_cast<const std::uint32_t*>(f.image.constBits());
        // A picture with a repeat of 0 takes up no video frame, which counts as success.
        const bool ok = gif ? gif->addFrame(px, f.delayCs) : (f.repeat <= 0 || video->addFrames(px, f.repeat));
        if (!ok) error = gif ? gif->error() : kVideoUnavailable;
    }
    std::string bytes;
    bool stopped;
    {
        std::lock_guard lock(mutex_);
        stopped = stop_;
    }
    if (!stopped && error.empty()) {
        bytes = gif ? gif->finish() : video->finish();
        if (bytes.empty()) error = gif ? gif->error() : kVideoUnavailable;
    }
    // The result and workerDone_ change under one lock, so whoever sees the flag set also sees the
    // bytes and the error.
    std::lock_guard lock(mutex_);
    bytes_ = std::move(bytes);
    error_ = std::move(error);
    workerDone_ = true;
}

// Joins before it reads the result. stop_ is set only for a cancel, so a normal end keeps the
// encoded bytes.
void RecordingJob::finish(bool cancelled) {
    tick_.stop();
    running_ = false;
    {
        std::lock_guard lock(mutex_);
        if (cancelled) stop_ = true;
        closed_ = true;
    }
    cv_.notify_all();
    if (worker_.joinable()) worker_.join();
    RecordingResult r;
    r.cancelled = cancelled;
    r.frames = next_;
    if (!cancelled) {
        std::lock_guard lock(mutex_);
        r.bytes = std::move(bytes_);
        r.error = error_;
    }
    emit finished(r);
}

}  // namespace corvane::brief
