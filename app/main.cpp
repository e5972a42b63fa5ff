#include "dialogs.h"
#include "tform1.h"

#include <QApplication>

#include <cstdio>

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
} // namespace

int main(int argc, char* argv[])
{
    if (displayMissing()) {
        std::fputs("MidiSelvarineBmp needs a screen to show its window, and this session has "
                   "none.\nOn a machine without a display, use the command-line program "
                   "midiselvarinebmp-cli beside it (try: midiselvarinebmp-cli --help).\n",
                   stderr);
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/midiselvarinebmp.svg")));

    QtDialogs dialogs;
    TForm1 Form1(dialogs);
    Form1.show();
    return app.exec();
}
