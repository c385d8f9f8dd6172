#include "output/OldFilmOverlay.h"

#include "media/Decoder.h"
#include "workspace/Settings.h"

#include <QFileInfo>

namespace output {

namespace {

// The overlay read with the engine's decoder, pictures as Format_RGB32.
class DecoderOverlay final : public OldFilmOverlay {
public:
    bool open(const QString &path)
    {
        if (!QFileInfo(path).isFile() || !m_decoder.LoadFile(path))
            return false;
        m_decoder.setBitsPixel(32);
        // A file that opens but gives no picture is as good as missing.
        QImage probe;
        if (!decodeNext(probe))
            return false;
        return rewind();
    }

    bool decodeNext(QImage &picture) override
    {
        return m_decoder.Decode() && m_decoder.CopyToBitmap(picture);
    }

    bool atEnd() const override { return m_decoder.EndOfFile(); }

    bool rewind() override { return m_decoder.Seek(0); }

private:
    media::Decoder m_decoder;
};

} // namespace

std::unique_ptr<OldFilmOverlay> openOldFilmOverlayFile(const QString &path)
{
    auto overlay = std::make_unique<DecoderOverlay>();
    if (!overlay->open(path))
        return nullptr;
    return overlay;
}

QString defaultOldFilmOverlayPath()
{
    return workspace::ApplicationDataFolder() + QStringLiteral("data/oldfilm.dat");
}

} // namespace output
