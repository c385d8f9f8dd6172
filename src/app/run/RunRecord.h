#pragma once
// What one conversion run did to one video, for the output window's records
// and the summary shown after the run. A plain value; main thread.
#include <QString>

struct RunRecord {
    enum class Outcome { NotStarted, Converted, Failed, Stopped };
    QString source;
    QString output;
    Outcome outcome = Outcome::NotStarted;
    QString message;        // the failure, or the engine's warning for a finished video
    int decodingErrors = 0; // read from the warning of a finished video
};
