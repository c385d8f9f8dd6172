#include "media/MediaLibs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <SDL.h>

namespace media {

namespace {
bool g_sdlLoaded = false;

bool sameMajor(unsigned runtime, int builtMajor, const char *name, QString *why)
{
    if (AV_VERSION_MAJOR(runtime) == unsigned(builtMajor))
        return true;
    if (why)
        *why = QStringLiteral("%1: found major version %2, built against %3")
                   .arg(name)
                   .arg(AV_VERSION_MAJOR(runtime))
                   .arg(builtMajor);
    return false;
}
} // namespace

bool LibAVLoaded(QString *why)
{
    return sameMajor(avformat_version(), LIBAVFORMAT_VERSION_MAJOR, "libavformat", why)
           && sameMajor(avcodec_version(), LIBAVCODEC_VERSION_MAJOR, "libavcodec", why)
           && sameMajor(avutil_version(), LIBAVUTIL_VERSION_MAJOR, "libavutil", why)
           && sameMajor(swscale_version(), LIBSWSCALE_VERSION_MAJOR, "libswscale", why)
           && sameMajor(swresample_version(), LIBSWRESAMPLE_VERSION_MAJOR, "libswresample", why)
           && sameMajor(avfilter_version(), LIBAVFILTER_VERSION_MAJOR, "libavfilter", why);
}

bool LoadSDLLib(QString *why)
{
    if (g_sdlLoaded)
        return true;
    // SDL would otherwise take SIGINT and SIGTERM, so neither the program nor
    // the command-line tool could be stopped by a signal.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        // No sound device (a server, a CI machine): the dummy driver keeps the
        // player working silently.
        SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            if (why)
                *why = QString::fromUtf8(SDL_GetError());
            return false;
        }
    }
    g_sdlLoaded = true;
    return true;
}

bool SDLLoaded() { return g_sdlLoaded; }

} // namespace media
