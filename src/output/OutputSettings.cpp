/*
 * Holds which item is chosen in each output list as an index, and the item texts those indices
 * refer to. Five lists (both encoder lists, norms, frame rates and sizes) are copied from the
 * chosen format and replaced by setFormat; the rest come from shared tables that no format
 * changes. Reading goes through items and selectedText. Changes by index go through select and
 * changes by text through selectText, and both hand the format list to setFormat. A caller
 * restoring stored choices must therefore set the format first, since setFormat resets the five
 * dependent lists.
 */
#include "output/OutputSettings.h"

namespace output {

// The selected indices are value-initialised to 0, so only the lists need filling here. They come
// from the shared tables and not from format 0's own entry, so setFormat has not yet run on a new
// object.
OutputSettings::OutputSettings(const QString &folder_)
    : folder(folder_), m_videoEncoders(lists::designVideoEncoders()),
      m_audioEncoders(lists::designAudioEncoders()), m_norms(lists::norms()),
      m_frameRates(lists::frameRates()), m_sizes(lists::frameSizes())
{
}

// Needs no range check: the index starts at 0 and only setFormat changes it, after checking it
// against the same table.
const TOutputFormat &OutputSettings::format() const { return OutputFormats()[size_t(formatIndex())]; }

bool OutputSettings::setFormat(int index)
{
    // Checked before any member is touched, so a refused index leaves the old format and its lists
    // whole.
    if (index < 0 || index >= int(OutputFormats().size()))
        return false;
    const TOutputFormat &f = OutputFormats()[size_t(index)];
    m_selected[int(OutputList::Format)] = index;
    m_videoEncoders = f.videoEncoders;
    m_audioEncoders = f.audioEncoders;
    m_norms = f.norms;
    m_frameRates = f.frameRates;
    m_sizes = f.sizes;
    // An index into the old lists means nothing in the new ones, so all five are set again. Norm
    // and frame size start at the item the format names, the other three at item 0.
    m_selected[int(OutputList::VideoEncoder)] = 0;
    m_selected[int(OutputList::AudioEncoder)] = 0;
    m_selected[int(OutputList::Norm)] = f.normSelected;
    m_selected[int(OutputList::FrameRate)] = 0;
    m_selected[int(OutputList::FrameSize)] = f.sizeSelected;
    return true;
}

const QStringList &OutputSettings::items(OutputList list) const
{
    // Built once, on the first call, and static because the function returns a reference that must
    // outlive it.
    static QStringList formatTexts = [] {
        QStringList l;
        for (const TOutputFormat &f : OutputFormats())
            l << f.itemText;
        return l;
    }();
    switch (list) {
    case OutputList::Format:
        return formatTexts;
    case OutputList::FrameSize:
        return m_sizes;
    case OutputList::VideoBitrate:
        return lists::videoBitrates();
    case OutputList::VideoEncoder:
        return m_videoEncoders;
    case OutputList::FrameRate:
        return m_frameRates;
    case OutputList::AspectRatio:
        return lists::aspectRatios();
    case OutputList::Norm:
        return m_norms;
    case OutputList::AudioChannels:
        return lists::audioChannels();
    case OutputList::AudioBitrate:
        return lists::audioBitrates();
    case OutputList::SampleRate:
        return lists::sampleRates();
    case OutputList::AudioEncoder:
        return m_audioEncoders;
    case OutputList::Volume:
        return lists::volumes();
    }
    return formatTexts;
}

// QStringList::value gives an empty string when the index lies outside the list, for example when
// a format brings an empty one.
QString OutputSettings::selectedText(OutputList list) const { return items(list).value(selected(list)); }

bool OutputSettings::select(OutputList list, int index)
{
    // The format can't just store its index as the other lists do: its dependent lists have to be
    // rebuilt with it.
    if (list == OutputList::Format)
        return setFormat(index);
    if (index < 0 || index >= items(list).size())
        return false;
    m_selected[int(list)] = index;
    return true;
}

bool OutputSettings::selectText(OutputList list, const QString &text)
{
    if (list == OutputList::Format)
        return setFormat(findOutputFormat(text));
    // indexOf gives -1 for an unknown text, which select refuses, so the earlier choice stays. If
    // a text occurs twice, the first one is taken.
    return select(list, int(items(list).indexOf(text)));
}

QString OutputSettings::controlName(OutputList list)
{
    // There is no default label, so a compiler can warn when a new enumerator lacks a case; the
    // empty string below answers for values outside the enum.
    switch (list) {
    case OutputList::Format:
        return QStringLiteral("ComboBox_format");
    case OutputList::FrameSize:
        return QStringLiteral("cboFrameSize");
    case OutputList::VideoBitrate:
        return QStringLiteral("VideoBitrate");
    case OutputList::VideoEncoder:
        return QStringLiteral("Video_Encoder");
    case OutputList::FrameRate:
        return QStringLiteral("grpFrameRate");
    case OutputList::AspectRatio:
        return QStringLiteral("grpAspectRatio");
    case OutputList::Norm:
        return QStringLiteral("Norm");
    case OutputList::AudioChannels:
        return QStringLiteral("grpAudioChannels");
    case OutputList::AudioBitrate:
        return QStringLiteral("AudioBitrate");
    case OutputList::SampleRate:
        return QStringLiteral("Audio_SampleRate");
    case OutputList::AudioEncoder:
        return QStringLiteral("Audio_Encoder");
    case OutputList::Volume:
        return QStringLiteral("AudioVolume");
    }
    return QString();
}

// Differs from controlName for most lists: FrameSize is "FrameSize" here but "cboFrameSize" there,
// so the two can't be swapped.
QString OutputSettings::keyName(OutputList list)
{
    switch (list) {
    case OutputList::Format:
        return QStringLiteral("Format");
    case OutputList::FrameSize:
        return QStringLiteral("FrameSize");
    case OutputList::VideoBitrate:
        return QStringLiteral("VideoBitrate");
    case OutputList::VideoEncoder:
        return QStringLiteral("VideoEncoder");
    case OutputList::FrameRate:
        return QStringLiteral("FrameRate");
    case OutputList::AspectRatio:
        return QStringLiteral("AspectRatio");
    case OutputList::Norm:
        return QStringLiteral("Norm");
    case OutputList::AudioChannels:
        return QStringLiteral("AudioChannels");
    case OutputList::AudioBitrate:
        return QStringLiteral("AudioBitrate");
    case OutputList::SampleRate:
        return QStringLiteral("SampleRate");
    case OutputList::AudioEncoder:
        return QStringLiteral("AudioEncoder");
    case OutputList::Volume:
        return QStringLiteral("Volume");
    }
    return QString();
}

} // namespace output
