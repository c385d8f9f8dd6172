/*
 * Finds the program's folders and keeps the user's settings in an INI file. The typed getters and
 * setters end in readValue or writeString, which keep no parsed state: a read scans the file up to
 * the first matching key, and a write loads the lines, changes or adds one entry and replaces the
 * whole file. The working folder and the write failure handler are shared by the process, each
 * behind its own mutex. A default-constructed Settings fixes its path from WorkFolder(), so
 * setWorkFolder() must come first to affect it.
 */
#include "workspace/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

#include <cstdio>

namespace workspace {

namespace {

const QString kSection = QStringLiteral("Setup");
// A settings file is a few hundred bytes; anything far larger is not ours.
constexpr qint64 kMaxIniBytes = 1 << 20;

// An empty folder stays empty; adding the slash would turn it into "/", the root.
QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QMutex g_workFolderLock;
// Empty means not resolved yet, so setWorkFolder with an empty text makes the next WorkFolder()
// call resolve it again.
QString g_workFolder;

// The file's lines, or nothing when it is missing, unreadable or too large.
bool readLines(const QString &path, QStringList &lines)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxIniBytes)
        return false;
    // Asking for one byte over the limit catches a file that grew after the size check.
    const QByteArray bytes = file.read(kMaxIniBytes + 1);
    if (bytes.size() > kMaxIniBytes)
        return false;
    lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // Text that ends in a line break splits into one extra empty line. Dropping it keeps a
    // rewrite, which adds its own final break, from growing the file by a blank line each time.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return true;
}

bool isSectionHeader(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (t.size() < 2 || !t.startsWith(QLatin1Char('[')) || !t.endsWith(QLatin1Char(']')))
        return false;
    *name = t.mid(1, t.size() - 2).trimmed();
    return true;
}

// Splits "key=value"; false for comments and lines without "=".
bool splitEntry(const QString &line, QString *key, QString *value)
{
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
        return false;
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    // Refuses both a missing "=" (-1) and an empty key (0).
    if (eq <= 0)
        return false;
    *key = t.left(eq).trimmed();
    QString v = t.mid(eq + 1).trimmed();
    // One pair of matching quotes is removed after trimming, so quoted text keeps its outer
    // spaces. The length check keeps a lone quote from counting as both opening and closing.
    if (v.size() >= 2
        && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    *value = v;
    return true;
}

bool readValue(const QString &path, const QString &key, QString *value)
{
    QStringList lines;
    if (!readLines(path, lines))
        return false;
    bool inSection = false;
    for (const QString &line : lines) {
        QString name, k, v;
        if (isSectionHeader(line, &name)) {
            inSection = name.compare(kSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        // The first match wins. writeString replaces the first match too, so with duplicate keys
        // in the section a written value is the one read back.
        if (inSection && splitEntry(line, &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Leaves *out untouched when the text is empty, not a whole decimal number or too large for an
// int.
bool parseInteger(const QString &text, int *out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (ok)
        *out = v;
    return ok;
}

} // namespace

QString ApplicationFolder()
{
    // applicationDirPath needs an application object; without one the current folder stands in.
    if (QCoreApplication::instance())
        return withSlash(QCoreApplication::applicationDirPath());
    return withSlash(QDir::currentPath());
}

QString dataFolderFor(const QString &applicationFolder)
{
    const QString beside = withSlash(applicationFolder);
    if (QFileInfo(beside + QStringLiteral("data")).isDir())
        return beside;
    // cleanPath resolves the "..", so "/usr/bin/" gives "/usr/share/stampel". It also strips a
    // trailing slash, hence the one added here.
    const QString installed = QDir::cleanPath(beside + QStringLiteral("../share/stampel")) + QLatin1Char('/');
    if (QFileInfo(installed).isDir())
        return installed;
    return beside;
}

QString ApplicationDataFolder() { return dataFolderFor(ApplicationFolder()); }

QString resolveWorkFolder(const QString &documentsFolder, const QString &dataFolder,
                          const QString &applicationFolder)
{
    if (!documentsFolder.isEmpty()) {
        const QString folder = withSlash(documentsFolder) + QStringLiteral("Quarrendel/Stampel/");
        QDir dir(folder);
        // An existing folder is returned as it is, so output folders the user has deleted are not
        // made again.
        if (dir.exists())
            return folder;
        if (QDir().mkpath(folder)) {
            // The results of both mkdir calls may be ignored, because folderDefault checks that a
            // subfolder exists before using it.
            dir.mkdir(QStringLiteral("OutputVideo"));
            dir.mkdir(QStringLiteral("OutputPicture"));
            return folder;
        }
    }
    if (!dataFolder.isEmpty()) {
        const QString folder = withSlash(dataFolder) + QStringLiteral("Quarrendel/Stampel/");
        if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
            return folder;
    }
    return withSlash(applicationFolder);
}

QString WorkFolder()
{
    // Held while resolving as well, so two threads cannot both find the folder empty and create
    // it.
    QMutexLocker lock(&g_workFolderLock);
    if (g_workFolder.isEmpty())
        g_workFolder = resolveWorkFolder(
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation), ApplicationFolder());
    return g_workFolder;
}

namespace {
QMutex g_writeFailureLock;
SettingsWriteFailure g_writeFailure;

void reportWriteFailure(const QString &key, const QString &path, const QString &reason)
{
    SettingsWriteFailure handler;
    {
        // The handler is copied under the lock and called after its release. It can then set
        // another handler, or cause a further failing write, without deadlocking on this
        // non-recursive mutex.
        QMutexLocker lock(&g_writeFailureLock);
        handler = g_writeFailure;
    }
    if (handler)
        handler(key, path, reason);
    else
        std::fprintf(stderr, "Stampel: the setting \"%s\" could not be saved in %s: %s\n",
                     qUtf8Printable(key), qUtf8Printable(QDir::toNativeSeparators(path)),
                     qUtf8Printable(reason));
}
} // namespace

void setSettingsWriteFailureHandler(SettingsWriteFailure handler)
{
    QMutexLocker lock(&g_writeFailureLock);
    g_writeFailure = std::move(handler);
}

void setWorkFolder(const QString &folder)
{
    QMutexLocker lock(&g_workFolderLock);
    g_workFolder = withSlash(folder);
}

Settings::Settings() : m_iniPath(WorkFolder() + QStringLiteral("Setup.ini")) {}

Settings::Settings(const QString &iniPath) : m_iniPath(iniPath) {}

QString Settings::readString(const QString &key, const QString &def) const
{
    QString value;
    // A key with nothing after its "=" counts as found and reads as an empty string, not as def.
    return readValue(m_iniPath, key, &value) ? value : def;
}

int Settings::readInteger(const QString &key, int def) const
{
    QString text;
    int value = def;
    if (readValue(m_iniPath, key, &text) && parseInteger(text, &value))
        return value;
    return def;
}

// Any non-zero number is true; text such as "true" does not parse as a number and gives def.
bool Settings::readBool(const QString &key, bool def) const { return readInteger(key, def ? 1 : 0) != 0; }

bool Settings::writeString(const QString &key, const QString &value) const
{
    QStringList lines;
    readLines(m_iniPath, lines); // a missing or unreadable file starts empty
    // A line break inside a value (a file name may hold one) would start a
    // key of its own; keep every entry on one line.
    QString oneLine = value;
    oneLine.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString entry = key + QLatin1Char('=') + oneLine;
    int sectionAt = -1;     // index of our section header
    int lastInSection = -1; // last non-blank line of our section
    bool inSection = false;
    bool replaced = false;
    for (int i = 0; i < lines.size() && !replaced; ++i) {
        QString name, k, v;
        if (isSectionHeader(lines[i], &name)) {
            // Stops at the next header, so a new entry goes into the first "Setup" section, which
            // readValue also reaches first.
            if (inSection)
                break;
            inSection = name.compare(kSection, Qt::CaseInsensitive) == 0;
            if (inSection)
                sectionAt = lastInSection = i;
            continue;
        }
        if (!inSection)
            continue;
        // Blank lines are not counted, so a new key lands above the gap before the next section.
        // With "[Setup]", "Snap=BMP", "", "[Other]" this ends at 1 and the entry is inserted at 2.
        if (!lines[i].trimmed().isEmpty())
            lastInSection = i;
        if (splitEntry(lines[i], &k, &v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            // The line takes the caller's spelling of the key; the other lines, comments included,
            // keep their text.
            lines[i] = entry;
            replaced = true;
        }
    }
    if (!replaced) {
        if (sectionAt < 0) {
            if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
                lines << QString();
            lines << QLatin1Char('[') + kSection + QLatin1Char(']') << entry;
        } else {
            lines.insert(lastInSection + 1, entry);
        }
    }

    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // old settings in place.
    QSaveFile file(m_iniPath);
    if (!file.open(QIODevice::WriteOnly)) {
        reportWriteFailure(key, m_iniPath, file.errorString());
        return false;
    }
    file.write(lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
    // Errors from the write above also surface here, which is why its result is not checked.
    if (!file.commit()) {
        reportWriteFailure(key, m_iniPath, file.errorString());
        return false;
    }
    return true;
}

bool Settings::writeInteger(const QString &key, int value) const
{
    return writeString(key, QString::number(value));
}

bool Settings::writeBool(const QString &key, bool value) const
{
    return writeString(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

namespace {
// The folder below the working folder when it is there; otherwise the user's
// own folder of that kind (Videos, Pictures; made when missing), then the
// home folder. The application folder, which the user usually cannot write,
// is the last resort.
QString folderDefault(const char *subFolder, QStandardPaths::StandardLocation userLocation)
{
    const QString folder = WorkFolder() + QLatin1String(subFolder);
    if (QFileInfo(folder).isDir())
        return folder;
    const QString user = QStandardPaths::writableLocation(userLocation);
    if (!user.isEmpty() && (QFileInfo(user).isDir() || QDir().mkpath(user)))
        return withSlash(user);
    const QString home = QDir::homePath();
    // homePath gives the root folder when no home is known, so the root is not accepted as a home.
    if (!home.isEmpty() && QFileInfo(home).isDir() && home != QDir::rootPath())
        return withSlash(home);
    return ApplicationFolder();
}
} // namespace

QString Settings::snapshotFormat() const
{
    // The comparison respects case: a stored "jpeg" reads as "BMP".
    return readString(keys::Snap, QStringLiteral("JPEG")) == QLatin1String("JPEG") ? QStringLiteral("JPEG")
                                                                                   : QStringLiteral("BMP");
}
bool Settings::setSnapshotFormat(const QString &format) const { return writeString(keys::Snap, format); }

QString Settings::snapshotFolder() const
{
    // A stored folder is returned as written, with no check that it exists or ends with "/".
    return readString(keys::SnapDIR, folderDefault("OutputPicture/", QStandardPaths::PicturesLocation));
}
bool Settings::setSnapshotFolder(const QString &folder) const { return writeString(keys::SnapDIR, folder); }

bool Settings::snapshotTips() const { return readBool(keys::SnapTips, true); }
bool Settings::setSnapshotTips(bool on) const { return writeBool(keys::SnapTips, on); }

QString Settings::outputDir() const
{
    return readString(keys::OutputDIR, folderDefault("OutputVideo/", QStandardPaths::MoviesLocation));
}
bool Settings::setOutputDir(const QString &folder) const { return writeString(keys::OutputDIR, folder); }

QString defaultSoundFile(const QString &applicationFolder)
{
    return withSlash(applicationFolder) + QStringLiteral("Complete.wav");
}

QString Settings::soundFile() const
{
    return readString(keys::SoundFile, defaultSoundFile(ApplicationDataFolder()));
}
bool Settings::setSoundFile(const QString &path) const { return writeString(keys::SoundFile, path); }

bool Settings::sound() const { return readBool(keys::Sound, true); }
bool Settings::setSound(bool on) const { return writeBool(keys::Sound, on); }

int Settings::threadMode() const
{
    const int v = readInteger(keys::ThreadMode, 3);
    // The range is applied on reading, since setThreadMode stores its number unchecked. A stored 7
    // gives 3, not the nearest limit 5.
    return v >= 0 && v <= 5 ? v : 3;
}
bool Settings::setThreadMode(int mode) const { return writeInteger(keys::ThreadMode, mode); }

bool Settings::checkForUpdates() const { return readBool(keys::Updata, true); }
bool Settings::setCheckForUpdates(bool on) const { return writeBool(keys::Updata, on); }

int Settings::updateInterval() const
{
    const int v = readInteger(keys::Autoupdata, 1);
    // Same rule as threadMode: a stored 5 gives 1, not 2.
    return v >= 0 && v <= 2 ? v : 1;
}
bool Settings::setUpdateInterval(int interval) const { return writeInteger(keys::Autoupdata, interval); }

// The text is not checked to be a date, so callers must cope with whatever the file holds.
QString Settings::lastUseDate() const { return readString(keys::Date, QStringLiteral("2010-02-02")); }
bool Settings::setLastUseDate(const QString &yyyyMmDd) const { return writeString(keys::Date, yyyyMmDd); }

int Settings::daysOfUse() const { return readInteger(keys::Date_count, 0); }
bool Settings::setDaysOfUse(int count) const { return writeInteger(keys::Date_count, count); }

QString Settings::logo() const { return readString(keys::logo, QString()); }
bool Settings::setLogo(const QString &path) const { return writeString(keys::logo, path); }

// Handled as text, not through readBool, so a value other than "0" or "1" comes back unchanged.
QString Settings::scrollTip() const { return readString(keys::ScrollTip, QStringLiteral("0")); }
bool Settings::setScrollTip(const QString &value) const { return writeString(keys::ScrollTip, value); }

} // namespace workspace
