#include "media/Encoder.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <cstring>
#include <vector>

namespace media {

namespace {
void putLe(std::vector<char> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}
} // namespace

bool MakeSilentTrack(const QString &path, double seconds, QString *error)
{
    constexpr int rate = 44100;
    constexpr int channels = 2;
    constexpr int bytesPerSample = 2;
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 24 * 3600) {
        if (error)
            *error = QStringLiteral("Invalid silent track length %1 s").arg(seconds);
        return false;
    }
    const uint64_t frames = uint64_t(std::llround(seconds * rate));
    const uint64_t dataBytes = frames * channels * bytesPerSample;

    std::vector<char> header;
    header.reserve(44);
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    putLe(header, uint32_t(36 + dataBytes), 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    putLe(header, 16, 4);                                    // fmt chunk size
    putLe(header, 1, 2);                                     // PCM
    putLe(header, channels, 2);
    putLe(header, rate, 4);
    putLe(header, rate * channels * bytesPerSample, 4);      // byte rate
    putLe(header, channels * bytesPerSample, 2);             // block align
    putLe(header, 8 * bytesPerSample, 2);                    // bits per sample
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    putLe(header, uint32_t(dataBytes), 4);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("Cannot create '%1': %2").arg(path, file.errorString());
        return false;
    }
    file.write(header.data(), qint64(header.size()));
    // Every sample of every channel is the signed 16-bit value 1 (bytes 01 00).
    std::vector<char> block(64 * 1024);
    for (size_t i = 0; i < block.size(); i += 2) {
        block[i] = 1;
        block[i + 1] = 0;
    }
    uint64_t left = dataBytes;
    while (left > 0) {
        const qint64 n = qint64(std::min<uint64_t>(left, block.size()));
        if (file.write(block.data(), n) != n)
            break;
        left -= uint64_t(n);
    }
    if (left > 0 || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace media
