/*
 * Writes and reads the list of staged files and copies those files into the program folder. The
 * installer runs in three passes over the list: compare digests, probe write access, then copy, so
 * the first two can refuse while the install folder is still untouched. Reading the list puts each
 * path through the same confinement test, which is why the later passes can append paths to a
 * folder directly.
 */
#include "upgrade/StagedUpdate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace upgrade {

namespace {

// Uppercase digits are refused because digests are later compared byte by byte with the lowercase
// output of toHex().
bool isHexDigest(const QByteArray &hex)
{
    if (hex.size() != 64)
        return false;
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

// Splitting at "/" exposes empty components, so "a//b" and "a/" fail, while a name such as "..b"
// passes because only whole components are compared.
bool isConfinedPath(const QString &relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWith(QLatin1Char('/'))
        || relativePath.contains(QLatin1Char('\\')) || relativePath.contains(QLatin1Char(':'))
        || relativePath.contains(QChar(0)))
        return false;
    const QStringList parts = relativePath.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

bool writeManifest(const QString &stagingFolder, const QList<StagedFile> &files)
{
    // Write results need no check of their own: QSaveFile remembers a failed write, and commit()
    // then returns false and leaves an earlier manifest in place.
    QSaveFile out(withSlash(stagingFolder) + QLatin1String(kManifestName));
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const StagedFile &f : files)
        out.write(f.sha256Hex + ' ' + f.relativePath.toUtf8() + '\n');
    return out.commit();
}

bool readManifest(const QString &stagingFolder, QList<StagedFile> *files, QString *error)
{
    files->clear();
    QFile in(withSlash(stagingFolder) + QLatin1String(kManifestName));
    // The size limit of 1 MiB is tested before readAll() takes the whole file into memory.
    if (in.size() > 1024 * 1024 || !in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The list of downloaded files %1 cannot be read.").arg(in.fileName());
        return false;
    }
    const QList<QByteArray> lines = in.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The newline that ends the last entry yields one empty piece after the split.
        if (line.isEmpty())
            continue;
        // The first blank ends the digest, so a path may itself contain blanks.
        const qsizetype blank = line.indexOf(' ');
        StagedFile f{QString::fromUtf8(line.mid(blank + 1)), line.left(blank)};
        if (blank < 0 || !isHexDigest(f.sha256Hex) || !isConfinedPath(f.relativePath)) {
            *error = QStringLiteral("The list of downloaded files %1 is damaged.").arg(in.fileName());
            // Entries accepted before the bad line are dropped, so the caller gets no partial
            // list.
            files->clear();
            return false;
        }
        files->append(f);
    }
    if (files->isEmpty()) {
        *error = QStringLiteral("The list of downloaded files %1 is empty.").arg(in.fileName());
        return false;
    }
    return true;
}

QByteArray fileSha256Hex(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in))
        return {};
    return hash.result().toHex();
}

// Both folders end in exactly one "/" after cleaning, which the joins and the length test below
// rely on.
InstallResult installStaged(const QString &stagingFolder, const QString &installFolder, QString *message)
{
    const QString staging = withSlash(QDir::cleanPath(stagingFolder));
    const QString install = withSlash(QDir::cleanPath(installFolder));
    QList<StagedFile> files;
    QString error;
    if (!readManifest(staging, &files, &error)) {
        *message = error;
        return InstallResult::BadStaging;
    }
    for (const StagedFile &f : files) {
        // An unreadable staged file gives an empty digest, which cannot equal the 64 digits of an
        // entry.
        if (fileSha256Hex(staging + f.relativePath) != f.sha256Hex) {
            *message =
                QStringLiteral("The downloaded file %1 does not match its digest; nothing was installed.")
                    .arg(staging + f.relativePath);
            return InstallResult::BadStaging;
        }
    }
    // Writable: the install folder itself, every existing target and the
    // nearest existing folder of every target that does not exist yet.
    bool writable = QFileInfo(install).isDir() && QFileInfo(install).isWritable();
    for (const StagedFile &f : files) {
        if (!writable)
            break;
        QFileInfo target(install + f.relativePath);
        if (target.exists()) {
            // The folder must be writable too, because QSaveFile creates its temporary file beside
            // the target.
            writable =
                target.isFile() && target.isWritable() && QFileInfo(target.absolutePath()).isWritable();
            continue;
        }
        QString folder = target.absolutePath();
        // With install "/opt/app/" and missing "a/b", the climb goes from "/opt/app/a/b" through
        // "/opt/app/a" to "/opt/app", then stops.
        while (!QFileInfo::exists(folder) && folder.size() > install.size())
            folder = QFileInfo(folder).absolutePath();
        writable = QFileInfo(folder).isDir() && QFileInfo(folder).isWritable();
    }
    if (!writable) {
        *message =
            QStringLiteral("The update was downloaded and checked, but the program folder %1 cannot be "
                           "written. The new files are in %2. If Stampel was installed by your "
                           "package manager, it updates the program.")
                .arg(QDir::toNativeSeparators(install), QDir::toNativeSeparators(staging));
        return InstallResult::NotWritable;
    }
    for (const StagedFile &f : files) {
        const QString target = install + f.relativePath;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile source(staging + f.relativePath);
        QSaveFile out(target);
        bool ok = source.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
        while (ok && !source.atEnd()) {
            const QByteArray block = source.read(1 << 20);
            // An empty block before the end means a read error; treating it as failure also keeps
            // the loop from spinning.
            ok = !block.isEmpty() && out.write(block) == block.size();
        }
        const QFile::Permissions permissions = source.permissions();
        // Without a commit, the temporary file is discarded and this target keeps its old content.
        if (!ok || !out.commit()) {
            *message = QStringLiteral("%1 could not be written: %2").arg(target, out.errorString());
            return InstallResult::CopyFailed;
        }
        QFile::setPermissions(target, permissions);
    }
    *message = QStringLiteral("The update was installed.");
    return InstallResult::Installed;
}

} // namespace upgrade
