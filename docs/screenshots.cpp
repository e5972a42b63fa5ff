// Makes the pictures of the user's guide (and the README's) from the real window: it builds
// fixtures in a temporary folder, drives the window through the guide's steps with its dialogs
// answered from a script, and saves the window, and each box it shows, as PNG files. It also
// paints a photo of a stage and fits it to the display both ways, as "fit" does.
// usage: screenshots OUTDIR   (scripts/screenshots.sh runs it under Xvfb)

#include "dialogs.h"
#include "picturefit.h"
#include "tform1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QQueue>
#include <QRadioButton>
#include <QtEndian>

#include <cstdio>

namespace {

QString outDir;

void save(QWidget* widget, const QString& name)
{
    QApplication::processEvents();
    if (!widget->grab().save(outDir + u'/' + name))
        qFatal("cannot write %s", qPrintable(name));
    std::printf("%s\n", qPrintable(name));
}

// A BMP of the given size, all one colour.
void writePicture(const QString& path, int width, int height)
{
    const quint32 row = (3u * width + 3) / 4 * 4;
    QByteArray b(54, '\0');
    auto put32 = [&b](int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, 54 + row * height);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    qToLittleEndian<quint16>(1, b.data() + 26);
    qToLittleEndian<quint16>(24, b.data() + 28);
    b += QByteArray(row * height, '\x60');
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size())
        qFatal("cannot write %s", qPrintable(path));
}

void writeSong(const QString& path, bool withTimeSignature)
{
    const QByteArray events = withTimeSignature
                                  ? QByteArray::fromHex("00FF5804 04021808 00FF5103 07A120 "
                                                        "00903C64 8360803C40 00FF2F00")
                                  : QByteArray::fromHex("00903C64 8360803C40 00FF2F00");
    QByteArray song = QByteArray::fromHex("4D546864 00000006 0000 0001 01E0 4D54726B");
    for (int shift : {24, 16, 8, 0})
        song.append(char(events.size() >> shift));
    song += events;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(song) != song.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The window's questions answered from a script; every box it shows is saved as it would look.
class ShotDialogs final : public Dialogs
{
public:
    QQueue<QString> files, folders;
    QQueue<bool> answers;
    QStringList boxNames; // the file name for each box shown, in order

    std::optional<QString> openFile(QWidget*, const QString&) override { return files.dequeue(); }
    bool chooseFolder(QWidget*, FolderDialogState& state) override
    {
        state.FileName = QDir::toNativeSeparators(folders.dequeue());
        return true;
    }
    void message(QWidget* parent, const QString& text) override
    {
        show(parent, QMessageBox::NoIcon, text, QMessageBox::Ok, QMessageBox::Ok);
    }
    void error(QWidget* parent, const QString& text) override
    {
        show(parent, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
    }
    bool question(QWidget* parent, const Question& question) override
    {
        // The default button as the window's own box has it: the picture shows which it is.
        show(parent, QMessageBox::Information, question.text(), QMessageBox::Yes | QMessageBox::No,
             question.yesIsDefault ? QMessageBox::Yes : QMessageBox::No);
        return answers.dequeue();
    }

private:
    void show(QWidget* parent, QMessageBox::Icon icon, const QString& text,
              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
    {
        QMessageBox box(icon, ApplicationTitle, wrappableText(normalizedLineBreaks(text)), buttons,
                        parent);
        box.setDefaultButton(defaultButton);
        box.setTextFormat(Qt::PlainText);
        box.show();
        if (!boxNames.isEmpty())
            save(&box, boxNames.takeFirst());
    }
};

template <typename T> T* control(QWidget& form, const char* name)
{
    T* found = form.findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// A photo of a stage, 4:3 like a camera's: lights over a keyboard. Painted, so that the
// guide's pictures are the program's own.
QImage stagePhoto()
{
    QImage photo(1200, 900, QImage::Format_RGB32);
    QPainter p(&photo);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 620);
    sky.setColorAt(0, QColor(12, 16, 60));
    sky.setColorAt(1, QColor(120, 40, 110));
    p.fillRect(photo.rect(), sky);
    // Three spotlights from the top, and the stage floor.
    p.setPen(Qt::NoPen);
    for (const int x : {250, 600, 950}) {
        QLinearGradient beam(0, 0, 0, 640);
        beam.setColorAt(0, QColor(255, 240, 190, 200));
        beam.setColorAt(1, QColor(255, 240, 190, 30));
        p.setBrush(beam);
        p.drawPolygon(QPolygon({{x - 20, 0}, {x + 20, 0}, {x + 170, 640}, {x - 170, 640}}));
        p.setBrush(QColor(255, 250, 220));
        p.drawEllipse(QPoint(x, 0), 36, 22);
    }
    QLinearGradient floor(0, 620, 0, 900);
    floor.setColorAt(0, QColor(90, 55, 30));
    floor.setColorAt(1, QColor(35, 20, 12));
    p.fillRect(QRect(0, 620, 1200, 280), floor);
    // The keyboard on its stand: a body and 36 white keys with their black keys.
    p.setBrush(QColor(25, 25, 28));
    p.drawRoundedRect(QRect(300, 540, 600, 110), 10, 10);
    p.fillRect(QRect(285, 650, 16, 170), QColor(50, 50, 55));
    p.fillRect(QRect(899, 650, 16, 170), QColor(50, 50, 55));
    const int keys = 36, left = 320, width = 560 / keys;
    for (int k = 0; k < keys; ++k)
        p.fillRect(QRect(left + k * width, 590, width - 2, 52), QColor(245, 245, 240));
    for (int k = 0; k < keys - 1; ++k) {
        if (k % 7 != 2 && k % 7 != 6)
            p.fillRect(QRect(left + k * width + width * 2 / 3, 590, width * 2 / 3, 30), Qt::black);
    }
    p.setBrush(QColor(90, 200, 255));
    p.drawRoundedRect(QRect(540, 552, 120, 28), 4, 4); // its song display
    QFont font = p.font();
    font.setPixelSize(64);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(255, 255, 255, 230));
    p.drawText(QRect(0, 700, 1200, 160), Qt::AlignCenter, QStringLiteral("Live tonight"));
    return photo;
}

// The photo, and what fit makes of it for an 800 x 480 display, covered and padded.
void fitShots()
{
    const QString photoPath = QDir::temp().filePath("msb-guide-stage.jpg");
    const QImage photo = stagePhoto();
    if (!photo.save(outDir + "/fit-photo.png") || !photo.save(photoPath, "JPEG", 92))
        qFatal("cannot write the photo");
    std::printf("fit-photo.png\n");
    for (const auto& [mode, name] :
         {std::pair{FitMode::Cover, "fit-cover.png"}, std::pair{FitMode::Pad, "fit-pad.png"}}) {
        const QImage fitted = QImage::fromData(FitPicture(photoPath, QSize(800, 480), mode), "BMP");
        if (fitted.isNull() || !fitted.save(outDir + u'/' + QLatin1String(name)))
            qFatal("cannot write %s", name);
        std::printf("%s\n", name);
    }
    QFile::remove(photoPath);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: screenshots OUTDIR STICK\n"
                   "STICK: an empty folder at the top of a volume of its own (a small tmpfs "
                   "mounted there), so that keyboard paths start there as on a real stick\n",
                   stderr);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);

    // A stick with pictures, and a folder of songs: two with a picture, one without a time
    // signature, and one picture that has no song yet. Fixed folders, so that the pictures show
    // the same paths each time they are made.
    QDir dir(QDir::temp().filePath("msb-guide"));
    dir.removeRecursively();
    const QString stick = QString::fromLocal8Bit(argv[2]), songs = dir.filePath("Songs");
    writePicture(stick + "/Pics/Intro.bmp", 800, 480);
    writePicture(stick + "/Pics/Ballad.bmp", 800, 480);
    writePicture(stick + "/Pics/Finale.bmp", 800, 480);
    writePicture(stick + "/Pics/small/Photo.bmp", 640, 480);
    writeSong(songs + "/Intro.mid", true);
    writeSong(songs + "/Ballad.mid", false);

    ShotDialogs dialogs;
    TForm1 form(dialogs);
    form.isOwnStick = [](const QString&) { return true; }; // the volume STICK stands in for one
    form.move(0, 0);
    form.show();
    QApplication::processEvents();

    // One picture: its command for the MIDI editors.
    dialogs.files.enqueue(QDir::toNativeSeparators(stick + "/Pics/Intro.bmp"));
    control<QPushButton>(form, "Button1")->click();
    save(&form, "window.png");
    save(&form, "guide-1-one-picture.png");
    control<QRadioButton>(form, "RadioButton2")->click();
    save(&form, "guide-2-mixmaster.png");

    // Empty songs for the pictures that have none.
    control<QPushButton>(form, "Button7")->click();
    control<QRadioButton>(form, "RadioButton1")->click();
    dialogs.folders << stick + "/Pics" << songs;
    control<QPushButton>(form, "Button3")->click();
    control<QPushButton>(form, "Button4")->click();
    save(&form, "guide-3-folders.png");
    dialogs.boxNames << "guide-4-create-question.png";
    dialogs.answers.enqueue(false); // keep the songs that exist
    control<QPushButton>(form, "Button6")->click();
    save(&form, "guide-5-created.png");

    // The whole folder: the question, the run, and the closing report.
    dialogs.folders << songs;
    control<QPushButton>(form, "Button4")->click();
    // The closing report names the song without a time signature and asks whether it should
    // get its picture at its start all the same: Yes.
    dialogs.boxNames << "guide-6-import-question.png"
                     << "guide-7-report.png";
    dialogs.answers << true << true;
    control<QPushButton>(form, "Button5")->click();
    // The songs are written on a thread of their own; the boxes come while the window waits.
    while (form.importing())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    save(&form, "guide-8-imported.png");
    dir.removeRecursively();

    fitShots();
    return 0;
}
