// Start-up of the program: self-test settings, the single-instance hand-over, the application
// handle with its state objects and commands, the setup step and the event loop.

#include <QApplication>
#include <QDir>
#include <QProcessEnvironment>

#include <cstdio>
#include <exception>
#include <optional>

#include "app/board_ui_mount.h"
#include "widgets/app_icon.h"
#include "shell/app.h"
#include "shell/app_config.h"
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

    const QStringList arguments = QCoreApplication::arguments();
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
            // A running Corvane takes the files; this launch ends there.
            const QString socket = SingleInstance::socketPath();
            if (!socket.isEmpty()) {
                switch (SingleInstance::handOver(socket, arguments, QDir::currentPath())) {
                    case SingleInstance::HandOver::Done: return 0;
                    case SingleInstance::HandOver::Failed: return cannotStart("the running Corvane did not answer.");
                    case SingleInstance::HandOver::NoInstance: break;
                }
                instance.listen(socket, [&app](const QStringList& args, const QString& folder) {
                    if (app) app->handOver(args, folder);
                });
            }
        }
        app.emplace(std::move(options));
        app->setup(arguments);
        corvane::app::mountBoardUi(*app);
        return QApplication::exec();
    } catch (const std::exception& e) {
        return cannotStart(e.what());
    }
}
