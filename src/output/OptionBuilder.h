#pragma once
// Turns the output settings and the facts about one source video into the
// encoder's option text (FFmpeg command-line syntax), the output file name and
// the switch of the per-frame watermark hook.
//
// The option text is built by appending " " + fragment, so it starts with a
// blank. Rules of thumb: bit rates follow the source by codec family, streams
// are copied when nothing would change, a size change letterboxes with a pad
// filter before scaling, and a few containers force their own settings.
#include "media/TaskOptions.h"
#include "output/OutputSettings.h"

#include <QSet>
#include <QString>

namespace workspace {
struct TList_item;
}

namespace output {

// The facts about the video being set up, copied from its list entry.
struct TCurrentSource {
    QString FileName;         // input path
    QString InputFormat;      // forced input format, usually empty
    QString VideoBitrateText; // kbit/s
    QString AudioBitrateText; // kbit/s; not a number: no audio information
    QString FrameRateText;    // "." as decimal separator
    int Width = 0;
    int Height = 0;
    int AudioChannels = -1; // -1 without audio
    QString SourceExt;      // lower-cased extension with its dot, ".avi"
    QString AudioCodec;     // lower-cased short codec name, "mp3"
    QString VideoCodec;     // lower-cased short codec name, "h264"
    float AspectRatio = 0;  // display aspect ratio, 0 or less: none
    qint64 DurationUs = -1; // container duration, -1 when unknown
};

// The facts of a list entry as the builder reads them (codecs lower-cased,
// the extension of its path lower-cased with its dot).
TCurrentSource CurrentSourceFrom(const workspace::TList_item &item);

enum class StreamKind { Video, Audio };

// Name of the library's encoder for the default codec of the container that
// `fileName`'s extension selects ("" when there is none). ".mp4" video gives
// "libx264", "aaa.mp3" audio "libmp3lame".
QString FormatCodecName(const QString &fileName, StreamKind kind);

// "libfaac" when the library has an encoder of that name, else "aac".
QString AacEncoderName();

// Pad filter text for a w x h picture with the given margins, each first made
// even toward zero; empty when all four are 0 or less.
QString PadFilter(int w, int h, int top, int bottom, int left, int right);

// Number text with "." as decimal separator in the shortest general form with
// at most 15 significant digits (4/3 gives "1.33333333333333").
QString dotText(double value);

struct BuildEnv {
    int processorCount = 0;                  // 0: ask the system
    const QSet<QString> *reserved = nullptr; // output names already handed out in this run
};

// Builds the output of one video's task: FileName (a free name, see
// OutputName.h), Options (the option text), VideoInputHook (= hookWanted: a
// visible layer exists or an effect value is not 0) and BitsPixel 32; every
// other field at its reset value. Pure apart from the existence checks of the output name; any thread.
media::TOutputOptions BuildOutputOptions(const OutputSettings &settings, const TCurrentSource &source,
                                         bool hookWanted, const BuildEnv &env = {});

} // namespace output
