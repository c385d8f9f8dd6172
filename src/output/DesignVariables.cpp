/*
 * Gathers the facts about one video that text layers can display, from its list entry and from the
 * file on disk, and hands them to a design's text layers. The same values can also travel as JSON:
 * the writer and the reader share their key names, so a key changed in one must change in the
 * other. No state is kept between calls.
 */
#include "output/DesignVariables.h"

#include "layers/TextLayer.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace output {

layers::TextVariables videoVariables(const workspace::TList_item &video, int index, int count,
                                     const QDate &runDate)
{
    layers::TextVariables v;
    const QFileInfo file(video.FileName);
    v.filename = file.fileName();
    // "clip.tar.mp4" is "clip.tar": only the last extension goes.
    v.basename = file.completeBaseName();
    // Only the name of the directory holding the file, not its path: "/a/trip/clip.mp4" gives
    // "trip".
    v.folder = file.absoluteDir().dirName();
    v.index = index;
    v.count = count;
    v.date = runDate.toString(Qt::ISODate);
    const QDateTime changed = file.lastModified();
    // A file that is missing has no valid time, so its date becomes an empty string.
    v.fileDate = changed.isValid() ? changed.date().toString(Qt::ISODate) : QString();
    v.durationUs = video.Duration;
    v.width = video.Width;
    v.height = video.Height;
    bool ok = false;
    const double rate = video.FrameRateText.toDouble(&ok);
    // Text that is not entirely a positive number gives 0: "29.97" is kept, "30 fps" fails to
    // parse.
    v.frameRate = ok && rate > 0 ? rate : 0;
    return v;
}

void setDesignVariables(Design &design, const layers::TextVariables *vars)
{
    for (const auto &layer : design.layers) {
        if (layer->Kind != layers::TLayer::KindText)
            continue;
        // The cast is unchecked at run time and relies on the Kind test above.
        auto *text = static_cast<layers::TTextLayer *>(layer.get());
        if (vars)
            text->setVariables(*vars);
        else
            text->clearVariables();
    }
}

QJsonObject variablesToJson(const layers::TextVariables &v)
{
    return QJsonObject{
        {QStringLiteral("filename"), v.filename},
        {QStringLiteral("basename"), v.basename},
        {QStringLiteral("folder"), v.folder},
        {QStringLiteral("index"), v.index},
        {QStringLiteral("count"), v.count},
        {QStringLiteral("date"), v.date},
        {QStringLiteral("filedate"), v.fileDate},
        {QStringLiteral("duration"), double(v.durationUs)},
        {QStringLiteral("width"), v.width},
        {QStringLiteral("height"), v.height},
        {QStringLiteral("frameRate"), v.frameRate},
    };
}

layers::TextVariables variablesFromJson(const QJsonObject &obj)
{
    layers::TextVariables v;
    v.filename = obj.value(QLatin1String("filename")).toString();
    v.basename = obj.value(QLatin1String("basename")).toString();
    v.folder = obj.value(QLatin1String("folder")).toString();
    v.index = obj.value(QLatin1String("index")).toInt();
    v.count = obj.value(QLatin1String("count")).toInt();
    v.date = obj.value(QLatin1String("date")).toString();
    v.fileDate = obj.value(QLatin1String("filedate")).toString();
    // An absent or non-numeric duration reads as -1, so it stays distinct from a real length of 0;
    // the other numbers fall back to 0.
    v.durationUs = qint64(obj.value(QLatin1String("duration")).toDouble(-1));
    v.width = obj.value(QLatin1String("width")).toInt();
    v.height = obj.value(QLatin1String("height")).toInt();
    v.frameRate = obj.value(QLatin1String("frameRate")).toDouble();
    return v;
}

} // namespace output
