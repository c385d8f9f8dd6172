// stampel-cli jobs TEMPLATE FILE|FOLDER... --out-dir DIR [--results DIR] [--null]
// stampel-cli summary DIR...
//
// A batch spread over many processes or machines, each converting one video
// with `convert` (docs/farm.md): `jobs` lists the videos still to convert,
// `summary` sums up the result files the conversions left. Both only read.
#include "OutputCommands.h"
#include "TemplateArgs.h"

#include "output/RunResultFile.h"
#include "media/ExclusiveOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

namespace cli {

namespace {

// Goes to standard output with status 0 when help is asked for, and to the error stream with
// status 2 when the arguments are wrong, so the wording has to suit both.
const char *const kJobsHelp =
    "usage: stampel-cli jobs TEMPLATE FILE|FOLDER... --out-dir DIR [--results DIR] [--null]\n"
    "\n"
    "Prints, one per line, each video that still needs converting into DIR:\n"
    "every FILE, and the videos directly inside each FOLDER, except those a\n"
    "result file in DIR (or in the --results DIR) says were converted and\n"
    "whose output is still there. Hand each line to one\n"
    "  stampel-cli convert TEMPLATE VIDEO --out-dir DIR\n"
    "on any machine that sees the same folders; run it again to resume a\n"
    "batch. --null ends each name with a NUL instead of a line break.\n"
    "Exit status: 0, or 2 for a usage or template error.\n"
    "\n"
    "example:\n"
    "  stampel-cli jobs design.json clips/ --out-dir converted |\n"
    "    parallel -j2 stampel-cli convert design.json {} --out-dir converted\n";

const char *const kSummaryHelp =
    "usage: stampel-cli summary DIR...\n"
    "\n"
    "Gathers the result files that conversions left in each DIR (the output\n"
    "folder, and a --results folder if one was used) and the working files a\n"
    "killed conversion left there, and prints the run's summary: each video\n"
    "with its result and output file, and the counts with the total time.\n"
    "A damaged result file, or one of a newer version, is named and skipped.\n"
    "Exit status: 0 when every video was converted, 1 when any was not (or a\n"
    "result file could not be read, or a working file was left), 2 for a\n"
    "usage error.\n";

// Both spellings of a path: as given, and with links resolved.
QStringList pathKeys(const QString &path)
{
    // The absolute path comes first and the link-free one last. canonicalFilePath() is empty for a
    // file that does not exist, and then the absolute path stands alone. The list therefore has at
    // least one entry, which runSummary relies on when it takes the last one.
    QStringList keys{QFileInfo(path).absoluteFilePath()};
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (!canonical.isEmpty() && !keys.contains(canonical))
        keys << canonical;
    return keys;
}

QString clockText(qint64 seconds)
{
    // A negative span is shown as zero. For 3725 seconds the parts are 3725 / 3600 = 1, 62 % 60 =
    // 2 and 3725 % 60 = 5, giving 01:02:05. Two digits are a minimum, so 100 hours print as
    // 100:00:00.
    seconds = std::max<qint64>(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Whether a converted record still stands: its output is where it says.
bool convertedAndKept(const output::RunRecord &r)
{
    // Deleting or moving an output is enough to make runJobs list its video again, although the
    // result file still says converted.
    return r.outcome == output::RunRecord::Outcome::Converted && !r.output.isEmpty()
           && QFileInfo::exists(r.output);
}

// Of two results for one video the one that counts: a conversion whose
// output is still there, else the later.
bool counts(const output::RunResult &candidate, const output::RunResult &current)
{
    // A kept conversion beats a later failure, so a failed second attempt does not hide a good
    // output. Time decides when both or neither are kept.
    const bool a = convertedAndKept(candidate.record), b = convertedAndKept(current.record);
    if (a != b)
        return a;
    // Later means finished later, not started later: a run begun at 10:00 that took 600 seconds
    // ends at 10:10 and beats one begun at 10:05 that took 60. On a tie the current result stays.
    return candidate.started.addMSecs(qint64(candidate.seconds * 1000))
           > current.started.addMSecs(qint64(current.seconds * 1000));
}

} // namespace

int runJobs(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (wantsHelp(args)) {
        out << kJobsHelp;
        return 0;
    }
    QString templatePath, outDir, resultsDir;
    QStringList inputs;
    bool null = false;
    for (int i = 0; i < args.size(); ++i) {
        // The argument after either option is taken as its value whatever it looks like, and a
        // repeated option overwrites the earlier value.
        if (args[i] == QLatin1String("--out-dir") || args[i] == QLatin1String("--results")) {
            if (i + 1 >= args.size()) {
                err << kJobsHelp;
                return 2;
            }
            (args[i] == QLatin1String("--out-dir") ? outDir : resultsDir) = args[i + 1];
            // Steps over the value, which would otherwise be read as the template or an input.
            ++i;
        } else if (args[i] == QLatin1String("--null")) {
            null = true;
        } else if (args[i].startsWith(QLatin1String("--"))) {
            err << "stampel-cli jobs: unknown option \"" << args[i] << "\"\n\n" << kJobsHelp;
            return 2;
        } else if (templatePath.isEmpty()) {
            templatePath = args[i];
        } else {
            inputs << args[i];
        }
    }
    if (templatePath.isEmpty() || inputs.isEmpty() || outDir.isEmpty()) {
        err << kJobsHelp;
        return 2;
    }
    // The template is read so that a batch with a broken one never starts.
    if (!loadTemplate(templatePath, err))
        return 2;
    // An empty resultsDir means the option was not given. A folder that does not exist is an
    // error, because treating it as having no results would list finished videos again.
    for (const QString &dir : {outDir, resultsDir})
        if (!dir.isEmpty() && !QFileInfo(dir).isDir()) {
            err << "stampel-cli: " << dir << ": no such folder\n";
            return 2;
        }

    // The videos converted already, by their source's path.
    QSet<QString> done;
    QStringList folders{outDir};
    if (!resultsDir.isEmpty())
        folders << resultsDir;
    for (const QString &folder : folders)
        for (const QString &file : output::runResultFilesIn(folder)) {
            // A result file that cannot be read is passed over without a message, so its video
            // stays on the list unless another result covers it. One kept conversion in either
            // folder is enough to mark a video done, whatever other results say.
            output::RunResult r;
            if (output::readRunResult(file, &r, nullptr) == output::RunResultRead::Ok
                && convertedAndKept(r.record))
                for (const QString &key : pathKeys(r.record.source))
                    done.insert(key);
        }

    const char end = null ? '\0' : '\n';
    for (const QString &input : inputs) {
        // A name that is not a folder goes through as given, with no check here that it exists or
        // is a video.
        const QStringList files = QFileInfo(input).isDir() ? videosInFolder(input) : QStringList{input};
        for (const QString &file : files) {
            const QStringList keys = pathKeys(file);
            // One shared spelling is enough. If clips is a link to /data/clips and the record
            // names /data/clips/a.mp4, the input clips/a.mp4 still matches through its resolved
            // path.
            if (std::any_of(keys.begin(), keys.end(), [&](const QString &k) { return done.contains(k); }))
                continue;
            // Prints the path as listed, not the key, so a relative FILE has to be used from the
            // same working directory.
            out << file << end;
        }
    }
    return 0;
}

int runSummary(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (wantsHelp(args)) {
        out << kSummaryHelp;
        return 0;
    }
    if (args.isEmpty()) {
        err << kSummaryHelp;
        return 2;
    }
    // All folders are checked before any is read, so a wrong argument ends the command without a
    // partial summary. The command takes no options besides help, hence the test for leading
    // dashes.
    for (const QString &dir : args)
        if (dir.startsWith(QLatin1String("--")) || !QFileInfo(dir).isDir()) {
            err << "stampel-cli summary: " << dir << ": no such folder\n\n" << kSummaryHelp;
            return 2;
        }

    QStringList unreadable;
    QStringList order; // sources, first seen first
    QHash<QString, output::RunResult> latest;
    QStringList leftovers;
    for (const QString &dir : args) {
        for (const QString &file : output::runResultFilesIn(dir)) {
            output::RunResult r;
            QString why;
            if (output::readRunResult(file, &r, &why) != output::RunResultRead::Ok) {
                unreadable << file + QStringLiteral(": ") + why;
                continue;
            }
            // The resolved path is the key when the source still exists, so results recorded
            // through a link and directly fall together. Otherwise it is the recorded path made
            // absolute.
            const QString key = pathKeys(r.record.source).constLast();
            auto it = latest.find(key);
            if (it == latest.end()) {
                // A key enters order just when it enters latest, so a video with several results
                // gets one row.
                order << key;
                latest.insert(key, r);
            } else if (counts(r, *it)) {
                *it = r;
            }
        }
        for (const QString &f : media::unfinishedOutputsIn(dir))
            if (!leftovers.contains(f))
                leftovers << f;
    }

    // The rows in the order of the videos' names, as a list shows them.
    std::sort(order.begin(), order.end());
    // The sorted keys are full paths, so rows group by folder before file name.
    std::vector<output::RunRecord> records;
    QDateTime first, last;
    for (const QString &key : order) {
        const output::RunResult &r = latest[key];
        records.push_back(r.record);
        // The total time runs from the earliest start to the latest end, not the sum of the
        // durations, since conversions may overlap. Two runs of 600 seconds begun at 10:00 and
        // 10:05 give 00:15:00, not 00:20:00. Results replaced by another for the same video do not
        // count towards it.
        const QDateTime end = r.started.addMSecs(qint64(r.seconds * 1000));
        if (r.started.isValid() && (!first.isValid() || r.started < first))
            first = r.started;
        if (end.isValid() && (!last.isValid() || end > last))
            last = end;
    }

    // The summary window's columns: video, result, output file (by its
    // name, and only where a file was kept).
    int width = 5;
    for (const auto &r : records)
        width = std::max(width, int(QFileInfo(r.source).fileName().size()));
    // With no records this starts false, so an empty summary ends with status 1.
    bool allConverted = !records.empty();
    for (const auto &r : records) {
        // Wider than convertedAndKept: an outcome other than Failed may also name its file, as
        // long as that file exists.
        const bool kept = r.outcome != output::RunRecord::Outcome::Failed && !r.output.isEmpty()
                          && QFileInfo::exists(r.output);
        out << QFileInfo(r.source).fileName().leftJustified(width) << "  " << output::runResultText(r);
        if (kept)
            out << "  -> " << QFileInfo(r.output).fileName();
        out << "\n";
        // Looks at the outcome alone. A converted video whose output is gone loses its arrow but
        // still counts as converted here, while runJobs would list it again.
        if (r.outcome != output::RunRecord::Outcome::Converted)
            allConverted = false;
    }
    for (const QString &f : leftovers)
        out << "Unfinished: " << f << " (a working file left by a conversion that was killed)\n";
    for (const QString &f : unreadable)
        out << "Unreadable: " << f << "\n";
    // Stays 0 when no result carries a valid start time, which prints as 00:00:00.
    const qint64 span = first.isValid() && last.isValid() ? first.secsTo(last) : 0;
    out << output::runTotalText(records, clockText(span)) << "\n";
    // The note goes to the error stream, after the total line has already been written to standard
    // output.
    if (records.empty())
        err << "stampel-cli summary: no result files in " << args.join(QStringLiteral(", ")) << "\n";
    return allConverted && leftovers.isEmpty() && unreadable.isEmpty() ? 0 : 1;
}

} // namespace cli
