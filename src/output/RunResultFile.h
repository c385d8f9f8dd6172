#pragma once
// The result file a conversion of one video leaves next to its output, so
// that a batch spread over many processes and machines can be summed up
// afterwards (stampel-cli summary) and resumed (stampel-cli jobs).
//
// A small JSON object: {"format": "stampel-result", "version": 1, "source",
// "output", "result": "converted" | "failed" | "stopped" | "partial",
// "message", "decodingErrors", "started" (UTC, ISO 8601), "seconds", "host"}.
// It is named after the source, hidden: ".NAME.stampel-result", else
// ".NAME.2.stampel-result", ".NAME.3.stampel-result", ... It is written under
// a working name of its own (host and process in it) and then given its name
// by media::renameNoReplace, so that a reader never sees half a file, two
// jobs on one shared folder (on one machine or two) never replace each
// other's, and no lock is needed. Any thread.
#include "output/RunRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace output {

// The version this program writes and reads; newer files are refused.
constexpr int kRunResultVersion = 1;

struct RunResult {
    RunRecord record;
    QDateTime started; // UTC
    double seconds = 0;
    QString host;
};

// Writes `result` into `folder`. Returns the file's path, or an empty string
// with `error` set.
QString writeRunResult(const QString &folder, const RunResult &result, QString *error);

enum class RunResultRead { Ok, Damaged, Newer };
// Reads one result file; `why` says what is wrong with a damaged or newer one.
RunResultRead readRunResult(const QString &path, RunResult *result, QString *why);

// The result files in `folder`, in name order.
QStringList runResultFilesIn(const QString &folder);

} // namespace output
