#pragma once
// OldFilmOverlay: the looping film texture that the old-film stage multiplies
// into every frame. An old-film stage owns one and calls it only under its
// effect renderer's lock, on whatever thread runs ApplyEffects.
#include <QImage>
#include <QString>

#include <memory>

namespace output {

class OldFilmOverlay {
public:
    virtual ~OldFilmOverlay() = default;

    // Decodes the next picture into `picture` (Format_RGB32). False at the end
    // of the stream or on an error; atEnd() tells the first case. `picture` is
    // left alone on failure.
    virtual bool decodeNext(QImage &picture) = 0;
    virtual bool atEnd() const = 0;
    // Back to the first picture. False when the stream cannot go back.
    virtual bool rewind() = 0;
};

// Opens an overlay video with the engine's decoder; nullptr when the file is
// missing or holds no decodable video.
std::unique_ptr<OldFilmOverlay> openOldFilmOverlayFile(const QString &path);

// "data/oldfilm.dat" in the program's read-only files (workspace::ApplicationDataFolder()).
QString defaultOldFilmOverlayPath();

} // namespace output
