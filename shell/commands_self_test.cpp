// Host commands of self-test mode: the scratch folder and its board file, imitated host events,
// and the end of the run with the page's report.

#include <QCoreApplication>
#include <QDir>

#include "shell/app.h"
#include "shell/paths.h"

namespace corvane::shell {

namespace {
const char kNotInSelfTest[] = "Not in a self-test.";
const char kSelfTestFile[] = "self-test \u2713.darv";
}  // namespace

void registerSelfTestCommands(App& app) {
    Dispatcher& d = app.dispatcher();

    d.add("selftest_begin", {}, RunOn::Now, [&app](const Call&) {
        if (!app.selfTest()) return HostReply::failure(kNotInSelfTest);
        // Private and unguessable (not the process id alone): another user of a shared temporary
        // folder could otherwise make that folder first, or a link by its name.
        const PrivateFolder made =
            makePrivateFolder(systemTempFolder(), QStringLiteral("corvane-selftest-%1-").arg(QCoreApplication::applicationPid()));
        if (!made.path) return HostReply::failure(made.error);
        const QString file = QDir(*made.path).filePath(QString::fromUtf8(kSelfTestFile));
        app.files().grant(file);
        // A second begin replaces the first folder; the first is not left behind.
        if (const auto earlier = app.state().takeScratch()) removeFolder(*earlier);
        app.state().setScratch(*made.path);
        const auto& expect = app.state().settings()->expectedFile;
        return HostReply::of(json::Value::object({
            {"file", json::Value(toUtf8(file))},
            {"expect", expect ? json::Value(toUtf8(*expect)) : json::Value()},
        }));
    });

    d.add("selftest_emit", {{"event", ArgType::String}, {"payload", ArgType::Any}}, RunOn::Gui, [&app](const Call& call) {
        if (!app.selfTest()) return HostReply::failure(kNotInSelfTest);
        if (app.window() == nullptr) return HostReply::failure("The window is not open.");
        app.events().send(call.string("event"), call.value("payload"));
        return HostReply::nothing();
    });

    d.add("selftest_finish", {{"report", ArgType::Any}}, RunOn::Gui, [&app](const Call& call) {
        if (!app.selfTest()) return HostReply::failure(kNotInSelfTest);
        const json::Value& report = call.value("report");
        const json::Value& ok = report.get("ok");
        app.finishSelfTest(report, ok.isBool() && ok.asBool() ? 0 : 1);
        return HostReply::nothing();
    });
}

}  // namespace corvane::shell
