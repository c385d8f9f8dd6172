#pragma once
// Probing of one video file for the video list: container and stream facts
// and a 100 x 80 thumbnail of the picture at 10 % of the duration (or of the
// last picture decoded when there is none there).
// Main thread or any one thread (uses its own or the given decoder).
#include "workspace/ListItem.h"

#include <QString>

#include <optional>

namespace media {
class Decoder;
}

namespace workspace {

// Thumbnail box of a list entry, pixels.
inline constexpr int kThumbnailWidth = 100;
inline constexpr int kThumbnailHeight = 80;
// Limit of DisplayPath.
inline constexpr int kDisplayPathLimit = 45;

// Probes `path`. Returns the filled record (Selected false, InputFormat
// empty), or nothing when the file is not recognised: it cannot be opened,
// has no decodable video picture, or its duration reads "00:00:00.040"
// (35,000 to 35,999 microseconds). The decoder is closed again on return.
// `withThumbnail` false: the same facts and the same decision, without the
// thumbnail (no seek, no second picture decoded): for the command line,
// which shows none.
std::optional<TList_item> ProbeVideoFile(const QString &path, media::Decoder &decoder,
                                         bool withThumbnail = true);
std::optional<TList_item> ProbeVideoFile(const QString &path, bool withThumbnail = true);

// Field rules, exposed for tests and the information window.
// VideoBitrateText from the container's "bitrate: " value in kb/s (empty when
// the container gives none) and the video stream's bit rate in bit/s.
QString videoBitrateText(const QString &containerKbps, int64_t streamBitRate);
// AudioBitrateText from the audio stream's bit rate in bit/s (negative: none).
QString audioBitrateText(int64_t audioBitRate);
// Scales a picture down (never up) into the 100 x 80 box keeping its
// proportions, smooth filter, centred on black. Result is RGB32, 100 x 80.
QImage makeThumbnail(const QImage &picture);

} // namespace workspace
