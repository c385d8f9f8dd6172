#pragma once
// The colours of the program's look, shared by the main window's painted
// artwork, the dialogs' palette and style sheet and the editors' own
// painting. One place, so that a window never carries a grey of its own.
#include <QColor>

namespace look {

inline const QColor kAccent{0x25, 0x63, 0xeb};     // fills, links, the default button
inline const QColor kAccentDark{0x1d, 0x4e, 0xd8}; // pressed accent, borders of accent faces
inline const QColor kAccentLight{0x3b, 0x76, 0xf0}; // hovered accent face
inline const QColor kInk{0x1f, 0x29, 0x37};        // text
inline const QColor kInkSoft{0x4b, 0x55, 0x63};    // secondary text, icons at rest
inline const QColor kMuted{0x9a, 0xa3, 0xaf};      // hints
inline const QColor kDisabled{0xb4, 0xbc, 0xc7};   // disabled text and icons
inline const QColor kLine{0xd8, 0xde, 0xe6};       // separators, group frames
inline const QColor kBorder{0xc8, 0xd1, 0xdc};     // borders of buttons and edits
inline const QColor kHeader{0xff, 0xff, 0xff};     // header bands, edit faces
inline const QColor kPanel{0xf4, 0xf6, 0xf9};      // window background
inline const QColor kBottomBar{0xe9, 0xed, 0xf2};  // footer bands
inline const QColor kHoverTint{0xe6, 0xee, 0xfd};
inline const QColor kPressTint{0xd2, 0xe0, 0xfb};
inline const QColor kDisabledFace{0xf1, 0xf3, 0xf6};
inline const QColor kDisabledBorder{0xdd, 0xe2, 0xe8};
inline const QColor kTrack{0xd5, 0xdb, 0xe3};      // slider grooves
inline const QColor kScreen{0x16, 0x1b, 0x22};     // behind pictures (previews)

// The font family of every caption the program draws itself.
inline constexpr const char *kFontFamily = "Liberation Sans";

} // namespace look
