/*
 * Turns the outcome of each video into the texts of the summary, and reads the error count out of
 * the engine's note.
 */
#include "output/RunRecord.h"

#include <QRegularExpression>

namespace output {

int decodingErrorsIn(const QString &note)
{
    // Takes the first number directly before the words: "clip: 3 decoding error(s) skipped" gives
    // 3. A number too large for an int gives 0, as toInt fails.
    static const QRegularExpression count(QStringLiteral("(\\d+) decoding error"));
    const auto match = count.match(note);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString runResultText(const RunRecord &record)
{
    switch (record.outcome) {
    case RunRecord::Outcome::Converted:
        return record.decodingErrors > 0
                   ? QStringLiteral("Converted, %1 decoding error(s) skipped").arg(record.decodingErrors)
                   : QStringLiteral("Converted");
    case RunRecord::Outcome::Failed:
        return QStringLiteral("Failed: ") + record.message;
    case RunRecord::Outcome::Stopped:
        return QStringLiteral("Stopped: the output file is incomplete");
    case RunRecord::Outcome::Partial:
    {
        // "converted 00:01:36 of 00:04:00" says it; the file's name is in
        // the row already.
        const qsizetype at = record.message.lastIndexOf(QLatin1String("converted "));
        // Skips the 10 characters of "converted ", so "clip.avi: converted 00:01:36 of 00:04:00"
        // becomes "Converted in part: 00:01:36 of 00:04:00". The last occurrence is used because a
        // file name earlier in the message may hold the same word. Without the word the whole
        // message is shown.
        return QStringLiteral("Converted in part: ")
               + (at >= 0 ? record.message.mid(at + 10) : record.message);
    }
    case RunRecord::Outcome::NotStarted:
        break;
    }
    return QStringLiteral("Not converted");
}

QString runTotalText(const std::vector<RunRecord> &records, const QString &totalTime)
{
    int converted = 0, failed = 0, partial = 0, other = 0;
    for (const RunRecord &r : records) {
        switch (r.outcome) {
        case RunRecord::Outcome::Converted:
            ++converted;
            break;
        case RunRecord::Outcome::Partial:
            ++partial;
            break;
        case RunRecord::Outcome::Failed:
            ++failed;
            break;
        // Stopped and NotStarted share one count.
        default:
            ++other;
            break;
        }
    }
    // These two counts appear even at 0, the others only above it: one converted and one stopped
    // video give "1 converted, 0 failed, 1 stopped or not started".
    QString total = QStringLiteral("%1 converted, %2 failed").arg(converted).arg(failed);
    if (partial > 0)
        total += QStringLiteral(", %1 converted in part").arg(partial);
    if (other > 0)
        total += QStringLiteral(", %1 stopped or not started").arg(other);
    return total + QStringLiteral(". Total time: ") + totalTime;
}

} // namespace output
