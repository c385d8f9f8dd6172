/*
 * Opens a local media file through FFmpeg under limits, and supplies the callbacks that stay
 * attached to it afterwards. openUntrustedInput() checks the path and the file's kind, refuses
 * formats that list other files, then opens the context and analyses its streams, and hands the
 * result over at the end. The context's callbacks hold raw pointers into a heap-allocated
 * InputGuard, so the guard has to outlive the context; the destructor, move assignment and reset()
 * all close the context first. Blocking calls are timed between begin() and end() on the guard's
 * interrupt state.
 */
#include "media/SafeOpen.h"

extern "C" {
#include <libavutil/time.h>
}

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace media {

QString avErrorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

void InterruptState::begin() { opStartUs = av_gettime_relative(); }

// The start time is loaded once, so the test and the subtraction use the same value even if it
// changes meanwhile. A start of 0 means no call is running, and then nothing expires.
bool InterruptState::expired() const
{
    const int64_t start = opStartUs.load();
    return start > 0 && av_gettime_relative() - start > limitUs;
}

bool InterruptState::shouldStop() const { return (abort && abort->load()) || expired(); }

// What an opened input's callbacks read: the one name a demuxer may open
// (some open their own file again), the library's opener behind ours, and
// the interrupt state. Shared so that moving an UntrustedInput keeps the
// address the callbacks were given.
struct InputGuard {
    // Compared byte for byte with the name a demuxer asks for, so it has to be the same string
    // that is given to avformat_open_input().
    std::string url;
    int (*defaultOpen)(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) = nullptr;
    InterruptState interrupt;
};

UntrustedInput::UntrustedInput() = default;
UntrustedInput::~UntrustedInput() { fmt.reset(); }
UntrustedInput::UntrustedInput(UntrustedInput &&) noexcept = default;
// A memberwise move would replace the guard first, as it is declared first, and free the state the
// old context's callbacks still point to while that context is being closed.
UntrustedInput &UntrustedInput::operator=(UntrustedInput &&o) noexcept
{
    fmt.reset();
    guard = std::move(o.guard);
    fmt = std::move(o.fmt);
    return *this;
}

InterruptState &UntrustedInput::interrupt() const { return guard->interrupt; }

void UntrustedInput::reset()
{
    fmt.reset();
    guard.reset();
}

namespace {

// A nonzero answer makes FFmpeg give up the blocking call, which then returns an error.
int interruptCallback(void *opaque)
{
    return static_cast<const InterruptState *>(opaque)->shouldStop() ? 1 : 0;
}

// Every name but the input's own is refused, so a playlist or reference file
// cannot make a demuxer read further files.
int guardedOpen(AVFormatContext *s, AVIOContext **pb, const char *url, int flags, AVDictionary **options)
{
    auto *guard = static_cast<InputGuard *>(s->opaque);
    if (!guard || !url || guard->url != url || (flags & AVIO_FLAG_WRITE))
        return AVERROR(EPERM);
    return guard->defaultOpen(s, pb, url, flags, options);
}

// Demuxers that read other files named inside the input (playlists, edit
// lists) through contexts of their own, beyond the reach of the guard above.
bool readsOtherFiles(const char *name)
{
    static const char *const names[] = {"concat", "hls", "dash", "imf", "avisynth", "vapoursynth"};
    for (const char *n : names)
        if (strcmp(name, n) == 0)
            return true;
    return false;
}

// Every demuxer of this build except those.
const std::string &allowedDemuxers()
{
    // Built on the first call and kept; C++ makes this initialisation happen once even when
    // several threads arrive together.
    static const std::string list = [] {
        std::string out;
        void *it = nullptr;
        while (const AVInputFormat *f = av_demuxer_iterate(&it)) {
            if (readsOtherFiles(f->name))
                continue;
            if (!out.empty())
                out += ',';
            out += f->name;
        }
        return out;
    }();
    return list;
}

} // namespace

bool openUntrustedInput(const QString &path, const SafeOpenRequest &request, UntrustedInput &out,
                        QString *error)
{
    // Closing first means each failure below leaves `out` closed, even if it held another file
    // before.
    out.reset();
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Cannot open '%1': %2").arg(path, why);
        return false;
    };
    if (path.contains(QLatin1String("://")))
        return fail(QStringLiteral("Not a local file"));
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (path.isEmpty() || ::stat(native.constData(), &st) != 0) {
        // An empty path short-circuits the stat() call, so errno would hold a leftover value;
        // ENOENT stands in for it.
        const int err = path.isEmpty() ? ENOENT : errno;
        return fail(err == ENOENT ? QStringLiteral("No such file or directory")
                                  : QString::fromLocal8Bit(strerror(err)));
    }
    // Only regular files: a FIFO or a device could block or never end.
    if (!S_ISREG(st.st_mode))
        return fail(QStringLiteral("Not a regular file"));

    const AVInputFormat *forced = nullptr;
    if (!request.format.isEmpty()) {
        forced = av_find_input_format(request.format.toUtf8().constData());
        if (!forced)
            return fail(QStringLiteral("Unknown input format '%1'").arg(request.format));
        if (readsOtherFiles(forced->name))
            return fail(
                QStringLiteral("The '%1' format reads other files and is not accepted").arg(request.format));
    }

    if (!forced) {
        // A first look at the content, opening nothing else, to name the
        // refusal of a playlist plainly.
        QFile head(path);
        if (head.open(QIODevice::ReadOnly)) {
            QByteArray buf = head.read(4096);
            // Taken before the padding is added, so probing counts real bytes: a 10-byte file
            // gives size 10, followed by AVPROBE_PADDING_SIZE zero bytes that the probe functions
            // may read past the end.
            const int size = int(buf.size());
            buf.append(QByteArray(AVPROBE_PADDING_SIZE, 0));
            AVProbeData pd{native.constData(), reinterpret_cast<unsigned char *>(buf.data()), size, nullptr};
            const AVInputFormat *guess = av_probe_input_format(&pd, 1);
            if (guess && readsOtherFiles(guess->name))
                return fail(QStringLiteral("It is a list of other files (%1), which is not accepted")
                                .arg(QString::fromLatin1(guess->name)));
        }
    }

    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx)
        return fail(avErrorText(AVERROR(ENOMEM)));
    auto guard = std::make_shared<InputGuard>();
    // "file:" keeps names such as "concat:a|b" or "http:x" local paths.
    guard->url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
    // Saved before io_open is replaced below; guardedOpen() passes the permitted open on to it.
    guard->defaultOpen = ctx->io_open;
    guard->interrupt.abort = request.abort;
    // Forced into range rather than refused: 0 becomes 1 microsecond, and 60 seconds becomes 30.
    guard->interrupt.limitUs = std::clamp<int64_t>(request.callLimitUs, 1, kMaxBlockingReadUs);
    InterruptState &interrupt = guard->interrupt;
    ctx->opaque = guard.get();
    ctx->io_open = guardedOpen;
    ctx->interrupt_callback.callback = interruptCallback;
    ctx->interrupt_callback.opaque = &interrupt;
    ctx->probesize = std::clamp<int64_t>(request.probeBytes, 32, kMaxProbeBytes);
    ctx->max_analyze_duration = std::clamp<int64_t>(request.analyzeUs, 1, kMaxAnalyzeUs);
    // The context frees this string itself, so it needs its own copy from FFmpeg's allocator.
    ctx->format_whitelist = av_strdup(allowedDemuxers().c_str());

    AVDictionaryPtr opts;
    av_dict_set(DictionaryRef(opts), "protocol_whitelist", "file", 0);
    av_dict_set_int(DictionaryRef(opts), "max_streams", kMaxStreams, 0);
    for (const auto &[name, value] : request.demuxerOptions)
        av_dict_set(DictionaryRef(opts), name.toUtf8().constData(), value.toUtf8().constData(), 0);

    interrupt.begin();
    int rc = avformat_open_input(&ctx, guard->url.c_str(), forced, DictionaryRef(opts));
    interrupt.end();
    if (rc < 0)
        return fail(avErrorText(rc)); // the context is freed already
    // From here the holder owns the context, so each early return below closes it.
    UntrustedInput holder;
    holder.guard = guard;
    holder.fmt.reset(ctx);
    // avformat_open_input() leaves the options nobody recognised in the dictionary. The empty key
    // with AV_DICT_IGNORE_SUFFIX matches whichever entry comes first, and that one is named in the
    // error.
    if (opts) {
        const AVDictionaryEntry *e = av_dict_get(opts.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX);
        if (e)
            return fail(QStringLiteral("Invalid input option '-%1'").arg(QString::fromUtf8(e->key)));
    }

    std::vector<AVDictionary *> streamOptions;
    if (request.singleThreadAnalysis) {
        // avformat_find_stream_info() expects one dictionary per stream already present, indexed
        // like ctx->streams.
        streamOptions.assign(ctx->nb_streams, nullptr);
        for (AVDictionary *&dict : streamOptions)
            av_dict_set(&dict, "threads", "1", 0);
    }
    interrupt.begin();
    rc = avformat_find_stream_info(ctx, streamOptions.empty() ? nullptr : streamOptions.data());
    // Read before end(), which clears the start time. The analysis can be cut short and still
    // report success, so the time limit is tested apart from rc.
    const bool tooLong = interrupt.expired();
    interrupt.end();
    // Freed before the result is looked at, so the error returns below leak nothing.
    for (AVDictionary *&dict : streamOptions)
        av_dict_free(&dict);
    if (rc < 0)
        return fail(avErrorText(rc));
    if (tooLong)
        return fail(QStringLiteral("Reading the streams took too long"));
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters *par = ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        // Both limits matter: 12000x6000 passes the side test but its 72,000,000 pixels exceed
        // 67,108,864, while 16384x4096 is exactly at the limit and is accepted.
        if (par->width > kMaxPictureSide || par->height > kMaxPictureSide
            || int64_t(par->width) * par->height > kMaxPixels)
            return fail(QStringLiteral("Picture size %1x%2 is too large").arg(par->width).arg(par->height));
    }
    // Moving the shared pointer leaves the guard at the same address, so the pointers stored in
    // the context stay valid.
    out = std::move(holder);
    return true;
}

} // namespace media
