/*
 * Opens the transcoder's inputs and creates its output files, both through callbacks that FFmpeg
 * calls. An input passes checks on its path and first bytes, is opened under a guard that compares
 * each URL the context asks for, and is handed over once its streams are known and their picture
 * sizes accepted. InterruptState is started before and ended after each blocking call, so the
 * callback can time it. On the output side, writes and seeks of the AVIOContext come back to the
 * object that owns the descriptor; a write error is kept there until close() reports it.
 */
#include "media/TranscodeIo.h"

#include "media/OptionText.h"

extern "C" {
#include <libavutil/time.h>
}

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

QString avErrorText(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

void InterruptState::begin()
{
    opStartUs = av_gettime_relative();
}

namespace {

// FFmpeg polls this during blocking operations and gives up when it returns nonzero. A call begun
// at 5 s on the relative clock is ended once that clock passes 35 s; with opStartUs at 0 just
// `abort` counts.
int interruptCallback(void *opaque)
{
    auto *s = static_cast<InterruptState *>(opaque);
    if (s->abort && s->abort->load())
        return 1;
    const int64_t start = s->opStartUs.load();
    return start > 0 && av_gettime_relative() - start > kMaxBlockingReadUs;
}

} // namespace

// The demuxer's own file may be opened (some demuxers open it themselves);
// every other name is refused, so a playlist or reference file cannot make us
// read further files.
struct InputGuard {
    std::string url;
    int (*defaultOpen)(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) = nullptr;
};

UntrustedInput::UntrustedInput() = default;
UntrustedInput::~UntrustedInput() { fmt.reset(); }
UntrustedInput::UntrustedInput(UntrustedInput &&) noexcept = default;
// The old context is closed before its guard is replaced, because its opaque pointer still refers
// to that guard. A memberwise move would replace the guard first.
UntrustedInput &UntrustedInput::operator=(UntrustedInput &&o) noexcept
{
    fmt.reset();
    guard = std::move(o.guard);
    fmt = std::move(o.fmt);
    return *this;
}

namespace {

// Takes the place of the context's io_open. The URL must match the guard's string exactly, so
// another spelling of the same path is refused too, as is opening for writing.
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
    // Compared with the demuxer's whole name: one that registers as a comma-separated list would
    // have to be entered here in full.
    static const char *const names[] = {"concat", "hls", "dash", "imf", "avisynth", "vapoursynth"};
    for (const char *n : names)
        if (strcmp(name, n) == 0)
            return true;
    return false;
}

// Every demuxer of this build except those.
const std::string &allowedDemuxers()
{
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

// `out` is touched on success alone, and `error` may be null. After a failure the context is
// already closed, so the caller has nothing to release.
bool openUntrustedInput(const QString &path, const InputSettings &settings,
                        InterruptState *interrupt, UntrustedInput &out, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Cannot open '%1': %2").arg(path, why);
        return false;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("No such file or directory"));
    // Only regular files: a FIFO or a device could block or never end.
    if (!info.isFile())
        return fail(QStringLiteral("Not a regular file"));

    const AVInputFormat *forced = nullptr;
    if (!settings.format.isEmpty()) {
        forced = av_find_input_format(settings.format.toUtf8().constData());
        if (!forced)
            return fail(QStringLiteral("Unknown input format '%1'").arg(settings.format));
        if (readsOtherFiles(forced->name))
            return fail(QStringLiteral("The '%1' format reads other files and is not accepted").arg(settings.format));
    }

    if (!forced) {
        // A first look at the content, opening nothing else, to name the
        // refusal of a playlist plainly.
        QFile head(path);
        if (head.open(QIODevice::ReadOnly)) {
            QByteArray buf = head.read(4096);
            // Taken before the padding is added: the probe needs zeroed bytes after the data but
            // must not count them as content. The guess serves just the message;
            // avformat_open_input probes again by itself.
            const int size = int(buf.size());
            buf.append(QByteArray(AVPROBE_PADDING_SIZE, 0));
            const QByteArray name = QFile::encodeName(path);
            AVProbeData pd{name.constData(), reinterpret_cast<unsigned char *>(buf.data()), size, nullptr};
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
    // "file:" keeps names such as "concat:a|b" from being read as a protocol.
    guard->url = "file:" + QFileInfo(path).absoluteFilePath().toStdString();
    // Saved before the hook is installed; the other way round, guardedOpen would call itself
    // without end.
    guard->defaultOpen = ctx->io_open;
    ctx->opaque = guard.get();
    ctx->io_open = guardedOpen;
    ctx->interrupt_callback.callback = interruptCallback;
    ctx->interrupt_callback.opaque = interrupt;
    ctx->probesize = kMaxProbeBytes;
    // A copy made with av_strdup, because the context frees this string itself.
    ctx->format_whitelist = av_strdup(allowedDemuxers().c_str());
    ctx->max_analyze_duration = kMaxAnalyzeUs;

    AVDictionaryPtr opts;
    av_dict_set(DictionaryRef(opts), "protocol_whitelist", "file", 0);
    av_dict_set(DictionaryRef(opts), "max_streams", "100", 0);
    for (const auto &[name, value] : settings.demuxerOptions)
        av_dict_set(DictionaryRef(opts), name.toUtf8().constData(), value.toUtf8().constData(), 0);

    if (interrupt)
        interrupt->begin();
    int rc = avformat_open_input(&ctx, guard->url.c_str(), forced, DictionaryRef(opts));
    if (interrupt)
        interrupt->end();
    if (rc < 0)
        return fail(avErrorText(rc));  // the context is freed already
    // From here the holder owns the context, so each early return below closes it.
    UntrustedInput holder;
    holder.guard = guard;
    holder.fmt.reset(ctx);
    // avformat_open_input takes out the options it used. What remains was recognised by nobody,
    // and the first such name is reported.
    if (opts) {
        const AVDictionaryEntry *e = av_dict_get(opts.get(), "", nullptr, AV_DICT_IGNORE_SUFFIX);
        if (e)
            return fail(QStringLiteral("Invalid input option '-%1'").arg(QString::fromUtf8(e->key)));
    }
    if (interrupt)
        interrupt->begin();
    rc = avformat_find_stream_info(ctx, nullptr);
    if (interrupt)
        interrupt->end();
    if (rc < 0)
        return fail(avErrorText(rc));
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters *par = ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        // Both the sides and the area are bounded: 16384x4096 is exactly kMaxPixels and passes,
        // 16384x4097 is refused.
        if (par->width > kMaxPictureSide || par->height > kMaxPictureSide
            || int64_t(par->width) * par->height > kMaxPixels)
            return fail(QStringLiteral("Picture size %1x%2 is too large").arg(par->width).arg(par->height));
    }
    out = std::move(holder);
    return true;
}

// Closes but keeps the file, and loses any write error; call close() first to learn of one.
ExclusiveOutput::~ExclusiveOutput()
{
    QString ignored;
    close(&ignored);
}

bool ExclusiveOutput::create(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // O_CREAT with O_EXCL checks and creates in a single step, so no other process can slip a file
    // in between.
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        const int err = errno;
        if (error) {
            if (err == EEXIST)
                *error = QStringLiteral("The output file '%1' already exists").arg(path);
            else
                *error = QStringLiteral("Cannot create '%1': %2").arg(path, QString::fromLocal8Bit(strerror(err)));
        }
        return false;
    }
    // Set as soon as the file exists, so that discard() can delete it if the buffer or context
    // cannot be made.
    m_createdPath = path;
    constexpr int bufferSize = 256 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
    m_io = buffer ? avio_alloc_context(buffer, bufferSize, 1, this, nullptr, writePacket, seek) : nullptr;
    if (!m_io) {
        av_free(buffer);
        if (error)
            *error = QStringLiteral("Cannot create '%1': out of memory").arg(path);
        discard();
        return false;
    }
    return true;
}

// A write may take only part of the data: if 100000 of 262144 bytes went out, the loop goes on
// with the other 162144. errno is kept for close(), which prefers its text to FFmpeg's.
int ExclusiveOutput::writePacket(void *opaque, uint8_t *buf, int size)
{
    auto *self = static_cast<ExclusiveOutput *>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->m_fd, buf + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            self->m_errno = errno;
            return AVERROR(errno);
        }
        done += int(n);
    }
    return size;
}

int64_t ExclusiveOutput::seek(void *opaque, int64_t offset, int whence)
{
    auto *self = static_cast<ExclusiveOutput *>(opaque);
    // AVSEEK_SIZE asks for the file's size and must not move the position. AVSEEK_FORCE is
    // FFmpeg's own flag, so it is masked out before lseek sees it.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (fstat(self->m_fd, &st) < 0)
            return AVERROR(errno);
        return st.st_size;
    }
    const off_t r = ::lseek(self->m_fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : int64_t(r);
}

// Flushing comes first so that a failure in the last buffered bytes is still noticed. A second
// call finds nothing open and returns true, so an error is reported once.
bool ExclusiveOutput::close(QString *error)
{
    bool ok = true;
    if (m_io) {
        avio_flush(m_io);
        if (m_io->error < 0 || m_errno) {
            ok = false;
            if (error)
                *error = QStringLiteral("Cannot write '%1': %2")
                             .arg(m_createdPath,
                                  m_errno ? QString::fromLocal8Bit(strerror(m_errno)) : avErrorText(m_io->error));
        }
        // The buffer is freed through the context, as FFmpeg may have replaced the one passed in;
        // avio_context_free leaves it alone.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_fd >= 0) {
        // The descriptor is closed even after an earlier failure, but its own error is reported
        // only if there was none before.
        if (::close(m_fd) < 0 && ok) {
            ok = false;
            if (error)
                *error = QStringLiteral("Cannot write '%1': %2").arg(m_createdPath, QString::fromLocal8Bit(strerror(errno)));
        }
        m_fd = -1;
    }
    return ok;
}

// After a create() that found an existing file m_createdPath is empty, so that file is not
// deleted. Clearing the path keeps a second call from removing a newer file of the same name.
void ExclusiveOutput::discard()
{
    QString ignored;
    close(&ignored);
    if (!m_createdPath.isEmpty())
        ::unlink(QFile::encodeName(m_createdPath).constData());
    m_createdPath.clear();
}

} // namespace media
