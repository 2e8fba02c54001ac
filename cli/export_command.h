#pragma once
// A board through one of the registered exporters, written with the program's atomic writer: the
// `export` command, and `record`, which names its format by the file's extension.

#include <map>
#include <optional>
#include <string>

#include "cli/cli.h"

namespace corvane::cli {

// `phase` is the phase's number as typed (from 0); nothing for the first phase.
int exportWith(const std::string& format, const std::string& boardPath, const std::string& outPath,
               std::map<std::string, bool> options, const std::optional<std::string>& phase, Io& io);

}  // namespace corvane::cli
