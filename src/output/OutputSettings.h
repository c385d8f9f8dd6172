#pragma once
// The output window's settings as data: the chosen item of every list, "VBR",
// subtitles and the destination. The window binds its controls to one of these;
// templates and the command line fill it by item text. Not thread-safe: owned
// and changed on the main thread, copied for a run.
#include "output/OutputFormats.h"

#include <QString>
#include <QStringList>

#include <array>

namespace output {

// The lists of the output window, each named after its control.
enum class OutputList {
    Format,        // ComboBox_format
    FrameSize,     // cboFrameSize
    VideoBitrate,  // VideoBitrate
    VideoEncoder,  // Video_Encoder
    FrameRate,     // grpFrameRate
    AspectRatio,   // grpAspectRatio
    Norm,          // Norm
    AudioChannels, // grpAudioChannels
    AudioBitrate,  // AudioBitrate
    SampleRate,    // Audio_SampleRate
    AudioEncoder,  // Audio_Encoder
    Volume,        // AudioVolume
};
inline constexpr int kOutputListCount = 12;

class OutputSettings {
public:
    // As the window first shows: format 0 with the design encoder lists, every
    // list at item 0, "VBR" off, subtitles kept, "To New Folder" with `folder`.
    explicit OutputSettings(const QString &folder = QString());

    // Picks a format and rebuilds its lists (encoders back to "Auto", norms,
    // frame rates and sizes at the format's selected items). Other lists keep
    // their choice. Returns false (and changes nothing) for an index out of range.
    bool setFormat(int index);
    int formatIndex() const { return m_selected[int(OutputList::Format)]; }
    const TOutputFormat &format() const;
    QString formatKey() const { return format().key; }

    const QStringList &items(OutputList list) const;
    int selected(OutputList list) const { return m_selected[int(list)]; }
    QString selectedText(OutputList list) const;
    // Selecting the format list is setFormat. False when out of range.
    bool select(OutputList list, int index);
    // Selects the item whose text equals `text` exactly (the format list also
    // takes a key such as ".mp4"); false when the list holds no such item.
    bool selectText(OutputList list, const QString &text);

    // Control name of a list ("cboFrameSize", ...), the window's objectName.
    static QString controlName(OutputList list);
    // Name of a list in templates and their messages: the enumerator's name
    // ("Format", "FrameSize", "VideoBitrate", ...).
    static QString keyName(OutputList list);

    bool vbr = false;             // VBR_CHECK: constant quantiser instead of a bit rate
    bool subtitles = true;        // text_check: keep subtitle streams
    bool originalFolders = false; // true: "Original Folder(s)", false: "To New Folder"
    QString folder;               // destination of "To New Folder"

private:
    std::array<int, kOutputListCount> m_selected{};
    QStringList m_videoEncoders, m_audioEncoders, m_norms, m_frameRates, m_sizes;
};

} // namespace output
