/*
 * Paints a scratch line at its current column, then moves and ages it; callers that need the clean
 * pixels must read column() and save them before Draw.
 */
#include "output/OLDLine.h"

#include "output/EffectRandom.h"

#include <cmath>

namespace output {

TOLDLine::TOLDLine(int startX, QRgb color, double speed, int32_t life)
    : Life(life), X(startX), Speed(speed), Color(color)
{
}

int TOLDLine::column() const
{
    // The negated range test also turns NaN into -1, which Draw skips.
    const double c = std::nearbyint(X);
    // Far outside any picture: keep the conversion defined.
    if (!(c > -1e9 && c < 1e9))
        return -1;
    return int(c);
}

void TOLDLine::Draw(QImage &bitmap)
{
    const int col = column();
    if (col >= 0 && col < bitmap.width() && bitmap.depth() == 32) {
        const uint32_t colour = Color & 0x00FFFFFFu;
        uchar *bits = bitmap.bits();
        const qsizetype stride = bitmap.bytesPerLine();
        for (int y = 0; y < bitmap.height(); ++y) {
            auto *p = reinterpret_cast<uint32_t *>(bits + stride * y) + col;
            *p = (*p & 0xFF000000u) | colour;
        }
    }
    // Runs even when nothing was painted, so a line outside the picture still ages and dies.
    X += Speed;
    Life -= 1;
    if (Life <= 0)
        Dead = true;
}

TOLDLine newScratchLine(int width, EffectRandom &random)
{
    const int startX = width > 0 ? int(random.below(uint32_t(width))) : 0;
    // A draw of 5 gives speed 0: that line stands still.
    const double speed = (int(random.below(10)) - 5) / 5.0;
    const int32_t life = int32_t(random.below(90)) + 10;
    return TOLDLine(startX, 0xFF000000u, speed, life);
}

} // namespace output
