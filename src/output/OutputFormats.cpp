/*
 * Holds the fixed texts of the output choices and the table that ties each format to its own
 * encoder, norm, rate and size lists. Every list and the table are function-local statics: built
 * on first call, which C++11 makes thread-safe, then handed out by const reference that stays
 * valid until program exit. The table copies several of the shared lists, so a change to one of
 * those reaches the formats that use it. formatKeyOf derives the short key stored with a format,
 * and findOutputFormat maps an item text or key back to its index.
 */
#include "output/OutputFormats.h"

namespace output {

namespace lists {
const QStringList &frameSizes()
{
    // Position matters as much as text, because a choice may be read back by index: a size
    // inserted in the middle shifts the meaning of every later index. Width and height are joined
    // by a plain "x" without blanks.
    static const QStringList l{"Keep Original", "128x96",    "160x120",  "176x144",  "320x200",   "320x240",
                               "352x288",       "640x350",   "640x480",  "704x576",  "720x480",   "720x576",
                               "800x600",       "852x480",   "1024x768", "1280x720", "1280x1024", "1366x768",
                               "1600x1024",     "1600x1200", "1920x1080"};
    return l;
}
const QStringList &videoBitrates()
{
    // Index 0 is a word, not a number, so a reader has to handle it before converting the text.
    static const QStringList l{"Smart Fit", "64",    "128",   "256",   "384",   "512",   "640",
                               "768",       "900",   "1200",  "1500",  "2000",  "2500",  "3000",
                               "4000",      "6000",  "8000",  "10000", "12000", "15000", "20000",
                               "25000",     "30000", "35000", "40000", "45000", "50000"};
    return l;
}
const QStringList &frameRates()
{
    static const QStringList l{"Keep Original", "10", "12", "15", "23.97", "25", "29.97", "30"};
    return l;
}
const QStringList &aspectRatios()
{
    // The last two are whole-number forms of wide cinema ratios: 37:20 is 1.85 and 47:20 is 2.35.
    static const QStringList l{"Auto", "4:3", "16:9", "37:20", "47:20"};
    return l;
}
const QStringList &norms()
{
    // "NTSC" is index 2 here but index 1 in the two-item list of the disc formats, so a norm index
    // means something only together with its list.
    static const QStringList l{"Auto", "PAL", "NTSC"};
    return l;
}
const QStringList &audioChannels()
{
    // The first three indexes happen to equal the channel count where one is named (1 mono, 2
    // stereo); index 3 breaks the pattern, as 5.1 means six channels.
    static const QStringList l{"Keep Original", "Mono", "Stereo", "5.1 Channel Surround"};
    return l;
}
const QStringList &audioBitrates()
{
    static const QStringList l{"Smart Fit", "16",  "32",  "64",  "80",  "96",  "128",
                               "160",       "192", "256", "320", "360", "400", "480"};
    return l;
}
const QStringList &sampleRates()
{
    static const QStringList l{"Keep Original", "8000", "11025", "22050", "44100", "48000"};
    return l;
}
const QStringList &volumes()
{
    static const QStringList l{"Keep Original", "255", "225", "200", "180", "150", "100", "50", "0"};
    return l;
}
const QStringList &designVideoEncoders()
{
    // The order differs from the AVI row, which has "MPEG4" at index 3 where this list has "H264",
    // so an index taken from one must not be applied to the other.
    static const QStringList l{"Auto", "DivX", "XviD", "H264", "MPEG4"};
    return l;
}
const QStringList &designAudioEncoders()
{
    // "FLAC" appears only here; no row of the format table offers it.
    static const QStringList l{"Auto", "AAC", "AC3", "FLAC", "MP3"};
    return l;
}
} // namespace lists

QString formatKeyOf(const QString &itemText)
{
    // "MP4  (*.mp4) ..." has its first blank at 3, giving ".mp4". The pattern in brackets plays no
    // part: the VCD text names *.mpg yet yields ".vcd", which keeps it apart from ".mpg". Text
    // without a blank is used whole, and empty text gives just ".".
    const int blank = itemText.indexOf(QLatin1Char(' '));
    return QLatin1Char('.') + (blank < 0 ? itemText : itemText.left(blank)).toLower();
}

const std::vector<TOutputFormat> &OutputFormats()
{
    // The lambda runs once, during initialisation of the static, so the rows are temporary and
    // just the finished vector remains.
    static const std::vector<TOutputFormat> formats = [] {
        const QStringList &stdRates = lists::frameRates();
        const QStringList &stdSizes = lists::frameSizes();
        const QStringList &stdNorms = lists::norms();
        const QStringList discNorms{"PAL", "NTSC"};
        const QStringList autoOnly{"Auto"};
        // Rows are filled by position, so the order of these members must match the braces below.
        // normSel and sizeSel index the row's own norms and sizes and must stay within them.
        struct Row {
            const char *text;
            QStringList video, audio, norms;
            int normSel;
            QStringList rates, sizes;
            int sizeSel;
        };
        // Row order is the format index that findOutputFormat returns. MPG preselects norm 2 of
        // the standard list and the discs norm 1 of theirs, both "NTSC". 3GP has no "Keep
        // Original" size, so its selection 1 is "176x144".
        const Row rows[] = {
            {"AVI  (*.avi) Audio Video Interleaved",
             {"Auto", "DivX", "XviD", "MPEG4", "H264"},
             {"Auto", "MP3"},
             stdNorms,
             0,
             stdRates,
             stdSizes,
             0},
            {"MPG (*.mpg) Moving Pictures Experts Group",
             {"Auto", "MPEG1VIDEO", "MPEG2VIDEO"},
             autoOnly,
             stdNorms,
             2,
             stdRates,
             stdSizes,
             0},
            {"MP4  (*.mp4) Optimized for portable device",
             {"Auto", "MPEG4", "H264"},
             {"Auto", "AAC", "AC3", "MP3"},
             stdNorms,
             0,
             stdRates,
             stdSizes,
             0},
            {"WMV  (*.wmv) Windows media video",
             {"Auto", "WMV1", "WMV2", "WMV3"},
             {"Auto", "WMAV1", "WMAV2"},
             stdNorms,
             0,
             stdRates,
             stdSizes,
             0},
            {"MKV  (*.mkv) Matroska video",
             {"Auto", "H264", "AVC1"},
             {"Auto", "AAC", "AC3"},
             stdNorms,
             0,
             stdRates,
             stdSizes,
             0},
            {"MOV  (*.mov) Apple QuickTime format",
             {"Auto", "MPEG4", "H264"},
             {"Auto", "AAC", "AC3", "MP3"},
             stdNorms,
             0,
             stdRates,
             stdSizes,
             0},
            {"RM   (*.rm) RealMedia", {"Auto", "RV10", "RV20"}, autoOnly, stdNorms, 0, stdRates, stdSizes, 0},
            {"3GP  (*.3gp) 3GPP file format",
             {"Auto", "H263"},
             autoOnly,
             stdNorms,
             0,
             stdRates,
             {"128x96", "176x144", "352x288", "704x576"},
             1},
            {"FLV  (*.flv) Flash Video",
             {"Auto", "FLV"},
             {"Auto", "AAC", "MP3"},
             stdNorms,
             0,
             stdRates,
             stdSizes,
             0},
            {"SWF  (*.swf) ShockWave Flash",
             {"Auto", "FLV"},
             {"Auto", "MP3"},
             stdNorms,
             0,
             stdRates,
             stdSizes,
             0},
            {"VCD  (*.mpg) Video compact disc", autoOnly, autoOnly, discNorms, 1, autoOnly, autoOnly, 0},
            {"DVD  (*.vob) Video object", autoOnly, autoOnly, discNorms, 1, autoOnly, autoOnly, 0},
        };
        std::vector<TOutputFormat> v;
        for (const Row &r : rows) {
            TOutputFormat f;
            f.itemText = QString::fromLatin1(r.text);
            // Deriving the key from the item text keeps the two in step when a text is edited, but
            // changing the first word also changes the key.
            f.key = formatKeyOf(f.itemText);
            f.videoEncoders = r.video;
            f.audioEncoders = r.audio;
            f.norms = r.norms;
            f.normSelected = r.normSel;
            f.frameRates = r.rates;
            f.sizes = r.sizes;
            f.sizeSelected = r.sizeSel;
            v.push_back(f);
        }
        return v;
    }();
    return formats;
}

int findOutputFormat(const QString &text)
{
    // A key needs its dot: ".MP4" gives 2, "mp4" gives -1. ".vob" gives -1 as well, since the DVD
    // key is ".dvd".
    const auto &formats = OutputFormats();
    for (int i = 0; i < int(formats.size()); ++i) {
        if (formats[i].itemText.compare(text, Qt::CaseInsensitive) == 0
            || formats[i].key.compare(text, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString vbrHint()
{
    static const char *const lines[] = {
        "What is VBR:",
        "Variable bitrate (VBR) is a dynamic bitrate that used in video encoding. As opposed to",
        "constant bitrate (CBR), VBR files vary the amount of output data per time segment. VBR",
        "allows a higher bitrate (and therefore more storage space) to be allocated to the more",
        "complex segments of media files while less space is allocated to less complex segments.",
        "The average of these rates can be calculated to produce an average bitrate for the file.",
        "",
        "Advantages and disadvantages of VBR:",
        "The advantages of VBR are that it produces a better quality-to-space ratio compared to a",
        "CBR file of the same data.",
        "The disadvantages are that it may take more time to encode,as the process is more complex,",
        "and that some older hardware might not be compatible with VBR files.",
        "",
        "Help Me Choose:",
        "Video with longer film, complex scene or high-resolution please choose VBR.",
        "Short video or low-resolution video clip please do not choose VBR.",
    };
    QStringList l;
    for (const char *s : lines)
        l << QString::fromLatin1(s);
    // The separator goes between lines only, so none trails the text, and the empty entries become
    // blank lines between the sections.
    return l.join(QLatin1Char('\r'));
}

} // namespace output
