// Colour values as settings store them (0x00BBGGRR, or a system colour).
#include "layers/Layer.h"

namespace layers {
namespace {

// Classic default system colours, indexed by the low byte of a system colour
// value (0x80000000 | index), as 0x00RRGGBB.
constexpr QRgb kSystemColors[] = {
    0xC8C8C8, // scroll bar
    0x000000, // background
    0x99B4D1, // active caption
    0xBFCDDB, // inactive caption
    0xF0F0F0, // menu
    0xFFFFFF, // window
    0x646464, // window frame
    0x000000, // menu text
    0x000000, // window text
    0x000000, // caption text
    0xB4B4B4, // active border
    0xF4F7FC, // inactive border
    0xABABAB, // app workspace
    0x3399FF, // highlight
    0xFFFFFF, // highlight text
    0xF0F0F0, // button face
    0xA0A0A0, // button shadow
    0x6D6D6D, // grey text
    0x000000, // button text
    0x434E54, // inactive caption text
    0xFFFFFF, // button highlight
    0x696969, // 3D dark shadow
    0xE3E3E3, // 3D light
    0x000000, // info text
    0xFFFFE1, // info background
    0x000000, // (unused)
    0x0066CC, // hot light
    0xB9D1EA, // gradient active caption
    0xD7E4F2, // gradient inactive caption
    0x3399FF, // menu highlight
    0xF0F0F0, // menu bar
};

} // namespace

QRgb colorToRgb(TColor color)
{
    const uint32_t v = uint32_t(color);
    if (color == -1)
        return 0xFF000000u;
    if (v & 0x80000000u) {
        const uint32_t index = v & 0xFFu;
        const QRgb rgb = index < std::size(kSystemColors) ? kSystemColors[index] : 0;
        return 0xFF000000u | rgb;
    }
    return qRgb(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

QRgb colorToRgba(TColor color, int alpha)
{
    return (colorToRgb(color) & 0x00FFFFFFu) | (uint32_t(std::clamp(alpha, 0, 255)) << 24);
}

TColor rgbToColor(QRgb rgb)
{
    return TColor(uint32_t(qRed(rgb)) | (uint32_t(qGreen(rgb)) << 8) | (uint32_t(qBlue(rgb)) << 16));
}

} // namespace layers
