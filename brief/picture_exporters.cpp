/*
 * Draws the board for three exporters, a PNG picture, a PDF sheet at a fixed scale and a PPTX
 * deck, and registers them. Each one fails without a base map, picks a projection, lets a
 * FrameRenderer draw the phase or phases, composes the result on a white surface and returns
 * encoded bytes with a file name and type. The PDF wraps one JPEG through sheetPdf, while the
 * deck's parts are packed by zipStored. Progress is reported between the steps, and a cancel is
 * looked at around the drawing.
 */
#include "brief/picture_exporters.h"

#include <QFontMetricsF>
#include <QPainter>

#include <zip.h>

#include <cmath>
#include <memory>

#include "brief/board_picture.h"
#include "brief/map_sheet.h"
#include "brief/slides.h"
#include "map/coordinate_format.h"

namespace corvane::brief {

namespace {

std::string title(const board::Board& b) { return std::string(board::BoardView(b).title()); }

std::string bytes(const QByteArray& a) { return std::string(a.constData(), static_cast<std::size_t>(a.size())); }

// The current phase's index and name; the first phase when the id is not on the board.
std::pair<int, std::string> phaseOf(const board::Board& b, const std::string& id) {
    const json::List phases = board::BoardView(b).phases();
    int i = board::phaseIndex(b, id);
    if (i < 0) i = 0;
    // A board without phases still gets a name for the footer, and the lookup below needs at least
    // one phase.
    if (phases.empty()) return {0, "Phase"};
    return {i, std::string(board::PhaseView(phases[static_cast<std::size_t>(i)]).name())};
}

// Gives an empty id when the index is past the end, as on a board without phases.
std::string phaseIdAt(const board::Board& b, std::size_t i) {
    const json::List phases = board::BoardView(b).phases();
    return i < phases.size() ? std::string(board::PhaseView(phases[i]).id()) : std::string();
}

ExportResult png(const ExportContext& c) {
    if (!c.basemap) throw ExportError("The map could not be opened.");
    // The view as it is, or the map's default snapshot fitted into 1200 × 840.
    c.report(0.1, "Drawing the map");
    // Filled in later, because the projection it is built with depends on whether the context has
    // a view.
    std::optional<FrameRenderer> frames;
    map::Projection projection = c.projection ? *c.projection : fitProjection(c.basemap->homeBounds(), 1200, 840);
    if (c.projection) {
        frames.emplace(c, projection, 2);
    } else {
        map::SnapshotOptions o;
        o.pixelRatio = 2;
        map::BaseSnapshot first = takeSnapshot(*c.basemap, o, &c.board);
        // The snapshot's bounds replace the home bounds only when they have a width; otherwise the
        // first fit stands.
        if (first.bounds[2] > first.bounds[0]) projection = fitProjection(first.bounds, 1200, 840);
        frames.emplace(c, projection, 2, std::move(first));
    }
    c.checkCancelled();
    const std::string phase = c.phaseId.empty() ? phaseIdAt(c.board, 0) : c.phaseId;
    QImage picture = frames->frame(phase, {true, false});
    {
        QPainter q(&picture);
        // The picture has two device pixels per layout pixel, so the marking can be laid out in
        // the projection's own units.
        q.scale(2, 2);
        paintMarking(q, c.board, projection.width());
    }
    c.report(0.7, "Adding the footer");
    const double w = projection.width(), h = projection.height();
    // The footer adds 48 layout pixels below the map: a 1200 × 840 view gives a surface of 2400 ×
    // 1776.
    QImage surface = whiteSurface(static_cast<int>(std::lround(w * 2)), static_cast<int>(std::lround((h + 48) * 2)));
    {
        QPainter q(&surface);
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::TextAntialiasing);
        // Drawn before the scale is set, so this rectangle is in device pixels while the footer
        // below is in layout pixels.
        q.drawImage(QRectF(0, 0, w * 2, h * 2), picture);
        q.scale(2, 2);
        q.fillRect(QRectF(0, h, w, 1), QColor(0xeb, 0xeb, 0xee));
        const double base = h + 29;
        const auto [index, name] = phaseOf(c.board, phase);
        const QFont titleFont = pictureFont(600, 14), phaseFont = pictureFont(400, 13);
        const QString right = QString::fromStdString(footerReference(c.basemap.get(), projection.centre()));
        // The reference on the right is measured first and is not cut; the title and then the
        // phase name share what is left.
        const double rightW = QFontMetricsF(phaseFont).horizontalAdvance(right);
        // The title gets at most 45% of the width, 540 pixels of 1200, but no less than 40 in a
        // narrow view.
        const QString t = cutText(QString::fromStdString(title(c.board)), titleFont, std::max(40.0, w * 0.45));
        q.setFont(titleFont);
        q.setPen(QColor(0x10, 0x10, 0x12));
        q.drawText(QPointF(16, base), t);
        const double after = 16 + QFontMetricsF(titleFont).horizontalAdvance(t) + 12;
        q.setFont(phaseFont);
        q.setPen(QColor(0x55, 0x56, 0x5c));
        // The phase name gets the rest: at width 1200, with a 200-pixel title and a 300-pixel
        // reference, it starts at 228 and may take 640. The limit is held at zero when nothing is
        // left.
        const QString p = cutText(QString::fromStdString("Phase " + std::to_string(index) + ": " + name), phaseFont,
                                  std::max(0.0, w - 16 - rightW - 16 - after));
        q.drawText(QPointF(after, base), p);
        q.drawText(QPointF(w - 16 - rightW, base), right);
    }
    c.report(0.9, "Saving");
    const auto [index, name] = phaseOf(c.board, phase);
    (void)name;
    // The index counts from 0, as in the footer, so the third phase of "Hill 7" is saved as
    // "hill-7-phase-2.png".
    return {safeFileName(title(c.board)) + "-phase-" + std::to_string(index) + ".png",
            {"PNG picture", "image/png", {".png"}},
            bytes(pngData(surface)),
            "Picture saved"};
}

ExportResult pdf(const ExportContext& c) {
    if (!c.basemap) throw ExportError("The map could not be opened.");
    const SheetLayout sheet = sheetLayout(c.option("a3"), c.option("scale50"));
    // Only the centre comes from the view. The zoom follows from the sheet's scale at that
    // latitude, so zooming the map does not change the printed scale.
    const geo::Position centre = c.projection ? c.projection->centre() : fitProjection(viewBounds(c), 1200, 800).centre();
    const map::Projection mapProjection(geo::View{centre, sheetZoom(sheet, centre[1])}, sheet.mapWidth(), sheet.mapHeight());
    c.report(0.1, "Drawing the map");
    // At this ratio the A4 map area of 1108 × 664 layout pixels is drawn with 2770 × 1660 device
    // pixels.
    FrameRenderer frames(c, mapProjection, SheetLayout::kDrawRatio);
    c.checkCancelled();
    const std::string phase = c.phaseId.empty() ? phaseIdAt(c.board, 0) : c.phaseId;
    const QImage picture = frames.frame(phase);
    c.checkCancelled();
    c.report(0.6, "Laying out the sheet");
    // W and H are layout pixels and r turns them into device pixels: A4's 1188 × 840 becomes 2970
    // × 2100.
    const double W = sheet.width(), H = sheet.height(), r = SheetLayout::kDrawRatio;
    // An explicit size: the sheet is not a snapshot, so the 4,096 cap does not apply (A3 is 4200 wide).
    QImage surface = whiteSurface(static_cast<int>(std::lround(W * r)), static_cast<int>(std::lround(H * r)));
    {
        QPainter q(&surface);
        q.setRenderHint(QPainter::Antialiasing);
        q.setRenderHint(QPainter::TextAntialiasing);
        q.scale(r, r);
        // The offsets are 10 mm from the left and 22 mm from the top at 4 pixels per millimetre.
        // They go with the 20 mm and 44 mm that SheetLayout takes off the paper, so a change to
        // one needs the other.
        q.drawImage(QRectF(40, 88, sheet.mapWidth(), sheet.mapHeight()), picture);
        q.setPen(QPen(QColor(0xbb, 0xbb, 0xbb), 1));
        q.setBrush(Qt::NoBrush);
        q.drawRect(QRectF(40, 88, sheet.mapWidth(), sheet.mapHeight()));
        const QFont titleFont = pictureFont(600, 20), phaseFont = pictureFont(500, 16);
        q.setPen(QColor(0x10, 0x10, 0x12));
        q.setFont(titleFont);
        // Title and phase name share this line, with 55% and 38% of the width as limits. On A4 the
        // title then ends by about 693 and the name starts no earlier than about 697.
        q.drawText(QPointF(40, 68), cutText(QString::fromStdString(title(c.board)), titleFont, 0.55 * W));
        q.setFont(phaseFont);
        const QString phaseName = cutText(QString::fromStdString(phaseOf(c.board, phase).second), phaseFont, 0.38 * W);
        q.drawText(QPointF(W - 40 - QFontMetricsF(phaseFont).horizontalAdvance(phaseName), 68), phaseName);
        q.setFont(pictureFont(600, 15));
        q.drawText(QPointF(40, H - 55), QString::fromStdString(sheet.scaleText()));
        const QFont small = pictureFont(400, 13);
        q.setFont(small);
        q.drawText(QPointF(203, H - 55),
                   QStringLiteral("North up   \u00b7   Print at actual size   \u00b7   Check the 50 mm rule"));
        // The 50 mm rule: 200 layout pixels at 4 per millimetre, ticks every 10 mm.
        q.setPen(Qt::NoPen);
        q.setBrush(QColor(0x10, 0x10, 0x12));
        q.drawRect(QRectF(W - 240, H - 60, 200, 2));
        // Six ticks bound five parts of 10 mm; the -1 centres each 2-pixel tick on its mark.
        for (int i = 0; i < 6; ++i) q.drawRect(QRectF(W - 240 - 1 + 40 * i, H - 65, 2, 12));
        q.setPen(QColor(0x10, 0x10, 0x12));
        const QString rule = QString::fromStdString(sheet.ruleText());
        // The label ends 14 pixels left of the rule, so its measured width decides where it
        // starts.
        q.drawText(QPointF(W - 254 - QFontMetricsF(small).horizontalAdvance(rule), H - 55), rule);
    }
    c.report(0.8, "Encoding");
    // Has to be JPEG, because sheetPdf embeds the bytes as they are and declares them as
    // DCTDecode.
    const QByteArray jpeg = jpegData(surface, 0.96);
    // The page size comes from the paper's millimetres and not from the pixels, so the draw ratio
    // changes the sharpness but not the printed scale.
    return {safeFileName(title(c.board)) + ".pdf",
            {"Map sheet", "application/pdf", {".pdf"}},
            sheetPdf(bytes(jpeg), surface.width(), surface.height(), sheet.paperWidthMm, sheet.paperHeightMm),
            "Map sheet saved"};
}

ExportResult pptx(const ExportContext& c) {
    if (!c.basemap) throw ExportError("The map could not be opened.");
    // One projection serves all phases, so the map does not shift between slides. At ratio 2 its
    // 936 × 672 matches the 1872 × 1344 surface below.
    const map::Projection projection = fitProjection(viewBounds(c), 936, 672);
    c.report(0.05, "Drawing the map");
    FrameRenderer frames(c, projection, 2);
    const board::BoardView view(c.board);
    Deck deck;
    deck.title = title(c.board);
    deck.subtitle = std::string(view.sub());
    if (auto m = view.marking()) deck.marking = std::string(m->text());
    const json::List phases = view.phases();
    for (std::size_t i = 0; i < phases.size(); ++i) {
        c.checkCancelled();
        const board::PhaseView p(phases[i]);
        // Drawing covers progress from 0.1 to below 0.9: with four phases, the third reports 0.5
        // as "Phase 3 of 4". This text counts from 1, unlike the PNG footer.
        c.report(0.1 + 0.8 * static_cast<double>(i) / static_cast<double>(phases.size()),
                 "Phase " + std::to_string(i + 1) + " of " + std::to_string(phases.size()));
        const QImage picture = frames.frame(std::string(p.id()));
        // JPEG has no transparency, so the frame is laid over white first.
        QImage surface = whiteSurface(1872, 1344);
        {
            QPainter q(&surface);
            q.setRenderHint(QPainter::SmoothPixmapTransform);
            q.drawImage(QRectF(0, 0, 1872, 1344), picture);
        }
        deck.phases.push_back({std::string(p.name()), std::string(p.note()), bytes(jpegData(surface, 0.94))});
    }
    std::vector<PackagePart> parts;
    try {
        parts = deckParts(deck);
    } catch (const std::invalid_argument& e) {
        // Turned into ExportError, the type exporters use for a message meant for the planner.
        throw ExportError(e.what());
    }
    std::vector<std::pair<std::string, std::string>> entries;
    // The parts keep their order in the archive; their text is moved, so parts is not read again.
    for (auto& p : parts) entries.emplace_back(std::move(p.path), std::move(p.data));
    c.report(0.95, "Packing the slides");
    return {safeFileName(title(c.board)) + ".pptx",
            {"Presentation", "application/vnd.openxmlformats-officedocument.presentationml.presentation", {".pptx"}},
            zipStored(entries),
            "Presentation saved"};
}

}  // namespace

// Without a base map the "latlon" format is used. Only ASCII capitals in the prefix are lowered,
// so other UTF-8 bytes pass through unchanged.
std::string footerReference(const map::BaseMap* m, const geo::Position& centre) {
    const map::CoordinateFormat& f = map::coordinateFormat(m ? m->formatter : "latlon");
    std::string prefix;
    for (char ch : f.prefix) prefix += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    return "Corvane \u00b7 " + prefix + " " + f.format(centre, 6);
}

// Builds a zip in memory with its entries uncompressed and in the given order. libzip reads the
// entry data only when the archive is closed, so the strings in entries have to stay unchanged
// until then.
std::string zipStored(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) throw ExportError("The slides could not be packed.");
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive) {
        // A failed open leaves the source with the caller, so it is freed here.
        zip_source_free(buffer);
        throw ExportError("The slides could not be packed.");
    }
    // Takes a second reference, because closing the archive drops its own and the finished bytes
    // are read from this buffer afterwards.
    zip_source_keep(buffer);
    bool ok = true;
    for (const auto& [name, data] : entries) {
        zip_source_t* s = zip_source_buffer(archive, data.data(), data.size(), 0);
        const zip_int64_t i = s ? zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (i < 0) {
            // The archive takes over a source only when the add succeeds; after a failure it is
            // still ours to free.
            if (s) zip_source_free(s);
            ok = false;
            break;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    }
    if (!ok || zip_close(archive) != 0) {
        if (!ok) zip_discard(archive);
        zip_source_free(buffer);
        throw ExportError("The slides could not be packed.");
    }
    std::string out;
    zip_stat_t st;
    if (zip_source_stat(buffer, &st) == 0 && zip_source_open(buffer) == 0) {
        out.resize(static_cast<std::size_t>(st.size));
        const zip_int64_t n = zip_source_read(buffer, out.data(), st.size);
        zip_source_close(buffer);
        // A short read empties the string, which leads to the throw below and not to a cut-off
        // file.
        if (n != static_cast<zip_int64_t>(st.size)) out.clear();
    }
    zip_source_free(buffer);
    if (out.empty()) throw ExportError("The slides could not be packed.");
    return out;
}

void registerPictureExporters(ExporterRegistry& r) {
    Exporter png_;
    png_.id = "png";
    png_.label = "Picture";
    png_.description = "PNG of what you can see now, at double resolution, with the board name and phase underneath.";
    png_.icon = "image";
    png_.order = 20;
    // Makes runExport supply the thread's symbol source when the context has none.
    png_.drawsMap = true;
    png_.run = png;
    r.registerExporter(png_);

    Exporter pdf_;
    pdf_.id = "pdf";
    pdf_.label = "Print to scale";
    pdf_.tag = "PDF";
    pdf_.description = "A4 landscape at 1:25,000, centred on the map. Print at actual size.";
    pdf_.icon = "printer";
    pdf_.order = 21;
    // The keys have to match those pdf asks for through c.option, since an unknown key simply
    // reads as off.
    pdf_.options = {{"scale50", "Use 1:50,000", "Show twice as much ground in each direction."},
                    {"a3", "Use A3 paper", "Keep the scale and show a larger area."}};
    pdf_.drawsMap = true;
    pdf_.run = pdf;
    r.registerExporter(pdf_);

    Exporter pptx_;
    pptx_.id = "pptx";
    pptx_.label = "PowerPoint";
    pptx_.tag = "PPTX";
    pptx_.description = "A title slide and one map per phase, with editable captions. Includes the whole view.";
    pptx_.icon = "presentation";
    pptx_.order = 22;
    pptx_.drawsMap = true;
    pptx_.run = pptx;
    r.registerExporter(pptx_);
}

}  // namespace corvane::brief
