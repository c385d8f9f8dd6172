#include "layers/ImageLayer.h"

#include "layers/AnchorRotation.h"
#include "layers/BlendMath.h"
#include "layers/EffectBlend.h"
#include "layers/FramePlacement.h"
#include "layers/PictureScale.h"
#include "layers/PictureSource.h"
#include "layers/Rounding.h"

#include <algorithm>
#include <cmath>

namespace layers {

namespace {

// A drawn picture never has more pixels than four frames, or 2^22 for small
// frames, and never more than 2^25 (both sides scaled down alike), so an
// absurd percentage or ratio cannot exhaust memory or time.
double maxDrawPixels(int frameWidth, int frameHeight)
{
    return std::clamp(4.0 * frameWidth * frameHeight, double(1 << 22), double(1 << 25));
}
// Positions are kept far inside int range so that sums of them never overflow.
constexpr double kMaxCoordinate = double(1 << 28);

int roundClamped(double v) { return roundHalfEvenClamped(v, kMaxCoordinate); }

// Percent of the picture's own size: v / 100 up to 100, squared above.
double sizeFactor(int percent)
{
    const double v = percent;
    return v <= 100 ? v / 100 : (v * ((v - 100) / 100) + v) / 100;
}

// Size the picture is drawn at on a frame of fw x fh.
QSize drawnSize(const TMyIMAGE_LAYER &s, QSize picture, int fw, int fh)
{
    const int w = picture.width(), h = picture.height();
    if (!s.AutoSize && !s.FitShortSide && s.Width == 100 && s.Height == 100)
        return picture;
    double nw, nh;
    if (s.FitShortSide) {
        // The height a share of the shorter side, the picture's aspect kept.
        nh = roundClamped(std::clamp(s.FitPercent, 0.0, 1000.0) / 100.0 * std::min(fw, fh));
        nw = roundClamped(nh * (double(w) / h));
    } else if (s.AutoSize) {
        nw = roundClamped(fw * s.WidthRatio);
        nh = roundClamped(nw / (double(w) / h));
    } else {
        nw = roundClamped(sizeFactor(s.Width) * w);
        nh = roundClamped(sizeFactor(s.Height) * h);
    }
    nw = std::max(1.0, nw);
    nh = std::max(1.0, nh);
    const double maxPixels = maxDrawPixels(fw, fh);
    if (nw * nh > maxPixels) {
        const double shrink = std::sqrt(maxPixels / (nw * nh));
        nw = std::max(1.0, std::floor(nw * shrink));
        nh = std::max(1.0, std::floor(nh * shrink));
    }
    return QSize(int(nw), int(nh));
}

// Top-left corner of the picture drawn at `drawn` size: at PosX / PosY, or
// anchored (turned pictures by their turned bounding box).
QPoint picturePlace(const TMyIMAGE_LAYER &s, QSize drawn, int fw, int fh)
{
    if (!s.Anchor)
        return QPoint(roundClamped(fw * s.PosX / 100), roundClamped(fh * s.PosY / 100));
    const QSizeF box = turnedBox(QSizeF(drawn), double(s.Rotation));
    const QPointF c = anchoredCentre(s.Anchor, s.Margin, s.PosX, s.PosY, box, QSize(fw, fh));
    return QPoint(roundClamped(c.x() - drawn.width() / 2.0), roundClamped(c.y() - drawn.height() / 2.0));
}

QImage whiteMask(QSize size)
{
    QImage mask(size, QImage::Format_RGB32);
    mask.fill(0xFFFFFFFFu);
    return mask;
}

} // namespace

TImageLayer::TImageLayer(const QImage &picture, const QString &fileName, const QImage &mask)
    : TKeyedLayer(KindImage), FileName(fileName)
{
    if (!LoadFrame(0)) {
        Picture = picture;
        Mask = (!mask.isNull() && mask.size() == picture.size()) ? mask : whiteMask(picture.size());
        Animated = 0;
    }
}

std::unique_ptr<TLayer> TImageLayer::clone() const { return std::unique_ptr<TLayer>(new TImageLayer(*this)); }

bool TImageLayer::LoadFrame(int index)
{
    PictureFrame frame;
    const auto result = PictureSource::loadFrame(FileName, Animated ? index : 0, &frame, &m_loadError);
    if (result != PictureSource::Result::Ok)
        return false;
    m_loadError.clear();
    Picture = frame.picture;
    Mask = frame.mask;
    FrameCount = frame.frameCount;
    FrameDelay = frame.delayCs;
    Animated = FrameCount >= 2;
    return true;
}

void TImageLayer::Render(QImage &Frame, bool Final, int64_t Time)
{
    Q_UNUSED(Final);
    if (!evaluate(Time))
        return;
    TMyIMAGE_LAYER &s = Settings;
    if (s.Opacity <= 0 || Frame.isNull())
        return;
    const int fw = Frame.width(), fh = Frame.height();

    // The animation frame from the time since the first key.
    if (Animated && FrameCount > 0) {
        const int64_t elapsedUs = std::max<int64_t>(0, Time - firstKeyTime());
        const double n = std::nearbyint(double(elapsedUs) / 10000.0 / std::max(3, FrameDelay));
        int64_t frame = n > 1e15 ? int64_t(1e15) : int64_t(n);
        if (frame < FrameCount || Loop) {
            frame %= FrameCount;
            if (frame != FrameIndex && LoadFrame(int(frame)))
                FrameIndex = int(frame);
        }
    }
    if (Picture.isNull() || Mask.size() != Picture.size())
        return;

    const QSize drawn = drawnSize(s, Picture.size(), fw, fh);
    const int w = drawn.width(), h = drawn.height();
    s.DrawWidth = w;
    s.DrawHeight = h;
    const QPoint place = picturePlace(s, drawn, fw, fh);
    const int x = place.x(), y = place.y();
    const QImage *picture = &Picture, *mask = &Mask;
    if (drawn != Picture.size()) {
        if (m_scaledPicture.size() != drawn || m_scaledFromPicture != Picture.cacheKey()
            || m_scaledFromMask != Mask.cacheKey()) {
            m_scaledPicture = resizeBilinear(Picture, w, h);
            m_scaledMask = resizeBilinear(Mask, w, h);
            m_scaledFromPicture = Picture.cacheKey();
            m_scaledFromMask = Mask.cacheKey();
        }
        if (m_scaledPicture.isNull() || m_scaledMask.isNull())
            return;
        picture = &m_scaledPicture;
        mask = &m_scaledMask;
    }

    if (s.Tile) {
        const int side = roundToInt(std::sqrt(double(fw) * fw + double(fh) * fh));
        const int spacing = std::clamp(s.TileSpacing, 0, 1 << 20);
        TiledEffectBlend(*picture, *mask, Frame, s.Effect, side, w + spacing, h + spacing,
                         s.Rotation != 0 ? -double(s.Rotation) : 0.0, s.Opacity);
        s.Bounds = TBounds{-100, -100, -10, -10};
        return;
    }

    if (s.Rotation != 0) {
        const double rotation = double(s.Rotation);
        const QPointF centre(x + w / 2, y + h / 2);
        const QPointF anchor = rotateAnchor(QPointF(x, y), centre, rotation);
        RotatedEffectBlend(*picture, *mask, Frame, s.Effect, false, -rotation, s.Opacity,
                           roundClamped(anchor.x()), roundClamped(anchor.y()));
        const QPointF corners[4] = {QPointF(x, y), QPointF(x + w, y), QPointF(x + w, y + h),
                                    QPointF(x, y + h)};
        int minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
        for (const QPointF &corner : corners) {
            const QPoint p = rotateCornerRounded(corner, centre, rotation);
            minX = std::min(minX, p.x()), maxX = std::max(maxX, p.x());
            minY = std::min(minY, p.y()), maxY = std::max(maxY, p.y());
        }
        s.Bounds = TBounds{minX, minY, maxX, maxY};
        return;
    }

    EffectBlend(*picture, *mask, Frame, s.Effect, s.Opacity, x, y);
    s.Bounds = TBounds{x, y, x + w, y + h};
}

QRect TImageLayer::paintBounds(QSize frameSize, int64_t Time)
{
    TMyIMAGE_LAYER s = Settings;
    if (!evaluateKeys(s, Keys, Time) || s.Opacity <= 0 || frameSize.isEmpty())
        return {};
    const QRect whole(QPoint(0, 0), frameSize);
    // Frames of an animation may differ in size; tiles cover the frame.
    if (s.Tile || Animated)
        return whole;
    if (Picture.isNull() || Mask.size() != Picture.size())
        return {};
    const int fw = frameSize.width(), fh = frameSize.height();
    const QSize drawn = drawnSize(s, Picture.size(), fw, fh);
    const int w = drawn.width(), h = drawn.height();
    const QPoint place = picturePlace(s, drawn, fw, fh);
    const int x = place.x(), y = place.y();
    if (s.Rotation == 0)
        return QRect(x, y, w, h) & whole;

    // The picture turns about its top-left pixel, put where the turned
    // corner lands. Turning either way bounds it whatever the sense, and a
    // pixel more on each side covers the sampling's rounding.
    const double rotation = double(s.Rotation);
    const QPointF anchor = rotateAnchor(QPointF(x, y), QPointF(x + w / 2, y + h / 2), rotation);
    const double ax = roundClamped(anchor.x()), ay = roundClamped(anchor.y());
    double minX = ax, maxX = ax, minY = ay, maxY = ay;
    for (const double sense : {1.0, -1.0}) {
        const double a = sense * rotation * 3.14159265358979 / 180;
        const double c = std::cos(a), sn = std::sin(a);
        for (const QPointF corner : {QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
            const double px = ax + corner.x() * c - corner.y() * sn;
            const double py = ay + corner.x() * sn + corner.y() * c;
            minX = std::min(minX, px), maxX = std::max(maxX, px);
            minY = std::min(minY, py), maxY = std::max(maxY, py);
        }
    }
    const QRect turned(QPoint(int(std::floor(minX)) - 2, int(std::floor(minY)) - 2),
                       QPoint(int(std::ceil(maxX)) + 2, int(std::ceil(maxY)) + 2));
    return turned & whole;
}

} // namespace layers
