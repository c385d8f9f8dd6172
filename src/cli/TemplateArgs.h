#pragma once
// Shared pieces of the watermarking sub-commands.
#include "output/WatermarkTemplate.h"

#include <QStringList>
#include <QTextStream>

#include <memory>

namespace cli {

// True when args hold "-h" or "--help".
bool wantsHelp(const QStringList &args);

// Reads a template; the folder a template without "destination" writes to is
// the desktop program's output folder. Null after printing
// "stampel-cli: TEMPLATE: why" to `err`.
std::unique_ptr<output::WatermarkTemplate> loadTemplate(const QString &path, QTextStream &err);

} // namespace cli
