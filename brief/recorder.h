#pragma once
// Recording the show: every frame of the timeline drawn off screen (the map picture with the marks
// of the phase, caught in their transition, and the caption band below), then encoded as an
// animated GIF or a VP8/WebM video. The marks come from the same display lists the map draws.

#include <QImage>

#include <cstdint>
#include <functional>
#include <string>

#include "board/board.h"
#include "brief/timeline.h"

namespace corvane::graphics {
class PointSymbolSource;
}

namespace corvane::brief {

enum class RecordingKind { Gif, Video };

struct FrameLayout {
    int width = 960, height = 540, mapHeight = 464;
};
// 960 × 540 for GIF, 1280 × 720 for video; the band below the map is 76 px.
FrameLayout frameLayout(RecordingKind kind);

struct RecordingOptions {
    RecordingKind kind = RecordingKind::Gif;
    bool slow = false;
    const graphics::PointSymbolSource* symbols = nullptr;
    // Called after every frame with frames done and the total; answering false cancels.
    std::function<bool(std::size_t done, std::size_t total)> progress;
};

struct RecordingResult {
    std::string bytes;  // the file; empty on failure or cancel
    std::string error;  // the user's sentence on failure
    bool cancelled = false;
    std::size_t frames = 0;  // pictures drawn (GIF frames; distinct video pictures)
};

// The board's map drawn once for the recording's fitted view (the base map of the board, or its
// plain colour when the map cannot be drawn here). Needs a GUI application; waits for tiles.
QImage recordingMapPicture(const board::Board& board, const FrameLayout& layout);

// One frame: `map` is the picture recordingMapPicture gave for the same layout.
QImage recordingFrame(const board::Board& board, const QImage& map, const FrameLayout& layout, const TimelineEntry& entry,
                      const graphics::PointSymbolSource* symbols);

RecordingResult recordBoard(const board::Board& board, const QImage& map, const RecordingOptions& options);

// "{safe title}.gif" / "{safe title}.webm".
std::string recordingFileName(const board::Board& board, RecordingKind kind);

}  // namespace corvane::brief
