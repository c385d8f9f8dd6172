#pragma once
// SampleDecoder: single pictures of one file at the times a user picks, as
// on an editor's time line.
//
// An exact seek decodes forward from the key frame before the target, and
// in a file with seconds between key frames that is most of the cost of a
// jump. A user jumps back and forth around the places being worked on, so
// this keeps a few decoders of the same file, each left where it last
// landed, and serves a seek with the one nearest before the target that can
// go on from where it stands (Decoder::reachesForward). Only when none can
// does one go back to a key frame: a decoder not yet opened, while the
// picture size allows another, else the one used least recently.
//
// Every decoder lands where a fresh exact seek lands, so the pictures are
// those of Decoder::Seek + Decode. Not thread-safe, like Decoder.
#include "media/Decoder.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

class SampleDecoder {
public:
    // maxDecoders: how many decoders may be kept (at least 1). Large pictures
    // keep fewer: their buffers cost memory (see kPixelBudget).
    explicit SampleDecoder(int maxDecoders = 3);
    ~SampleDecoder();
    SampleDecoder(const SampleDecoder &) = delete;
    SampleDecoder &operator=(const SampleDecoder &) = delete;

    // Pixels of one picture times the decoders kept stays within this: a 4K
    // file keeps one decoder, 1440p two, 1080p three.
    static constexpr int64_t kPixelBudget = int64_t(3840) * 2160;

    // Threads of each decoder, for files opened after this call (see
    // Decoder::setDecoderThreads).
    void setDecoderThreads(int threads) { m_threads = threads; }

    // Opens the file with one decoder; more are opened as jumps need them.
    bool LoadFile(const QString &fileName);
    void CloseFile();
    bool isOpen() const;
    bool GetFileInfo(TFileStreamInfo &info) const;

    // As Decoder::Seek with SeekExact, and Decoder::Decode of the decoder that
    // seek chose; Decode also steps on from there (playback).
    bool Seek(int64_t timeUs);
    bool Decode();
    // The picture, time and end state of the decoder used last.
    bool CopyToBitmap(QImage &image);
    int64_t Position() const;
    bool EndOfFile() const;

    // How many decoders are open, how many the file's picture size allows,
    // and which one (in the order they were opened) served the last seek.
    int openDecoders() const { return int(m_decoders.size()); }
    int currentDecoder() const { return m_current ? int(m_current - m_decoders.data()) : -1; }
    int allowedDecoders() const { return m_allowed; }

private:
    struct Slot {
        std::unique_ptr<Decoder> decoder;
        uint64_t lastUse = 0;
    };
    Slot *choose(int64_t timeUs);
    std::unique_ptr<Decoder> openOne() const;

    std::vector<Slot> m_decoders;
    Slot *m_current = nullptr;
    QString m_fileName;
    uint64_t m_clock = 0;
    int m_max = 3;
    int m_allowed = 1;
    int m_threads = 1;
};

} // namespace media
