/*
 * Converts paths between raw argv bytes, QString text and UTF-8 for JSON, and filters out those
 * that would not survive the trip. Splitting the launch arguments keeps the program name first,
 * which is the layout pathsFromArgs expects. Comparison and name lookup work on the text alone, so
 * they neither touch the disk nor follow links; only pathsFromArgs asks the file system.
 */
#include "shell/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvane::shell {

namespace {

struct Components {
    // Splitting drops the leading separator, so this flag alone tells "/a/b" from "a/b".
    bool absolute = false;
    QStringList parts;
};

Components components(const QString& path) {
    Components c;
    c.absolute = path.startsWith(QLatin1Char('/'));
    c.parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return c;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The lead byte gives the number of following bytes and the smallest code point that needs that
// length. C0 AF decodes to 0x2F, below the minimum 0x80, so this overlong "/" is refused.
bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned c = *p;
        int extra;
        unsigned min;
        if (c < 0x80) {
            ++p;
            continue;
        }
        if ((c & 0xe0) == 0xc0) {
            extra = 1;
            min = 0x80;
            c &= 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            min = 0x800;
            c &= 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            min = 0x10000;
            c &= 0x07;
        } else return false;
        // Comes before the following bytes are read, so a sequence cut off at the end is refused
        // and p[i] stays in range.
        if (end - p <= extra) return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            c = (c << 6) | (p[i] & 0x3f);
        }
        if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
        p += extra + 1;
    }
    return true;
}

}  // namespace

bool pathsEqual(const QString& a, const QString& b) {
    if (a == b) return true;
    const Components ca = components(a), cb = components(b);
    return ca.absolute == cb.absolute && ca.parts == cb.parts;
}

bool isUsablePath(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(0))) return false;
    const QByteArray encoded = QFile::encodeName(path);
    return !encoded.contains('\0') && QFile::decodeName(encoded) == path;
}

QString fileNameOf(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.last() == QLatin1String("..")) return {};
    return parts.last();
}

json::Value fileInfo(const QString& path) {
    // QString already holds the lossy text: undecodable bytes became U+FFFD when the path was read.
    return json::Value::object({{"path", json::Value(toUtf8(path))}, {"name", json::Value(toUtf8(fileNameOf(path)))}});
}

json::Value fileInfos(const QStringList& paths) {
    json::Array list;
    list.reserve(paths.size());
    for (const auto& p : paths) list.push_back(fileInfo(p));
    return json::Value::array(std::move(list));
}

QStringList pathsFromArgs(const QStringList& arguments, const std::optional<QString>& workingFolder) {
    QStringList out;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg.startsWith(QLatin1Char('-'))) continue;
        QString path = arg;
        if (workingFolder && !arg.startsWith(QLatin1Char('/')))
            path = *workingFolder + (workingFolder->endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + arg;
        if (!isUsablePath(path)) continue;
        // Without a working folder a relative path is looked up from the process's current folder
        // and returned still relative. isFile follows links, so a link to a regular file is kept.
        if (QFileInfo(path).isFile()) out.push_back(path);
    }
    return out;
}

LaunchArguments splitLaunchArguments(const std::vector<QByteArray>& raw) {
    LaunchArguments out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const QString text = QFile::decodeName(raw[i]);
        // Index 0 stays even when its name is lossy: pathsFromArgs skips the first entry whatever
        // it is, and would otherwise drop a real file.
        if (i == 0 || raw[i].startsWith('-') || QFile::encodeName(text) == raw[i]) out.usable.push_back(text);
        else out.refused.push_back(text);
    }
    return out;
}

std::optional<std::string> decodeHeaderText(std::string_view header) {
    std::string out;
    out.reserve(header.size());
    for (std::size_t i = 0; i < header.size(); ++i) {
        const char c = header[i];
        if (!(c == '\t' || (c >= 0x20 && c <= 0x7e))) return std::nullopt;
        // "%4" and "%zz" stay as written. Output is not decoded again, so "%2541" gives "%41", not
        // "A".
        if (c == '%' && i + 2 < header.size()) {
            const int hi = hexValue(header[i + 1]), lo = hexValue(header[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(c);
    }
    // Must follow the decoding, since escapes can yield any byte: "%C3%A9" passes as one
    // character, "%FF" and "%00" are refused.
    if (!isValidUtf8(out) || out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

}  // namespace corvane::shell
