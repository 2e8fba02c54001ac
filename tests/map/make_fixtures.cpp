// map_fixtures DIR: writes the invented town's tiles, elevation and sprite into DIR.
#include <QGuiApplication>

#include <cstdio>

#include "tests/map/fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: map_fixtures DIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    corvane::map::testing::writeDemoFixtures(argv[1]);
    return 0;
}
