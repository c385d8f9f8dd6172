#pragma once
// The start-up check of the media libraries (FFmpeg's versions, SDL's audio)
// and its report. Main thread.
#include <QString>

#include <functional>

namespace ui {

// A check: true when the libraries can be used, else false with the reason.
using LibraryCheck = std::function<bool(QString *why)>;

// The real checks: media::LibAVLoaded, then media::LoadSDLLib.
bool mediaLibrariesUsable(QString *why);

// Runs `check`. When it fails, prints its reason on standard error and shows
// "Can not find required files, please reinstall!" in a "Tips" box with the
// reason on a line of its own under it; returns false.
bool checkMediaLibraries(const LibraryCheck &check = mediaLibrariesUsable);

} // namespace ui
