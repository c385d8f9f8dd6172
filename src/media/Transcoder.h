#pragma once
// One task of the batch encoder: demux, decode, hook, filter, encode, mux.
//
// Threads of a running task (all started and joined by run()):
//  - the task thread (the caller of setup() and run()) sets everything up,
//    reads both inputs, interleaving by time, decodes video and pushes the
//    pictures down the video pipeline, and does everything for audio,
//    subtitles and copied streams itself;
//  - with the picture hook on: a hook thread converts each picture once to
//    RGB32 and calls the hook, and a conversion thread converts it back to
//    the encoder's pixel format (the slow direction, kept off the others);
//  - an encoding thread runs the -vf filters, the frame-rate conversion and
//    the video encoder.
// Stages are joined by small bounded queues, so decoding, the hook and
// encoding overlap and memory stays bounded. Picture buffers of the hook and
// conversion stages come from pools.
//
// Who owns what:
//  - everything setup() builds (inputs, stream map, codec choices, graphs,
//    pools, the output's header) is written on the task thread before any
//    other thread starts, and only read while running;
//  - the inputs, the decoders, and the audio and subtitle encoders and
//    filters belong to the task thread; the hook's scaler to the hook thread;
//    the conversion scaler to the conversion thread; the video filter graph
//    and encoder to the encoding thread;
//  - the muxer is shared: whichever thread has a packet writes it under the
//    mux lock; the trailer is written by the task thread after the joins;
//  - the first error (under its own lock), the failed flag, the progress time
//    and the count of decoding errors may be touched by any thread (atomics);
//  - TranscodeControl is shared with the Encoder's caller: stop and pause are
//    set from any thread and wake waiting stages through its condition
//    variable.
// A stop drops the queued pictures and the encoders' look-ahead: every stage
// ends after the picture in hand, and the file is finished with what was
// written.
// Nothing waits by polling: stages block on their queues, a paused stage on
// the control's condition variable, and the task thread, once it has read
// everything, on a condition variable the encoding thread signals when it
// ends (waking at the progress interval to report), then on the joins.
// The code is split by stage: TranscodeSetup.cpp and TranscodeCodecs.cpp
// (set-up, with CodecRules.h), TranscodeDecode.cpp (the task thread's
// decoding), TranscodeStages.cpp (hook, conversion, encoding), TranscodeRun.cpp
// (the run, the muxer, flushing and the trailer). Inputs are opened through
// SafeOpen.h.
#include "media/TaskOptions.h"
#include "media/SafeOpen.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace media {

// Shared between the Encoder (its own thread), its caller (Pause, Stop) and
// every thread of a running task.
struct TranscodeControl {
    std::atomic<bool> stop{false};
    std::atomic<bool> paused{false};
    std::atomic<int> niceValue{0};
    std::mutex mutex;
    std::condition_variable cv;

    // Blocks the calling stage while paused; false when a stop was asked.
    bool waitWhilePaused();
    void setPaused(bool paused);
    void requestStop();
    // Applies niceValue to the calling thread; false when the system refused
    // (raising the priority needs privileges), the thread then stays as it was.
    bool applyPriority();
};

struct TranscodeTaskPlan {
    TInputOptions inputs[2];
    int inputCount = 0;
    TOutputOptions output;
};

struct TranscodeResult {
    bool finished = false; // ran to its end
    bool stopped = false;  // ended by a stop request; the file is kept
    bool failed = false;   // ended with an error; the file is removed
    // ran to the end of what could be decoded, but that ends short of the
    // source's stated duration (by more than a second and 5 %): a damaged
    // or cut file. The output is kept under its incomplete name.
    bool partial = false;
    QString message;
    QString outputFile; // the name the output was given (finished or stopped)
};

class Transcoder {
public:
    using Progress = std::function<void(int64_t doneUs, int64_t durationUs)>;

    Transcoder(int taskIndex, const TranscodeTaskPlan &plan, TranscodeControl *control, VideoInputHook hook);
    ~Transcoder();

    // Before setup(): the rectangles the hook changes (see TaskOptions.h).
    void setVideoAreaHook(VideoAreaHook hook);

    // Opens the input through the guarded opener and checks it can be read.
    // With `keep`, the opened input is handed over there (for adoptInput).
    // Any thread.
    static bool probeInput(const TInputOptions &input, QString *error, UntrustedInput *keep = nullptr);
    // Before setup(): input `index` of the plan is this one, opened by
    // probeInput from the same file and options, instead of opening it again.
    void adoptInput(int index, UntrustedInput input);

    // Opens everything and checks the whole set-up. With `dryRun` the muxer
    // writes its header into memory and nothing is created on disk.
    bool setup(bool dryRun, QString *error);

    // Gives the next output name to try when the planned one is taken (by
    // another run writing into the same folder, say). Without it a taken
    // name fails the task. Before setup().
    void setOutputNamer(OutputNamer namer);
    // After setup(false): the final name the output will get (the planned
    // one or the one the namer gave).
    QString outputPath() const;

    // Called once on the task thread when the inputs have been read and
    // decoded to their end, while the last pictures still pass the picture
    // stages and the encoders' look-ahead: from here on this task uses less
    // than the machine, and a following task may start beside it. Not
    // called on a stop or a failure. Before run().
    void setInputEndHook(std::function<void()> hook);

    // After setup(false): converts, calling `progress` every
    // `progressIntervalMs` on the task thread.
    TranscodeResult run(const Progress &progress, int progressIntervalMs);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace media
