/*
 * Holds the exporters in the order they were registered and sorts only the list it hands out. Each
 * record has its own allocation, so pointers from find and list survive later registrations.
 */
#include "brief/exporters.h"

#include <algorithm>

namespace corvane::brief {

void ExporterRegistry::registerExporter(Exporter exporter) {
    for (auto& e : exporters_) {
        if (e->id == exporter.id) {
            *e = std::move(exporter);
            return;
        }
    }
    exporters_.push_back(std::make_unique<Exporter>(std::move(exporter)));
}

const Exporter* ExporterRegistry::find(std::string_view id) const {
    for (const auto& e : exporters_)
        if (e->id == id) return e.get();
    return nullptr;
}

std::vector<const Exporter*> ExporterRegistry::list() const {
    std::vector<const Exporter*> out;
    out.reserve(exporters_.size());
    for (const auto& e : exporters_) out.push_back(e.get());
    std::stable_sort(out.begin(), out.end(), [](const Exporter* a, const Exporter* b) {
        return a->order != b->order ? a->order < b->order : a->id < b->id;
    });
    return out;
}

ExporterRegistry& exporters() {
    static ExporterRegistry registry;
    return registry;
}

std::string safeFileName(std::string_view title) {
    std::string out;
    bool gap = false;
    for (char c : title) {
        char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9')) {
            // A gap becomes a hyphen only when a kept character follows, so " Alpha  1!" gives
            // "alpha-1"; non-ASCII bytes count as gaps.
            if (gap && !out.empty()) out += '-';
            gap = false;
            out += lower;
        } else {
            gap = true;
        }
    }
    return out.empty() ? "board" : out;
}

}  // namespace corvane::brief
