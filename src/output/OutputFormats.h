#pragma once
// The twelve output formats and the item lists of the output window. These are
// the texts the user sees and the templates store; the option builder reads the
// chosen items back by index or text.
#include <QString>
#include <QStringList>

#include <vector>

namespace output {

// One entry of the format list with the lists it puts into the window.
struct TOutputFormat {
    QString itemText; // as shown, e.g. "MP4  (*.mp4) Optimized for portable device"
    QString key;      // "." + lower-cased first word: ".mp4", ".vcd"
    QStringList videoEncoders;
    QStringList audioEncoders;
    QStringList norms;
    int normSelected = 0; // index into norms chosen when the format is picked
    QStringList frameRates;
    QStringList sizes;
    int sizeSelected = 0; // index into sizes chosen when the format is picked
};

// The twelve formats in list order (index 0 "AVI" ... 11 "DVD").
const std::vector<TOutputFormat> &OutputFormats();

// Index of the format whose item text or key (".mp4", ".vcd") equals `text`
// (case-insensitive); -1 when none does.
int findOutputFormat(const QString &text);

// Format key of an item text: "." + the lower-cased text up to its first blank.
QString formatKeyOf(const QString &itemText);

// The fixed lists of the output window (design item texts, index 0 first).
namespace lists {
const QStringList &frameSizes();          // cboFrameSize, "Keep Original", "128x96", ...
const QStringList &videoBitrates();       // VideoBitrate, "Smart Fit", "64", ... (kbit/s)
const QStringList &frameRates();          // grpFrameRate, "Keep Original", "10", ...
const QStringList &aspectRatios();        // grpAspectRatio, "Auto", "4:3", ...
const QStringList &norms();               // Norm at design, "Auto", "PAL", "NTSC"
const QStringList &audioChannels();       // grpAudioChannels, "Keep Original", "Mono", ...
const QStringList &audioBitrates();       // AudioBitrate, "Smart Fit", "16", ... (kbit/s)
const QStringList &sampleRates();         // Audio_SampleRate, "Keep Original", "8000", ...
const QStringList &volumes();             // AudioVolume, "Keep Original", "255", ..., "0"
const QStringList &designVideoEncoders(); // Video_Encoder before any format is chosen
const QStringList &designAudioEncoders(); // Audio_Encoder before any format is chosen
} // namespace lists

// Caption of the subtitle check box and of the two destination choices.
inline const char *const kSubtitleCaption = "Subtitle (if have subtitle)";
inline const char *const kOriginalFolders = "Original Folder(s)";
inline const char *const kToNewFolder = "To New Folder";

// The hint of the "VBR" check box, lines separated by "\r".
QString vbrHint();

} // namespace output
