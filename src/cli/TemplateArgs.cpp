/*
 * Turns command-line text into what the sub-commands work on: a loaded design, a list of video
 * paths, a time in microseconds. Failure is told by the return value, and loadTemplate alone also
 * prints the reason.
 */
#include "TemplateArgs.h"

#include "workspace/Settings.h"
#include "workspace/VideoList.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace cli {

bool wantsHelp(const QStringList &args)
{
    return args.contains(QLatin1String("-h")) || args.contains(QLatin1String("--help"));
}

std::unique_ptr<output::Design> loadTemplate(const QString &path, QTextStream &err)
{
    auto t = std::make_unique<output::Design>();
    QString why;
    if (!output::readTemplate(path, workspace::Settings().outputDir(), *t, &why)) {
        err << "stampel-cli: " << path << ": " << why << "\n";
        return nullptr;
    }
    return t;
}

QStringList videosInFolder(const QString &folder)
{
    const QString filter = QString::fromLatin1(workspace::OpenDialog1Filter).toLower();
    QStringList files;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &e : entries) {
        // The filter text is lower-cased too, so "CLIP.AVI" is looked up as ".avi". A name without
        // a suffix is skipped.
        const QString ext = e.suffix().toLower();
        if (!ext.isEmpty() && !e.fileName().startsWith(QLatin1Char('.'))
            && filter.contains(QLatin1Char('.') + ext))
            files << e.filePath();
    }
    return files;
}

bool atArgument(const QString &text, qint64 *us)
{
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 1e7)
        return false;
    *us = std::llrint(seconds * 1e6);
    return true;
}

} // namespace cli
