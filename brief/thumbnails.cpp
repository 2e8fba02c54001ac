/*
 * Renders a small picture of a board's first phase over its base map, encodes it as a JPEG data
 * URL, and can do so on a separate thread. The worker posts requests to an object living on its
 * thread, whose event loop takes them in order. The answer is posted back to the worker's own
 * thread. Drawing errors become an empty answer, so callers must expect a missing picture.
 */
#include "brief/thumbnails.h"

#include <QCoreApplication>
#include <QImage>
#include <QPointer>
#include <QThread>

#include "brief/board_picture.h"
#include "brief/export_runner.h"
#include "map/view/base_map_kinds.h"

namespace corvane::brief {

QImage boardThumbnail(const board::Board& board, const graphics::PointSymbolSource* symbols) {
    // A kind that answers later has no picture yet: the plain fallback stands in.
    auto base = std::make_shared<map::BaseMap>(*openBaseMapNow(board));
    // A save waits for its thumbnail: it must never wait on tiles from the network, so a real
    // map's card shows its background and the marks, not fetched tiles.
    base->installSchemes = nullptr;
    const map::Projection projection = fitProjection(base->homeBounds(), kThumbnailWidth, kThumbnailHeight);
    map::SnapshotOptions o;
    // The bounds are read back from the projection, so the base map and the marks drawn over it
    // cover the same area.
    o.bounds = projectionBounds(projection);
    o.width = kThumbnailWidth;
    o.height = kThumbnailHeight;
    o.pixelRatio = kThumbnailRatio;
    const map::BaseSnapshot snapshot = takeSnapshot(*base, o);
    const json::List phases = board::BoardView(board).phases();
    const std::string first = phases.empty() ? std::string() : std::string(board::PhaseView(phases[0]).id());
    return boardPicture(board, first, snapshot, projection, kThumbnailRatio, symbols, {false, false});
}

std::optional<std::string> boardThumbnailData(const board::Board& board, const graphics::PointSymbolSource* symbols) {
    try {
        const QByteArray jpeg = jpegData(boardThumbnail(board, symbols), 0.8);
        return "data:image/jpeg;base64," + jpeg.toBase64().toStdString();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

ThumbnailWorker::ThumbnailWorker(QObject* parent) : QObject(parent) {
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("thumbnails"));
    worker_ = new QObject;
    worker_->moveToThread(thread_);
    // worker_ has no parent, so this deletes it: Qt still carries out deferred deletions as a
    // thread finishes.
    QObject::connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start(QThread::LowPriority);
}

ThumbnailWorker::~ThumbnailWorker() {
    // The loop ends only after the picture in hand is done. Past five seconds the thread is left
    // to be deleted when it finishes, since destroying a running QThread aborts the program.
    thread_->quit();
    if (thread_->wait(5000)) delete thread_;
    else QObject::connect(thread_, &QThread::finished, thread_, &QObject::deleteLater);
}

void ThumbnailWorker::make(const board::Board& board, std::function<void(std::optional<std::string>)> done) {
    // Call this from the thread this object lives in: from another, asker is null and the drawn
    // picture is dropped without calling done.
    QPointer<QObject> asker(QThread::currentThread() == thread() ? static_cast<QObject*>(this) : nullptr);
    QMetaObject::invokeMethod(
        worker_,
        [asker, board, done = std::move(done)]() mutable {
            auto picture = boardThumbnailData(board, threadSymbols(symbols::Standard::App6));
            if (!asker) return;
            QMetaObject::invokeMethod(
                asker, [done = std::move(done), picture = std::move(picture)]() mutable { done(std::move(picture)); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

}  // namespace corvane::brief
