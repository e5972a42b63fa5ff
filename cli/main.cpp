// midiselvarinebmp-cli: the window's work without the window.
// Exit statuses are those of ExitStatusText. Usage errors are said on standard error, behind the
// program's name, with where help is.

#include "terminal.h"
#include "textrules.h"
#include "verb.h"
#include "shown.h"
#include "stops.h"

#include <QCoreApplication>

namespace {

const QList<Verb>& verbs()
{
    static const QList<Verb> all{CommandVerb(), InspectVerb(),  EditVerb(),
                                 ImportVerb(),  TemplateVerb(), FitVerb(),
                                 CheckVerb(),   KitVerb(),      RelinkVerb()};
    return all;
}

QString overview()
{
    QString text = QStringLiteral("Usage: midiselvarinebmp-cli COMMAND [options] [FILES]\n\n"
                                  "Writes picture events into MIDI songs for keyboards that show "
                                  "a picture while a\nsong plays.\n\nCommands:\n");
    for (const Verb& verb : verbs())
        text += QStringLiteral("  %1  %2\n").arg(verb.name.leftJustified(9), verb.synopsis);
    text += u'\n' + ExitStatusText() + u'\n' +
            Wrapped(QStringLiteral("'midiselvarinebmp-cli COMMAND --help' shows a command's "
                                   "options, --help-all every command's; --version shows the "
                                   "version.")) +
            u'\n';
    return text;
}

// All the twin can do: every command with its options, then the exit statuses. The manual page
// is made of it (help2man reads usage lines, sections and option tables as they stand here).
QString everything()
{
    QString text = QStringLiteral("Usage: midiselvarinebmp-cli COMMAND [options] [FILES]\n");
    for (const Verb& verb : verbs())
        text += QStringLiteral("  or:  midiselvarinebmp-cli %1\n").arg(verb.usage());
    text += QStringLiteral("  or:  midiselvarinebmp-cli help [COMMAND]\n"
                           "Writes picture events into MIDI songs for keyboards that show a "
                           "picture while a\nsong plays.\n\nCommands:\n");
    for (const Verb& verb : verbs())
        text += QStringLiteral("  %1  %2\n").arg(verb.name.leftJustified(9), verb.synopsis);
    text += QStringLiteral("\nOptions:\n") +
            OptionTable({{QStringLiteral("-h, --help"),
                          QStringLiteral("Shows the commands; behind a command, its help.")},
                         {QStringLiteral("--help-all"),
                          QStringLiteral("Shows every command with its options.")},
                         {QStringLiteral("-v, -V, --version"),
                          QStringLiteral("Shows the version, also behind a command.")}});
    for (const Verb& verb : verbs())
        text += u'\n' + verb.summary();
    return text + u'\n' + ExitStatusText();
}

// Says what is wrong, and where help is, on standard error; gives status 2.
int usageError(const QString& why)
{
    err(QStringLiteral("midiselvarinebmp-cli: %1\nTry 'midiselvarinebmp-cli --help' for more "
                       "information.\n")
            .arg(why));
    return 2;
}

// A verb's status, or, when standard output was closed under it (a pipe whose reader ended),
// the end a closed pipe gives: status 141 in a shell, as for every program that writes into one.
int endOf(int status)
{
    if (const int stop = StopAsked())
        EndAsStoppedBy(stop);
    return status;
}

} // namespace

int main(int argc, char* argv[])
{
    // A closed pipe on standard output ends a run between two songs, not in the middle of one.
    AskToStopOnClosedPipe();
    QCoreApplication app(argc, argv);
    NoteArgumentBytes(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("midiselvarinebmp-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MSB_VERSION));
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    if (args.isEmpty())
        return usageError(QStringLiteral("say what to do."));
    QString name = args.takeFirst();
    // "help" alone, or "help --help", shows the overview; "help -v" is "-v".
    if (name == QLatin1String("help") && !args.isEmpty() && args.first().startsWith(u'-') &&
        args.first() != QLatin1String("--help") && args.first() != QLatin1String("-h"))
        name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") ||
        (name == QLatin1String("help") &&
         (args.isEmpty() || args.first() == QLatin1String("--help") ||
          args.first() == QLatin1String("-h")))) {
        out(overview());
        return 0;
    }
    if (name == QLatin1String("--help-all")) {
        out(everything());
        return 0;
    }
    if (name == QLatin1String("--version") || name == QLatin1String("-v") ||
        name == QLatin1String("-V")) {
        out(VersionText());
        return 0;
    }
    // "help import" shows the help of import, as "import --help" does.
    const QString verbName = name == QLatin1String("help") ? args.first() : name;
    for (const Verb& verb : verbs()) {
        if (verb.name != verbName)
            continue;
        if (name == QLatin1String("help")) {
            out(verb.helpText());
            return 0;
        }
        return endOf(RunVerb(verb, args));
    }
    if (verbName.startsWith(u'-'))
        return usageError(QStringLiteral("unknown option \"%1\"; a command comes first.")
                              .arg(ShownName(verbName)));
    return usageError(QStringLiteral("unknown command \"%1\".").arg(ShownName(verbName)));
}
