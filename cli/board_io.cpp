/*
 * Reads whole files into memory and writes the tool's results, with a plain sentence for each
 * failure. Reading returns that sentence through `error`, while writing prints it to io.err. A
 * picture is encoded before writeOutput is called, so one that cannot be encoded leaves the old
 * file alone.
 */
#include "cli/board_io.h"

#include "graphics/painter_sink.h"
#include "shell/atomic_write.h"

#include <QByteArray>
#include <QFile>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::cli {

std::optional<std::string> readWholeFile(const std::string& path, std::string& error) {
    std::error_code ec;
    // The error code form does not throw. A folder gets a different sentence from a missing path.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = std::filesystem::exists(path, ec) ? "Could not read " + terminalText(path) + ": it is not a file."
                                                  : "Could not read " + terminalText(path) + ": there is no such file.";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    if (in) s << in.rdbuf();
    // Only the input stream is tested: copying an empty file sets the fail bit on `s`, not on
    // `in`, so an empty file correctly gives an empty text.
    if (!in || in.bad()) {
        error = "Could not read " + terminalText(path) + ".";
        return std::nullopt;
    }
    return s.str();
}

bool writeOutput(const std::string& path, std::string_view bytes, Io& io) {
    // An empty reason means success.
    std::string reason = shell::writeFileAtomically(QFile::decodeName(QByteArray::fromStdString(path)), bytes);
    if (reason.empty()) return true;
    io.err << "Couldn\u2019t write " << terminalText(path) << ": " << reason << '\n';
    return false;
}

bool writePngOutput(const std::string& path, const QImage& image, Io& io) {
    const auto png = graphics::pngBytes(image);
    if (!png) {
        io.err << "Couldn\u2019t write " << terminalText(path) << ": the picture could not be encoded\n";
        return false;
    }
    return writeOutput(path, std::string_view(png->constData(), static_cast<std::size_t>(png->size())), io);
}

}  // namespace corvane::cli
