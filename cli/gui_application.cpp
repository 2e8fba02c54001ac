/*
 * Creates the process's one QGuiApplication on first need, installing a message filter beforehand
 * so that Qt's note about the runtime folder is dropped while other messages pass through.
 */
#include <QGuiApplication>
#include <QString>

#include <cstdio>

#include "cli/cli.h"

namespace corvane::cli {

namespace {

QtMessageHandler previousHandler = nullptr;

void dropRuntimeDirNote(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (previousHandler) previousHandler(type, context, message);
    else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

void ensureGuiApplication() {
    if (QCoreApplication::instance()) return;
    // Must be set before the application is constructed, which is when Qt picks its platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    previousHandler = qInstallMessageHandler(dropRuntimeDirNote);
    // QGuiApplication keeps references to these, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "corvane-cli";
    static char* argv[] = {name, nullptr};
    // Never destroyed: pictures and fonts made with it may outlive the command that asked.
    static auto* app = new QGuiApplication(argc, argv);
    (void)app;
}

}  // namespace corvane::cli
