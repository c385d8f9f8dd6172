#pragma once
// What one conversion run did to one video, for the output window's records
// and the summary shown after the run. A plain value; main thread.
#include <QString>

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
