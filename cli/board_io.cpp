#include "cli/board_io.h"

#include "shell/atomic_write.h"

#include <QByteArray>
#include <QFile>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace corvane::cli {

std::optional<std::string> readWholeFile(const std::string& path, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = std::filesystem::exists(path, ec) ? "Could not read " + terminalText(path) + ": it is not a file."
                                                  : "Could not read " + terminalText(path) + ": there is no such file.";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    if (in) s << in.rdbuf();
    if (!in || in.bad()) {
        error = "Could not read " + terminalText(path) + ".";
        return std::nullopt;
    }
    return s.str();
}

bool writeOutput(const std::string& path, std::string_view bytes, Io& io) {
    std::string reason = shell::writeFileAtomically(QFile::decodeName(QByteArray::fromStdString(path)), bytes);
    if (reason.empty()) return true;
    io.err << "Couldn\u2019t write " << terminalText(path) << ": " << reason << '\n';
    return false;
}

}  // namespace corvane::cli
