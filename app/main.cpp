#include "dialogs.h"
#include "shown.h"
#include "textrules.h"
#include "tform1.h"

#include <QApplication>
#include <QSettings>

#include <cstdio>
#include <cstring>

namespace {
// Without a display Qt aborts with a message about platform plugins that means little to a
// musician; say what is wrong instead.
bool displayMissing()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
           qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

// Qt's own options, which every Qt program takes; those of the first row take a value.
bool isQtOption(const char* arg, bool& takesValue)
{
    const char* name = arg[1] == '-' ? arg + 1 : arg;
    for (const char* option : {"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                               "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-session",
                               "-style", "-stylesheet", "-display", "-geometry"}) {
        if (std::strcmp(name, option) == 0)
            return takesValue = true;
    }
    takesValue = false;
    return std::strcmp(name, "-reverse") == 0 || std::strcmp(name, "-widgetcount") == 0;
}

// What the window does not know ends it before anything opens: with a song or a mistyped option
// given, opening the window as if nothing was given would hide the mistake.
bool refusedOption(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        bool takesValue = false;
        if (isQtOption(argv[i], takesValue)) {
            i += takesValue;
            continue;
        }
        const QByteArray shown = ShownBytes(QByteArray(argv[i])).toLocal8Bit();
        if (argv[i][0] == '-')
            std::fprintf(stderr, "midiselvarinebmp: unknown option \"%s\".\n", shown.constData());
        else
            std::fprintf(stderr,
                         "midiselvarinebmp: \"%s\": the window takes no files; choose them in "
                         "it, or use midiselvarinebmp-cli.\n",
                         shown.constData());
        std::fputs("Try 'midiselvarinebmp --help' for more information.\n", stderr);
        return true;
    }
    return false;
}
} // namespace

int main(int argc, char* argv[])
{
    // Answered before any window: a package's tools ask it on machines without a display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            std::printf("midiselvarinebmp %s\n", MSB_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: midiselvarinebmp [OPTION]\n"
                        "Opens the window that writes picture events into MIDI songs for "
                        "keyboards that\nshow a picture while a song plays: one picture's event "
                        "as hex text, or every\nsong of a folder given the picture of its name, "
                        "or empty songs for pictures\nthat have none.\n\n"
                        "Options:\n"
                        "  -h, --help     Shows this help.\n"
                        "  -v, --version  Shows the version.\n\n"
                        "Without a display it says so and ends with status 1; an option it "
                        "does not know,\nor a file name, ends it with status 2. The same work "
                        "without a window:\nmidiselvarinebmp-cli --help.\n");
            return 0;
        }
    }
    if (refusedOption(argc, argv))
        return 2;
    if (displayMissing()) {
        std::fputs("MidiSelvarineBmp needs a screen to show its window, and this session has "
                   "none.\nOn a machine without a display, use the command-line program "
                   "midiselvarinebmp-cli beside it (try: midiselvarinebmp-cli --help).\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setApplicationVersion(QStringLiteral(MSB_VERSION));
    // The window belongs to its desktop entry (its icon and name in docks and task bars).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.midiselvarinebmp.MidiSelvarineBmp"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/midiselvarinebmp.svg")));

    QApplication::setOrganizationName(QStringLiteral("MidiSelvarineBmp"));

    QtDialogs dialogs;
    TForm1 Form1(dialogs);
    QSettings settings;
    Form1.restoreSettings(settings);
    Form1.show();
    const int status = app.exec();
    Form1.saveSettings(settings);
    return status;
}
