#pragma once
// Shared pieces of the watermarking sub-commands.
#include "output/WatermarkTemplate.h"

#include <QStringList>
#include <QTextStream>

#include <memory>

namespace cli {

// True when args hold "-h" or "--help".
bool wantsHelp(const QStringList &args);

// Reads a template into a design of the command's own; the folder a template
// without "Destination" writes to is the desktop program's output folder.
// Null after printing "stampel-cli: TEMPLATE: why" to `err`.
std::unique_ptr<output::Design> loadTemplate(const QString &path, QTextStream &err);

// The video files directly inside `folder`, in name order: no hidden entries,
// no sub-folders, only extensions that occur in the open dialog's filter (as
// the desktop program's Add Folder takes them).
QStringList videosInFolder(const QString &folder);

// The time of an --at SECONDS argument in microseconds; false when it is
// not a number of seconds from 0 to 10,000,000.
bool atArgument(const QString &text, qint64 *us);

} // namespace cli
