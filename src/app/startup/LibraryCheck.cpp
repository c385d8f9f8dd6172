/*
 * Runs the given check of the media libraries and reports a failure on both standard error and
 * screen, leaving it to the caller to act on the result.
 */
#include "app/startup/LibraryCheck.h"

#include "app/widgets/MessageBoxes.h"
#include "media/MediaLibs.h"

#include <cstdio>

namespace ui {

// SDL is tried only after FFmpeg has passed.
bool mediaLibrariesUsable(QString *why) { return media::LibAVLoaded(why) && media::LoadSDLLib(why); }

bool checkMediaLibraries(const LibraryCheck &check)
{
    QString why;
    if (check(&why))
        return true;
    if (why.isEmpty())
        why = QStringLiteral("no reason given");
    std::fprintf(stderr, "Stampel: the media libraries cannot be used: %s\n", qUtf8Printable(why));
    tipsBox(nullptr,
            QStringLiteral("Can not find required files, please reinstall!") + QStringLiteral("\r\r") + why);
    return false;
}

} // namespace ui
