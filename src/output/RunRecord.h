#pragma once
// What one conversion run did to one video: the output window's records, the
// summary shown after a run, and the result file a job of stampel-cli leaves
// (output/RunResultFile.h). A plain value; any thread.
#include <QString>

#include <vector>

namespace output {

struct RunRecord {
    // Partial: converted only in part (a damaged or cut source); its file is
    // kept under the incomplete name, like a stopped one.
    enum class Outcome { NotStarted, Converted, Failed, Stopped, Partial };
    QString source;
    QString output;
    Outcome outcome = Outcome::NotStarted;
    QString message;        // the failure, the engine's warning for a finished video, or how far a partial one got
    int decodingErrors = 0; // read from the warning of a finished video
};

// The count of decoding errors the engine's note on a finished video names
// ("... 3 decoding error(s) ..."), 0 when it names none.
int decodingErrorsIn(const QString &note);

// The summary's result column for a record: "Converted", "Failed: why",
// "Stopped: the output file is incomplete", "Converted in part: 00:00:01 of
// 00:00:04", "Not converted".
QString runResultText(const RunRecord &record);

// The summary's last line: "2 converted, 1 failed, 1 converted in part, 1
// stopped or not started. Total time: 00:01:02".
QString runTotalText(const std::vector<RunRecord> &records, const QString &totalTime);

} // namespace output
