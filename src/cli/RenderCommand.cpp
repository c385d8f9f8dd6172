// stampel-cli render TEMPLATE --input FILE --at SECONDS --out PNG [--no-effects]
//
// Decodes the picture of FILE at SECONDS, draws the template's layers on it as
// a conversion does (Final true), then its effects, and writes a PNG.
#include "OutputCommands.h"
#include "TemplateArgs.h"

#include "media/Decoder.h"
#include "output/DesignVariables.h"
#include "output/EffectRenderer.h"
#include "output/RunFrame.h"
#include "workspace/ProbeVideoFile.h"

#include <QImage>
#include <QImageWriter>

#include <cmath>

namespace cli {

namespace {
const char *const kRenderHelp =
    "usage: stampel-cli render TEMPLATE --input FILE --at SECONDS --out PNG [--no-effects]\n"
    "\n"
    "Decodes the picture of FILE at SECONDS, draws the template's watermark\n"
    "layers and then its effects on it, exactly as a conversion would, and\n"
    "writes it as a PNG file. --no-effects leaves the effects out. The text's\n"
    "variables ({basename}, {timecode}, ...) show FILE's own, as video 1 of 1.\n"
    "\n"
    "example:\n"
    "  stampel-cli render examples/first-watermark.json --input holiday.avi --at 2.5 --out check.png\n";
}

int runRender(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (wantsHelp(args)) {
        out << kRenderHelp;
        return 0;
    }
    QString templatePath, input, png, at;
    bool effects = true;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        auto value = [&](QString &into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        bool ok = true;
        if (a == QLatin1String("--input"))
            ok = value(input);
        else if (a == QLatin1String("--at"))
            ok = value(at);
        else if (a == QLatin1String("--out"))
            ok = value(png);
        else if (a == QLatin1String("--no-effects"))
            effects = false;
        else if (!a.startsWith(QLatin1Char('-')) && templatePath.isEmpty())
            templatePath = a;
        else
            ok = false;
        if (!ok) {
            err << "stampel-cli render: unexpected argument \"" << a << "\"\n\n" << kRenderHelp;
            return 2;
        }
    }
    qint64 timeUs = 0;
    if (templatePath.isEmpty() || input.isEmpty() || png.isEmpty() || !atArgument(at, &timeUs)) {
        err << kRenderHelp;
        return 2;
    }
    auto t = loadTemplate(templatePath, err);
    if (!t)
        return 2;

    media::Decoder decoder;
    QImage frame;
    if (!decoder.LoadFile(input)) {
        err << "stampel-cli: " << input << ": cannot be opened as a video\n";
        return 1;
    }
    if ((timeUs > 0 && !decoder.Seek(timeUs)) || !decoder.Decode() || !decoder.CopyToBitmap(frame)) {
        err << "stampel-cli: " << input << ": no picture at " << at << " s\n";
        return 1;
    }
    if (frame.format() != QImage::Format_RGB32)
        frame = frame.convertToFormat(QImage::Format_RGB32);
    // The design read from the file is this command's own copy; it renders
    // with an effect renderer of its own, as a conversion run does. Without
    // effects every value is 0, and the chain leaves the picture as it is.
    if (!effects)
        t->effects = output::TEffectSettings();
    // The text shows FILE's own variables, as in a run of this one video.
    workspace::TList_item video;
    if (auto probed = workspace::ProbeVideoFile(input, false))
        video = *probed;
    video.FileName = input;
    if (video.Width <= 0 || video.Height <= 0) {
        video.Width = frame.width();
        video.Height = frame.height();
    }
    const layers::TextVariables vars = output::videoVariables(video, 1, 1, QDate::currentDate());
    output::setDesignVariables(*t, &vars);
    output::EffectRenderer renderer;
    output::renderRunFrame(*t, renderer, frame, decoder.Position());
    QImageWriter writer(png, "png");
    if (!writer.write(frame)) {
        err << "stampel-cli: " << png << ": " << writer.errorString() << "\n";
        return 1;
    }
    return 0;
}

} // namespace cli
