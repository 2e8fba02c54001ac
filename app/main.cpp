// Start-up of the program: self-test settings, the single-instance hand-over, the application
// handle with its state objects and commands, the setup step and the event loop.

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "app/board_ui_mount.h"
#include "widgets/app_icon.h"
#include "shell/app.h"
#include "shell/app_config.h"
#include "shell/paths.h"
#include "shell/self_test.h"
#include "shell/single_instance.h"

namespace {

int cannotStart(const char* reason) {
    std::fprintf(stderr, "Corvane could not start: %s\n", reason);
    return 1;
}

// A self-test keeps everything it stores (board database, settings, map packs, caches) in a
// private folder of its own, deleted when it ends: the user's own are never read or written.
// Without a usable temporary folder the locations point where nothing can be made at all, so a
// run with a broken temporary folder cannot fall back on the user's files either.
std::optional<QString> isolateSelfTest() {
    using namespace corvane::shell;
    const PrivateFolder area = makePrivateFolder(systemTempFolder(), QStringLiteral("corvane-selftest-data-"));
    const QString root = area.path ? *area.path : QStringLiteral("/dev/null/corvane-self-test");
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString sub = QString::fromLatin1(name).mid(4).toLower();  // "data_home"
        qputenv(name, QFile::encodeName(root + QLatin1Char('/') + sub));
    }
    // Qt wants its runtime folder private, and makes one in the temporary folder otherwise.
    if (area.path)
        QDir().mkdir(*area.path + QStringLiteral("/runtime_dir"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!area.path) std::fprintf(stderr, "Corvane self-test: %s\n", area.error.c_str());
    return area.path;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane::shell;
    // Read before the application object exists: its set-up already looks at the locations a
    // self-test moves.
    std::vector<QByteArray> rawArguments(argv, argv + argc);
    const LaunchArguments launch = splitLaunchArguments(rawArguments);
    const QStringList& arguments = launch.usable;
    std::optional<QString> variable;
    if (qEnvironmentVariableIsSet("CORVANE_SELF_TEST")) variable = qEnvironmentVariable("CORVANE_SELF_TEST");
    std::optional<SelfTest> selfTest = SelfTest::fromEnv(arguments, variable);
    std::optional<QString> area;
    if (selfTest) area = isolateSelfTest();

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QString::fromUtf8(kAppConfig.version.data(), qsizetype(kAppConfig.version.size())));
    // The desktop matches the window to its launcher entry (corvane.desktop) and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setWindowIcon(corvane::board::ui::appIcon());

    for (const QString& name : launch.refused)
        std::fprintf(stderr, "Corvane cannot open %s: the name is not valid in this system's file-name encoding.\n",
                     name.toLocal8Bit().constData());

    try {
        AppOptions options;
        options.selfTest = selfTest;
        options.selfTestArea = area;
        std::optional<App> app;
        SingleInstance instance;
        if (!selfTest) {
            // One launch wins the election and runs; the others give it their files and end.
            const QString socket = SingleInstance::socketPath();
            if (socket.isEmpty()) {
                std::fprintf(stderr, "Corvane could not make its private folder; other launches start their own window.\n");
            } else {
                const auto role =
                    instance.elect(socket, arguments, QDir::currentPath(), launch.refused,
                                   [&app](const QStringList& args, const QString& folder, const QStringList& refused) {
                                       if (app) app->handOver(args, folder, refused);
                                   });
                if (role == SingleInstance::Role::HandedOver) return 0;
                if (role == SingleInstance::Role::Failed) return cannotStart("the running Corvane did not answer.");
            }
        }
        app.emplace(std::move(options));
        app->setup(arguments, launch.refused);
        corvane::app::mountBoardUi(*app);
        app->handleTerminationSignals();
        const int code = QApplication::exec();
        app.reset();
        // Whatever wrote into the private area while the program ended goes with it.
        if (area) removeFolder(*area);
        return code;
    } catch (const std::exception& e) {
        if (area) removeFolder(*area);
        return cannotStart(e.what());
    }
}
