// stampel-cli probe FILE...
//
// Adds the files to a video list exactly as the desktop program's Add button
// does and prints, for each file in order, one line of JSON: the list entry's
// fields, or {"FileName": ..., "error": "not recognised"} /
// {"FileName": ..., "error": "duplicate"}. The add action's two reports go to
// standard error. Exit status 0 when every file was added, 1 otherwise, 2 for
// a usage error.
#include "Commands.h"

#include "workspace/VideoList.h"

extern "C" {
#include <libavutil/log.h>
}

#include <charconv>
#include <cmath>

namespace cli {

namespace {

QString jsonString(const QString &text)
{
    QString s = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            s += QLatin1String("\\\"");
            break;
        case '\\':
            s += QLatin1String("\\\\");
            break;
        case '\n':
            s += QLatin1String("\\n");
            break;
        case '\r':
            s += QLatin1String("\\r");
            break;
        case '\t':
            s += QLatin1String("\\t");
            break;
        case '\b':
            s += QLatin1String("\\b");
            break;
        case '\f':
            s += QLatin1String("\\f");
            break;
        default:
            if (c.unicode() < 0x20)
                s += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                s += c;
        }
    }
    return s + QLatin1Char('"');
}

// Shortest text that reads back as the same float.
QString jsonFloat(float value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// Builds one JSON object line with the keys in the order they are added.
class JsonLine {
public:
    JsonLine &text(const char *key, const QString &value) { return raw(key, jsonString(value)); }
    JsonLine &number(const char *key, qint64 value) { return raw(key, QString::number(value)); }
    JsonLine &raw(const char *key, const QString &json)
    {
        m_parts << QLatin1Char('"') + QLatin1String(key) + QStringLiteral("\": ") + json;
        return *this;
    }
    QString str() const { return QLatin1Char('{') + m_parts.join(QStringLiteral(", ")) + QLatin1Char('}'); }

private:
    QStringList m_parts;
};

QString itemJson(const workspace::TList_item &item)
{
    return JsonLine()
        .text("FileName", item.FileName)
        .text("DisplayPath", item.DisplayPath)
        .text("DurationText", item.DurationText)
        .text("FileSizeText", item.FileSizeText)
        .text("InputFormat", item.InputFormat)
        .text("FrameRateText", item.FrameRateText)
        .text("VideoBitrateText", item.VideoBitrateText)
        .text("AudioBitrateText", item.AudioBitrateText)
        .number("AudioChannels", item.AudioChannels)
        .raw("AspectRatio", jsonFloat(item.AspectRatio))
        .text("AudioCodec", item.AudioCodec)
        .text("VideoCodec", item.VideoCodec)
        .number("Width", item.Width)
        .number("Height", item.Height)
        .number("Duration", item.Duration)
        .str();
}

} // namespace

int runProbe(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.isEmpty() || args.first().startsWith(QLatin1String("-"))) {
        err << "usage: stampel-cli probe FILE...\n";
        return 2;
    }
    // FFmpeg's own complaints about broken files would drown the report.
    if (qEnvironmentVariableIsEmpty("STAMPEL_AV_LOG"))
        av_log_set_level(AV_LOG_QUIET);

    workspace::VideoList list;
    const workspace::AddReport report = list.addFiles(args);
    int nextAdded = list.count() - report.addedCount;
    for (const workspace::AddReport::Entry &entry : report.entries) {
        switch (entry.outcome) {
        case workspace::AddReport::Outcome::Added:
            out << itemJson(list.at(nextAdded++)) << '\n';
            break;
        case workspace::AddReport::Outcome::NotRecognised:
            out << JsonLine()
                       .text("FileName", entry.path)
                       .text("error", QStringLiteral("not recognised"))
                       .str()
                << '\n';
            break;
        case workspace::AddReport::Outcome::Duplicate:
            out << JsonLine().text("FileName", entry.path).text("error", QStringLiteral("duplicate")).str()
                << '\n';
            break;
        }
    }
    out.flush();
    if (const QString message = report.notRecognisedMessage(); !message.isEmpty())
        err << message << '\n';
    if (const QString message = report.duplicateMessage(); !message.isEmpty())
        err << message << '\n';
    return report.notRecognisedCount == 0 && report.duplicateCount == 0 ? 0 : 1;
}

} // namespace cli
