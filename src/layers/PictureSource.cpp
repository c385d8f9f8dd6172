#include "layers/PictureSource.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <atomic>
#include <climits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace layers {

namespace {

struct CachedFile {
    qint64 fileSize = 0;
    QDateTime modified;
    int frameCount = 1;
    std::vector<PictureFrame> frames; // a null picture: not cached
    qint64 bytes = 0;                 // bytes of the cached frames
    uint64_t lastUse = 0;
    std::unique_ptr<QImageReader> reader; // positioned before frame nextIndex
    int nextIndex = 0;
};

struct Cache {
    std::mutex mutex;
    std::map<QString, CachedFile> files; // by absolute path
    qint64 bytes = 0;
    uint64_t useClock = 0;
    // Frames too large for the cache that a layer still holds, by path and
    // frame: handed out again instead of decoded anew, which would cost
    // their memory twice (the run's copy of the design, a task child's).
    // They cost nothing while someone holds them and are let go as soon as
    // only this list does.
    std::map<std::pair<QString, int>, PictureFrame> held;
};

void releaseUnheld(Cache &c)
{
    for (auto it = c.held.begin(); it != c.held.end();)
        if (it->second.picture.isDetached() && it->second.mask.isDetached())
            it = c.held.erase(it);
        else
            ++it;
}

Cache &cache()
{
    static Cache c;
    return c;
}

std::atomic<int64_t> g_decodeCount{0};
std::atomic<qint64> g_cacheLimit{PictureSource::kCacheBytes};

qint64 frameBytes(const PictureFrame &f) { return f.picture.sizeInBytes() + f.mask.sizeInBytes(); }

// The frame composed over white, and its alpha as a grey mask. At most two
// full pictures at any moment: a picture with alpha is composed over white
// in its own pixels, beside the mask.
PictureFrame compose(QImage image)
{
    PictureFrame f;
    if (!image.hasAlphaChannel()) {
        f.picture = std::move(image).convertToFormat(QImage::Format_RGB32);
        f.mask = QImage(f.picture.size(), QImage::Format_RGB32);
        if (f.picture.isNull() || f.mask.isNull())
            return {};
        f.mask.fill(0xFFFFFFFFu);
        return f;
    }
    QImage argb = std::move(image).convertToFormat(QImage::Format_ARGB32);
    f.mask = QImage(argb.size(), QImage::Format_RGB32);
    if (argb.isNull() || f.mask.isNull())
        return {};
    for (int y = 0; y < argb.height(); ++y) {
        QRgb *p = reinterpret_cast<QRgb *>(argb.scanLine(y));
        QRgb *m = reinterpret_cast<QRgb *>(f.mask.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb c = p[x];
            const int a = qAlpha(c), white = 255 * (255 - a) + 127;
            p[x] = qRgb((qRed(c) * a + white) / 255, (qGreen(c) * a + white) / 255,
                        (qBlue(c) * a + white) / 255);
            m[x] = qRgb(a, a, a);
        }
    }
    argb.reinterpretAsFormat(QImage::Format_RGB32); // every alpha is 255 now
    f.picture = std::move(argb);
    return f;
}

void dropFile(Cache &c, std::map<QString, CachedFile>::iterator it)
{
    c.bytes -= it->second.bytes;
    c.held.erase(c.held.lower_bound({it->first, 0}), c.held.upper_bound({it->first, INT_MAX}));
    c.files.erase(it);
}

// Makes room for `bytes` more by dropping the least recently used other
// files; false when even that is not enough.
bool makeRoom(Cache &c, qint64 bytes, const QString &keep)
{
    while (c.bytes + bytes > g_cacheLimit.load()) {
        auto victim = c.files.end();
        for (auto it = c.files.begin(); it != c.files.end(); ++it)
            if (it->first != keep && it->second.bytes > 0
                && (victim == c.files.end() || it->second.lastUse < victim->second.lastUse))
                victim = it;
        if (victim == c.files.end())
            return false;
        dropFile(c, victim);
    }
    return true;
}

QString sizeLimitText()
{
    return QStringLiteral("pictures may be at most %1 x %1 pixels and %2 MB when decoded")
        .arg(PictureSource::kMaxSide)
        .arg(PictureSource::kAllocationLimitMb);
}

// What a path that exists but is no regular file is, in words.
QString notAFileText(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return QStringLiteral("a folder");
        if (S_ISFIFO(st.st_mode))
            return QStringLiteral("a pipe");
        if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            return QStringLiteral("a device");
        if (S_ISSOCK(st.st_mode))
            return QStringLiteral("a socket");
    }
    return QStringLiteral("no regular file");
}

bool tooLarge(QSize size)
{
    return size.width() > PictureSource::kMaxSide || size.height() > PictureSource::kMaxSide
           || qint64(size.width()) * size.height() * 4 > qint64(PictureSource::kAllocationLimitMb) << 20;
}

std::unique_ptr<QImageReader> openReader(const QString &path)
{
    // Qt refuses to allocate more than this for one decoded image; its own
    // default is lower, so the limit is set both ways.
    if (QImageReader::allocationLimit() != PictureSource::kAllocationLimitMb)
        QImageReader::setAllocationLimit(PictureSource::kAllocationLimitMb);
    auto reader = std::make_unique<QImageReader>(path);
    return reader;
}

} // namespace

PictureSource::Result PictureSource::loadFrame(const QString &fileName, int index, PictureFrame *out,
                                               QString *errorText)
{
    auto fail = [&](Result r, const QString &why) {
        if (errorText)
            *errorText = why;
        return r;
    };
    const QFileInfo info(fileName);
    if (fileName.isEmpty() || !info.exists())
        return fail(Result::Missing, QStringLiteral("The picture file \"%1\" does not exist.").arg(fileName));
    if (!info.isFile())
        return fail(Result::Unreadable, QStringLiteral("\"%1\" is %2, not a picture file.")
                                            .arg(fileName, notAFileText(fileName)));
    const QString path = info.absoluteFilePath();

    Cache &c = cache();
    std::lock_guard lock(c.mutex);
    releaseUnheld(c);
    auto it = c.files.find(path);
    if (it != c.files.end()
        && (it->second.fileSize != info.size() || it->second.modified != info.lastModified()))
        dropFile(c, it), it = c.files.end();

    if (it == c.files.end()) {
        auto reader = openReader(path);
        if (!reader->canRead())
            return fail(Result::Unreadable, QStringLiteral("The picture file \"%1\" cannot be read: %2")
                                                .arg(fileName, reader->errorString()));
        const QSize size = reader->size();
        if (size.isValid() && tooLarge(size))
            return fail(Result::TooLarge,
                        QStringLiteral("The picture \"%1\" is too large (%2 x %3 pixels); %4.")
                            .arg(fileName)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(sizeLimitText()));
        const int count = reader->imageCount();
        if (count > kMaxFrames)
            return fail(Result::TooManyFrames,
                        QStringLiteral("The picture \"%1\" has %2 frames; at most %3 are allowed.")
                            .arg(fileName)
                            .arg(count)
                            .arg(kMaxFrames));
        CachedFile entry;
        entry.fileSize = info.size();
        entry.modified = info.lastModified();
        entry.frameCount = std::max(1, count);
        entry.frames.resize(size_t(entry.frameCount));
        entry.reader = std::move(reader);
        it = c.files.emplace(path, std::move(entry)).first;
    }

    CachedFile &file = it->second;
    file.lastUse = ++c.useClock;
    if (index < 0 || index >= file.frameCount)
        return fail(Result::Unreadable,
                    QStringLiteral("The picture \"%1\" has no frame %2.").arg(fileName).arg(index));
    if (!file.frames[size_t(index)].picture.isNull()) {
        *out = file.frames[size_t(index)];
        return Result::Ok;
    }
    if (auto held = c.held.find({path, index}); held != c.held.end()) {
        *out = held->second;
        return Result::Ok;
    }

    // Decode forward to the frame, keeping every frame that fits the cache.
    if (!file.reader || file.nextIndex > index) {
        file.reader = openReader(path);
        file.nextIndex = 0;
    }
    PictureFrame wanted;
    while (file.nextIndex <= index) {
        // Multi-page formats (TIFF) move by jumping; animations (GIF, WebP)
        // refuse the jump and move on by themselves with every read.
        if (file.nextIndex > 0)
            file.reader->jumpToImage(file.nextIndex);
        QImage image = file.reader->read();
        ++g_decodeCount;
        if (image.isNull() || tooLarge(image.size())) {
            const QString why =
                image.isNull()
                    ? QStringLiteral("The picture file \"%1\" cannot be read: %2")
                          .arg(fileName, file.reader->errorString())
                    : QStringLiteral("The picture \"%1\" is too large; %2.").arg(fileName, sizeLimitText());
            const Result r = image.isNull() ? Result::Unreadable : Result::TooLarge;
            if (file.bytes == 0)
                dropFile(c, it); // nothing worth keeping; try afresh next time
            else
                file.reader.reset(), file.nextIndex = 0;
            return fail(r, why);
        }
        PictureFrame frame = compose(std::move(image));
        if (frame.picture.isNull())
            return fail(
                Result::TooLarge,
                QStringLiteral("The picture \"%1\" is too large; %2.").arg(fileName, sizeLimitText()));
        frame.frameCount = file.frameCount;
        frame.delayCs = std::max(3, file.reader->nextImageDelay() / 10);
        const int at = file.nextIndex++;
        if (at == index)
            wanted = frame;
        PictureFrame &slot = file.frames[size_t(at)];
        if (slot.picture.isNull() && makeRoom(c, frameBytes(frame), path)) {
            slot = frame;
            file.bytes += frameBytes(frame);
            c.bytes += frameBytes(frame);
        } else if (at == index && slot.picture.isNull()) {
            c.held[{path, at}] = frame;
        }
    }
    // All frames held: the file need not stay open.
    if (file.nextIndex >= file.frameCount) {
        bool all = true;
        for (const PictureFrame &f : file.frames)
            all = all && !f.picture.isNull();
        if (all)
            file.reader.reset();
    }
    *out = wanted;
    return Result::Ok;
}

void PictureSource::setCacheLimit(qint64 bytes) { g_cacheLimit.store(std::max<qint64>(0, bytes)); }

void PictureSource::clearCache()
{
    Cache &c = cache();
    std::lock_guard lock(c.mutex);
    c.files.clear();
    c.held.clear();
    c.bytes = 0;
}

qint64 PictureSource::cachedBytes()
{
    Cache &c = cache();
    std::lock_guard lock(c.mutex);
    return c.bytes;
}

int64_t PictureSource::decodeCount() { return g_decodeCount.load(); }

} // namespace layers
