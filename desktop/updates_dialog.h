#pragma once
// The "Updates" dialog: asks update_check once when it opens, tells what it found, and offers
// "Install and restart" while a newer release is waiting.

#include <QString>

#include <functional>
#include <string>

#include "core/json.h"
#include "desktop/bridge.h"

class QWidget;

namespace corvane::desktop {

// Where the "updates are off" texts point (build settings).
struct UpdatePages {
    std::string releasesPage;  // the repository's releases, named when the build has a repository
    std::string downloadPage;  // the product's download page otherwise
};

// The dialog's state: {status: "checking" | "disabled" | "current" | "available" | "installing" |
// "failed", …} with the keys of UpdateStatus and "why" for "failed".
std::string updatesText(const json::Value& state, const json::Value& appInfo, const UpdatePages& pages);

// The dialog's contents. `flush` writes what the autosaver holds back before installing.
QWidget* updatesDialog(Bridge& bridge, const json::Value& appInfo, const UpdatePages& pages,
                       std::function<void(std::function<void()>)> flush, std::function<void()> close);

// The About dialog's "Updates" row.
std::string updatesFact(bool updaterOn);

}  // namespace corvane::desktop
