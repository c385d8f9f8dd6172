// stampel-cli: the headless front end on the same engine as the desktop
// program. `stampel-cli COMMAND ARGS...`; see kCommands for the commands.
#include "Commands.h"
#include "OutputCommands.h"
#include "media/LibraryLog.h"
#include "media/MediaLibs.h"
#include "workspace/Version.h"

#include <QGuiApplication>

#include <cstdio>
#include <unistd.h>

namespace cli {

const Command kCommands[] = {
    {"probe", "FILE...",
     "probe video files as the video list does: one JSON line per file, reports on standard error",
     &runProbe},
    {"options", "TEMPLATE FILE",
     "print the output name, option text and hook switch a conversion of FILE would use", &runOptions},
    {"render", "TEMPLATE --input FILE --at SECONDS --out PNG [--no-effects]",
     "write one picture of FILE with the template's watermark and effects as PNG", &runRender},
    {"preview", "TEMPLATE FILE... --at SECONDS --out PNG",
     "one contact sheet of every FILE at SECONDS with the template drawn; flags layers cut or not shown",
     &runPreview},
    {"convert", "TEMPLATE FILE... [--out-dir DIR] [--results DIR] [--threads N]",
     "convert every FILE into a new watermarked copy; progress on standard error", &runConvert},
    {"jobs", "TEMPLATE FILE|FOLDER... --out-dir DIR [--results DIR] [--null]",
     "list the videos still to convert into DIR, one per line, for a batch on many machines", &runJobs},
    {"summary", "DIR...", "sum up the result files conversions left in DIR; exit 0 when all were converted",
     &runSummary},
    {"task", "", "one task of a conversion run, steered through standard input and output", &runTask, true},
    {"task-server", "", "forks the tasks of the desktop program's runs", &runTaskServer, true},
};
const int kCommandCount = int(sizeof kCommands / sizeof kCommands[0]);

} // namespace cli

namespace {
void printUsage(QTextStream &stream)
{
    stream << "usage: stampel-cli COMMAND ARGS...\n       stampel-cli --version\n\ncommands:\n";
    for (int i = 0; i < cli::kCommandCount; ++i)
        if (!cli::kCommands[i].hidden)
            stream << "  " << cli::kCommands[i].name << ' ' << cli::kCommands[i].usage << "\n      "
                   << cli::kCommands[i].summary << "\n";
    stream << "\n"
              "TEMPLATE is a watermark template, a JSON file:\n"
              "  {\"version\": 1, \"layers\": [...], \"effects\": {...}, \"output\": {...}}\n"
              "A file without \"version\" is read as version 1; a newer version is refused.\n"
              "\"output\" takes Format (an item text or a key such as \".mkv\"), FrameSize,\n"
              "VideoBitrate, VBR (true/false), VideoEncoder, FrameRate, AspectRatio, Norm,\n"
              "AudioChannels, AudioBitrate, SampleRate, AudioEncoder, Volume, Subtitles\n"
              "(true/false) and Destination (\"Original Folder(s)\" or a folder).\n"
              "Text and image layers may hold \"Anchor\" (TopLeft ... BottomRight), \"Margin\",\n"
              "\"Fit\" (ShortSide, Width, Off) and \"FitPercent\"; text lines may hold\n"
              "{filename} {basename} {folder} {index} {count} {date} {filedate}\n"
              "{duration} {width} {height} {timecode}, filled in for each video.\n"
              "See examples/first-watermark.json, examples/filename-corner.json and the README.\n"
              "\n"
              "--verbose (before or after the command) also shows the media libraries'\n"
              "own messages on standard error; so does STAMPEL_MEDIA_LOG=1.\n";
}

// The tool needs no runtime folder, but the GUI application's platform
// looks one up as it starts, and says so where XDG_RUNTIME_DIR is unset
// (services, cron, containers, ssh). Only that notice is dropped.
QtMessageHandler g_qtHandler = nullptr;

void quietRuntimeFolderNotice(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (g_qtHandler)
        g_qtHandler(type, context, message);
}
} // namespace

int main(int argc, char **argv)
{
    // Text layers need fonts, which need a GUI application; no display is used.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_qtHandler = qInstallMessageHandler(&quietRuntimeFolderNotice);
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.removeAll(QStringLiteral("--verbose")) > 0)
        qputenv("STAMPEL_MEDIA_LOG", "1"); // for the task children too
    media::routeLibraryLog();
    if (args.isEmpty()) {
        printUsage(err);
        return 2;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("-h") || name == QLatin1String("--help") || name == QLatin1String("help")) {
        printUsage(out);
        return 0;
    }
    if (name == QLatin1String("--version") || name == QLatin1String("version")) {
        out << "stampel-cli " << workspace::stampelVersion() << "\n";
        return 0;
    }
    for (int i = 0; i < cli::kCommandCount; ++i) {
        if (name != QLatin1String(cli::kCommands[i].name))
            continue;
        QString why;
        if (!media::LibAVLoaded(&why)) {
            err << "stampel-cli: " << why << "\n";
            return 1;
        }
        const int status = cli::kCommands[i].run(args, out, err);
        out.flush();
        err.flush();
        std::fflush(nullptr);
        // What the command made is closed and written by now. Taking the
        // GUI application down would only free memory, and with it the
        // offscreen font database reads the whole font configuration when
        // no text was drawn yet: the system takes the process down instead.
        ::_exit(status);
    }
    err << "stampel-cli: unknown command \"" << name << "\"\n";
    printUsage(err);
    return 2;
}
