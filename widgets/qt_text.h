#pragma once
// UTF-8 text from the portable core (std::string, string_view) as a QString, and back.

#include <QString>

#include <string>
#include <string_view>

namespace corvane::widgets {

inline QString qs(std::string_view t) { return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())); }

}  // namespace corvane::widgets
