/*
 * Turns the path of a picture on this computer into the path the keyboard will look for, and
 * judges whether that path can be used. Away from Windows, a picture's folder is resolved to its
 * real path and to the top of its volume, or to the stick root when the picture lies below it;
 * what stands above that top is cut off. KeyboardPathOf then puts the chosen drive letter in, and
 * JudgeKeyboardPath gives its verdict on the finished bytes. PictureFolders remembers its findings
 * by folder, so one object serves one run.
 */
#include "keyboardpath.h"
#include "pictureevent.h"
#include "shown.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

QString WindowsFormBelowVolumeRoot(const QString& absolutePath, const QString& volumeRoot)
{
    QString below = absolutePath;
    // The root must end where a name ends: "/media/me/STICK2/a.bmp" is not on "/media/me/STICK",
    // since character 15 is "2" and not a slash. Comparing the sizes first keeps at() inside the
    // text.
    const bool onVolume = below.startsWith(volumeRoot) &&
                          (volumeRoot.endsWith(u'/') || below.size() == volumeRoot.size() ||
                           below.at(volumeRoot.size()) == u'/');
    // A path that is not on the volume keeps all its names, so "/home/a.bmp" becomes
    // "X:\home\a.bmp".
    if (!volumeRoot.isEmpty() && onVolume)
        below = below.mid(volumeRoot.size());
    // A slash is left over when the root was written without one at its end. Removing it leaves a
    // single backslash behind "X:".
    while (below.startsWith(u'/'))
        below.remove(0, 1);
    below.replace(u'/', u'\\');
    return QStringLiteral("X:\\") + below;
}

QString WindowsFormOfPicturePath(const QString& picturePath)
{
    return PictureFolders().windowsFormOf(picturePath);
}

QString PictureFolders::windowsFormOf(const QString& picturePath)
{
    return windowsFormOf(picturePath, QFileInfo(picturePath).isSymLink());
}

// Folders are compared in canonical form, so the root must be too. A folder that does not exist
// has an empty canonical path and then counts as no stick root at all.
PictureFolders::PictureFolders(const QString& stickRoot)
    : stickRoot(stickRoot.isEmpty() ? QString() : QFileInfo(stickRoot).canonicalFilePath())
{}

// The reference points into the hash, and a later insert may move the entry: use it before the
// next call.
const PictureFolders::Folder& PictureFolders::folderOf(const QString& picturePath)
{
    // Keyed by the folder as written: the working folder does not change during a run, and a
    // relative folder needs no look at it for each picture.
    const QFileInfo info(picturePath);
    const QString folderPath = info.path();
    auto found = folders.constFind(folderPath);
    if (found == folders.cend()) {
        QString canonical = QFileInfo(folderPath).canonicalFilePath();
        // A folder that does not exist has no canonical path. Its absolute path, cleaned of "."
        // and "..", stands in, with links left as they are.
        if (canonical.isEmpty())
            canonical = QDir::cleanPath(info.absolutePath());
        // The slash at the end keeps "/home/me/Stick2" from passing as below "/home/me/Stick". A
        // root of "/" already ends with one and gets no second.
        const bool belowStickRoot =
            !stickRoot.isEmpty() &&
            (canonical == stickRoot ||
             canonical.startsWith(stickRoot.endsWith(u'/') ? stickRoot : stickRoot + u'/'));
        found = folders.insert(
            folderPath,
            {canonical, belowStickRoot ? stickRoot : QStorageInfo(canonical).rootPath()});
    }
    return *found;
}

QString PictureFolders::topOf(const QString& picturePath)
{
    // The folder in the path decides, even when the picture is a link. That is why windowsFormOf
    // resolves a link before asking for its top.
    return folderOf(picturePath).volumeRoot;
}

QString PictureFolders::windowsFormOf(const QString& picturePath, bool isLink)
{
    const QFileInfo info(picturePath);
#ifdef Q_OS_WIN
    Q_UNUSED(isLink);
    return QDir::toNativeSeparators(info.filePath());
#else
    // The target may lie in another folder or on another volume, so neither the link's folder nor
    // its own name can be used.
    if (isLink) {
        const QString target = info.canonicalFilePath();
        return WindowsFormBelowVolumeRoot(target, PictureFolders(stickRoot).topOf(target));
    }
    // For a picture that is no link, the folder's entry and the file name are enough: a folder
    // already met costs no further look at the disk.
    const Folder& folder = folderOf(picturePath);
    const QString path = folder.canonical == QStringLiteral("/")
                             ? u'/' + info.fileName()
                             : folder.canonical + u'/' + info.fileName();
    return WindowsFormBelowVolumeRoot(path, folder.volumeRoot);
#endif
}

bool IsStickOfItsOwn(const QString& volumeRoot)
{
    // Outside Linux this is the whole test: any other volume counts as a stick.
    if (volumeRoot.isEmpty() || volumeRoot == QDir::rootPath())
        return false;
#ifdef Q_OS_LINUX
    // The block device's "removable" flag, on the partition's disk: /sys/class/block/sdb1 leads
    // to .../sdb/sdb1, whose disk .../sdb holds it.
    const QString device =
        QFileInfo(QString::fromLocal8Bit(QStorageInfo(volumeRoot).device())).canonicalFilePath();
    // A volume with no device node, such as a network share or a file system in memory, has no
    // removable flag to read.
    if (!device.startsWith(QStringLiteral("/dev/")))
        return true;
    const QString block =
        QFileInfo(QStringLiteral("/sys/class/block/") + QFileInfo(device).fileName())
            .canonicalFilePath();
    if (block.isEmpty())
        return true;
    // A stick without partitions is the disk itself and holds the flag in its own folder. For a
    // partition that open fails and the folder above is asked; the first flag that opens decides.
    for (const QString& folder : {block, QFileInfo(block).path()}) {
        QFile flag(folder + QStringLiteral("/removable"));
        if (flag.open(QIODevice::ReadOnly))
            return flag.readAll().trimmed() != "0";
    }
#endif
    return true;
}

QString NotOnAStickWarning(const QString& picturePath, const QString& keyboardPath,
                           const QString& top)
{
    // One call to arg() fills all three places at once, so a "%1" inside a file name is not taken
    // for a place to fill.
    return QStringLiteral("The picture \"%1\" is not on a stick of its own: its keyboard path "
                          "starts at the top of the disk \"%2\" that holds it, %3. Songs copied "
                          "to a stick later will not find it there; put the pictures on the "
                          "stick first.")
        .arg(ShownName(picturePath), ShownName(top), ShownName(keyboardPath));
}

QString KeyboardPathOf(const QString& windowsPath, const QString& driveText)
{
    if (driveText.isEmpty())
        return windowsPath;
    return driveText.left(1) + windowsPath.mid(1);
}

// Refusals are looked for before doubts, and the first finding is the one reported. A caller may
// therefore build an event from any path that is not refused.
KeyboardPathVerdict JudgeKeyboardPath(const QByteArray& path)
{
    using Kind = KeyboardPathVerdict::Kind;
    const QString shown = ShownBytes(path);
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // A network path keeps the form the drive choice gives it ("I\\server\\x.bmp"); the
    // keyboard finds no such picture, so it is said, not refused.
    const bool onDrive =
        path.size() >= 4 && letter(path.at(0)) && path.at(1) == ':' && path.at(2) == '\\';
    // The limit counts UTF-8 bytes, not letters: 127 less the 5 bytes before the path leaves 122,
    // and an "é" takes two of them.
    if (path.size() > MaxKeyboardPathBytes)
        return {Kind::Refused,
                QStringLiteral("its picture path %1 is %2 bytes long, and a picture event holds "
                               "at most %3; move the picture nearer the top of the drive or give "
                               "it a shorter name")
                    .arg(shown)
                    .arg(path.size())
                    .arg(MaxKeyboardPathBytes)};
    bool outsideAscii = false;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const quint8 c = quint8(path.at(i));
        // On a drive the search starts behind the colon. Otherwise it starts at the second byte,
        // so "I:a.bmp" is refused for its colon and does not end as merely doubtful below.
        const bool forbidden = i >= (onDrive ? 2 : 1) && c < 0x80 && QByteArrayView("\"*:<>?|").contains(char(c));
        if (c < 0x20 || c == 0x7F || forbidden)
            return {Kind::Refused,
                    QStringLiteral("its picture path %1 holds %2, which no name on a stick can "
                                   "hold")
                        .arg(shown, c < 0x20 || c == 0x7F
                                        ? QStringLiteral("a control character")
                                        : QStringLiteral("the character %1").arg(QChar(c)))};
        outsideAscii = outsideAscii || c >= 0x80;
    }
    // Beyond ASCII too: the C1 controls, the line separators and the marks that turn the text.
    if (outsideAscii) {
        // These characters take several bytes, each 0x80 or above, so the loop over bytes lets
        // them pass: U+0085 is C2 85. They show only as whole code points.
        for (const uint c : QString::fromUtf8(path).toUcs4()) {
            if (c >= 0x80 && IsControlCharacter(c))
                return {Kind::Refused,
                        QStringLiteral("its picture path %1 holds a control character, which no "
                                       "name on a stick can hold")
                            .arg(shown)};
        }
    }
    // This comes before the doubt about letters, so a network path holding an "é" is reported for
    // its missing drive.
    if (!onDrive)
        return {Kind::Doubtful,
                QStringLiteral("its picture path \"%1\" is no path on a drive, so the keyboard "
                               "cannot find it")
                    .arg(shown)};
    if (outsideAscii)
        return {Kind::Doubtful,
                QStringLiteral("its picture path %1 holds letters outside ASCII, which some "
                               "keyboards do not show; rename the picture if this one does not")
                    .arg(shown)};
    return {};
}
