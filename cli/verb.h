#pragma once

#include "editpass.h"
#include "runtally.h"
#include "safefile.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class Verb;

// "Exit status:" and what each status means, for --help and the manual page.
QString ExitStatusText();

// text broken into lines of at most 79 columns at its blanks, each behind indent blanks; the
// line breaks in text stay.
QString Wrapped(const QString& text, int indent = 0);

// What a verb was given: its options, read by Qt's parser, and the files it names.
class VerbArguments
{
public:
    VerbArguments(const Verb& verb, const QCommandLineParser& parser, QStringList files)
        : verb(verb), parser(parser), files(std::move(files))
    {}
    bool isSet(const QString& option) const { return parser.isSet(option); }
    QString value(const QString& option) const { return parser.value(option); }
    QStringList values(const QString& option) const { return parser.values(option); }
    // Says why the command is wrong, behind the program's and the verb's name, and where its
    // help is, on standard error; gives status 2.
    int usageError(const QString& why) const;

    const Verb& verb;
    const QCommandLineParser& parser;
    const QStringList files;
};

// One verb of the twin: its own options and help, and what it does. Each verb declares itself
// in a file of its own; RunVerb reads its arguments for it.
class Verb
{
public:
    QString name;
    QString synopsis;    // its line in the overview
    QString description; // what it does, shown by its --help
    QString files;       // the files it takes ("MIDI..."), or empty when it takes none
    QString filesHelp;
    QList<QCommandLineOption> options;
    QStringList repeatable; // options that may be given more than once
    std::function<int(const VerbArguments&)> run;

    // The verb's help: usage, description and options.
    QString helpText() const;
    // "import [options]" and what the verb takes.
    QString usage() const;
    // Its part of --help-all: usage, description and options, indented below a heading line,
    // laid out as help2man reads it for the manual page.
    QString summary() const;
};

// Arguments whose bytes are no valid UTF-8 text, as a name from an old archive can be
// ("Caf\xE9.mid" in Latin-1): the text Qt makes of them names no file. NoteArgumentBytes takes
// them from main's argv, and RunVerb then names each ("Caf\xE9.mid: its name is not valid UTF-8
// text; rename it") and does nothing.
void NoteArgumentBytes(int argc, char* argv[]);

// Options and their texts, one a row, laid out as Qt lays out a verb's options.
QString OptionTable(const QList<QPair<QString, QString>>& rows);

// "midiselvarinebmp-cli 0.1" and a line break: what --version prints, with or without a verb.
QString VersionText();

// Reads args (what stands behind the verb's name) with the verb's options and runs it. Wrong
// usage gives status 2 with the verb's help on standard error.
int RunVerb(const Verb& verb, const QStringList& args);

// The verbs, one file each.
Verb CommandVerb();
Verb InspectVerb();
Verb EditVerb();
Verb ImportVerb();
Verb TemplateVerb();
Verb FitVerb();
Verb CheckVerb();
Verb KitVerb();
Verb RelinkVerb();

// Runs work on each file in turn; a file whose work returns false or throws (its error then
// goes to standard error, naming it) makes the status 1, and the next file goes on.
int ForEachFile(const QStringList& files, const std::function<bool(const QString&)>& work);

// Options and checks that several verbs share.
// -q, --quiet: only problems and the closing line (say() keeps still).
QCommandLineOption QuietOption();
QCommandLineOption DriveOption();
QCommandLineOption PicturesOption();
QCommandLineOption YesOption();
// An option taken but not shown in the help: one that scripts give every writing verb (-y) where
// the verb has nothing to ask, so that it changes nothing there.
QCommandLineOption Hidden(QCommandLineOption option);
// -n, --dry-run: say what would be done, write nothing, ask nothing.
QCommandLineOption DryRunOption();
// --midi DIR, repeatable.
QCommandLineOption MidiOption();
// The keyboard's drive letter from --drive (I when not given), upper case, or the empty text
// when it is not one letter.
QString DriveLetter(const VerbArguments& a);
// What is wrong with --drive, said the same by every verb, or the empty text.
QString CheckDrive(const VerbArguments& a);
// What is wrong with --pictures and --midi: missing, or an empty name (which names no folder,
// never the working folder); or the empty text.
QString CheckFolderOptions(const VerbArguments& a);
// Says on standard error which of the folders do not exist; true when all do.
bool FoldersExist(const QStringList& folders);
// The folders, each once: the same folder named twice would list every file twice.
QStringList UniqueFolders(const QStringList& folders);
// The files below the folders; what cannot be listed goes to standard error and sets status 1.
// found, when given, gets how each file was found.
QStringList FindFilesBelow(const QStringList& folders, const QString& mask, int& status,
                           QHash<QString, FoundAs>* found = nullptr);
// The folders as a user reads them in a message: "Pics", "More pics".
QString FolderNames(const QStringList& folders);

// --resolution "W x H", --keep-old and --no-insert, declared once for every verb that takes them.
QCommandLineOption ResolutionOption();
// The display's size from --resolution, read the same way in every verb ("800 x 480" or
// "800x480"); invalid, with why in wrong, when it is no size.
QSize ResolutionOf(const VerbArguments& a, QString& wrong);
QCommandLineOption KeepOldOption();
QCommandLineOption NoInsertOption();
QCommandLineOption AtStartOption();
// --tile: the picture event asks the keyboard to tile the picture (display byte 01) rather than
// centre it (00, the default).
QCommandLineOption TileOption();
PictureDisplay DisplayOf(const VerbArguments& a);
// --stick-root DIR: the folder that will be the top of the stick; what is wrong with it, or empty.
QCommandLineOption StickRootOption();
QString CheckStickRoot(const VerbArguments& a);

// --backup DIR, and what is wrong with it: it may not lie inside one of the folders searched,
// or the next run would list the copies. Empty when it is fine or not given.
QCommandLineOption BackupOption();
QString CheckBackupFolder(const VerbArguments& a, const QStringList& searched);

// Says how one song went, on a line of its own, by the count the run's tally put it in
// (RunTally::FateOf): what was written on standard output, a refusal or a song left without its
// picture on standard error. keyboardPath: its picture's, when known.
void ReportSong(const QString& song, const EditResult& result, RunTally::Fate fate, bool dryRun,
                const QString& keyboardPath = QString());

// The worse of two statuses: a failure outweighs songs left, which outweigh all well.
ExitStatus Worse(ExitStatus a, ExitStatus b);
