#include "media/SampleDecoder.h"

#include <algorithm>

namespace media {

SampleDecoder::SampleDecoder(int maxDecoders) : m_max(std::max(1, maxDecoders)) {}

SampleDecoder::~SampleDecoder() = default;

std::unique_ptr<Decoder> SampleDecoder::openOne() const
{
    auto decoder = std::make_unique<Decoder>();
    decoder->setDecoderThreads(m_threads);
    if (!decoder->LoadFile(m_fileName))
        return nullptr;
    return decoder;
}

bool SampleDecoder::LoadFile(const QString &fileName)
{
    CloseFile();
    m_fileName = fileName;
    std::unique_ptr<Decoder> first = openOne();
    if (!first) {
        m_fileName.clear();
        return false;
    }
    TVideoStreamInfo video;
    const int64_t pixels =
        first->GetVideoStreamInfo(video) ? std::max<int64_t>(1, int64_t(video.Width) * video.Height) : 1;
    m_allowed = int(std::clamp<int64_t>(kPixelBudget / pixels, 1, m_max));
    m_decoders.reserve(size_t(m_allowed)); // so m_current stays valid as decoders are added
    m_decoders.push_back(Slot{std::move(first), ++m_clock});
    m_current = &m_decoders.front();
    return true;
}

void SampleDecoder::CloseFile()
{
    m_current = nullptr;
    m_decoders.clear();
    m_fileName.clear();
    m_allowed = 1;
}

bool SampleDecoder::isOpen() const { return m_current && m_current->decoder->isOpen(); }

bool SampleDecoder::GetFileInfo(TFileStreamInfo &info) const
{
    return m_current && m_current->decoder->GetFileInfo(info);
}

SampleDecoder::Slot *SampleDecoder::choose(int64_t timeUs)
{
    // The nearest decoder before the target that can go on from where it is.
    Slot *best = nullptr;
    for (Slot &slot : m_decoders)
        if (slot.decoder->reachesForward(timeUs)
            && (!best || slot.decoder->Position() > best->decoder->Position()))
            best = &slot;
    if (best)
        return best;
    // One must go back to a key frame. Keep the others where they are: a
    // new decoder while the budget allows, else the one used least recently.
    // A decoder with no picture yet is parked nowhere and goes first.
    for (Slot &slot : m_decoders)
        if (slot.decoder->Position() < 0)
            return &slot;
    if (int(m_decoders.size()) < m_allowed) {
        if (std::unique_ptr<Decoder> decoder = openOne()) {
            m_decoders.push_back(Slot{std::move(decoder), 0});
            return &m_decoders.back();
        }
        m_allowed = int(m_decoders.size()); // the file stopped opening: make do
    }
    return &*std::min_element(m_decoders.begin(), m_decoders.end(),
                              [](const Slot &a, const Slot &b) { return a.lastUse < b.lastUse; });
}

bool SampleDecoder::Seek(int64_t timeUs)
{
    if (!m_current)
        return false;
    timeUs = std::max<int64_t>(0, timeUs);
    m_current = choose(timeUs);
    m_current->lastUse = ++m_clock;
    return m_current->decoder->Seek(timeUs);
}

bool SampleDecoder::Decode() { return m_current && m_current->decoder->Decode(); }

bool SampleDecoder::CopyToBitmap(QImage &image) { return m_current && m_current->decoder->CopyToBitmap(image); }

int64_t SampleDecoder::Position() const { return m_current ? m_current->decoder->Position() : -1; }

bool SampleDecoder::EndOfFile() const { return m_current && m_current->decoder->EndOfFile(); }

} // namespace media
