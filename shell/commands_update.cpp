// Host commands of the update service: update_check and update_install.

#include "shell/app.h"
#include "shell/updater.h"

namespace corvane::shell {

namespace {

// The form in which a found release waits in app.pending() until update_install turns it back with
// releaseOf. Absent notes become null, so the round trip keeps them apart from empty notes. A
// field added to Release must be added to both functions.
json::Value releaseValue(const Release& r) {
    return json::Value::object({{"version", json::Value(r.version)},
                                {"notes", r.notes ? json::Value(*r.notes) : json::Value()},
                                {"url", json::Value(r.url)},
                                {"signature", json::Value(r.signature)}});
}

// Reverses releaseValue. A version, url or signature that is not a string becomes an empty string,
// and notes that are not a string stay unset.
Release releaseOf(const json::Value& v) {
    Release r;
    r.version = std::string(v.get("version").stringOr(""));
    if (v.get("notes").isString()) r.notes = v.get("notes").asString();
    r.url = std::string(v.get("url").stringOr(""));
    r.signature = std::string(v.get("signature").stringOr(""));
    return r;
}

}  // namespace

void registerUpdateCommands(App& app) {
    Dispatcher& d = app.dispatcher();

    // Runs on the worker pool, so the check holds up neither the caller nor the GUI thread. It
    // answers "disabled", "current" or "available"; an error is a failure reply instead.
    d.add("update_check", {}, RunOn::Worker, [&app](const Call&) {
        UpdateService& service = app.updates();
        if (!service.enabled()) return HostReply::of(json::Value::object({{"status", json::Value("disabled")}}));
        UpdateService::Checked checked = service.check();
        // A failed check leaves what an earlier one found.
        if (!checked.error.empty()) return HostReply::failure(checked.error);
        const std::string current = app.updateSettings().currentVersion;
        if (!checked.newer)
            return HostReply::of(json::Value::object({{"status", json::Value("current")}, {"version", json::Value(current)}}));
        const Release& r = *checked.newer;
        // Stored before the reply, so an update_install sent on seeing "available" finds it. The
        // url and signature are left out of the answer: the install reads them from here and takes
        // no arguments from the caller.
        app.pending().set(releaseValue(r));
        return HostReply::of(json::Value::object({{"status", json::Value("available")},
                                                  {"version", json::Value(r.version)},
                                                  {"current", json::Value(current)},
                                                  {"notes", r.notes ? json::Value(*r.notes) : json::Value()}}));
    });

    d.add("update_install", {}, RunOn::Worker, [&app](const Call&) {
        // Taken out before trying: after any attempt a new check is needed.
        std::optional<json::Value> waiting = app.pending().take();
        if (!waiting) return HostReply::failure("Check for updates first.");
        // install() returns an empty string on success and otherwise the reason. After a failure a
        // second update_install gets "Check for updates first." until a check stores a release
        // again.
        if (std::string failed = app.updates().install(releaseOf(*waiting)); !failed.empty()) return HostReply::failure(failed);
        return HostReply::nothing();
    });
}

}  // namespace corvane::shell
