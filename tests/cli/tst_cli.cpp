// The command-line twin as a user runs it: its output, its messages and its exit status.

#include "fixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
struct Run {
    int status;
    QString out;
    QString err;
};

Run cli(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(MSB_CLI), args);
    p.closeWriteChannel();
    if (!p.waitForFinished(30000))
        qFatal("the command-line program did not finish");
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}
} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void command_data();
    void command();

private:
    QTemporaryDir dir;
};

void TestCli::command_data()
{
    const QString good = writeFile(dir.filePath("Pics/Intro.bmp"), bmpBytes(800, 480));
    const QString cut = writeFile(dir.filePath("Pics/Cut.bmp"), bmpBytes(800, 480, 300));

    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");     // a regular expression the output must match
    QTest::addColumn<QString>("message"); // a text the error output must hold

    QTest::newRow("the default drive is I")
        << QStringList{"command", good} << 0
        << "^ResolutionText: 800 x 480\nKeyboardPath: I:\\\\.*\\\\Pics\\\\Intro\\.bmp\n"
           "XGWorksCommand: 43 7B 21 00 00 49 3A 5C .*\nMixMasterCommand: FF 7F .. 43 7B 21 00 "
           "00 49 3A 5C .*\n$"
        << QString();
    QTest::newRow("--drive names another letter")
        << QStringList{"command", good, "--drive", "k"} << 0 << "KeyboardPath: K:\\\\"
        << QString();
    QTest::newRow("a damaged picture is refused, naming the file")
        << QStringList{"command", cut} << 1 << "^$" << cut;
    QTest::newRow("a missing picture is refused, naming the file")
        << QStringList{"command", dir.filePath("nope.bmp")} << 1 << "^$"
        << dir.filePath("nope.bmp");
    QTest::newRow("--drive takes one letter")
        << QStringList{"command", good, "--drive", "USB1"} << 2 << "^$" << "one letter";
    QTest::newRow("no picture") << QStringList{"command"} << 2 << "^$" << "Usage";
    QTest::newRow("an unknown command") << QStringList{"paint"} << 2 << "^$" << "Usage";
}

void TestCli::command()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QFETCH(QString, message);
    const Run run = cli(args);
    QTEST(run.status, "status");
    QVERIFY2(QRegularExpression(out).match(run.out).hasMatch(), qPrintable(run.out));
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
