/*
 * Draws a board's phases as a series of images and encodes them as a GIF or a video. recordBoard
 * builds a timeline, makes or reuses one map picture, and has recordingFrame paint the marks and
 * caption band over it for each entry before the pixels go to the encoder. Map picture and marks
 * use the same fitted view and size, which keeps the marks on their places. An encoder failure or
 * a cancel ends the recording early, without bytes.
 */
#include "brief/recorder.h"
#include "widgets/qt_text.h"

#include <QEventLoop>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

#include <memory>

#include "brief/gif_encoder.h"
#include "brief/video_encoder.h"
#include "core/css_colour.h"
#include "graphics/painter_sink.h"
#include "map/engine/map_instance.h"
#include "map/view/base_map_kinds.h"
#include "map/view/camera.h"
#include "map/view/mark_overlay_model.h"
#include "map/view/projection.h"

namespace corvane::brief {

using board::Board;
using board::BoardView;
using board::PhaseView;

namespace {

// Height in pixels of the caption band, taken from the bottom of the frame; the map gets the rest.
constexpr int kBand = 76;

using widgets::qs;

map::BaseMapPtr openBaseMap(const Board& board) {
    map::BaseMapPtr out;
    bool done = false;
    map::baseMapKinds().open(board, [&](map::OpenResult r) {
        out = r.map;
        done = true;
    });
    // Kinds may answer on a later turn of the event loop.
    if (!done) {
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(30000);
        while (!done && guard.isActive()) loop.processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return out;
}

geo::View fittedView(const map::BaseMap& m, const FrameLayout& l) { return map::fitView(m.homeBounds(), l.width, l.mapHeight); }

// Sizes are in pixels, not points, so the text keeps its proportion to the frame whatever the
// screen's resolution.
QFont geist(int px, int weight) {
    QFont f(QStringLiteral("Geist"));
    f.setPixelSize(px);
    f.setWeight(static_cast<QFont::Weight>(weight));
    return f;
}

}  // namespace

// A GIF is 960 by 540 with 464 rows of map; a video is 1280 by 720 with 644.
FrameLayout frameLayout(RecordingKind kind) {
    const int w = kind == RecordingKind::Gif ? 960 : 1280;
    const int h = w * 9 / 16;
    return {w, h, h - kBand};
}

std::string recordingFileName(const Board& board, RecordingKind kind) {
    // Lower case; every run of anything but a-z and 0-9 one hyphen, none at either end.
    std::string safe;
    // "Op. North 2!" becomes "op-north-2". Bytes of accented or non-Latin letters count as
    // separators too, so a title made only of those ends up as "board".
    for (char c : BoardView(board).title()) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) safe += c;
        else if (!safe.empty() && safe.back() != '-') safe += '-';
    }
    while (!safe.empty() && safe.back() == '-') safe.pop_back();
    if (safe.empty()) safe = "board";
    return safe + (kind == RecordingKind::Gif ? ".gif" : ".webm");
}

QImage recordingMapPicture(const Board& board, const FrameLayout& l) {
    graphics::loadPictureFonts();
    QImage out(l.width, l.mapHeight, QImage::Format_ARGB32);
    // This plain background is the result when no map opens, the style is refused or the engine is
    // not idle within a minute.
    out.fill(QColor(0xf7, 0xf8, 0xf7));
    const map::BaseMapPtr m = openBaseMap(board);
    if (!m) return out;
    const geo::View v = fittedView(*m, l);
    map::engine::MapOptions o;
    o.width = l.width;
    o.height = l.mapHeight;
    o.style = m->style;
    o.camera = map::engine::Camera{v.centre[0], v.centre[1], v.zoom, 0};
    o.threads = 2;
    map::engine::MapInstance engine(o);
    std::string error;
    if (engine.setStyle(m->style, &error) && engine.waitForIdle(60000)) {
        QPainter p(&out);
        p.drawImage(QRectF(0, 0, l.width, l.mapHeight), engine.image());
    }
    if (m->dispose) m->dispose();
    return out;
}

QImage recordingFrame(const Board& board, const QImage& mapPicture, const FrameLayout& l, const TimelineEntry& entry,
                      const graphics::PointSymbolSource* symbols) {
    QImage frame(l.width, l.height, QImage::Format_ARGB32);
    frame.fill(Qt::white);
    const auto phases = BoardView(board).phases();
    const int n = static_cast<int>(phases.size());
    // Returning here also keeps the clamps and the division by n below from meeting zero phases.
    if (n == 0) return frame;
    const PhaseView phase(phases[static_cast<std::size_t>(std::clamp(entry.index, 0, n - 1))]);
    QPainter p(&frame);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawImage(QPointF(0, 0), mapPicture);

    // The marks, from the same display lists as the map's overlay.
    static thread_local std::unique_ptr<map::MarkOverlayModel> model;
    if (!model) model = std::make_unique<map::MarkOverlayModel>();
    map::OverlayInput in;
    in.board = board;
    in.phase = std::string(phase.id());
    // During a tween the entry's index is the phase being entered; the tween names the one being
    // left and how far the change has come.
    if (entry.tween) {
        in.leavingPhase = std::string(PhaseView(phases[static_cast<std::size_t>(std::clamp(entry.tween->from, 0, n - 1))]).id());
        in.transition = entry.tween->t;
    }
    in.symbols = symbols;
    // The fitted view of the board's map bounds, as the map picture; opened once per board value.
    // The board is kept with it, so a later board can never be taken for this one by its address.
    static thread_local geo::View view{};
    static thread_local json::Value lastBoard;
    static thread_local FrameLayout lastLayout{};
    if (!lastBoard.sameAs(board.value()) || lastLayout.width != l.width) {
        if (const auto m = openBaseMap(board)) view = fittedView(*m, l);
        lastBoard = board.value();
        lastLayout = l;
    }
    in.projection = map::Projection(view, l.width, l.mapHeight);
    model->update(in);
    // Clip and opacity apply to the marks alone. Without the restore the caption band would be
    // clipped away and take the last mark's opacity.
    p.save();
    p.setClipRect(QRectF(0, 0, l.width, l.mapHeight));
    for (const auto& node : model->nodes()) {
        p.setOpacity(node.opacity);
        graphics::paintDisplayList(p, node.picture);
    }
    p.restore();

    // The caption band.
    const double top = l.mapHeight;
    p.fillRect(QRectF(0, top, l.width, kBand), Qt::white);
    // The bar counts the phase being shown: index 1 of 4 phases at width 1280 fills 1280 * 2 / 4 =
    // 640 pixels.
    p.fillRect(QRectF(0, top, l.width * (entry.index + 1.0) / n, 3), QColor(0x23, 0x5c, 0xca));
    const QFont nameFont = geist(20, 600), indexFont = geist(15, 600), noteFont = geist(16, 400);
    p.setFont(nameFont);
    p.setPen(QColor(0x15, 0x17, 0x19));
    // The text starts at 20 and stops 146 pixels short of the right edge, which leaves room for
    // the phase number.
    p.drawText(QPointF(20, top + 32), QFontMetricsF(nameFont).elidedText(qs(phase.name()), Qt::ElideRight, l.width - 166));
    p.setFont(indexFont);
    const QString index = QStringLiteral("Phase %1").arg(entry.index);
    p.drawText(QPointF(l.width - 20 - QFontMetricsF(indexFont).horizontalAdvance(index), top + 30), index);
    p.setFont(noteFont);
    p.setPen(QColor(0x52, 0x58, 0x5d));
    const std::string_view note = phase.note().empty() ? BoardView(board).title() : phase.note();
    // Line breaks and runs of spaces in the note become single spaces, since the band has one line
    // for it.
    p.drawText(QPointF(20, top + 59), QFontMetricsF(noteFont).elidedText(qs(note).simplified(), Qt::ElideRight, l.width - 40));
    p.end();
    return frame;
}

RecordingResult recordBoard(const Board& board, const QImage& mapPicture, const RecordingOptions& options) {
    RecordingResult out;
    const FrameLayout l = frameLayout(options.kind);
    const int phases = static_cast<int>(BoardView(board).phases().size());
    const auto timeline = recordingTimeline(phases, options.slow);
    if (timeline.empty()) {
        out.error = "The board has no phases to record.";
        return out;
    }
    // Only the size of the given picture is checked, so the caller must pass one drawn for this
    // same board.
    const QImage map = mapPicture.size() == QSize(l.width, l.mapHeight) ? mapPicture : recordingMapPicture(board, l);
    auto frameOf = [&](const TimelineEntry& e) {
        QImage f = recordingFrame(board, map, l, e, options.symbols);
        return f.convertToFormat(QImage::Format_ARGB32);
    };
    // The pointer borrows the image's memory, so the image must outlive the call that reads it.
    // Rows of 32-bit pixels have no padding, so the frame reads as one continuous array.
    auto pixels = [](const QImage& f) { return reinterpret_cast<const std::uint32_t*>(f.constBits()); };
    if (options.kind == RecordingKind::Gif) {
        GifEncoder gif(l.width, l.height);
        for (std::size_t i = 0; i < timeline.size(); ++i) {
            const QImage f = frameOf(timeline[i]);
            if (!gif.addFrame(pixels(f), gifDelayCentiseconds(timeline[i].delayMs))) {
                out.error = gif.error();
                return out;
            }
            ++out.frames;
            // Progress is reported after the frame is added; a false answer cancels, and the frame
            // count then includes that frame.
            if (options.progress && !options.progress(i + 1, timeline.size())) {
                out.cancelled = true;
                return out;
            }
        }
        out.bytes = gif.finish();
        if (out.bytes.empty()) out.error = gif.error();
        return out;
    }
    VideoEncoder video(l.width, l.height, kVideoFps);
    // Checked before any frame is drawn, so a missing encoder is reported at once.
    if (!video.ready()) {
        out.error = kVideoUnavailable;
        return out;
    }
    const auto counts = videoFrameCounts(timeline);
    for (std::size_t i = 0; i < timeline.size(); ++i) {
        const QImage f = frameOf(timeline[i]);
        // An entry may come to zero video frames; it is then left out of the video but still
        // counts in the progress and the frame total.
        if (counts[i] > 0 && !video.addFrames(pixels(f), counts[i])) {
            out.error = kVideoUnavailable;
            return out;
        }
        ++out.frames;
        if (options.progress && !options.progress(i + 1, timeline.size())) {
            out.cancelled = true;
            return out;
        }
    }
    out.bytes = video.finish();
    if (out.bytes.empty()) out.error = kVideoUnavailable;
    return out;
}

}  // namespace corvane::brief
