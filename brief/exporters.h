#pragma once
// The registry of exporters: every way the board leaves the program as a file (pictures, slides,
// the map sheet, overlay formats, the board file) is one Exporter, listed by ascending `order` in
// the Export dialog and reachable as the command `export.{id}` and from `corvane-cli export`.
//
// An exporter's `run` is called on the export worker thread (see brief/export_runner.h) with a
// context over the immutable board: it must touch no widget and no UI-thread service other than
// what the context hands it. It reports progress and looks at `cancelled()` between steps; it ends
// with an ExportResult, or throws ExportError with the one plain sentence the planner sees as
// "Couldn’t export: {message}" (ExportCancelled ends quietly). The caller saves the bytes through
// the program's atomic writer; an exporter never writes a file itself.
//
// Portable: standard C++ only, so exporters without pictures (GeoJSON, overlays, the board file)
// live in a portable core and run under the em++ build too.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "map/view/base_map.h"
#include "map/view/projection.h"

namespace corvane::graphics {
class PointSymbolSource;
}

namespace corvane::brief {

// The message ends the export; shown as "Couldn’t export: {message}".
class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// Thrown by an exporter that saw `cancelled()`; the export ends without a notice.
class ExportCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Told how far an export is. Called on the worker thread; implementations pass it on safely.
class ExportProgress {
public:
    virtual ~ExportProgress() = default;
    // fraction 0..1 of the whole export; step a short text ("Phase 2 of 4") or empty.
    virtual void report(double fraction, std::string_view step) = 0;
    virtual bool cancelled() const = 0;
};

// A switch of an exporter, off by default.
struct ExportOption {
    std::string key;    // "scale50"
    std::string label;  // "Use 1:50,000"
    std::string note;   // optional "Show twice as much ground in each direction."
};

// The save dialog's one file type.
struct FileType {
    std::string description;              // "PNG picture"
    std::string mime;                     // "image/png"
    std::vector<std::string> extensions;  // {".png"}
};

struct ExportResult {
    std::string name;  // suggested file name, "{safe title}-phase-0.png"
    FileType type;
    std::string data;     // the bytes or text of the file
    std::string message;  // notice after saving, "Picture saved"
};

// What an export sees. Everything is a value or outlives the export.
struct ExportContext {
    board::Board board;                         // the board as it was when the export began
    std::string phaseId;                        // the current phase
    std::optional<map::Projection> projection;  // the map view's, or nothing without a view
    map::BaseMapPtr basemap;                    // the open base map, or the board's opened for this
    // The symbol renderer's pictures, valid on the thread `run` is called on; may be null (marks
    // then draw with placeholders).
    const graphics::PointSymbolSource* symbols = nullptr;
    std::map<std::string, bool> options;  // switch values by key; absent = off
    ExportProgress* progress = nullptr;   // may be null

    bool option(const std::string& key) const {
        auto it = options.find(key);
        return it != options.end() && it->second;
    }
    void report(double fraction, std::string_view step = {}) const {
        if (progress) progress->report(fraction, step);
    }
    // Throws ExportCancelled when the planner cancelled.
    void checkCancelled() const {
        if (progress && progress->cancelled()) throw ExportCancelled();
    }
};

// An extra button of the dialog; its answer (when any) is shown as a notice.
struct ExportAction {
    std::string label;
    std::string icon;
    std::function<std::optional<std::string>(const ExportContext&)> run;
};

struct Exporter {
    std::string id;           // also the command "export.{id}"
    std::string label;        // "Picture"; the command is "Export: {label}"
    std::string description;  // shown when selected
    std::string icon;         // icon name of the widget kit
    std::string tag;          // optional small tag after the label ("PDF")
    int order = 100;          // position in the list, ascending
    std::vector<ExportOption> options;
    std::vector<ExportAction> actions;
    // Pictures: true when `run` draws the map and wants a symbol source and a base map.
    bool drawsMap = false;
    // The video exporter's button reads "Recording…" while it runs; all others "Preparing…".
    bool records = false;
    std::function<ExportResult(const ExportContext&)> run;
};

class ExporterRegistry {
public:
    // Adds an exporter, or replaces the one with the same id (a later registration wins).
    void registerExporter(Exporter exporter);
    const Exporter* find(std::string_view id) const;
    // By ascending order, then by id for equal orders.
    std::vector<const Exporter*> list() const;
    std::size_t size() const { return exporters_.size(); }

private:
    std::vector<std::unique_ptr<Exporter>> exporters_;
};

// The program's registry. Each exporter's library registers into it at start-up through its own
// register function (registerPictureExporters, …); the registry knows none of them.
ExporterRegistry& exporters();

// The board title reduced for file names: lower case, every run of characters other than a–z and
// 0–9 turned into one "-", none at either end; "board" when nothing is left.
std::string safeFileName(std::string_view title);

}  // namespace corvane::brief
