#pragma once
// Start-up check of the media libraries. FFmpeg and SDL2 are linked normally;
// this checks at run time that the libraries found by the loader are the ones
// we were built against and that SDL's audio starts.
#include <QString>

namespace media {

// True when libavformat/libavcodec/libavutil/libswscale/libswresample/libavfilter
// report the major versions we were built against. Cheap; call any time.
bool LibAVLoaded(QString *why = nullptr);

// Starts SDL's audio subsystem (falling back to the dummy driver on a machine
// without sound). Main thread only. Idempotent.
bool LoadSDLLib(QString *why = nullptr);
bool SDLLoaded();

} // namespace media
