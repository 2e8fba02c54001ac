#pragma once
// Reading whole files, and writing every file the tool makes through the program's one
// all-or-nothing writer.

#include <optional>
#include <string>
#include <string_view>

#include "cli/cli.h"

class QImage;

namespace corvane::cli {

// The file's bytes, or nothing (with a plain sentence in `error`) when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path, std::string& error);

// Writes the bytes with the program's atomic write (a temporary file beside the target, links
// written through, permission bits kept, flushed, renamed); the target is the old file or the
// whole new one, never a part. On failure prints "Couldn’t write {path}: {reason}" and returns
// false; the old file is untouched.
bool writeOutput(const std::string& path, std::string_view bytes, Io& io);
// The picture as a PNG file, the same way.
bool writePngOutput(const std::string& path, const QImage& image, Io& io);

}  // namespace corvane::cli
