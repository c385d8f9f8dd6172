/*
 * Finds output names that collide neither with names in the caller's reserved set nor with what is
 * on disk. One route builds a name from a base and an ending, the other counts up from a name
 * already taken, and both loop until outputNameTaken says no. Nothing is created and the set is
 * only read, so recording the result is up to the caller.
 */
#include "output/OutputName.h"

#include "media/ExclusiveOutput.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace output {

namespace {

// A file of any kind, or a link, dangling or not.
bool present(const QString &path)
{
    // exists() follows links and is false for a dangling one, hence the second test.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

bool outputNameTaken(const QString &name, const QSet<QString> &reserved)
{
    return reserved.contains(name) || present(name) || present(media::partialOutputPath(name));
}

QString freeOutputName(const QString &base, const QString &ending, const QSet<QString> &reserved)
{
    QString name = base + QStringLiteral("_(new)") + ending;
    // "clip" and ".mp4" give "clip_(new).mp4", then "clip_(new_1).mp4". arg() acts on the mark
    // alone, so a "%1" inside base survives.
    for (qint64 n = 1; outputNameTaken(name, reserved); ++n)
        name = base + QStringLiteral("_(new_%1)").arg(n) + ending;
    return name;
}

QString nextOutputName(const QString &taken)
{
    static const QRegularExpression mark(QStringLiteral("_\\(new(?:_(\\d+))?\\)"));
    // Splitting off the folder keeps its dots and marks untouched; without a slash the folder is
    // empty.
    const qsizetype slash = taken.lastIndexOf(QLatin1Char('/'));
    const QString folder = taken.left(slash + 1);
    QString name = taken.mid(slash + 1);
    QRegularExpressionMatch last;
    for (auto it = mark.globalMatch(name); it.hasNext();)
        last = it.next();
    // The last mark counts: "a_(new)_(new_2).mp4" becomes "a_(new)_(new_3).mp4", and a plain
    // "_(new)" becomes "_(new_1)".
    if (last.hasMatch()) {
        const qint64 n = last.captured(1).isEmpty() ? 1 : last.captured(1).toLongLong() + 1;
        name.replace(last.capturedStart(), last.capturedLength(), QStringLiteral("_(new_%1)").arg(n));
    } else {
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A leading dot is no extension: ".mp4" becomes ".mp4_(new_1)".
        name.insert(dot > 0 ? dot : name.size(), QStringLiteral("_(new_1)"));
    }
    return folder + name;
}

QString nextFreeOutputName(const QString &taken, const QSet<QString> &reserved)
{
    QString name = nextOutputName(taken);
    while (outputNameTaken(name, reserved))
        name = nextOutputName(name);
    return name;
}

} // namespace output
