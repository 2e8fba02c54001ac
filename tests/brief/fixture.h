#pragma once
// Small boards written as JSON text, so each test shows the data it is about.

#include <stdexcept>
#include <string>

#include "board/board.h"
#include "core/json_parse.h"

namespace corvane::brief::test {

inline board::Board boardOf(const std::string& text) {
    auto v = json::parse(text);
    if (!v) throw std::runtime_error("bad fixture");
    return board::Board(*v);
}

// Three phases p0, p1, p2 on one darv.
inline std::string threePhases(const std::string& extra = {}, const std::string& items = "[]") {
    return R"({"v":1,"id":"b1","title":"Exercise","darvs":[{"id":"t1","name":"Own"}],"active":"t1",
        "phases":[{"id":"p0","name":"Move"},{"id":"p1","name":"Cross"},{"id":"p2","name":"Hold"}],
        "items":)" +
           items + extra + "}";
}

}  // namespace corvane::brief::test
