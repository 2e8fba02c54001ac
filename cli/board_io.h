#pragma once
// Reading and safely writing whole files for the commands that take board files.

#include <optional>
#include <string>

namespace corvane::cli {

// The file's bytes, or nothing (with a plain sentence in `error`) when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path, std::string& error);

// Writes the bytes to a new file in the target's folder, flushes it to disk and renames it over
// the target, so the target is either the old file or the whole new one, never a part. On
// failure nothing is left behind and `error` says why.
bool writeFileSafely(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace corvane::cli
