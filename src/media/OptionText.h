#pragma once
// The output option text of an encoder task, in FFmpeg command-line syntax:
// blank-separated words, double quotes group a value (" -vf \"pad=..,scale=..\"").
// parseOutputOptionText turns it into OutputSettings; options that are not
// among the ones we understand are kept in `passThrough` and are resolved
// later against the chosen encoders' and muxer's own options (so "-crf 20" or
// "-preset fast" work, and an option nothing knows is refused then).
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace media {

// "-map IN:STREAM", STREAM either an index or v|a|s with an optional index.
struct StreamMap {
    int input = 0;
    char type = 0;  // 0: by absolute stream index; 'v', 'a' or 's'
    int index = -1; // stream index, or the n-th stream of `type` (-1: all)
};

// An option we do not interpret ourselves: "-name[:stream] value".
struct PassThroughOption {
    QString name;        // without the dash and the specifier
    char streamType = 0; // 'v', 'a', 's' from ":v" etc.; 0 for none
    QString value;
};

struct OutputSettings {
    QString format;     // muxer name (-f, -target), empty: from the file name
    QString videoCodec; // encoder name or "copy"; empty: the container's default
    QString audioCodec;
    QString subtitleCodec;
    int64_t videoBitRate = 0; // bit/s, 0: encoder default
    int64_t audioBitRate = 0;
    double qscale = -1;   // constant quantiser, < 0: not set
    int channels = 0;     // 0: keep
    int sampleRate = 0;   // Hz, 0: keep
    int frameRateNum = 0; // output frame rate, 0: keep the source's
    int frameRateDen = 0;
    int aspectNum = 0; // display aspect ratio, 0: keep
    int aspectDen = 0;
    int width = 0; // -s, 0: keep (the -vf chain decides)
    int height = 0;
    QString videoFilters;                       // -vf chain, as written
    QString audioFilters;                       // -af chain
    QString pixelFormat;                        // -pix_fmt
    QString sampleFormat;                       // -sample_fmt
    int threads = -1;                           // -threads, 0 = auto, -1: not given
    bool noVideo = false;                       // -vn
    bool noAudio = false;                       // -an
    bool noSubtitles = false;                   // -sn
    int volume = 256;                           // -vol, 256 = unchanged
    std::vector<StreamMap> maps;                // -map, empty: automatic choice
    int64_t durationUs = -1;                    // -t
    QString videoTag;                           // -tag:v fourcc
    QString videoStrict;                        // -vstrict
    QString audioStrict;                        // -astrict
    QString target;                             // -target as given
    QString targetVideoCodec;                   // the codecs -target names, used when a
    QString targetAudioCodec;                   //   copy asked for cannot be made
    bool videoInputHook = false;                // the word -VideoInputHook
    std::vector<PassThroughOption> passThrough; // incl. what -target sets for the codecs/muxer
};

// Splits option text into words: blanks separate, double quotes group and
// are removed. Returns false on an unbalanced quote.
bool splitOptionText(const QString &text, QStringList &words, QString *error = nullptr);

// Parses the output option text. Later options override earlier ones, as on
// the FFmpeg command line. Returns false with `error` set (e.g. "Invalid
// value '12x' for option '-b:v'").
bool parseOutputOptionText(const QString &text, OutputSettings &out, QString *error);

// Input option text: "-f NAME" picks the demuxer; other "-name value" pairs
// go to the demuxer as its options.
struct InputSettings {
    QString format;
    std::vector<std::pair<QString, QString>> demuxerOptions;
};
bool parseInputOptionText(const QString &text, InputSettings &out, QString *error);

// Bit rate text with SI suffixes as FFmpeg reads it ("12.2k" = 12200,
// "1M" = 1000000). nullopt when it is not a number.
std::optional<int64_t> parseBitRate(const QString &text);

} // namespace media
