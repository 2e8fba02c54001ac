#pragma once
// Path rules shared by every file command: equality, the FileInfo record, launch arguments, and the
// decoding of the path header of files_write.

#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>

#include "core/json.h"

namespace corvane::shell {

inline std::string toUtf8(const QString& s) { return s.toUtf8().toStdString(); }
inline QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Equal when the texts are identical or when they name the same components: repeated and trailing
// separators make no difference, "." and ".." are components like any other ("/a/../b" is not "/b",
// since "a" may be a link).
bool pathsEqual(const QString& a, const QString& b);

// A path the shell may hand to the file system: not empty, no NUL, and unchanged by a round trip
// through the file-name encoding (otherwise a read or write would reach some other file).
bool isUsablePath(const QString& path);

// The last component, or empty when the path has none ("/", "a/..").
QString fileNameOf(const QString& path);

// FileInfo {path, name}.
json::Value fileInfo(const QString& path);
json::Value fileInfos(const QStringList& paths);

// Launch arguments to files: the first argument (the program) and every argument beginning with
// "-" are skipped; relative ones are joined to `workingFolder` when one is given; only existing
// regular files with usable paths are kept.
QStringList pathsFromArgs(const QStringList& arguments, const std::optional<QString>& workingFolder);

// Launch arguments from the raw bytes of argv. Qt's own list has already turned bytes that are not
// valid in the file-name encoding into U+FFFD, and such a name would reach a different file. The
// program's name and flags are kept as they decode; other arguments that do not survive a round
// trip through the file-name encoding are left out and their (lossy) names given as `refused`.
struct LaunchArguments {
    QStringList usable;
    QStringList refused;
};
LaunchArguments splitLaunchArguments(const std::vector<QByteArray>& raw);

// The path header of files_write: visible ASCII or tab only, "%" and two hex digits give that byte,
// and the result must be UTF-8 without NUL. Nothing when it fails any of these.
std::optional<std::string> decodeHeaderText(std::string_view header);

}  // namespace corvane::shell
