/*
 * Replaces names in braces with the values of one video in a single pass from left to right, and
 * finds the same names so that they can be marked. nameLength decides whether braces hold
 * something shaped like a name, valueOf whether that name is known; what fails either test is
 * copied as text. variableSpans walks the raw text with the same tests for doubled braces and
 * names, so a change to the syntax has to go into both loops.
 */
#include "layers/TextVariables.h"

#include <algorithm>
#include <cmath>

namespace layers {

namespace {

// Longest text between braces that is taken for a name at all.
constexpr int kMaxNameLength = 40;

bool nameCharacter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

// The length of "{name}" starting at `at` (raw[at] is "{"), 0 when no name
// in braces starts there.
int nameLength(const QString &raw, qsizetype at)
{
    // Leaves room for 40 name characters and the closing brace: with `at` 0 the brace may stand at
    // index 41 at the latest.
    const qsizetype end = std::min<qsizetype>(raw.size(), at + 2 + kMaxNameLength);
    for (qsizetype i = at + 1; i < end; ++i) {
        const QChar c = raw.at(i);
        if (c == QLatin1Char('}'))
            return i > at + 1 ? int(i - at + 1) : 0;
        if (!nameCharacter(c))
            return 0;
    }
    return 0;
}

QString twoDigits(int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }

// Hours are not wrapped at 24 and two digits are only the least width: 3725 gives "01:02:05",
// 360000 gives "100:00:00".
QString clockText(int64_t seconds)
{
    return twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60) + QLatin1Char(':')
           + twoDigits(seconds % 60);
}

// The value of a known name; false for an unknown one.
bool valueOf(QStringView name, const TextVariables &v, int64_t timeUs, QString &out)
{
    // Names match by exact case and have to agree with variableNames(), from which variableSpans
    // takes `known`.
    if (name == u"filename")
        out = v.filename;
    else if (name == u"basename")
        out = v.basename;
    else if (name == u"folder")
        out = v.folder;
    else if (name == u"index")
        out = QString::number(v.index);
    else if (name == u"count")
        out = QString::number(v.count);
    else if (name == u"date")
        out = v.date;
    else if (name == u"filedate")
        out = v.fileDate;
    else if (name == u"duration")
        out = clockText(v.durationUs > 0 ? v.durationUs / 1000000 : 0);
    else if (name == u"width")
        out = QString::number(v.width);
    else if (name == u"height")
        out = QString::number(v.height);
    else if (name == u"timecode")
        out = timecodeText(timeUs, v.frameRate);
    else
        return false;
    return true;
}

// Cuts `text` to `limit` characters, the last of them "…", without
// splitting a surrogate pair.
void cut(QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return;
    // One place is kept for the "…", so `limit` has to be at least 1: at 0 a text with content
    // would still become "…".
    qsizetype keep = std::max<qsizetype>(0, limit - 1);
    if (keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    text.truncate(keep);
    text += QChar(0x2026);
}

} // namespace

const QStringList &variableNames()
{
    static const QStringList names{
        QStringLiteral("filename"), QStringLiteral("basename"), QStringLiteral("folder"),
        QStringLiteral("index"),    QStringLiteral("count"),    QStringLiteral("date"),
        QStringLiteral("filedate"), QStringLiteral("duration"), QStringLiteral("width"),
        QStringLiteral("height"),   QStringLiteral("timecode"),
    };
    return names;
}

QString timecodeText(int64_t timeUs, double frameRate)
{
    const int64_t t = std::max<int64_t>(0, timeUs);
    const int64_t seconds = t / 1000000;
    const int64_t within = t % 1000000;
    int64_t part;
    if (frameRate > 0 && std::isfinite(frameRate)) {
        // A picture's time is its number over the rate, rounded to a
        // microsecond: a hair below a whole picture still counts as it.
        const double pictures = double(within) * frameRate / 1e6;
        // At 30 pictures per second picture 1 lies at 33333 µs, which gives 0.99999; the added
        // 0.01 makes it 1 instead of 0.
        part = int64_t(std::floor(pictures + 0.01));
        // The added 0.01 can also carry the end of a second too far: at rate 25, 999999 µs gives
        // 25, which is held at 24.
        part = std::clamp<int64_t>(part, 0, std::max<int64_t>(0, int64_t(std::ceil(frameRate)) - 1));
    } else {
        part = within / 10000;
    }
    return clockText(seconds) + QLatin1Char('.') + twoDigits(part);
}

QString expandVariables(const QString &raw, const TextVariables &vars, int64_t timeUs)
{
    QString out;
    out.reserve(raw.size());
    const qsizetype n = raw.size();
    QString value;
    for (qsizetype i = 0; i < n;) {
        // Far past the limit nothing more can show.
        if (out.size() > kMaxExpandedLine)
            break;
        const QChar c = raw.at(i);
        if (c == QLatin1Char('{') || c == QLatin1Char('}')) {
            // Doubled braces are tested before names, so "{{date}}" gives "{date}" as text.
            if (i + 1 < n && raw.at(i + 1) == c) {
                out += c;
                i += 2;
                continue;
            }
            if (c == QLatin1Char('{')) {
                const int length = nameLength(raw, i);
                if (length > 0 && valueOf(QStringView(raw).mid(i + 1, length - 2), vars, timeUs, value)) {
                    // The value is not scanned again, so braces inside a file name stay as they
                    // are.
                    out += value;
                    i += length;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    // The loop stops only above the limit, so that cut() still sees a text that is too long and
    // marks it with "…".
    cut(out, kMaxExpandedLine);
    return out;
}

QStringList expandVariables(const QStringList &raw, const TextVariables &vars, int64_t timeUs)
{
    QStringList lines;
    lines.reserve(raw.size());
    qsizetype room = kMaxExpandedText;
    for (const QString &line : raw) {
        QString expanded = expandVariables(line, vars, timeUs);
        // With the room used up, later lines become empty instead of being dropped, so the result
        // has as many lines as `raw`; it also keeps a limit of 0 away from cut().
        if (room <= 0)
            expanded.clear();
        else
            cut(expanded, room);
        room -= expanded.size();
        lines << expanded;
    }
    return lines;
}

bool holdsTimecode(const QString &raw)
{
    if (!raw.contains(QLatin1String("{timecode}")))
        return false;
    // The plain search also hits "{{timecode}", where the doubled brace makes it text; the spans
    // tell the two apart.
    for (const VariableSpan &span : variableSpans(raw))
        if (span.known && QStringView(raw).mid(span.start, span.length) == u"{timecode}")
            return true;
    return false;
}

std::vector<VariableSpan> variableSpans(const QString &raw)
{
    std::vector<VariableSpan> spans;
    const qsizetype n = raw.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = raw.at(i);
        if ((c == QLatin1Char('{') || c == QLatin1Char('}')) && i + 1 < n && raw.at(i + 1) == c) {
            i += 2;
            continue;
        }
        if (c == QLatin1Char('{')) {
            const int length = nameLength(raw, i);
            if (length > 0) {
                const QString name = raw.mid(i + 1, length - 2);
                spans.push_back({int(i), length, variableNames().contains(name)});
                i += length;
                continue;
            }
        }
        ++i;
    }
    return spans;
}

} // namespace layers
