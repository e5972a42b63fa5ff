// midiselvarinebmp-cli: the window's work without the window.
// Exit status: 0 when all went well, 1 when a file or the run was refused, 2 for wrong usage.

#include "imagecommand.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

namespace {

const char Usage[] =
    "Usage:\n"
    "  midiselvarinebmp-cli command PICTURE [--drive LETTER]\n"
    "\n"
    "command  prints the picture's size, its path as the keyboard sees it and the picture\n"
    "         event as hex text for XGWorks and MixMaster. The keyboard's drive letter is I\n"
    "         unless --drive names another (C, E, I, J or K on most keyboards).\n";

void out(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stdout);
}
void err(const QString& text)
{
    std::fputs(text.toUtf8().constData(), stderr);
}

int usageError(const QString& why)
{
    err(why + QStringLiteral("\n\n") + QString::fromLatin1(Usage));
    return 2;
}

int runCommand(const QStringList& args)
{
    QString picture;
    QString drive = QStringLiteral("I");
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--drive")) {
            if (i + 1 >= args.size())
                return usageError(QStringLiteral("--drive needs a drive letter."));
            drive = args.at(++i);
            const bool letter = drive.size() == 1 && drive.at(0).isLetter() && drive.at(0).unicode() < 128;
            if (!letter)
                return usageError(QStringLiteral("--drive takes one letter, such as I, not \"%1\".").arg(drive));
            drive = drive.toUpper();
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("Unknown option %1.").arg(arg));
        } else if (picture.isEmpty()) {
            picture = arg;
        } else {
            return usageError(QStringLiteral("Give one picture only."));
        }
    }
    if (picture.isEmpty())
        return usageError(QStringLiteral("Name the picture."));

    try {
        const ImageCommand c = BuildImageCommand(picture, drive);
        out(QStringLiteral("ResolutionText: %1\nKeyboardPath: %2\nXGWorksCommand: %3\n"
                           "MixMasterCommand: %4\n")
                .arg(c.ResolutionText, c.KeyboardPath, c.XGWorksCommand, c.MixMasterCommand));
        return 0;
    } catch (const std::exception& e) {
        err(QString::fromUtf8(e.what()) + u'\n');
        return 1;
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usageError(QStringLiteral("Say what to do."));
    const QString verb = args.takeFirst();
    if (verb == QLatin1String("--help") || verb == QLatin1String("-h") || verb == QLatin1String("help")) {
        out(QString::fromLatin1(Usage));
        return 0;
    }
    if (verb == QLatin1String("command"))
        return runCommand(args);
    return usageError(QStringLiteral("Unknown command \"%1\".").arg(verb));
}
