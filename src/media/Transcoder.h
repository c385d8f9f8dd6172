#pragma once
// One task of the batch encoder: demux, decode, hook, filter, encode, mux.
//
// Threads of a running task (all started and joined by run()):
//  - the task thread (the caller of run()) reads both inputs, interleaving by
//    time, decodes video and pushes the pictures down the video pipeline, and
//    does everything for audio, subtitles and copied streams itself;
//  - with the picture hook on: a hook thread converts each picture once to
//    RGB32 and calls the hook, and a conversion thread converts it back to
//    the encoder's pixel format (the slow direction, kept off the others);
//  - an encoding thread runs the -vf filters, the frame-rate conversion and
//    the video encoder.
// Stages are joined by small bounded queues, so decoding, the hook and
// encoding overlap and memory stays bounded. Picture buffers of the hook and
// conversion stages come from pools. Packets reach the muxer under one lock.
#include "media/Encoder.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace media {

// Shared between the Encoder (its own thread) and a running task.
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
    // Applies niceValue to the calling thread.
    void applyPriority();
};

struct TranscodeTaskPlan {
    TInputOptions inputs[2];
    int inputCount = 0;
    TOutputOptions output;
};

struct TranscodeResult {
    bool finished = false;  // ran to its end
    bool stopped = false;   // ended by a stop request; the file is kept
    bool failed = false;    // ended with an error; the file is removed
    QString message;
};

class Transcoder {
public:
    using Progress = std::function<void(int64_t doneUs, int64_t durationUs)>;

    Transcoder(int taskIndex, const TranscodeTaskPlan &plan, TranscodeControl *control,
               Encoder::VideoInputHook hook);
    ~Transcoder();

    // Opens the inputs and checks they can be read.
    static bool probeInput(const TInputOptions &input, QString *error);

    // Opens everything and checks the whole set-up. With `dryRun` the muxer
    // writes its header into memory and nothing is created on disk.
    bool setup(bool dryRun, QString *error);

    // After setup(false): converts, calling `progress` every
    // `progressIntervalMs` on the task thread.
    TranscodeResult run(const Progress &progress, int progressIntervalMs);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace media
