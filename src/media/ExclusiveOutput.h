#pragma once
// The transcoder's output file, created exclusively. Inputs are opened
// through SafeOpen.h. Used on the encoder's threads.
//
// An output is written under a hidden working name next to its final name
// (".NAME.stampel-partial") and only gets the final name once the task has
// finished, without ever replacing an existing file; a task stopped cleanly,
// or one that converted only part of its source, names its file
// "NAME-incomplete.EXT" instead. A file under a final name is therefore
// always one the program finished in full; a
// working file left behind (the program was killed, the power went) keeps
// its working name until someone deletes it. While a task writes, its
// working file carries an exclusive lock, which tells a live run's file from
// a leftover.
#include "media/AvHolders.h"
#include "media/SafeOpen.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace media {

// The working name of the output `finalPath`: same folder, hidden, with a
// suffix that says it is unfinished.
QString partialOutputPath(const QString &finalPath);
// The final name a working name stands for; empty when `path` is not one.
QString finalOutputPath(const QString &partialPath);
// The name a stopped or partly converted output gets instead of `finalPath`:
// "-incomplete" before the extension ("clip_(new)-incomplete.mp4"), with
// "-incomplete-2", "-incomplete-3", ... for `attempt` 2, 3, ..., so that it
// can never be taken for a finished file.
QString incompleteOutputPath(const QString &finalPath, int attempt = 1);
// Working files in `folder` that no running task holds: leftovers of a run
// that was killed. In name order.
QStringList unfinishedOutputsIn(const QString &folder);

// An output file created with O_EXCL and written through our own AVIOContext,
// so an existing file is never opened for writing.
class ExclusiveOutput {
public:
    // Gives the next name to try when `taken` is taken.
    using Namer = std::function<QString(const QString &taken)>;

    ExclusiveOutput() = default;
    ~ExclusiveOutput();
    ExclusiveOutput(const ExclusiveOutput &) = delete;
    ExclusiveOutput &operator=(const ExclusiveOutput &) = delete;

    // Creates the working file of `finalPath`. Fails when the final name or
    // the working name exists (nameTaken() then says so) or the file cannot
    // be created.
    bool create(const QString &finalPath, QString *error);
    bool nameTaken() const { return m_nameTaken; }
    AVIOContext *io() const { return m_io; }
    QString finalPath() const { return m_finalPath; }
    QString partialPath() const { return m_partialPath; }
    // Flushes, writes the data to disk and gives the file its final name,
    // never replacing a file: when that name was taken meanwhile, `namer`
    // gives the next one (without a namer the task fails). False with
    // `error` set when a write failed or no name could be given; the file is
    // then removed. finalPath() tells the name given. An `incomplete` file
    // (stopped, or converted only in part) gets incompleteOutputPath() of
    // its final name instead, never replacing a file either.
    bool finish(const Namer &namer, QString *error, bool incomplete = false);
    // Closes (if open) and deletes the working file.
    void discard();

private:
    static int writePacket(void *opaque, uint8_t *buf, int size);
    static int64_t seek(void *opaque, int64_t offset, int whence);
    bool flush(QString *error);
    void closeFile();

    int m_fd = -1;
    AVIOContext *m_io = nullptr;
    QString m_finalPath;
    QString m_partialPath;
    int m_errno = 0;
    bool m_nameTaken = false;
};

// Gives `from` the name `to` unless `to` exists (atomically: renameat2 with
// RENAME_NOREPLACE, else link and unlink). 0 or the errno (EEXIST: taken).
int renameNoReplace(const QString &from, const QString &to);

} // namespace media
