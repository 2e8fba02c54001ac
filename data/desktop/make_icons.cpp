// Writes the program's icon into a freedesktop icon theme folder: OUT/hicolor/{N}x{N}/apps/
// corvane.png at the usual sizes and OUT/hicolor/scalable/apps/corvane.svg. Run by the build.

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <cstdio>

#include "widgets/app_icon.h"

int main(int argc, char** argv) {
    // Must come before the application object, whose constructor picks the platform plugin. With
    // "offscreen" the program needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane-make-icons OUT\n");
        return 2;
    }
    const QString out = QFile::decodeName(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        // One arg(size) fills both places marked %2, so size 16 gives OUT/hicolor/16x16/apps.
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        // mkpath also succeeds for a folder that exists, so a repeated run simply overwrites the
        // icons.
        if (!QDir().mkpath(folder) || !corvane::board::ui::appIconImage(size).save(folder + QStringLiteral("/corvane.png"))) {
            std::fprintf(stderr, "corvane-make-icons: could not write %s\n", qPrintable(folder));
            return 1;
        }
    }
    const QString scalable = out + QStringLiteral("/hicolor/scalable/apps");
    QFile svg(scalable + QStringLiteral("/corvane.svg"));
    // The folder has to be made before the file is opened, as QFile creates no missing folders.
    if (!QDir().mkpath(scalable) || !svg.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        svg.write(corvane::board::ui::appIconSvg().toUtf8()) < 0) {
        std::fprintf(stderr, "corvane-make-icons: could not write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    return 0;
}
