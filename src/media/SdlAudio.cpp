// SDL's audio start, apart from the FFmpeg check so that a program that
// never plays sound (the command-line tool, its task children) does not load
// SDL and its sound-server libraries at all.
#include "media/MediaLibs.h"

#include <SDL.h>

namespace media {

namespace {
bool g_sdlLoaded = false;
} // namespace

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
