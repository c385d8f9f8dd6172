#pragma once
// Test fixtures made on the fly: short clips generated with the ffmpeg
// command-line tool (used here only as an independent maker and oracle,
// never by the product) into a per-test-program temporary folder.
#include <QImage>
#include <QString>
#include <QStringList>

namespace testmedia {

// Folder that lives as long as the test program; cleaned at exit.
QString tempDir();

// Runs `ffmpeg -y -hide_banner -loglevel error <args>`; returns true on exit 0.
bool runFfmpeg(const QStringList &args, QString *errors = nullptr);

// Runs ffprobe with the given arguments and returns its standard output.
QString runFfprobe(const QStringList &args);

// Makes a clip from lavfi test sources (once per build, kept in the folder
// $STAMPEL_CLIP_CACHE) and returns the path of this program's own copy.
// `videoArgs` follow the input arguments, e.g. {"-c:v","mpeg4"}.
// name: file name inside tempDir(), its extension picks the container.
QString makeClip(const QString &name, double seconds, int width, int height, bool withAudio,
                 const QStringList &codecArgs = {}, int fps = 25);

// A 3 s clip, 64 x 48 at 25 pictures a second with a key frame every second,
// whose pictures show their own number: the grey of picture N is 3 N (studio
// range). `extra` follows the codec arguments, e.g. {"-output_ts_offset", "1000"}.
QString numberedClip(const QString &name, const QStringList &extra = {}, int width = 64, int height = 48);
// The number a numbered clip's picture shows (read at its centre).
int shownNumber(const QImage &picture);

// A 5 s clip, 160 x 120, 25 pictures a second: black up to 0.48 s, white from
// 0.52 s on, in H.264 with a key frame only every 10 s (so any seek decodes
// forward from the first picture). `extra` follows the codec arguments.
QString blackToWhiteClip(const QString &name, const QStringList &extra = {});

// A copy of `clean` (a transport stream) at `damaged` with spoilt payload in
// its middle half: 180 bytes in every 9000. False when it cannot be written.
bool spoilMiddle(const QString &clean, const QString &damaged);

// The mean grey (qGray) of every fourth pixel of every fourth row, 0..255.
double meanGrey(const QImage &picture);

} // namespace testmedia
