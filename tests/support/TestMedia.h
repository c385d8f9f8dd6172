#pragma once
// Test fixtures made on the fly: short clips generated with the ffmpeg
// command-line tool (used here only as an independent maker and oracle,
// never by the product) into a per-test-program temporary folder.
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

} // namespace testmedia
