/*
 * Builds a small board from JSON text and checks that a board can be written out and parsed again.
 */
#pragma once
// Small boards for the operation and store tests.

#include <string>

#include "board/board.h"
#include "board/board_file.h"

namespace corvane::board::testing {

// Phases p0..p2, darvs t1..t4 (t2 "Enemy" hidden), a unit, a graphic, an ink stroke and a label.
inline Board sampleBoard() {
    // Parsed afresh on each call and returned by value, so a test may change its board freely. The
    // items cover the ways of being tied to phases: u1 has a position in p0 and null in p1, g1 has
    // both from and until, k1 has only from, and l1 only until.
    return parseBoard(std::string_view(R"({
 "v": 2, "id": "b1", "title": "Sample", "sub": "", "created": "2026-06-01T08:00:00.000Z",
 "modified": "2026-06-01T08:00:00.000Z", "basemap": {"kind": "training-area"},
 "darvs": [{"id": "t1", "name": "Own forces", "on": true}, {"id": "t2", "name": "Enemy", "on": false},
           {"id": "t3", "name": "Control measures", "on": true}, {"id": "t4", "name": "Chinagraph", "on": true}],
 "active": "t1",
 "phases": [{"id": "p0", "name": "Phase 0", "note": ""}, {"id": "p1", "name": "Phase 1", "note": ""},
            {"id": "p2", "name": "Phase 2", "note": ""}],
 "items": [
  {"id": "u1", "kind": "unit", "darv": "t1", "sidc": "10031000141211000000", "designation": "1", "higher": "",
   "note": "", "pos": {"p0": [1, 2], "p1": null}},
  {"id": "g1", "kind": "graphic", "darv": "t3", "type": "phase-line", "name": "RED", "pts": [[0, 0], [1, 1]],
   "from": "p0", "until": "p2"},
  {"id": "k1", "kind": "ink", "darv": "t4", "pts": [[179.9999999, 89.9999999]], "from": "p1"},
  {"id": "l1", "kind": "label", "darv": "t4", "text": "Hill", "at": [3, 4], "until": "p0"}
 ]})"));
}

// Tells only that the written form parses, not that the result equals b.
inline bool readsBack(const Board& b) { return tryParseBoard(b.value()).ok(); }

}  // namespace corvane::board::testing
