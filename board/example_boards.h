#pragma once
// The example boards offered on the library screen, and the sample exercise a first run opens.
// Each call makes a fresh copy: a new board id, `created` and `modified` now.

#include <functional>
#include <string>
#include <vector>

#include "board/board.h"
#include "core/timestamp.h"

namespace corvane::board {

struct ExampleBoard {
    std::string title;
    std::string detail;
    std::string icon;
    std::function<Board(const Now& now)> make;
};

// "Exercise RIVER RELAY", "Reading symbols", "Exercise IRON KESTREL", in that order.
const std::vector<ExampleBoard>& exampleBoards();

// "Exercise IRON KESTREL": kept in the older (version 1) format and read through parseBoard.
Board sampleExercise(const Now& now = {});
// The sample in its stored, older form.
const char* sampleExerciseVersion1();

Board riverRelayExample(const Now& now = {});
Board readingSymbolsExample(const Now& now = {});

}  // namespace corvane::board
