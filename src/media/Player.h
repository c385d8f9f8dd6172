#pragma once
// Player: plays one media file for the preview, pictures and sound in step.
//
// Threads. Open() returns at once; the file is opened (through the guarded
// opener, SafeOpen.h) and read on the player's demux thread, which feeds two
// packet queues. A video thread decodes the pictures (with the decoder's
// frame threads), turns them into RGB32 (in panel mode scaled straight to the
// panel, see setPanelSize), waits for each picture's time and then hands it
// to the video hook and the frame sink (the clock and the sound start with
// the first picture); an audio thread decodes and resamples the sound into a
// buffer that SDL's audio callback plays. The audio clock is the master: the
// callback sets the clock to the time of the sound being heard, and a picture
// whose time has passed by more than a frame is dropped without being
// converted or drawn; while pictures are dropped the decoder leaves out the
// pictures no other picture refers to, until it has caught up. Without sound (no audio stream, or no audio device) the
// clock runs on the system clock.
//
// Events are Qt signals emitted on the player's threads; connect them to
// receivers on the main thread (the default, queued connection does). The
// video hook and the frame sink are plain callbacks and run on the video
// thread: they must not touch widgets.
//
// Times are microseconds counted from the start of the file: the container's
// start time is subtracted (the decoder's rule), so an MPEG-TS file whose
// timestamps start far from zero plays and seeks from 0.
//
// Every call below is for the owner's thread (the main thread), except
// CurrentFrame, Paused, the stream indexes and setPanelSize, which may be
// used anywhere.
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace media {

enum TPlayState { psPlay, psPause, psResume, psStep, psStop, psEnd };

class Player : public QObject {
    Q_OBJECT
public:
    // Called on the video thread for every picture about to be shown, with
    // the picture (RGB32, the video's frame size) and its time. Changes to
    // the picture are what is shown.
    using VideoHook = std::function<void(QImage &picture, int64_t timeUs)>;
    // Called on the video thread with every picture shown, after the hook:
    // the video's frame size, or the panel's size (setPanelSize).
    using FrameSink = std::function<void(const QImage &picture, int64_t timeUs)>;
    // Called on the video thread before the hook, in panel mode only: the
    // rectangles of a `frameSize` picture the hook may change at `timeUs`
    // (empty: it draws nothing; the whole picture: it may change anything).
    using AreaHook = std::function<std::vector<QRect>(QSize frameSize, int64_t timeUs)>;

    explicit Player(QObject *parent = nullptr);
    ~Player() override;

    void setVideoHook(VideoHook hook);
    void setFrameSink(FrameSink sink);
    void setAreaHook(AreaHook hook);
    // The size in pixels of the panel the pictures are shown in; empty (the
    // start): pictures keep the video's frame size. With a panel smaller
    // than the pictures, each picture is scaled straight from the decoder to
    // the size that fits the panel (aspect kept) and the frame sink gets
    // that; the hook still draws on a full-size picture, but with an area
    // hook only the areas it names are converted for it (the rest of its
    // picture is undefined), and its drawing is scaled into the panel's
    // picture (PanelScale.h). Takes effect from the next picture. Any thread.
    void setPanelSize(QSize size);

    // Stops what plays and starts opening `path`. False only when nothing
    // can be started (an empty path); a file that cannot be opened is
    // reported by OnError followed by OnState(psStop).
    bool Open(const QString &path);
    // Ends playback and closes the file; the threads have ended when it
    // returns (within a picture's work). OnState(psStop) follows when
    // something was open. `wait` is accepted for the callers' sake: the
    // player always waits, which takes at most a picture's decoding.
    void Stop(bool wait = true);
    void Pause();
    void Resume();
    // Playback continues from the picture at `timeUs` (the first at or
    // after it). While paused, that picture is shown and playback stays
    // paused. After the end, playback starts again from there.
    void Seek(int64_t timeUs);

    // True when paused or when nothing is open.
    bool Paused() const;
    // Index of the open video / audio stream, -1 when none.
    int VideoStreamIndex() const;
    int AudioStreamIndex() const;
    // The picture shown last (after the hook) at the video's frame size,
    // also in panel mode, where it is put together here from the decoded
    // picture and what the hook drew (a full-size conversion on the calling
    // thread); null when there is none.
    QImage CurrentFrame() const;
    // The file that is open (or being opened); empty when none.
    QString FileName() const;
    // What the playback since the last Open came to: pictures shown,
    // pictures dropped because they were late, audio callbacks that found
    // too little sound while the sound was flowing (underruns), and how far
    // from the clock (the sound) the pictures shown on their own time reached
    // the frame sink: the mean and the largest distance, either way.
    struct PlayStatistics {
        int64_t PicturesShown = 0;
        int64_t PicturesDropped = 0;
        int64_t AudioUnderruns = 0;
        int64_t MeanSyncOffsetUs = 0;
        int64_t MaxSyncOffsetUs = 0;
    };
    PlayStatistics Statistics() const;
    // Whether sound plays through a device (false: silent, system clock).
    bool HasAudioOutput() const;

    // 0..240; 240 is the sound as it is.
    void setAudioVolume(int volume);
    int AudioVolume() const;
    void setMute(bool mute);
    bool Mute() const;

signals:
    // The file is open: its duration (microseconds, 0 when unknown) and the
    // size of its pictures (0 x 0 without video).
    void OnFileOpen(qint64 durationUs, int frameWidth, int frameHeight);
    // The time of the picture (or sound) being shown, microseconds.
    void OnPosition(qint64 ptsUs);
    void OnState(media::TPlayState state);
    // The file could not be opened or stopped decoding.
    void OnError(const QString &message);
    // Said once per player: there is no sound device, pictures play silently.
    void OnNoAudioDevice(const QString &message);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace media

Q_DECLARE_METATYPE(media::TPlayState)
