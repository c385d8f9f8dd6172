#include "media/LibraryLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <QByteArray>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace media {

namespace {

std::atomic<bool> g_shown{false};

void libraryMessage(void *object, int level, const char *format, va_list args)
{
    if (!g_shown.load(std::memory_order_relaxed) || level > av_log_get_level())
        return;
    // The libraries may build one line over several calls: each thread
    // gathers its own, and writes it whole, so that threads do not mix.
    thread_local int prefix = 1;
    thread_local std::string pending;
    char part[1024];
    av_log_format_line2(object, level, format, args, part, int(sizeof part), &prefix);
    pending += part;
    if (pending.empty() || pending.back() != '\n')
        return;
    const std::string line = "media: " + pending;
    pending.clear();
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace

void routeLibraryLog(bool verbose)
{
    const QByteArray variable = qgetenv("STAMPEL_MEDIA_LOG");
    g_shown = verbose || (!variable.isEmpty() && variable != "0");
    av_log_set_callback(&libraryMessage);
}

bool libraryLogShown() { return g_shown.load(); }

} // namespace media
