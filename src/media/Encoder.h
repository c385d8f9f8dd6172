#pragma once
// The batch encoder: converts a queue of tasks (one input file, an optional
// second input, one output file with an option text in FFmpeg command-line
// syntax) one after another on a worker thread, with a per-frame picture hook.
//
// Usage (main thread):
//
//     media::Encoder enc;
//     enc.setVideoInputHook([](int task, QImage &frame, qint64 timeUs) {
//         /* draw on frame (RGB32, source size); worker thread */ });
//     QObject::connect(&enc, &media::Encoder::OnProgress, ...);   // queued
//     QObject::connect(&enc, &media::Encoder::OnTerminate, ...);  // queued
//     media::TInputOptions in;  in.FileName = src;  in.Options = " -f mpegts";
//     int t = enc.AddTask(src, in);                  // < 0: enc.LastErrorText()
//     if (silentTrack) enc.AddInput(t, wavPath, in2);  // input number 1
//     media::TOutputOptions out; out.FileName = dst;
//     out.Options = " -b:v 500k -c:a aac -map 0:0 -map 1:0";
//     out.VideoInputHook = true;
//     if (enc.SetOutput(t, dst, out) < 0) ...        // options checked here
//     enc.StartTask(1);                              // runs all tasks in order
//     ... enc.Pause(); enc.Resume(); enc.Stop(true);
//
// AddTask, AddInput and SetOutput open, probe and check everything they can at
// once (input readable and of a known format, encoders present, every option
// understood, the output file not existing yet) and return a negative value
// with LastErrorText() set, so that a run can refuse to start with a clear
// message. SetOutput runs a dry set-up of the task's encoders.
//
// A second input adds streams to the first (a silent track for a video
// without sound, say): what it has beyond the first input's length is cut.
//
// Events: OnProgress about every 500 ms and OnTerminate after each task and
// once more with TaskIndex -1 when the run has ended. Both are emitted from
// the worker thread and so arrive queued on the thread the Encoder lives in
// (the main thread) when that thread runs an event loop.
//
// Output files are created exclusively: an existing file is never touched and
// fails the task, unless an output namer is set, which then gives the next
// name to try. Each output is written under a hidden working name in its
// folder and gets its final name (never replacing a file) when the task has
// finished or was stopped, so a killed run leaves no file under a final name
// (see ExclusiveOutput.h). A task that fails removes the incomplete file it
// created; a run the user stops keeps what was written and finishes the
// file's index so that it stays playable where the container allows. A stop
// drops the queued pictures and ends after the ones in hand.
//
// Inputs are untrusted: only plain local files are read (no other protocol,
// and no demuxer may open further files, so a playlist cannot pull in other
// files), probing and picture sizes are bounded, and blocking reads are
// interrupted on Stop.
#include "media/TaskOptions.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

namespace media {

// Argument of OnTerminate.
struct TTerminateInfo {
    int32_t TaskIndex = -1; // -1: the whole run has ended
    bool Finished = false;  // the task ran to its end (Message may still carry
                            // a warning, e.g. the count of decoding errors)
    bool Failed = false;    // the task ended with an error (Message says which)
    bool Partial = false;   // finished, but short of the source's duration
                            // (Message says how far it got)
    QString Message;
    QString OutputFile; // the name the output got (finished or stopped), else empty
};

class Encoder : public QObject {
    Q_OBJECT
public:
    // The hook types of a task (see TaskOptions.h).
    using VideoInputHook = media::VideoInputHook;
    using VideoAreaHook = media::VideoAreaHook;
    using OutputNamer = media::OutputNamer;

    explicit Encoder(QObject *parent = nullptr);
    ~Encoder() override; // stops a running run and waits for it

    // All of the following are for the thread the Encoder lives in.

    // Opens and probes the input; returns the new task's index or < 0.
    int AddTask(const QString &fileName, const TInputOptions &options);
    // Adds input number 1 (the second input) of a task; < 0 on failure.
    int AddInput(int taskIndex, const QString &fileName, const TInputOptions &options);
    // Parses the option text and checks the task's set-up; < 0 on failure.
    int SetOutput(int taskIndex, const QString &fileName, const TOutputOptions &options);
    void ClearTasks(); // not while working
    void RemoveTask(int taskIndex);
    int TaskCount() const;
    TOutputOptions GetOutputOptions(int taskIndex, int outputIndex = 0) const;

    // Starts the queued tasks, one after another in index order (only 1 is
    // supported for `maxParallel`). False when already working, when no task
    // is queued or when a task has no output.
    bool StartTask(int maxParallel = 1);
    void Pause(); // holds the worker between frames
    void Resume();
    // Ends the run: the current output is finished and kept, the remaining
    // tasks are not run. With `wait` returns once the worker has stopped.
    void Stop(bool wait = true);
    bool IsWorking() const; // from StartTask until the run has ended
    bool IsPaused() const;

    QString LastErrorText() const;

    // 0 idle, 1 lowest, 2 lower, 3 normal (default), 4 higher, 5 highest;
    // applied to the worker thread of the next run before it sets up a task,
    // so every thread of the task (the codecs' own included) carries it
    // (nice 19, 10, 5, 0, -5, -10). Raising needs privileges; without them
    // the run goes on at normal priority and OnPriorityRefused says so.
    int ThreadPriority() const { return m_threadPriority; }
    void setThreadPriority(int priority);
    // The nice value of `priority` (0..5) in that table.
    static int NiceValue(int priority);

    // Interval of OnProgress in milliseconds (default 500).
    int ProgressInterval() const { return m_progressIntervalMs; }
    void setProgressInterval(int ms) { m_progressIntervalMs = ms > 0 ? ms : 500; }

    // Set before StartTask; called on the worker thread.
    void setVideoInputHook(VideoInputHook hook);
    // Gives the next output name to try when `taken` is taken (another run
    // writing into the same folder took it first). Set before SetOutput;
    // called on any thread. Without it a taken name fails the task.
    void setOutputNamer(OutputNamer namer);
    void setVideoAreaHook(VideoAreaHook hook);

signals:
    // doneUs: media time converted so far in the current task, durationUs:
    // the task's duration (<= 0 when unknown); both in microseconds.
    void OnProgress(int taskIndex, qint64 doneUs, qint64 durationUs);
    void OnTerminate(const media::TTerminateInfo &info);
    // A task has created its output: `fileName` is the final name it will get
    // (the namer may have changed the planned one).
    void OnOutputCreated(int taskIndex, const QString &fileName);
    // Once per run, from the worker, when the system refused the priority.
    void OnPriorityRefused();

private:
    struct Private;
    std::unique_ptr<Private> d;
    int m_threadPriority = 3;
    int m_progressIntervalMs = 500;
};

// Writes `path` as a 44,100 Hz, 2-channel, signed 16-bit WAV file of
// `seconds` length whose samples are all 1 (a working file of ours: an
// existing file of that name is replaced as a whole, through a temporary file
// and a rename). Any thread; returns false with `error` set on failure.
// Tracks whose sample data would pass the 32-bit sizes of a RIFF header are
// written as RF64 (the same WAV with 64-bit sizes), so any length works.
bool MakeSilentTrack(const QString &path, double seconds, QString *error = nullptr);
// The header MakeSilentTrack writes before `sampleFrames` frames of samples.
QByteArray SilentTrackHeader(uint64_t sampleFrames);

// A run's own folder for silent tracks, "silent-XXXXXX" in a work folder,
// removed with everything in it when the object goes. It holds a lock file
// while it exists, so that a folder left behind by a run that was killed or
// crashed is told apart from one in use: making one first clears those.
class SilentFolder {
public:
    explicit SilentFolder(const QString &workFolder);
    ~SilentFolder();
    SilentFolder(const SilentFolder &) = delete;
    SilentFolder &operator=(const SilentFolder &) = delete;

    bool isValid() const;
    QString path() const;
    QString errorString() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Removes the silent-track folders in `workFolder` that no running program
// holds: those whose lock names a process that is gone, and those without a
// lock that are older than a minute. Returns how many were removed.
int ClearStaleSilentFolders(const QString &workFolder);

} // namespace media

Q_DECLARE_METATYPE(media::TTerminateInfo)
