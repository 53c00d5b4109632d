#include "app/main_window.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* usage =
    "usage: zentorra [--help | --version]\n"
    "Looks up cheat codes for computer games in the database cheats.mdb: the one\n"
    "beside the program where that one can be written, otherwise the user's own\n"
    "copy in $XDG_DATA_HOME/zentorra (~/.local/share/zentorra by default).\n"
    "Qt's own options, such as -platform NAME, are understood too.\n";

} // namespace

int main(int argc, char* argv[]) {
    // Answered before the window system is asked for: these work without a
    // display.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("zentorra %s\n", ZENTORRA_VERSION);
            return 0;
        }
    }
    QApplication app(argc, argv);
    // Qt took its own options out; anything left is a mistake.
    const QStringList rest = QCoreApplication::arguments().mid(1);
    if (!rest.isEmpty()) {
        std::fprintf(stderr, "zentorra: unknown argument '%s'\n", qPrintable(rest.front()));
        std::fputs(usage, stderr);
        return 2;
    }
    MainWindow form;
    form.show();
    form.activateWindow();
    return app.exec();
}
