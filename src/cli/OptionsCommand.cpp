// stampel-cli options TEMPLATE FILE
//
// Shows what a conversion of FILE with TEMPLATE would hand to the encoder:
// line 1 the output file name, line 2 the option text, line 3 "hook on" or
// "hook off". Creates no output.
#include "OutputCommands.h"
#include "TemplateArgs.h"

#include "workspace/ProbeVideoFile.h"
#include "output/ConversionRun.h"
#include "output/OptionBuilder.h"

namespace cli {

namespace {
const char *const kOptionsHelp =
    "usage: stampel-cli options TEMPLATE FILE\n"
    "\n"
    "Prints the output file name, the encoder option text and whether the\n"
    "watermark hook is on, as a conversion of FILE with TEMPLATE would use them.\n"
    "Nothing is written.\n"
    "\n"
    "example:\n"
    "  stampel-cli options examples/first-watermark.json holiday.avi\n";
}

int runOptions(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (wantsHelp(args)) {
        out << kOptionsHelp;
        return 0;
    }
    if (args.size() != 2 || args[0].startsWith(QLatin1Char('-')) || args[1].startsWith(QLatin1Char('-'))) {
        err << kOptionsHelp;
        return 2;
    }
    auto t = loadTemplate(args[0], err);
    if (!t)
        return 2;
    const auto item = workspace::ProbeVideoFile(args[1], false);
    if (!item) {
        err << "stampel-cli: " << args[1] << ": not recognised as a video\n";
        return 1;
    }
    const output::TCurrentSource source = output::CurrentSourceFrom(*item);
    const bool hook = output::hookWanted(t->layers, t->effects);
    media::TOutputOptions o = output::BuildOutputOptions(t->output, source, hook);
    if (item->AudioChannels < 1)
        o.Options = output::withSilentTrack(o.Options);
    out << o.FileName << "\n" << o.Options << "\n" << (o.VideoInputHook ? "hook on" : "hook off") << "\n";
    return 0;
}

} // namespace cli
