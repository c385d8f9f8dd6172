#pragma once
// The watermarking sub-commands of stampel-cli: options, render, convert.
// Each reads a watermark template (see output/WatermarkTemplate.h).
#include <QStringList>
#include <QTextStream>

namespace cli {

int runOptions(const QStringList &args, QTextStream &out, QTextStream &err);
int runRender(const QStringList &args, QTextStream &out, QTextStream &err);
int runConvert(const QStringList &args, QTextStream &out, QTextStream &err);

} // namespace cli
