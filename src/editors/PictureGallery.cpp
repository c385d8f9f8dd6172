/*
 * Answers where each category's pictures lie, which file names count as pictures and what a newly
 * added one is called. Folder lookups go from a category index through the table to either the
 * installed or the user's root, each of which setGalleryFolders can replace through a file-level
 * string. The accepted extensions are worked out once from Qt's image readers, and both the name
 * check and the dialog filter use that one list.
 */
#include "editors/PictureGallery.h"

#include "workspace/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QStandardPaths>

namespace editors {

namespace {

// The position in this table is the category index. The user row must stay at kUserCategory (10),
// since callers compare the index with that constant while categoryFolder goes by the flag.
const GalleryCategory kCategories[] = {
    {"PlumeButton1", "Protection", false}, {"PlumeButton2", "Business", false},
    {"PlumeButton3", "Love", false},       {"PlumeButton4", "Festival", false},
    {"PlumeButton5", "Icon", false},       {"PlumeButton6", "Feature", false},
    {"PlumeButton7", "Digital", false},    {"PlumeButton8", "Cute", false},
    {"PlumeButton9", "Life", false},       {"PlumeButton0", "Animated", false},
    {"PlumeButton10", "User", true},
};

// Candidate extensions and the reader each needs. Only those whose reader
// is present, and whose files the reader recognises by name or content,
// are accepted; camera raw, medical, fax, PCX/DCX, metafile, JPEG 2000 and
// layered-document files have no reader here and are left out, and so are
// the BMP and TGA variants our reader does not recognise by their names.
struct Candidate {
    const char *extension;
    const char *format;
};
// Several extensions can share a reader: .jpe, .jpeg and .jpg are all accepted or left out
// together, depending on "jpeg".
const Candidate kCandidates[] = {
    {".bmp", "bmp"},   {".cur", "cur"},  {".gif", "gif"},   {".ico", "ico"},   {".jpe", "jpeg"},
    {".jpeg", "jpeg"}, {".jpg", "jpeg"}, {".pgm", "pgm"},   {".png", "png"},   {".ppm", "ppm"},
    {".tga", "tga"},   {".tif", "tiff"}, {".tiff", "tiff"}, {".wbmp", "wbmp"},
};

// Empty means that the default folder applies.
QString g_installed, g_user;

QString withSlash(QString folder)
{
    // An empty string stays empty; adding a slash would turn "use the default" into the root
    // folder.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

const GalleryCategory *galleryCategories(int *count)
{
    // `count` may be null when only the table is wanted.
    if (count)
        *count = int(std::size(kCategories));
    return kCategories;
}

QString installedGalleryFolder()
{
    if (!g_installed.isEmpty())
        return g_installed;
    return workspace::ApplicationDataFolder() + QStringLiteral("Example/");
}

QString userGalleryFolder()
{
    if (!g_user.isEmpty())
        return g_user;
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Falls back to the usual place under the home folder when Qt names no data location.
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return withSlash(data) + QStringLiteral("Quarrendel/Stampel/Example/User/");
}

void setGalleryFolders(const QString &installed, const QString &user)
{
    g_installed = withSlash(installed);
    g_user = withSlash(user);
}

QString categoryFolder(int index)
{
    int count = 0;
    const GalleryCategory *all = galleryCategories(&count);
    // An index outside the table gives an empty path. Index 2, for example, gives the installed
    // folder followed by "Love/".
    if (index < 0 || index >= count)
        return {};
    if (all[index].user)
        return userGalleryFolder();
    return installedGalleryFolder() + QString::fromLatin1(all[index].folderName) + QLatin1Char('/');
}

const QStringList &acceptedExtensions()
{
    // Computed on the first call and kept, so image plugins that appear later are not noticed.
    static const QStringList accepted = [] {
        const QList<QByteArray> formats = QImageReader::supportedImageFormats();
        QStringList out;
        for (const Candidate &c : kCandidates)
            if (formats.contains(QByteArray(c.format)))
                out << QString::fromLatin1(c.extension);
        return out;
    }();
    return accepted;
}

bool isAcceptedPicture(const QString &fileName)
{
    // Only the part after the last dot counts, in lower case: "a.b.PNG" is looked up as ".png".
    // The file itself is not opened, so a broken picture passes here and fails at loading.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return !suffix.isEmpty() && acceptedExtensions().contains(QLatin1Char('.') + suffix);
}

QString pictureDialogFilter()
{
    QStringList patterns;
    for (const QString &e : acceptedExtensions())
        patterns << QLatin1Char('*') + e;
    return QStringLiteral("All Pictures (%1);;All Files (*)").arg(patterns.join(QLatin1Char(' ')));
}

QStringList listFolderFiles(const QString &folder)
{
    QStringList out;
    const QDir dir(folder);
    // Hidden and system files are listed too, and nothing is filtered by type; a folder that does
    // not exist gives an empty list.
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
        out << info.absoluteFilePath();
    return out;
}

QString nextUserPictureName(const QString &folder, const QString &sourceFile, int listedFiles)
{
    const QString suffix = QFileInfo(sourceFile).suffix();
    const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const QDir dir(folder);
    int n = listedFiles + 1;
    QString name;
    // With 4 files listed and "photo.JPG" as the source, the first try is "05.JPG", then "06.JPG"
    // if that exists. The padding keeps 09 ahead of 10 in a listing by name. The extension is part
    // of the test, so "05.png" does not block "05.JPG".
    do
        name = QStringLiteral("%1").arg(n++, 2, 10, QLatin1Char('0')) + ext;
    while (QFileInfo::exists(dir.filePath(name)));
    return name;
}

} // namespace editors
