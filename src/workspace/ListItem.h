#pragma once
// One listed video with its probed facts: a plain value that the list owns
// and that a conversion run or the option builder copies what it needs from.
#include <QImage>
#include <QString>

#include <cstdint>

namespace workspace {

// One probed video.
struct TList_item {
    bool Selected = false;
    QImage Thumbnail;           // 100 x 80, RGB32; black when no picture could be taken
    QString DisplayPath;        // ShortenPath(FileName, 45)
    QString FileName;           // full path; key of the duplicate test (case-sensitive)
    QString DurationText;       // "HH:MM:SS"
    QString FileSizeText;       // e.g. "12.34 MB"
    QString InputFormat;        // forced input format; empty = detected
    QString FrameRateText;      // e.g. "25", "29.97"
    QString VideoBitrateText;   // kbit/s, "200".."5000"
    QString AudioBitrateText;   // kbit/s; "128" when unknown or without audio
    int32_t AudioChannels = -1; // -1 without audio
    float AspectRatio = 0.f;    // display aspect ratio
    QString AudioCodec;         // short name; empty without audio
    QString VideoCodec;         // short name
    int32_t Width = 0;
    int32_t Height = 0;
    int64_t Duration = -1; // microseconds; -1 when the container gives none
};

} // namespace workspace
