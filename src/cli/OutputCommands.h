#pragma once
// The watermarking sub-commands of stampel-cli: options, render, preview,
// convert, the task command behind convert, and jobs and summary for a batch.
// Each reads a watermark template (see output/WatermarkTemplate.h).
#include <QStringList>
#include <QTextStream>

namespace cli {

int runOptions(const QStringList &args, QTextStream &out, QTextStream &err);
int runRender(const QStringList &args, QTextStream &out, QTextStream &err);
// The check before a run: a contact sheet of every file with the design drawn.
int runPreview(const QStringList &args, QTextStream &out, QTextStream &err);
int runConvert(const QStringList &args, QTextStream &out, QTextStream &err);
// The hidden command a conversion run starts per task (output/TaskProcess.h, output/TaskOrder.h).
int runTask(const QStringList &args, QTextStream &out, QTextStream &err);
int runTaskServer(const QStringList &args, QTextStream &out, QTextStream &err);
// A batch spread over many processes or machines (FarmCommands.cpp).
int runJobs(const QStringList &args, QTextStream &out, QTextStream &err);
int runSummary(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace cli
