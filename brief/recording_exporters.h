#pragma once
// The two recorded forms of the show as the export list offers them: what each is called, where it
// sits in the list, its one switch and the file it saves. The export registry lists them from here.

#include <array>
#include <string_view>

#include "brief/recorder.h"

namespace corvane::brief {

struct RecordingExporter {
    std::string_view id;
    std::string_view label;
    int order;
    std::string_view description;
    std::string_view optionKey;
    std::string_view optionLabel;
    std::string_view fileType;
    std::string_view mime;
    std::string_view extension;
    std::string_view notice;
    bool records;  // the button reads "Recording…" while it runs, else "Preparing…"
    RecordingKind kind;
};

inline constexpr std::array<RecordingExporter, 2> kRecordingExporters{{
    {"gif", "Animated GIF", 23, "Loop through the phases with captions, three seconds each.", "slow", "Six seconds per phase",
     "Animated GIF", "image/gif", ".gif", "Animated GIF saved", false, RecordingKind::Gif},
    {"video", "Video", 24, "Record the phases with captions in real time. Keep this tab open.", "slow", "Six seconds per phase",
     "Video", "video/webm", ".webm", "Video saved", true, RecordingKind::Video},
}};

class ExporterRegistry;
// Registers "gif" and "video" with the exporters (both draw the map; video records).
void registerRecordingExporters(ExporterRegistry& registry);

inline const RecordingExporter* recordingExporter(std::string_view id) {
    for (const auto& e : kRecordingExporters)
        if (e.id == id) return &e;
    return nullptr;
}

}  // namespace corvane::brief
