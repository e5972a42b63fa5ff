// midiselvarinebmp-cli: the window's work without the window.
// Exit status: 0 when all went well, 1 when a file or the run was refused, 2 for wrong usage.

#include "terminal.h"
#include "verb.h"

#include <QCoreApplication>

namespace {

const QList<Verb>& verbs()
{
    static const QList<Verb> all{CommandVerb(),  InspectVerb(), EditVerb(), ImportVerb(),
                                 TemplateVerb(), FitVerb(),     CheckVerb()};
    return all;
}

QString overview()
{
    QString text = QStringLiteral("Usage: midiselvarinebmp-cli COMMAND [options] [FILES]\n\n"
                                  "Writes picture events into MIDI songs for keyboards that show "
                                  "a picture while a song plays.\n\nCommands:\n");
    for (const Verb& verb : verbs())
        text += QStringLiteral("  %1  %2\n").arg(verb.name.leftJustified(9), verb.synopsis);
    text += QStringLiteral("\nmidiselvarinebmp-cli COMMAND --help shows a command's options; "
                           "--version shows the version.\n");
    return text;
}

int usageError(const QString& why)
{
    err(why + QStringLiteral("\n\n") + overview());
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    NoteArgumentBytes(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("midiselvarinebmp-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MSB_VERSION));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usageError(QStringLiteral("Say what to do."));
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") ||
        name == QLatin1String("help")) {
        out(overview());
        return 0;
    }
    if (name == QLatin1String("--version")) {
        out(QStringLiteral("midiselvarinebmp-cli %1\n")
                .arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    for (const Verb& verb : verbs()) {
        if (verb.name == name)
            return RunVerb(verb, args);
    }
    return usageError(QStringLiteral("Unknown command \"%1\".").arg(name));
}
