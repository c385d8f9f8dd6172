/*
 * Turns the update file's text into an UpdateFile in stages: size and line checks, the version in
 * the first line, the message up to the download tag, then either a link or pairs of address and
 * folder lines. An entry is added only after its digest, address and paths have passed. The first
 * bad one makes malformed() reject the list as a whole, so a caller never gets part of it.
 */
#include "app/update/UpdateFile.h"

#include "upgrade/StagedUpdate.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>

namespace ui::update {

namespace {

const QLatin1String kDownloadTag("<download>");
const QLatin1String kLinkTag("<link>");
const QLatin1String kEndTag("<end>");
constexpr int kFolderPrefix = 8;

// The version and message are kept; what could be acted on, the link and the downloads, is
// emptied.
UpdateFile malformed(UpdateFile file, const QString &why)
{
    file.restValid = false;
    file.error = why;
    file.downloads.clear();
    file.link.clear();
    return file;
}

bool readDigest(const QString &text, QByteArray *hex)
{
    static const QRegularExpression digest(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (!digest.match(text).hasMatch())
        return false;
    *hex = text.toLatin1().toLower();
    return true;
}

} // namespace

QString Download::relativePath() const
{
    // The query is not part of the path: folder "plugins" and an address ending in /a/b.dll?x=1
    // give "plugins/b.dll".
    const QString name = url.path().section(QLatin1Char('/'), -1);
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

double readVersion(const QString &text)
{
    // At most one point is accepted: "5.2" gives 5.2, while "5.2.1" gives 0, which never counts as
    // newer.
    static const QRegularExpression number(QStringLiteral("^\\s*[0-9]+(\\.[0-9]+)?\\s*$"));
    if (!number.match(text).hasMatch())
        return 0;
    return text.trimmed().toDouble();
}

bool isAllowedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Parses literal addresses only and looks up no name, which is why "localhost" is compared
    // above.
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

QUrl updateFileUrl(const QString &server)
{
    QString base = server.trimmed();
    // The constant path starts with a slash, so trailing ones would double up.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QLatin1String(kUpdateFilePath), QUrl::StrictMode);
}

UpdateFile parseUpdateFile(const QByteArray &bytes)
{
    UpdateFile file;
    if (bytes.size() > kMaxUpdateFileBytes || bytes.contains('\r'))
        return file;
    const QString text = QString::fromUtf8(bytes);
    const qsizetype firstEnd = text.indexOf(QLatin1Char('\n'));
    // Covers both a missing line feed (-1) and an empty first line (0).
    if (firstEnd <= 0)
        return file;
    file.readable = true;
    file.newest = readVersion(text.left(firstEnd));

    const QString rest = text.mid(firstEnd + 1);
    const qsizetype downloadAt = rest.indexOf(kDownloadTag);
    file.restValid = true;
    if (downloadAt < 0)
        return file;
    file.hasDownloadSection = true;

    file.message = rest.left(downloadAt);
    const qsizetype linkAt = file.message.indexOf(kLinkTag);
    if (linkAt >= 0) {
        // The link runs up to the message's last character, which stays.
        const qsizetype from = linkAt + kLinkTag.size();
        // "Hi <link>PAGE" plus a line feed has size 14 and `from` 9, so the 4 characters of PAGE
        // are taken and the message becomes "Hi " plus the line feed.
        const QString address = file.message.mid(from, file.message.size() - 1 - from).trimmed();
        const QUrl link(address, QUrl::StrictMode);
        if (address.isEmpty())
            return malformed(file, QStringLiteral("\"<link>\" without an address"));
        // Plain http on any host passes here, unlike the downloads, which go through
        // isAllowedAddress().
        if (!link.isValid()
            || (link.scheme() != QLatin1String("https") && link.scheme() != QLatin1String("http"))
            || link.host().isEmpty())
            return malformed(file, QStringLiteral("the link is not a web address"));
        file.link = link;
        file.message = file.message.left(linkAt) + file.message.right(1);
        return file;
    }

    // The split starts right behind the tag, so the first address must stand on the tag's own
    // line.
    const QStringList lines = rest.mid(downloadAt + kDownloadTag.size()).split(QLatin1Char('\n'));
    // The text after the last line feed is a line only when it is not empty.
    const qsizetype lineCount = lines.size() - (lines.constLast().isEmpty() ? 1 : 0);
    QSet<QString> targets;
    // Lines go in pairs, address then folder, so the end tag is looked for only in the address
    // position. A list without it runs to the last line.
    for (qsizetype i = 0; i < lineCount && lines.at(i) != kEndTag; i += 2) {
        if (file.downloads.size() >= kMaxDownloads)
            return malformed(file, QStringLiteral("more than %1 downloads").arg(kMaxDownloads));
        const QString line = lines.at(i);
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        Download d;
        d.url = QUrl(blank < 0 ? line : line.left(blank), QUrl::StrictMode);
        // The digest may be left out, but a second blank becomes part of its text and fails the
        // check.
        if (blank >= 0 && !readDigest(line.mid(blank + 1), &d.sha256Hex))
            return malformed(file, QStringLiteral("line %1: the digest is not SHA-256 in hex").arg(i + 1));
        if (!isAllowedAddress(d.url))
            return malformed(file, QStringLiteral("line %1: not an https address").arg(i + 1));
        const QString name = d.url.path().section(QLatin1Char('/'), -1);
        if (!upgrade::isConfinedPath(name))
            return malformed(file, QStringLiteral("line %1: the address names no file").arg(i + 1));
        if (i + 1 >= lineCount)
            return malformed(file, QStringLiteral("line %1: the folder line is missing").arg(i + 2));

        // The first 8 characters are dropped unread: "12345678\plugins\x\" becomes "plugins/x". A
        // line of 8 or fewer gives an empty folder, the program's own.
        QString folder = lines.at(i + 1).mid(kFolderPrefix);
        if (folder.startsWith(QLatin1Char('\\')))
            folder.remove(0, 1);
        folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
        while (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        if (!folder.isEmpty() && !upgrade::isConfinedPath(folder))
            return malformed(file,
                             QStringLiteral("line %1: the folder leaves the program's folder").arg(i + 2));
        d.folder = folder;
        // Compared by target, so two different addresses with the same file name and folder clash.
        if (targets.contains(d.relativePath()))
            return malformed(file, QStringLiteral("line %1: the file is named twice").arg(i + 1));
        targets.insert(d.relativePath());
        file.downloads.append(d);
    }
    if (file.downloads.isEmpty())
        return malformed(file, QStringLiteral("no download lines"));
    return file;
}

} // namespace ui::update
