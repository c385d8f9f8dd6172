#pragma once
// Watermark templates: one JSON file that holds a whole design (Design.h),
// the layer stack with its keys, the effect values and the output settings.
//
//   {
//     "version": 1,                     // the file format; missing: 1
//     "layers": [                       // index 0 is the top layer
//       { "kind": "text", "Visible": true, "Lines": ["Sample"], "PosX": 5,
//         "Color": "#FFFFFF", "Stroke": true, ...,
//         "keys": [ { "KeyTime": 0, "Opacity": 0 }, { "KeyTime": 1000000 } ] },
//       { "kind": "image", "FileName": "logo.png", "Loop": true, "Opacity": 180 },
//       { "kind": "shape", "ShapeKind": 2, "Points": [[10, 10], [200, 80]] }
//     ],
//     "effects": { "Brightness": 20, ... },           // the eleven values by name
//     "output": { "Format": ".mp4", "FrameSize": "Keep Original",
//                 "VBR": false, "Subtitles": true,
//                 "Destination": "Original Folder(s)" }  // or a folder path
//   }
//
// Versions. Writing always puts "version": kTemplateVersion. Reading takes a
// file without "version" as version 1 and refuses a version newer than
// kTemplateVersion with newerTemplateMessage(), before looking at anything
// else (a newer file may hold sections this build does not know). A change
// of the format that an older build would misread raises the version.
//
// A layer object holds the fields of its settings record under their record
// names; a missing field takes the value a new layer gets in the editors. A key
// holds KeyTime (microseconds) and the settings fields it changes; the rest
// come from the layer. Colours are "#RRGGBB" (DrawColor may be null: none).
// Shape points are [x, y] in frame pixels. Picture paths may be relative to the
// template's folder. The output section names the output window's lists by
// what they hold (OutputSettings::keyName: Format, FrameSize, VideoBitrate,
// VideoEncoder, FrameRate, AspectRatio, Norm, AudioChannels, AudioBitrate,
// SampleRate, AudioEncoder, Volume) and takes their item texts (Format also
// a key such as ".mkv"); VBR and Subtitles are true or false, Destination
// "Original Folder(s)" or a folder. A list left out takes the item the window
// selects for the chosen format.
//
// Text and picture layers may also hold "Anchor" (TopLeft, Top, TopRight,
// Left, Center, Right, BottomLeft, Bottom, BottomRight), "Margin" (percent of
// the frame's shorter side, 0..50), "Fit" (ShortSide, Width = AutoSize, Off)
// and "FitPercent" (0..100); they are written only where a layer uses them,
// and an anchored layer without PosX / PosY sits at its anchored place (see
// layers/FramePlacement.h). Text lines keep their {variables} as written.
//
// Reading checks every field (type, range, list membership, unknown names) and
// reports the first bad one by its path, e.g. `layers[1].keys[0].Opacity`.
// The limits are those the layers draw within: at most 1,000 layers, 1,000
// lines of 10,000 characters a text layer and 1,000,000 characters of text in
// all, 100,000 keys a layer, 100,000 points a shape, within +/-32767 pixels.
// Writing and reading give back the same design. Main thread (layers are made
// here).
#include "output/Design.h"

#include <QByteArray>
#include <QString>

namespace output {

// The template format this build writes, and the newest it reads.
inline constexpr int kTemplateVersion = 1;

// The refusal of a template of a newer format, e.g. "This template is
// version 3; this Stampel reads version 1 and older."
QString newerTemplateMessage(qint64 version);

// Parses template text. `baseFolder` resolves relative picture paths;
// `defaultFolder` is the destination folder when "Destination" is missing.
// False with `error` set ("layers[0].FontSize: ...") on any fault; `out` is
// then unspecified.
bool parseTemplate(const QByteArray &json, const QString &baseFolder, const QString &defaultFolder,
                   Design &out, QString *error);
// Reads a template file (at most 16 MiB). `error` does not name the file:
// the caller does.
bool readTemplate(const QString &path, const QString &defaultFolder, Design &out, QString *error);

// The template as JSON text. Picture paths inside `baseFolder` are written
// relative to it.
QByteArray templateToJson(const Design &t, const QString &baseFolder);
// Writes a template file (replacing it as a whole); false with `error` set.
bool writeTemplate(const QString &path, const Design &t, QString *error);

} // namespace output
