#pragma once
// The update file the update check fetches from our server, and the rules
// for the addresses it may name. The format is written down in
// docs/update-file.md. Pure text work, any thread.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace ui::update {

// Sizes the check accepts: the update file, every download, the number of
// download lines.
inline constexpr qint64 kMaxUpdateFileBytes = 1024 * 1024;
inline constexpr qint64 kMaxDownloadBytes = qint64(2) * 1024 * 1024 * 1024;
inline constexpr int kMaxDownloads = 100;

// Path of the update file on the server.
inline constexpr const char *kUpdateFilePath = "/update/standard/up.txt";
// The server when the "UpdateServer" key of Setup.ini names none.
inline constexpr const char *kDefaultServer = "https://stampel.example.org";
inline constexpr const char *kServerKey = "UpdateServer";

// One file to fetch: where from, the folder below the program's folder it is
// meant for ("" for the program's folder itself, "/" separators, confined)
// and its SHA-256 digest in lowercase hex (empty when the line gave none).
struct Download {
    QUrl url;
    QString folder;
    QByteArray sha256Hex;
    // folder + "/" + the address's file name (or the file name alone).
    QString relativePath() const;
};

struct UpdateFile {
    // False when the file has no first line, holds a carriage return or is too
    // large: nothing else is then read.
    bool readable = false;
    double newest = 0; // the first line as a number, 0 when it is none
    // The rest, read only when `newest` matters. False with `error` set when
    // the message or the download list is malformed.
    bool restValid = false;
    QString error;
    bool hasDownloadSection = false; // no "<download>": nothing is offered
    QString message;                 // shown to the user
    QUrl link;                       // a page to open instead of downloading
    QList<Download> downloads;
};

UpdateFile parseUpdateFile(const QByteArray &text);

// A version such as "5.2" as a number ("." as the decimal separator; 0 when
// the text is not a plain decimal number).
double readVersion(const QString &text);

// True for an https address, and for a plain http one only when its host is
// a loopback address (a test server on this machine).
bool isAllowedAddress(const QUrl &url);

// The update file's address on `server` (the "UpdateServer" setting).
QUrl updateFileUrl(const QString &server);

} // namespace ui::update
