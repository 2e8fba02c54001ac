/*
 * Runs one command against fresh string streams and returns its exit code and both texts by value,
 * so separate calls share no output.
 */
#pragma once
// Running corvane-cli commands in-process from tests.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace corvane::cli::testing {

struct Outcome {
    int code;
    std::string out;
    std::string err;
};

inline Outcome runCommand(const std::vector<std::string>& args) {
    std::ostringstream o, e;
    Io io{o, e};
    const int code = run(args, io);
    return {code, o.str(), e.str()};
}

}  // namespace corvane::cli::testing
