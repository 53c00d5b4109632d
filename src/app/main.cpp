#include "app/main_window.h"

#include <QApplication>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr const char* usage =
    "usage: zentorra [--help | --version]\n"
    "Looks up cheat codes for computer games in the database cheats.mdb: the one\n"
    "beside the program, or else the one installed with it, where that one can be\n"
    "written, otherwise the user's own copy in $XDG_DATA_HOME/zentorra\n"
    "(~/.local/share/zentorra by default).\n"
    "Qt's own options, such as -platform NAME, are understood too.\n";

// Qt's own options (QGuiApplication's, QApplication's and the X11
// platform's), without their leading dash; those of the first list take the
// next argument as their value unless given as -option=value. Anything else
// is refused before the window system is asked for, so a mistyped option is
// told with no display too, not aborted in the platform plugin.
constexpr std::array<std::string_view, 14> qtOptionsWithValue = {
    "platform",    "platformpluginpath", "platformtheme", "plugin",       "qwindowgeometry",
    "qwindowicon", "qwindowtitle",       "session",       "style",        "stylesheet",
    "display",     "geometry",           "name",          "qmljsdebugger"};
constexpr std::array<std::string_view, 5> qtFlags = {"reverse", "widgetcount", "nograb", "dograb",
                                                     "sync"};

// The first argument that is neither Qt's nor ours, or null.
const char* unknownArgument(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg.size() < 2 || arg[0] != '-')
            return argv[i];
        arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
        const std::size_t equals = arg.find('=');
        const std::string_view option = arg.substr(0, equals);
        if (std::find(qtFlags.begin(), qtFlags.end(), option) != qtFlags.end())
            continue;
        if (std::find(qtOptionsWithValue.begin(), qtOptionsWithValue.end(), option) ==
            qtOptionsWithValue.end())
            return argv[i];
        if (equals == std::string_view::npos)
            ++i;
    }
    return nullptr;
}

void refuse(const char* argument) {
    std::fprintf(stderr, "zentorra: unknown argument '%s'\n", argument);
    std::fputs(usage, stderr);
}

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
    if (const char* unknown = unknownArgument(argc, argv)) {
        refuse(unknown);
        return 2;
    }
    QApplication app(argc, argv);
    // Qt took its own options out; anything left is a mistake.
    const QStringList rest = QCoreApplication::arguments().mid(1);
    if (!rest.isEmpty()) {
        refuse(qPrintable(rest.front()));
        return 2;
    }
    MainWindow form;
    form.show();
    form.activateWindow();
    return app.exec();
}
