#pragma once
// The picture gallery the image editor picks watermarks from: category
// folders installed with the program (read-only on Linux) and the user's
// own category in their writable data folder. Which file names count as
// pictures is decided here too, from what our picture readers can open.
// Main thread (the folders may be changed by tests).
#include <QString>
#include <QStringList>

namespace editors {

struct GalleryCategory {
    const char *buttonName; // objectName of the browser's category button
    const char *folderName; // folder and button text
    bool user;              // the user's own, writable category
};

// The categories in the order their buttons stand, left to right.
const GalleryCategory *galleryCategories(int *count);
inline constexpr int kUserCategory = 10;

// Folder holding the installed categories, ending with "/": the program's
// read-only files (workspace::ApplicationDataFolder()) + "Example/" unless
// setGalleryFolders() chose another.
QString installedGalleryFolder();
// The user's category folder, ending with "/": the user's data folder +
// "Quarrendel/Stampel/Example/User/" unless setGalleryFolders() chose
// another. Not created here.
QString userGalleryFolder();
// Chooses both folders (tests, tools); empty keeps the default.
void setGalleryFolders(const QString &installed, const QString &user);
// The folder of category `index`, ending with "/".
QString categoryFolder(int index);

// Extensions (lower case, with the dot) the browser shows and adds: those
// picture formats our readers open.
const QStringList &acceptedExtensions();
// Whether `fileName`'s extension is accepted (case-insensitive).
bool isAcceptedPicture(const QString &fileName);
// The file dialog's filter: "All Pictures (*.bmp *.dib ...)" and all files.
QString pictureDialogFilter();

// Files (no folders) of `folder`, by name, as full paths.
QStringList listFolderFiles(const QString &folder);
// The name a picture added to the user folder takes: n = files listed + 1,
// at least two digits, plus the source's extension (lower case kept as
// given); n grows while a file of that name exists.
QString nextUserPictureName(const QString &folder, const QString &sourceFile, int listedFiles);

} // namespace editors
