#pragma once
// Text variables: names in braces that a text layer's lines may hold and that
// are replaced per video, e.g. "{basename} · {date}".
//
//   {filename}  the file's name with its extension     {basename}  without it
//   {folder}    the name of the folder it lies in
//   {index}     its place in the run, from 1           {count}     videos in the run
//   {date}      the run's date, YYYY-MM-DD             {filedate}  the file's last change
//   {duration}  hh:mm:ss                               {width} {height}  pixels
//   {timecode}  the picture's own time, hh:mm:ss.ff (ff: the picture within
//               the second at the video's frame rate; hundredths without one)
//
// "{{" writes "{" and "}}" writes "}". A name that is not in the list stays as
// it is written. An expanded line is cut to kMaxExpandedLine characters, the
// last of them "…", as the template limits a line.
//
// Pure functions of their arguments; any thread.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace layers {

// What the variables of one video stand for.
struct TextVariables {
    QString filename; // "holiday.mp4"
    QString basename; // "holiday"
    QString folder;   // "clips"
    int index = 0;    // from 1; 0: not in a run
    int count = 0;
    QString date;            // YYYY-MM-DD
    QString fileDate;        // YYYY-MM-DD
    int64_t durationUs = -1; // -1: unknown
    int width = 0;
    int height = 0;
    double frameRate = 0; // pictures per second; 0: unknown
    bool operator==(const TextVariables &) const = default;
};

// Longest line an expansion gives, the template's line limit.
inline constexpr int kMaxExpandedLine = 10000;
// Characters of all lines of one layer after expansion, the template's limit
// for all text.
inline constexpr int kMaxExpandedText = 1000000;

// The known names, without braces, in the order of the list above.
const QStringList &variableNames();

// `raw` with every variable replaced; {timecode} from `timeUs`.
QString expandVariables(const QString &raw, const TextVariables &vars, int64_t timeUs);
// Every line expanded, the whole cut to kMaxExpandedText characters.
QStringList expandVariables(const QStringList &raw, const TextVariables &vars, int64_t timeUs);
// True when `raw` holds {timecode}: its expansion changes with every picture.
bool holdsTimecode(const QString &raw);

// hh:mm:ss.ff of `timeUs` (see {timecode}).
QString timecodeText(int64_t timeUs, double frameRate);

// Where the names in braces of `raw` are, for an editor to mark them.
struct VariableSpan {
    int start = 0;  // index of "{"
    int length = 0; // through "}"
    bool known = false;
};
std::vector<VariableSpan> variableSpans(const QString &raw);

} // namespace layers
