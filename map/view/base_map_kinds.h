#pragma once
// The registry of base-map kinds: each turns a board's `basemap` value into a BaseMap. Opening
// may finish later (a kind that loads data answers through `done` on a later turn); it always
// answers exactly once, on the thread that called it.
//
// Registered by the program at start: `training-area` and `image` here; the real map registers
// `world`. A kind that is unknown or fails gives the "No map" fallback, and a failure is logged as
// "Could not open the {kind} basemap".

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "map/view/base_map.h"

namespace corvane::map {

struct OpenResult {
    BaseMapPtr map;     // set on success
    std::string error;  // the reason, when map is empty
};
using OpenDone = std::function<void(OpenResult)>;

struct BaseMapKind {
    std::string kind;  // the `basemap.kind` it opens
    std::string name;  // "Training Area 4", "Picture", "Real map"
    std::function<void(const json::Value& basemap, const board::Board& board, OpenDone done)> open;
};

class BaseMapKindRegistry {
public:
    // Adds a kind, or replaces the one with the same `kind`.
    void registerKind(BaseMapKind kind);
    const BaseMapKind* find(std::string_view kind) const;
    std::vector<std::string> kinds() const;

    // Opens the board's base map. Always answers with a map: the fallback when the kind is
    // unknown or its opening fails (then `log` gets the line and the error).
    using Log = std::function<void(const std::string& line, const std::string& error)>;
    void open(const board::Board& board, OpenDone done, const Log& log = {}) const;

private:
    std::vector<BaseMapKind> kinds_;
};

// The program's registry.
BaseMapKindRegistry& baseMapKinds();

// The "No map" fallback for a board: a plain background, fitted to the board's marks.
BaseMapPtr noMap(const board::Board& board);
// The bounds of every mark position (all phases) grown by the fallback's margin, or
// [-0.05, -0.05, 0.05, 0.05] for a board without marks.
geo::Bounds markBounds(const board::Board& board);
inline constexpr std::string_view kNoMapBackground = "#f7f8f7";

// The training area's base map (the ground is built on first use; it costs some milliseconds).
BaseMapPtr trainingAreaMap();
// Registers `training-area` into a registry (the program's registry calls this itself).
void registerTrainingAreaKind(BaseMapKindRegistry& registry);

}  // namespace corvane::map
