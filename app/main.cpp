// Start-up of the program: self-test settings, the single-instance hand-over, the application
// handle with its state objects and commands, the setup step and the event loop.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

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

}  // namespace

int main(int argc, char** argv) {
    using namespace corvane::shell;
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setOrganizationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QString::fromUtf8(kAppConfig.version.data(), qsizetype(kAppConfig.version.size())));
    // The desktop matches the window to its launcher entry (corvane.desktop) and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setWindowIcon(corvane::board::ui::appIcon());

    std::vector<QByteArray> rawArguments(argv, argv + argc);
    const LaunchArguments launch = splitLaunchArguments(rawArguments);
    for (const QString& name : launch.refused)
        std::fprintf(stderr, "Corvane cannot open %s: the name is not valid in this system's file-name encoding.\n",
                     name.toLocal8Bit().constData());
    const QStringList& arguments = launch.usable;
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    std::optional<QString> variable;
    if (env.contains(QStringLiteral("CORVANE_SELF_TEST"))) variable = env.value(QStringLiteral("CORVANE_SELF_TEST"));
    std::optional<SelfTest> selfTest = SelfTest::fromEnv(arguments, variable);

    try {
        AppOptions options;
        options.selfTest = selfTest;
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
        return QApplication::exec();
    } catch (const std::exception& e) {
        return cannotStart(e.what());
    }
}
