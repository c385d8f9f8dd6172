#pragma once
// Files of an update that were downloaded and verified, waiting in a staging
// folder, and their installation by stampel-upgrade.
//
// The staging folder holds the files under their relative target paths and a
// manifest "Update.dat": one line per file, the SHA-256 digest (64 lowercase
// hex digits), one blank, the relative path with "/" separators. The
// upgrade program checks every path and digest again before it copies
// anything, so a file changed after the download is never installed.
// Plain file work, any thread.
#include <QByteArray>
#include <QList>
#include <QString>

namespace upgrade {

inline constexpr const char *kManifestName = "Update.dat";

struct StagedFile {
    QString relativePath; // "/" separators, confined (isConfinedPath)
    QByteArray sha256Hex; // lowercase hex
};

// True for a relative path that stays inside the folder it is taken from:
// not empty, not absolute, no "\" or ":" , no "." or ".." or empty component.
bool isConfinedPath(const QString &relativePath);

// Writes the manifest into `stagingFolder`; false when it cannot be written.
bool writeManifest(const QString &stagingFolder, const QList<StagedFile> &files);
// Reads the manifest; false (and `error` set) when it is missing or any line
// is malformed or not confined.
bool readManifest(const QString &stagingFolder, QList<StagedFile> *files, QString *error);

// SHA-256 of a file as lowercase hex, empty when it cannot be read.
QByteArray fileSha256Hex(const QString &path);

enum class InstallResult {
    Installed,   // every file copied into the install folder
    NotWritable, // the install folder (or a target in it) cannot be written: nothing copied
    BadStaging,  // manifest missing or malformed, or a staged file fails its digest: nothing copied
    CopyFailed,  // a copy failed part way (the files copied before stay)
};

// Verifies every staged file of the manifest, then copies them into
// `installFolder` (each through a temporary file renamed into place).
// `message` tells what happened in words for the user.
InstallResult installStaged(const QString &stagingFolder, const QString &installFolder, QString *message);

} // namespace upgrade
