/*
 * Stores the outcome of one video as a small JSON file and reads such files back. Writing goes in
 * two stages: the data is written and synced under a working name, then renamed to the first free
 * result name, so a file under a result name is complete. Both directions translate outcomes
 * through kOutcomes. Reading checks size, JSON, format and version in that order before it uses
 * the fields, and fills the caller's result only when it returns Ok. runResultFilesIn finds the
 * files by the suffix that the writer gives them.
 */
#include "output/RunResultFile.h"

#include "media/ExclusiveOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace output {

namespace {

const QLatin1String kFormat("stampel-result");
const QLatin1String kSuffix(".stampel-result");
// Plenty for a file name, a path and a message; anything longer is no result file.
constexpr qint64 kMaxSize = 64 * 1024;

// The words stored in the file, used for writing and reading alike, so changing one makes older
// files unreadable. NotStarted has no entry.
const struct {
    RunRecord::Outcome outcome;
    const char *name;
} kOutcomes[] = {
    {RunRecord::Outcome::Converted, "converted"},
    {RunRecord::Outcome::Failed, "failed"},
    {RunRecord::Outcome::Stopped, "stopped"},
    {RunRecord::Outcome::Partial, "partial"},
};

// For "/v/clip.avi", attempt 1 gives ".clip.avi.stampel-result" and attempt 2
// ".clip.avi.2.stampel-result". Only the file name counts, so sources of the same name from
// different folders share one sequence.
QString resultName(const QString &source, int attempt)
{
    const QString name = QFileInfo(source).fileName();
    return QLatin1Char('.') + name + (attempt > 1 ? QStringLiteral(".%1").arg(attempt) : QString()) + kSuffix;
}

QString errnoText(int err) { return QString::fromLocal8Bit(strerror(err)); }

} // namespace

QString writeRunResult(const QString &folder, const RunResult &result, QString *error)
{
    QJsonObject o;
    o[QStringLiteral("format")] = kFormat;
    o[QStringLiteral("version")] = kRunResultVersion;
    o[QStringLiteral("source")] = result.record.source;
    o[QStringLiteral("output")] = result.record.output;
    // Stands for an outcome that has no entry in the table, so the file always carries a word that
    // readRunResult knows.
    QString outcome = QStringLiteral("failed");
    for (const auto &k : kOutcomes)
        if (k.outcome == result.record.outcome)
            outcome = QLatin1String(k.name);
    o[QStringLiteral("result")] = outcome;
    o[QStringLiteral("message")] = result.record.message;
    o[QStringLiteral("decodingErrors")] = result.record.decodingErrors;
    o[QStringLiteral("started")] = result.started.toUTC().toString(Qt::ISODateWithMs);
    o[QStringLiteral("seconds")] = result.seconds;
    o[QStringLiteral("host")] = result.host;
    const QByteArray data = QJsonDocument(o).toJson(QJsonDocument::Indented);

    // The working name is this process's own on any machine sharing the folder.
    const QDir dir(folder);
    // Ends in ".tmp" after the suffix, so runResultFilesIn does not list a file that is still
    // being written.
    const QString working = dir.filePath(QStringLiteral(".%1.%2.%3%4.tmp")
                                             .arg(QFileInfo(result.record.source).fileName(),
                                                  QSysInfo::machineHostName())
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(kSuffix));
    const QByteArray native = QFile::encodeName(working);
    // O_EXCL makes an existing file of this name an error instead of writing into it.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("Cannot write the result file in %1: %2").arg(folder, errnoText(errno));
        return QString();
    }
    qsizetype done = 0;
    int err = 0;
    // write may take only part of the data, so each round continues at `done`.
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno; it is reported as a full disk, which also
            // keeps the loop from running forever.
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    // Synced before the rename, so that the final name is not given to data that has not reached
    // the disk. An earlier write error is kept, not overwritten by a later one.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // An interrupted close is not counted as a failure: the data was synced above.
    if (::close(fd) != 0 && err == 0 && errno != EINTR)
        err = errno;
    if (err != 0) {
        ::unlink(native.constData());
        if (error)
            *error = QStringLiteral("Cannot write the result file %1: %2").arg(working, errnoText(err));
        return QString();
    }
    // EEXIST means another result has this name, so the next number is tried; other errors end the
    // search at once. After 9999 taken names, err still holds EEXIST for the message below.
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const QString name = dir.filePath(resultName(result.record.source, attempt));
        err = media::renameNoReplace(working, name);
        if (err == 0)
            return name;
        if (err != EEXIST)
            break;
    }
    ::unlink(native.constData());
    if (error)
        *error = QStringLiteral("Cannot name the result file in %1: %2").arg(folder, errnoText(err));
    return QString();
}

RunResultRead readRunResult(const QString &path, RunResult *result, QString *why)
{
    // The texts lack a subject ("is too large for a result file"), so that a caller can put the
    // file's name before them.
    auto damaged = [why](const QString &text) {
        if (why)
            *why = text;
        return RunResultRead::Damaged;
    };
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return damaged(QStringLiteral("cannot be read: ") + f.errorString());
    // Tested before readAll, so a huge file is not loaded into memory.
    if (f.size() > kMaxSize)
        return damaged(QStringLiteral("is too large for a result file"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parseError);
    if (!doc.isObject())
        return damaged(QStringLiteral("is damaged: ")
                       + (parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                      : QStringLiteral("not a JSON object")));
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("format")).toString() != kFormat)
        return damaged(QStringLiteral("is damaged: not a result file"));
    const int version = o.value(QStringLiteral("version")).toInt(0);
    // Judged before the other fields are read, as a newer version may give them another meaning. A
    // missing or non-numeric version reads as 0 and ends as damaged below.
    if (version > kRunResultVersion) {
        if (why)
            *why = QStringLiteral("is version %1; this Stampel reads version %2 and older")
                       .arg(version)
                       .arg(kRunResultVersion);
        return RunResultRead::Newer;
    }
    if (version < 1)
        return damaged(QStringLiteral("is damaged: no version"));
    RunResult r;
    r.record.source = o.value(QStringLiteral("source")).toString();
    r.record.output = o.value(QStringLiteral("output")).toString();
    r.record.message = o.value(QStringLiteral("message")).toString();
    r.record.decodingErrors = o.value(QStringLiteral("decodingErrors")).toInt(0);
    const QString outcome = o.value(QStringLiteral("result")).toString();
    bool known = false;
    for (const auto &k : kOutcomes)
        if (outcome == QLatin1String(k.name)) {
            r.record.outcome = k.outcome;
            known = true;
        }
    // Only the source and a known result are required. Other missing fields fall back to empty
    // text or 0, and an unreadable start time to an invalid QDateTime.
    if (r.record.source.isEmpty() || !known)
        return damaged(QStringLiteral("is damaged: no source or no result"));
    r.started = QDateTime::fromString(o.value(QStringLiteral("started")).toString(), Qt::ISODateWithMs);
    r.seconds = o.value(QStringLiteral("seconds")).toDouble(0);
    r.host = o.value(QStringLiteral("host")).toString();
    if (result)
        *result = r;
    return RunResultRead::Ok;
}

QStringList runResultFilesIn(const QString &folder)
{
    const QDir dir(folder);
    // The names begin with a dot, so QDir::Hidden is needed to see them. Sorting is by text and
    // not by attempt: ".clip.avi.10.stampel-result" comes before ".clip.avi.2.stampel-result", and
    // both before ".clip.avi.stampel-result".
    const QStringList names =
        dir.entryList({QStringLiteral(".*") + kSuffix}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    QStringList paths;
    for (const QString &name : names)
        paths << dir.filePath(name);
    return paths;
}

} // namespace output
