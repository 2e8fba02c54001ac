/*
 * Picks a hit tolerance by pointer type and keeps the tools in a vector searched by id, so ids
 * stay unique and are listed in the order first registered.
 */
#include "map/view/map_tool.h"

namespace corvane::map {

double pointerTolerance(PointerType type) {
    switch (type) {
        case PointerType::Touch: return 16;
        case PointerType::Pen: return 9;
        case PointerType::Mouse: break;
    }
    return 6;
}

void MapToolRegistry::registerTool(std::string id, std::shared_ptr<MapTool> tool) {
    for (auto& [k, t] : tools_) {
        if (k == id) {
            // Drops the registry's share of the old tool, so a pointer got earlier from `find` may
            // no longer be valid.
            t = std::move(tool);
            return;
        }
    }
    tools_.emplace_back(std::move(id), std::move(tool));
}

MapTool* MapToolRegistry::find(std::string_view id) const {
    for (const auto& [k, t] : tools_)
        if (k == id) return t.get();
    return nullptr;
}

std::vector<std::string> MapToolRegistry::ids() const {
    std::vector<std::string> out;
    for (const auto& [k, t] : tools_) out.push_back(k);
    return out;
}

}  // namespace corvane::map
