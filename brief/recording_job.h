#pragma once
// A recording for the window: frames are drawn on the interface thread one per turn of the event
// loop (the symbol pictures live there), and quantised and encoded on a worker thread. At most two
// frames wait between them, so memory does not grow with the length of the show. Progress is
// reported after every frame; cancelling stops both sides and produces no file.

#include <QObject>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "brief/recorder.h"

namespace corvane::brief {

class RecordingJob : public QObject {
    Q_OBJECT
public:
    RecordingJob(board::Board board, RecordingOptions options, QObject* parent = nullptr);
    ~RecordingJob() override;

    void start();
    void cancel();
    bool running() const { return running_; }

signals:
    void progress(int done, int total);
    // Once, after start: the file's bytes, or the error (empty when cancelled).
    void finished(const brief::RecordingResult& result);

private:
    struct Frame {
        QImage image;
        int repeat = 1;   // video frames this picture lasts
        int delayCs = 0;  // GIF delay
    };
    board::Board board_;
    RecordingOptions options_;
    std::vector<TimelineEntry> timeline_;
    std::vector<int> counts_;
    FrameLayout layout_;
    QImage map_;
    std::size_t next_ = 0;
    bool running_ = false;
    QTimer tick_;

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Frame> queue_;
    bool closed_ = false, stop_ = false, workerDone_ = false;
    std::string bytes_, error_;
    std::size_t encoded_ = 0;

    void step();
    void encodeLoop();
    void finish(bool cancelled);
};

}  // namespace corvane::brief
