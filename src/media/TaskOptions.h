#pragma once
// What one task of the batch encoder is made of: its inputs, its output and
// the callbacks a run hands in (the picture hook, the area hook and the output
// namer). Shared by the Encoder (its public interface) and the Transcoder (one
// task), so that neither has to include the other for these.
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace media {

// One input of a task.
struct TInputOptions {
    QString FileName; // the input path
    QString Options;  // input options, e.g. " -f mpegts" (only -f and demuxer options)
    QString Extra;    // unused, kept empty
    int32_t Reserved1 = 0;
    int32_t Reserved2 = 0;
};

// The output of a task. Only FileName, Options, VideoInputHook and BitsPixel
// are read by the encoder.
struct TOutputOptions {
    QString FileName;     // the output path; must not exist yet
    QString Options;      // option text in FFmpeg command-line syntax
    QString ExtraOptions; // unused, kept empty
    bool AudioInputHook = false;
    bool AudioOutputHook = false;
    bool VideoInputHook = false; // hand every decoded picture to the hook
    bool VideoOutputHook = false;
    int32_t BitsPixel = 32; // pictures handed to the hook are RGB32
    bool FrameInputHook = false;
    bool FrameOutputHook = false;
    bool FrameHookExtra = false;
    int32_t Reserved1 = 0;
    int32_t Reserved2 = 0;
};

// Called on a worker thread, once per decoded picture of the task's
// video, in presentation order, when the task's output asks for the hook.
// `frame` is RGB32 of the source's size; draw on it in place (or assign
// another RGB32/ARGB32 picture of the same size). `frameTimeUs` is the
// picture's time in microseconds from the start of the input. Must not
// keep a reference to `frame` after returning.
using VideoInputHook = std::function<void(int taskIndex, QImage &frame, qint64 frameTimeUs)>;

// Called on the hook's thread before each picture goes to the hook:
// the rectangles (source pixels) the hook may change on the picture at
// `frameTimeUs`. When the pictures allow it (YUV 4:2:0 in and out, even
// size), only those rectangles, widened to the chroma grid, are
// converted to RGB32 for the hook, and only the 2x2 blocks of them that
// the hook changed are converted back: every other pixel reaches the
// encoder as decoded. The hook's picture holds undefined pixels outside
// the rectangles then. No rectangle (or only empty ones): neither
// conversion nor hook, the decoded picture goes on as it is. Without
// this hook, or for other pictures, every picture takes the whole way.
using VideoAreaHook = std::function<std::vector<QRect>(int taskIndex, QSize frameSize, qint64 frameTimeUs)>;

// Gives the next output name to try when `taken` is taken (another run
// writing into the same folder took it first). Called on any thread.
using OutputNamer = std::function<QString(const QString &taken)>;

} // namespace media
