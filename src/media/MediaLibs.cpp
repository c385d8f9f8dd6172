/*
 * Compares the six FFmpeg libraries loaded at run time with the headers this code was compiled
 * against, by major version alone. The first mismatch ends the check and is the one described to
 * the caller.
 */
#include "media/MediaLibs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media {

namespace {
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
    // The version functions answer for the loaded library and the macros for the headers, so the
    // two can differ. `why` stays untouched when all agree.
    return sameMajor(avformat_version(), LIBAVFORMAT_VERSION_MAJOR, "libavformat", why)
           && sameMajor(avcodec_version(), LIBAVCODEC_VERSION_MAJOR, "libavcodec", why)
           && sameMajor(avutil_version(), LIBAVUTIL_VERSION_MAJOR, "libavutil", why)
           && sameMajor(swscale_version(), LIBSWSCALE_VERSION_MAJOR, "libswscale", why)
           && sameMajor(swresample_version(), LIBSWRESAMPLE_VERSION_MAJOR, "libswresample", why)
           && sameMajor(avfilter_version(), LIBAVFILTER_VERSION_MAJOR, "libavfilter", why);
}


} // namespace media
