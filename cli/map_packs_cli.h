#pragma once
// What the pack and download commands share: the Qt application the network needs, and the
// maps folder (the program's own, or --maps DIR).

#include <QCoreApplication>
#include <memory>
#include <optional>
#include <string>

#include "map/pack_store.h"

namespace corvane::cli {

inline void ensureCoreApp() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "corvane-cli";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    // The same data folder as the program's window.
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Corvane"));
    (void)app;
}

inline std::string mapsRoot(const std::optional<std::string>& override) {
    ensureCoreApp();
    return override ? *override : map::packs::MapFileStore::defaultRoot();
}

}  // namespace corvane::cli
