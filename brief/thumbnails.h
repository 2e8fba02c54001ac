#pragma once
// Thumbnails of boards for the library's cards: the board picture of the first phase (labels and
// marking off) over a snapshot of the board's own base map, drawn on a thread of its own so that
// saving never waits for the picture.

#include <QObject>

#include <functional>
#include <optional>
#include <string>

#include "board/board.h"
#include "graphics/point_symbols.h"

class QThread;
class QImage;

namespace corvane::brief {

// Layout pixels; drawn at twice that (640 × 448).
inline constexpr int kThumbnailWidth = 320, kThumbnailHeight = 224;
inline constexpr double kThumbnailRatio = 2;

// The thumbnail picture of a board, drawn on the calling thread. Throws ExportError when it
// cannot be drawn.
QImage boardThumbnail(const board::Board& board, const graphics::PointSymbolSource* symbols);
// The same as "data:image/jpeg;base64,…", or nothing.
std::optional<std::string> boardThumbnailData(const board::Board& board, const graphics::PointSymbolSource* symbols);

// Draws thumbnails one after another on its own thread; answers on the thread that asked.
class ThumbnailWorker : public QObject {
    Q_OBJECT
public:
    explicit ThumbnailWorker(QObject* parent = nullptr);
    ~ThumbnailWorker() override;
    void make(const board::Board& board, std::function<void(std::optional<std::string>)> done);

private:
    QThread* thread_;
    QObject* worker_;
};

}  // namespace corvane::brief
