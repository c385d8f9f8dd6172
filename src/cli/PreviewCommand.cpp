// stampel-cli preview TEMPLATE FILE... --at SECONDS --out PNG
//
// The check before a run, headless: one contact sheet with a tile per FILE,
// in the order given, each the picture at SECONDS with the template drawn as
// a conversion draws it (that file's own text variables) and its name under
// it; a tile whose layer is cut by the frame's edge or does not show at that
// time is marked. One line per file on standard output says the same.
#include "OutputCommands.h"
#include "TemplateArgs.h"

#include "output/DesignCheck.h"
#include "workspace/ProbeVideoFile.h"

#include <QFileInfo>
#include <QImageWriter>

#include <cmath>

namespace cli {

namespace {
const char *const kPreviewHelp =
    "usage: stampel-cli preview TEMPLATE FILE... --at SECONDS --out PNG\n"
    "\n"
    "Writes one contact sheet (PNG) with a tile per FILE, in the order given:\n"
    "the picture at SECONDS (the last one of a shorter video) with the\n"
    "template's layers and effects drawn as a conversion draws them, each\n"
    "FILE's own text variables ({basename}, {index}, ...) expanded, and its\n"
    "name under it. A tile whose layer is cut by the frame's edge, or does not\n"
    "show at that time, gets a red frame and says which layer. Standard output\n"
    "has one line per FILE: its name, then \"ok\" or the problem.\n"
    "Exit status: 0 every FILE was drawn, 1 some could not be read, 2 usage\n"
    "or template error.\n"
    "\n"
    "example:\n"
    "  stampel-cli preview examples/filename-corner.json clips/*.mp4 --at 5 --out sheet.png\n";
}

int runPreview(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (wantsHelp(args)) {
        out << kPreviewHelp;
        return 0;
    }
    QString templatePath, png, at;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        bool ok = true;
        if (a == QLatin1String("--at"))
            ok = value(at);
        else if (a == QLatin1String("--out"))
            ok = value(png);
        else if (a.startsWith(QLatin1Char('-')) && a.size() > 1)
            ok = false;
        else if (templatePath.isEmpty())
            templatePath = a;
        else
            files << a;
        if (!ok) {
            err << "stampel-cli preview: unexpected argument \"" << a << "\"\n\n" << kPreviewHelp;
            return 2;
        }
    }
    qint64 atUs = 0;
    if (templatePath.isEmpty() || files.isEmpty() || png.isEmpty() || !atArgument(at, &atUs)) {
        err << kPreviewHelp;
        return 2;
    }
    auto t = loadTemplate(templatePath, err);
    if (!t)
        return 2;

    const QDate today = QDate::currentDate();
    std::vector<output::VideoCheck> checks;
    QStringList names;
    int unreadable = 0;
    for (int i = 0; i < files.size(); ++i) {
        const QString &file = files[i];
        names << QFileInfo(file).fileName();
        output::VideoCheck check;
        if (auto video = workspace::ProbeVideoFile(file, false))
            check = output::checkVideo(*t, *video, i + 1, int(files.size()), today, atUs);
        else
            check.error = QStringLiteral("not a video that can be read");
        if (!check.error.isEmpty()) {
            ++unreadable;
            out << names.back() << ": " << check.error << "\n";
        } else {
            out << names.back() << ": " << (check.flagged() ? check.problemText() : QStringLiteral("ok")) << "\n";
        }
        checks.push_back(std::move(check));
    }
    QImageWriter writer(png, "png");
    if (!writer.write(output::contactSheet(checks, names))) {
        err << "stampel-cli: " << png << ": " << writer.errorString() << "\n";
        return 1;
    }
    return unreadable > 0 ? 1 : 0;
}

} // namespace cli
