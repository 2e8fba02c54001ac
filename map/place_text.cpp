/*
 * Folds place names into comparable keys and counts characters, working on UTF-8 throughout and
 * using Qt's Unicode tables where ASCII rules are not enough.
 */
#include "map/place_text.h"

#include <QString>

namespace corvane::map {

namespace {

bool isAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

QString foldToQString(std::string_view utf8) {
    // Decomposing splits "é" into "e" and a combining accent, so dropping marks leaves "e".
    // Letters with no decomposition, such as "ł", stay as they are.
    const QString decomposed =
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (!c.isMark()) out.append(c);
    return out.toLower();
}

}  // namespace

std::string foldPlaceText(std::string_view utf8) {
    // Most names are plain ASCII: lower-casing them needs no Unicode tables, which keeps loading
    // the place index quick.
    if (isAscii(utf8)) {
        std::string out(utf8);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return foldToQString(utf8).toStdString();
}

std::string foldPackText(std::string_view utf8) {
    const QString folded = foldToQString(utf8);
    QString out;
    out.reserve(folded.size());
    bool gap = false;
    for (QChar c : folded) {
        if (c.isLetterOrNumber()) {
            // A space is written only once another letter follows, so "(St. John's)" gives "st
            // john s" with nothing at either end.
            if (gap && !out.isEmpty()) out.append(QLatin1Char(' '));
            gap = false;
            out.append(c);
        } else {
            gap = true;
        }
    }
    return out.toStdString();
}

std::size_t characterCount(std::string_view utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace corvane::map
