// The option builder: whole option texts for a table of settings and sources,
// the output-name rule, and the format lists.
#include "output/OptionBuilder.h"
#include "output/OutputName.h"

#include "workspace/VideoList.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <utility>
#include <vector>

using namespace output;
using L = OutputList;

namespace {

// clip.avi: 640 x 480, MPEG-4 at 1000 kbit/s, MP3 at 128 kbit/s stereo, 25 fps.
TCurrentSource aviSource()
{
    TCurrentSource s;
    // Only the stem "clip" reaches the expected output names. The file is never opened by these
    // tests, so the folder /v need not exist.
    s.FileName = QStringLiteral("/v/clip.avi");
    s.VideoBitrateText = QStringLiteral("1000");
    s.AudioBitrateText = QStringLiteral("128");
    s.FrameRateText = QStringLiteral("25");
    s.Width = 640;
    s.Height = 480;
    s.AudioChannels = 2;
    s.SourceExt = QStringLiteral(".avi");
    s.AudioCodec = QStringLiteral("mp3");
    // mpeg4 and mp3 are what an .avi takes by default, which is why the untouched source expects
    // both streams copied there (all_copy). Changing either codec here would change the expected
    // text of many rows.
    s.VideoCodec = QStringLiteral("mpeg4");
    return s;
}

// One row of the option table. The rows are filled by position, so a new field belongs at the end
// and needs a default, as expectedEnding has; otherwise every row must change.
struct OptionCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char *name;
    const char *format;                                // item text or key
    std::vector<std::pair<L, const char *>> choices;   // item texts
    // Runs after the format and the choices are set, so it can override both the source and the
    // settings.
    void (*tweak)(TCurrentSource &, OutputSettings &); // may be null
    bool hook;
    // Compared character for character, including the leading space and the double space that
    // follows "-qscale 6" in the VBR row.
    const char *expected;
    // Rows that leave this out must be .mp4 rows. Any other format has to give its own ending, and
    // the disc formats add norm and type to it, as in "_(new)_pal_vcd.mpg".
    const char *expectedEnding = "_(new).mp4"; // file name after "clip"
};

// Wider than 4:3, so a 640x480 target needs bars above and below: 1920 / (4/3) = 1440 lines, and
// (1440 - 1080) / 2 = 180 on each side. The padding is done at source size and the scaling after
// it.
void size1920(TCurrentSource &s, OutputSettings &)
{
    s.Width = 1920;
    s.Height = 1080;
}
// Narrower than 4:3, so the bars go left and right: 640 * 4/3 = 853.3 wide, (853.3 - 480) / 2 =
// 186.7, made even as 186, and 480 + 2 * 186 = 852.
void portrait(TCurrentSource &s, OutputSettings &)
{
    s.Width = 480;
    s.Height = 640;
}
// Nearly the shape of 852x480 (1.775): 1280 / 1.775 = 721.1 lines against 720, about half a line a
// side. Made even, that margin is 0, so the filter only scales.
void size1280(TCurrentSource &s, OutputSettings &)
{
    s.Width = 1280;
    s.Height = 720;
}
// As stored, 720 / 576 = 1.25, a little narrower than 4:3. The expected bars follow from those
// stored pixels: 576 * 4/3 = 768, and (768 - 720) / 2 = 24 on each side.
void size720(TCurrentSource &s, OutputSettings &)
{
    s.Width = 720;
    s.Height = 576;
}
// Above the 29.97 ceiling of .mpg, which lowers it, while .avi passes it on unchanged.
void rate5994(TCurrentSource &s, OutputSettings &) { s.FrameRateText = QStringLiteral("59.94"); }
// Below the 23.97 floor of .mpg, which raises it, while .avi keeps 8.
void rate8(TCurrentSource &s, OutputSettings &) { s.FrameRateText = QStringLiteral("8"); }
// Whether six channels survive depends on the audio encoder: the .rm row keeps "-ac 6" with ac3,
// while the row that chooses MP3 drops to "-ac 2". The video codec stays mpeg4, so an .avi can
// still copy the picture.
void sixAac(TCurrentSource &s, OutputSettings &)
{
    s.AudioChannels = 6;
    s.AudioCodec = QStringLiteral("aac");
    s.SourceExt = QStringLiteral(".mp4");
}
// Minus one for rate and channels, together with an empty codec, stands for a source without audio
// information. No audio option may then appear, not even for channels, sample rate, bit rate or
// encoder chosen by the user.
void noAudio(TCurrentSource &s, OutputSettings &)
{
    s.AudioBitrateText = QStringLiteral("-1");
    s.AudioChannels = -1;
    s.AudioCodec.clear();
}
// The one tweak that changes the settings instead of the source. VBR puts "-qscale 6" in place of
// "-b:v", and switching subtitles off adds "-sn" at the end.
void vbrNoSubs(TCurrentSource &, OutputSettings &o)
{
    o.vbr = true;
    o.subtitles = false;
}
// The rate depends on the codec pair. MPEG-4 needs more bits than H.264 for the same picture, so
// 800 becomes 1600 for a default .avi but stays 800 when the target is H.264 too. In the .mp4 row
// the mp3 audio is copied, although worked_example turns the same codec from an .avi into aac.
void h264At800(TCurrentSource &s, OutputSettings &)
{
    s.VideoCodec = QStringLiteral("h264");
    s.VideoBitrateText = QStringLiteral("800");
    s.SourceExt = QStringLiteral(".mp4");
}
// Only the extension changes while the codec stays mpeg4, so the higher rate hangs on the
// extension alone: 1000 becomes 4000 for .avi, and 2000 for .mkv, where the plain source is halved
// to 500.
void rmvb(TCurrentSource &s, OutputSettings &) { s.SourceExt = QStringLiteral(".rmvb"); }
// An .mp4 takes ac3 as it is, although its own default for an mp3 source is to encode to aac.
void ac3Source(TCurrentSource &s, OutputSettings &) { s.AudioCodec = QStringLiteral("ac3"); }
// The fraction must not make the text count as "no audio": the row still expects the audio
// options, with 300.5 coming out as 256k.
void fractionalAudio(TCurrentSource &s, OutputSettings &) { s.AudioBitrateText = QStringLiteral("300.5"); }
// 1.5 is exact in a float, so it prints as "1.5" without stray digits. The DVD row takes it over
// as "-aspect"; the other disc rows, which leave the field alone, expect 1.3333.
void aspect15(TCurrentSource &s, OutputSettings &) { s.AspectRatio = 1.5f; }
// Sources whose codecs no container is named after: the library guesses no
// encoder for "aaa.wmav2" and the like.
void wmvSource(TCurrentSource &s, OutputSettings &)
{
    s.VideoCodec = QStringLiteral("wmv2");
    s.AudioCodec = QStringLiteral("wmav2");
    s.SourceExt = QStringLiteral(".wmv");
}
void vorbisSource(TCurrentSource &s, OutputSettings &)
{
    s.VideoCodec = QStringLiteral("vp8");
    s.AudioCodec = QStringLiteral("vorbis");
    s.SourceExt = QStringLiteral(".mkv");
}
void pcmSource(TCurrentSource &s, OutputSettings &)
{
    s.AudioCodec = QStringLiteral("pcm_s16le");
    s.SourceExt = QStringLiteral(".mov");
}
// Both codecs fit .mpg, which copies them, while .dvd must encode the very same streams again.
void mpeg2Source(TCurrentSource &s, OutputSettings &)
{
    s.VideoCodec = QStringLiteral("mpeg2video");
    s.AudioCodec = QStringLiteral("mp2");
    s.SourceExt = QStringLiteral(".mpg");
}

// No row with hook set expects "-c:v copy": the hook needs decoded pictures, so the video is
// encoded even where its codec would fit. Audio copying is not affected by it. A pad or scale
// filter rules out copying the video in the same way, and a chosen bit rate or encoder keeps the
// stream it belongs to from being copied.
const OptionCase kCases[] = {
    {"worked_example",
     ".mp4",
     {},
     nullptr,
     false,
     " -b:v 500k -b:a 128k -ac 2 -r 25 -c:a aac -astrict experimental"},
    {"all_copy",
     ".avi",
     {},
     nullptr,
     false,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy -c:v copy",
     "_(new).avi"},
    {"hook_prevents_video_copy",
     ".avi",
     {},
     nullptr,
     true,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy",
     "_(new).avi"},
    {"pad_top_bottom",
     ".avi",
     {{L::FrameSize, "640x480"}},
     size1920,
     false,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy -aspect 1.33333333333333"
     " -vf \"pad=1920:1440:0:180:black,scale=640:480\"",
     "_(new).avi"},
    {"pad_left_right",
     ".avi",
     {{L::FrameSize, "1280x720"}},
     nullptr,
     false,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy -aspect 1.77777777777778"
     " -vf \"pad=852:480:106:0:black,scale=1280:720\"",
     "_(new).avi"},
    {"pad_portrait",
     ".avi",
     {{L::FrameSize, "640x480"}},
     portrait,
     false,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy -aspect 1.33333333333333"
     " -vf \"pad=852:640:186:0:black,scale=640:480\"",
     "_(new).avi"},
    {"zero_margin_scales_only",
     ".avi",
     {{L::FrameSize, "852x480"}},
     size1280,
     false,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy -aspect 1.775 -vf \"scale=852:480\"",
     "_(new).avi"},
    {"stored_size_not_display_aspect",
     ".avi",
     {{L::FrameSize, "320x240"}},
     size720,
     false,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy -aspect 1.33333333333333"
     " -vf \"pad=768:576:24:0:black,scale=320:240\"",
     "_(new).avi"},
    {"chosen_size_replaces_chosen_aspect",
     ".avi",
     {{L::FrameSize, "640x480"}, {L::AspectRatio, "16:9"}},
     nullptr,
     true,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy -aspect 1.33333333333333 -vf \"scale=640:480\"",
     "_(new).avi"},
    {"same_size_copy_has_no_filter",
     ".avi",
     {{L::FrameSize, "640x480"}},
     nullptr,
     false,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy -c:v copy -aspect 1.33333333333333",
     "_(new).avi"},
    {"fast_source_rate",
     ".avi",
     {},
     rate5994,
     true,
     " -b:v 1000k -b:a 128k -ac 2 -r 59.94 -c:a copy",
     "_(new).avi"},
    {"fast_source_rate_mpg",
     ".mpg",
     {},
     rate5994,
     true,
     " -b:v 1000k -b:a 128k -ac 2 -r 29.97",
     "_(new).mpg"},
    {"slow_source_rate",
     ".avi",
     {},
     rate8,
     true,
     " -b:v 1000k -b:a 128k -ac 2 -r 8 -c:a copy",
     "_(new).avi"},
    {"slow_source_rate_mpg", ".mpg", {}, rate8, true, " -b:v 1000k -b:a 128k -ac 2 -r 23.97", "_(new).mpg"},
    {"chosen_rate_mpg_clamped",
     ".mpg",
     {{L::FrameRate, "15"}, {L::AudioBitrate, "320"}},
     nullptr,
     true,
     " -b:v 1000k -b:a 192k -ac 2 -r 23.97",
     "_(new).mpg"},
    {"six_channels_ac3_default",
     ".rm",
     {},
     sixAac,
     true,
     " -b:v 1000k -b:a 128k -ac 6 -r 25 -c:a ac3",
     "_(new).rm"},
    {"six_channels_mp3_chosen",
     ".avi",
     {{L::AudioEncoder, "MP3"}},
     sixAac,
     false,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a libmp3lame -c:v copy",
     "_(new).avi"},
    {"six_channels_aac_mp4",
     ".mp4",
     {{L::AudioChannels, "5.1 Channel Surround"}},
     nullptr,
     true,
     " -b:v 500k -b:a 128k -ac 6 -r 25 -c:a aac -astrict experimental"},
    {"no_audio_information",
     ".mp4",
     {{L::AudioChannels, "Stereo"},
      {L::SampleRate, "44100"},
      {L::AudioBitrate, "96"},
      {L::AudioEncoder, "AC3"}},
     noAudio,
     true,
     " -b:v 500k -r 25"},
    {"no_audio_information_3gp",
     ".3gp",
     {},
     noAudio,
     true,
     " -b:v 1000k -r 25 -aspect 1.22222222222222 -vf \"pad=640:524:0:22:black,scale=176:144\"",
     "_(new).3gp"},
    {"3gp_audio",
     ".3gp",
     {{L::FrameSize, "352x288"}},
     nullptr,
     true,
     " -b:v 1000k -b:a 12.2k -ac 1 -ar 8000 -r 25 -aspect 1.22222222222222"
     " -vf \"pad=640:524:0:22:black,scale=352:288\"",
     "_(new).3gp"},
    {"fractional_audio_rate_is_audio",
     ".mp4",
     {},
     fractionalAudio,
     true,
     " -b:v 500k -b:a 256k -ac 2 -r 25 -c:a aac -astrict experimental"},
    {"divx",
     ".avi",
     {{L::VideoEncoder, "DivX"}},
     nullptr,
     true,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy -c:v mpeg4 -tag:v DIVX -vstrict unofficial",
     "_(new).avi"},
    {"xvid_and_chosen_rates",
     ".avi",
     {{L::VideoEncoder, "XviD"}, {L::VideoBitrate, "2000"}, {L::AudioBitrate, "16"}},
     nullptr,
     true,
     " -b:v 2000k -b:a 64k -ac 2 -r 25 -c:v libxvid",
     "_(new).avi"},
    {"mkv",
     ".mkv",
     {},
     nullptr,
     true,
     " -b:v 500k -b:a 256k -ac 2 -r 25 -c:a ac3 -c:v libx264 -threads 4",
     "_(new).mkv"},
    {"vcd_pal",
     ".vcd",
     {{L::Norm, "PAL"}},
     nullptr,
     true,
     " -b:v 1000k -target pal-vcd -aspect 1.33333333333333 -ac 2",
     "_(new)_pal_vcd.mpg"},
    {"dvd_ntsc_source_aspect",
     ".dvd",
     {},
     aspect15,
     true,
     " -b:v 1000k -target ntsc-dvd -aspect 1.5 -ac 2",
     "_(new)_ntsc_dvd.mpg"},
    {"wmv_defaults",
     ".wmv",
     {},
     nullptr,
     true,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a wmav2 -c:v wmv2",
     "_(new).wmv"},
    {"flv_sample_rate",
     ".flv",
     {{L::SampleRate, "48000"}},
     nullptr,
     true,
     " -b:v 1000k -b:a 128k -ac 2 -ar 44100 -r 25",
     "_(new).flv"},
    {"mov_chosen_ac3",
     ".mov",
     {{L::AudioEncoder, "AC3"}},
     nullptr,
     true,
     " -b:v 500k -b:a 128k -ac 2 -r 25 -c:a ac3",
     "_(new).mov"},
    {"vbr_volume_mono_no_subtitles",
     ".avi",
     {{L::Volume, "200"}, {L::AudioChannels, "Mono"}, {L::SampleRate, "48000"}},
     vbrNoSubs,
     true,
     " -vol 200 -qscale 6  -b:a 128k -ac 1 -ar 48000 -r 25 -sn",
     "_(new).avi"},
    {"volume_zero_drops_audio",
     ".mp4",
     {{L::Volume, "0"}},
     nullptr,
     true,
     " -an -b:v 500k -b:a 128k -ac 2 -r 25 -c:a aac -astrict experimental"},
    {"h264_source_to_avi_doubles",
     ".avi",
     {},
     h264At800,
     true,
     " -b:v 1600k -b:a 128k -ac 2 -r 25 -c:a copy",
     "_(new).avi"},
    {"h264_source_to_avi_h264_as_is",
     ".avi",
     {{L::VideoEncoder, "H264"}},
     h264At800,
     true,
     " -b:v 800k -b:a 128k -ac 2 -r 25 -c:a copy -c:v libx264 -threads 4",
     "_(new).avi"},
    {"h264_source_to_mp4_as_is", ".mp4", {}, h264At800, true, " -b:v 800k -b:a 128k -ac 2 -r 25 -c:a copy"},
    {"rmvb_source_quadruples",
     ".avi",
     {},
     rmvb,
     true,
     " -b:v 4000k -b:a 128k -ac 2 -r 25 -c:a copy",
     "_(new).avi"},
    {"rmvb_source_to_mkv_doubles",
     ".mkv",
     {},
     rmvb,
     true,
     " -b:v 2000k -b:a 256k -ac 2 -r 25 -c:a ac3 -c:v libx264 -threads 4",
     "_(new).mkv"},
    // An empty default (".vcd" names no container) or an empty guess for the
    // source codec never makes a copy.
    {"vcd_without_hook_encodes",
     ".vcd",
     {},
     nullptr,
     false,
     " -b:v 1000k -target ntsc-vcd -aspect 1.33333333333333 -ac 2",
     "_(new)_ntsc_vcd.mpg"},
    {"vcd_wmv_source_encodes",
     ".vcd",
     {},
     wmvSource,
     false,
     " -b:v 1000k -target ntsc-vcd -aspect 1.33333333333333 -ac 2",
     "_(new)_ntsc_vcd.mpg"},
    // The disc targets fix size, rate and codecs: even the DVD's own codecs
    // are encoded again.
    {"dvd_mpeg2_source_encodes",
     ".dvd",
     {},
     mpeg2Source,
     false,
     " -b:v 1000k -target ntsc-dvd -aspect 1.33333333333333 -ac 2",
     "_(new)_ntsc_dvd.mpg"},
    {"3gp_wma_source_encodes_audio",
     ".3gp",
     {{L::FrameSize, "352x288"}},
     wmvSource,
     false,
     " -b:v 1000k -b:a 12.2k -ac 1 -ar 8000 -r 25 -aspect 1.22222222222222"
     " -vf \"pad=640:524:0:22:black,scale=352:288\"",
     "_(new).3gp"},
    {"3gp_vorbis_source_encodes_audio",
     ".3gp",
     {{L::FrameSize, "352x288"}},
     vorbisSource,
     false,
     " -b:v 1000k -b:a 12.2k -ac 1 -ar 8000 -r 25 -aspect 1.22222222222222"
     " -vf \"pad=640:524:0:22:black,scale=352:288\"",
     "_(new).3gp"},
    {"3gp_pcm_source_encodes_audio",
     ".3gp",
     {{L::FrameSize, "352x288"}},
     pcmSource,
     false,
     " -b:v 1000k -b:a 12.2k -ac 1 -ar 8000 -r 25 -aspect 1.22222222222222"
     " -vf \"pad=640:524:0:22:black,scale=352:288\"",
     "_(new).3gp"},
    {"mpg_mpeg2_source_copies",
     ".mpg",
     {},
     mpeg2Source,
     false,
     " -b:v 1000k -b:a 128k -ac 2 -r 25 -c:a copy -c:v copy",
     "_(new).mpg"},
    {"ac3_source_copied_into_mp4", ".mp4", {}, ac3Source, true, " -b:v 500k -b:a 128k -ac 2 -r 25 -c:a copy"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OptionCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const OptionCase &c, std::ostream *os) { *os << c.name; }

class OptionTable : public ::testing::TestWithParam<OptionCase> {};

TEST_P(OptionTable, WholeOptionText)
{
    const OptionCase &c = GetParam();
    // A fresh, empty folder for each row keeps "_(new)" free. In a shared folder an earlier file
    // could turn the expected name into "_(new_1)".
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    OutputSettings settings(dir.path());
    // The format has to come first, because selecting it rebuilds the other lists and can reset
    // what was chosen in them. A refused selection stops the row here, since the text built
    // afterwards would belong to other settings.
    ASSERT_TRUE(settings.selectText(L::Format, QString::fromLatin1(c.format))) << c.format;
    for (const auto &[list, text] : c.choices)
        ASSERT_TRUE(settings.selectText(list, QString::fromLatin1(text)))
            << OutputSettings::controlName(list).toStdString() << " " << text;
    TCurrentSource source = aviSource();
    if (c.tweak)
        c.tweak(source, settings);
    BuildEnv env;
    // Fixed so that the expected "-threads 4" of the libx264 rows does not depend on the machine
    // running the test.
    env.processorCount = 4;
    const media::TOutputOptions out = BuildOutputOptions(settings, source, c.hook, env);
    EXPECT_EQ(out.Options.toStdString(), std::string(c.expected));
    EXPECT_EQ(out.VideoInputHook, c.hook);
    EXPECT_EQ(out.BitsPixel, 32);
    EXPECT_EQ(out.FileName, dir.path() + QStringLiteral("/clip") + QString::fromLatin1(c.expectedEnding));
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionTable, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(OptionBuilder, KeepOriginalKeepsTheSourceRateWhereTheFormatCarriesIt)
{
    // Every format against the rates cameras and phones record at. MPEG-1/2
    // files keep to 23.97..29.97, 3GP's H.263 and RealMedia's tables take
    // 12..30 and fall back to 23.976, VCD and DVD follow their targets; the
    // rest keep the source's rate, so no picture is dropped.
    const char *rates[] = {"24", "25", "29.97", "30", "50", "59.94", "60"};
    // The two kinds of limit differ. The .mpg format clamps to the nearer end, so 30 and 60 both
    // give 29.97. The .rm and .3gp formats replace a rate outside their range with 23.976, and 30
    // itself is already outside: 29.97 stays, 30 does not.
    const struct {
        const char *format;
        // Runs parallel to rates, so a rate added there needs a value in the same place in each
        // row, and the 7 here and in the loop must grow with it.
        const char *expected[7]; // "-r" value per rate; "" for none
    } cases[] = {
        {".avi", {"24", "25", "29.97", "30", "50", "59.94", "60"}},
        {".mp4", {"24", "25", "29.97", "30", "50", "59.94", "60"}},
        {".wmv", {"24", "25", "29.97", "30", "50", "59.94", "60"}},
        {".mkv", {"24", "25", "29.97", "30", "50", "59.94", "60"}},
        {".mov", {"24", "25", "29.97", "30", "50", "59.94", "60"}},
        {".flv", {"24", "25", "29.97", "30", "50", "59.94", "60"}},
        {".swf", {"24", "25", "29.97", "30", "50", "59.94", "60"}},
        {".mpg", {"24", "25", "29.97", "29.97", "29.97", "29.97", "29.97"}},
        {".rm", {"24", "25", "29.97", "23.976", "23.976", "23.976", "23.976"}},
        {".3gp", {"24", "25", "29.97", "23.976", "23.976", "23.976", "23.976"}},
        {".vcd", {"", "", "", "", "", "", ""}},
        {".dvd", {"", "", "", "", "", "", ""}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto &c : cases)
        for (int i = 0; i < 7; ++i) {
            // Names the format and the rate in any failure of this pass, which the bare rate
            // values would not show.
            SCOPED_TRACE(std::string(c.format) + " at " + rates[i] + " fps");
            // New settings for each pass, so that nothing selected for one format carries over
            // into the next.
            OutputSettings settings(dir.path());
            ASSERT_TRUE(settings.selectText(L::Format, QString::fromLatin1(c.format)));
            TCurrentSource source = aviSource();
            source.FrameRateText = QString::fromLatin1(rates[i]);
            BuildEnv env;
            env.processorCount = 4;
            const QString options = BuildOutputOptions(settings, source, true, env).Options;
            // The spaces on both sides make this match "-r" as a whole option only, and the group
            // takes everything up to the next space.
            const QRegularExpression r(QStringLiteral(" -r (\\S+)"));
            const QRegularExpressionMatch m = r.match(options);
            // No match yields an empty string, which is just what the .vcd and .dvd rows expect:
            // "-target" sets their rate, so "-r" must be absent.
            EXPECT_EQ(m.hasMatch() ? m.captured(1).toStdString() : std::string(), c.expected[i])
                << options.toStdString();
        }
}

TEST(OptionBuilder, SingleProcessorAddsNoThreads)
{
    // Only the option text is looked at here, and building it does not need the output folder to
    // exist.
    OutputSettings settings(QStringLiteral("/nonexistent-out"));
    settings.selectText(L::Format, QStringLiteral(".mkv"));
    BuildEnv env;
    env.processorCount = 1;
    const media::TOutputOptions out = BuildOutputOptions(settings, aviSource(), true, env);
    EXPECT_FALSE(out.Options.contains(QLatin1String("-threads")));
    // The encoder is the last option of an .mkv, so the text must end right after its name. With
    // four processors " -threads 4" would follow.
    EXPECT_TRUE(out.Options.endsWith(QLatin1String("-c:v libx264")));
}

TEST(OptionBuilder, OutputNamesNeverReuseAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString base = dir.filePath(QStringLiteral("clip"));
    // Creates an empty file and reports whether that worked. The file is closed when f goes out of
    // scope, and its existence is all that the name search needs.
    auto touch = [](const QString &p) {
        QFile f(p);
        return f.open(QIODevice::WriteOnly);
    };
    // The search starts with the plain mark and only then counts up from 1, so the numbers follow
    // the files created between these calls.
    EXPECT_EQ(freeOutputName(base, ".avi"), base + "_(new).avi");
    ASSERT_TRUE(touch(base + "_(new).avi"));
    EXPECT_EQ(freeOutputName(base, ".avi"), base + "_(new_1).avi");
    ASSERT_TRUE(touch(base + "_(new_1).avi"));
    EXPECT_EQ(freeOutputName(base, ".avi"), base + "_(new_2).avi");
    // A name handed to an earlier video of the same run is taken as well.
    EXPECT_EQ(freeOutputName(base, ".avi", {base + "_(new_2).avi"}), base + "_(new_3).avi");
    // A dangling link would send the write elsewhere: it counts as taken.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), base + "_(new).mp4"));
    // QFile::exists follows links and says false for a dangling one, so an existence check alone
    // would hand out this name.
    EXPECT_EQ(freeOutputName(base, ".mp4"), base + "_(new_1).mp4");
    // A name whose working file exists is being written by another run, or
    // was by one that was killed: taken too.
    ASSERT_TRUE(touch(dir.filePath(".clip_(new).mkv.stampel-partial")));
    // The finished name "clip_(new).mkv" is still free at this point. Only the hidden working
    // file, a dot, the full output name and a suffix in the same folder, makes it count as taken.
    EXPECT_EQ(freeOutputName(base, ".mkv"), base + "_(new_1).mkv");
}

TEST(OptionBuilder, NextOutputName)
{
    // The step works on the path text alone, so none of these files has to exist. It raises the
    // number of the last mark in the file name, counting a mark without a number as 0, and puts
    // "_(new_1)" before the extension if there is no mark.
    struct Case {
        const char *taken, *next;
    } const cases[] = {
        {"/o/clip_(new).mp4", "/o/clip_(new_1).mp4"},
        {"/o/clip_(new_1).mp4", "/o/clip_(new_2).mp4"},
        {"/o/clip_(new_99).avi", "/o/clip_(new_100).avi"},
        {"/o/clip_(new)_pal_vcd.mpg", "/o/clip_(new_1)_pal_vcd.mpg"}, // the mark is not at the end
        {"/o/a_(new)_(new).mp4", "/o/a_(new)_(new_1).mp4"},           // the last mark counts
        {"/o_(new)/clip_(new_2).mp4", "/o_(new)/clip_(new_3).mp4"},   // never in the folder
        {"/o_(new)/clip.mp4", "/o_(new)/clip_(new_1).mp4"},           // no mark at all
    };
    for (const Case &c : cases)
        EXPECT_EQ(nextOutputName(QString::fromUtf8(c.taken)), QString::fromUtf8(c.next)) << c.taken;
}

TEST(OptionBuilder, DestinationFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TCurrentSource source = aviSource();
    // Two dots in the name: only the last part is the extension, so the stem must stay "my.clip"
    // and not shrink to "my".
    source.FileName = dir.filePath(QStringLiteral("my.clip.avi"));
    // Occupies the first output name in the source's own folder. The temporary QFile closes at the
    // end of the statement, but the file remains.
    QFile(dir.filePath(QStringLiteral("my.clip_(new).mp4"))).open(QIODevice::WriteOnly);

    // The trailing slash is deliberate input: the expected path must have one slash before the
    // file name, not two.
    OutputSettings settings(QStringLiteral("/elsewhere/out/"));
    settings.selectText(L::Format, QStringLiteral(".mp4"));
    EXPECT_EQ(BuildOutputOptions(settings, source, true).FileName,
              QStringLiteral("/elsewhere/out/my.clip_(new).mp4"));
    // The source's own folder now replaces the chosen one, and the search for a free name takes
    // place there. The file created above is in the way, hence "_(new_1)".
    settings.originalFolders = true;
    EXPECT_EQ(BuildOutputOptions(settings, source, true).FileName,
              dir.filePath(QStringLiteral("my.clip_(new_1).mp4")));
}

TEST(OptionBuilder, CurrentSourceFromListEntry)
{
    // Extension and codec names are given in upper or mixed case because the conversion has to
    // lower them: the builder's inputs elsewhere are lower case, such as ".avi" and "mpeg4".
    workspace::TList_item item;
    item.FileName = QStringLiteral("/v/My.Clip.AVI");
    item.VideoCodec = QStringLiteral("MPEG4");
    item.AudioCodec = QStringLiteral("MP3");
    item.AudioBitrateText = QStringLiteral("128");
    // Carried over as the same number, without any scaling.
    item.Duration = 2000000;
    const TCurrentSource s = CurrentSourceFrom(item);
    EXPECT_EQ(s.SourceExt, QStringLiteral(".avi"));
    EXPECT_EQ(s.VideoCodec, QStringLiteral("mpeg4"));
    EXPECT_EQ(s.AudioCodec, QStringLiteral("mp3"));
    EXPECT_EQ(s.DurationUs, 2000000);
    // Without a dot there is no extension. QString compares null and empty as equal, so either
    // result passes.
    item.FileName = QStringLiteral("/v/noext");
    EXPECT_EQ(CurrentSourceFrom(item).SourceExt, QString());
}

TEST(OptionBuilder, PadFilterMakesMarginsEven)
{
    // The margins come as top, bottom and then the two sides. Each is rounded down to an even
    // number: 107 becomes 106, so the width is 640 + 2 * 106 = 852 and the picture starts at x =
    // 106.
    EXPECT_EQ(PadFilter(640, 480, 0, 0, 107, 107), QStringLiteral("pad=852:480:106:0:black"));
    // Odd 1 rounds down to 0 and a negative margin counts as 0. With nothing left to add the
    // filter is empty, so the caller can leave it out.
    EXPECT_EQ(PadFilter(640, 480, 1, 1, -3, 0), QString());
    EXPECT_EQ(PadFilter(640, 480, -4, -4, 0, 0), QString());
    // The two margins are rounded separately, 3 to 2 and 5 to 4, so the height is 480 + 6 = 486
    // and the picture starts at y = 2.
    EXPECT_EQ(PadFilter(640, 480, 3, 5, 0, 0), QStringLiteral("pad=640:486:0:2:black"));
}

TEST(OptionBuilder, FormatCodecNamesFromTheLibrary)
{
    // A bare extension and a full file name are both accepted. An unknown container gives an empty
    // string, which must never be taken for a match with an equally empty source codec.
    EXPECT_EQ(FormatCodecName(".avi", StreamKind::Video), QStringLiteral("mpeg4"));
    // The result is the encoder's name, not the codec's "mp3", so this line relies on a media
    // library that has libmp3lame.
    EXPECT_EQ(FormatCodecName("aaa.mp3", StreamKind::Audio), QStringLiteral("libmp3lame"));
    EXPECT_EQ(FormatCodecName("aaa.nosuchcontainer", StreamKind::Audio), QString());
    EXPECT_EQ(FormatCodecName(".vcd", StreamKind::Video), QString());
}

TEST(OutputSettingsLists, FormatChangeRebuildsLists)
{
    OutputSettings s;
    // Before any format is chosen the encoder lists are the design lists.
    EXPECT_EQ(s.items(L::VideoEncoder), lists::designVideoEncoders());
    // value() returns an empty string for an index past the end, so a shorter list fails the
    // comparison instead of crashing the test.
    EXPECT_EQ(s.items(L::AudioEncoder).value(3), QStringLiteral("FLAC"));

    // Chosen before the format on purpose: the check further down shows that this bit rate
    // survives the rebuilding of the lists.
    ASSERT_TRUE(s.selectText(L::VideoBitrate, "900"));
    // A format can be selected by its full item text, as here, or by its key, as with ".3gp"
    // below.
    ASSERT_TRUE(s.selectText(L::Format, "MPG (*.mpg) Moving Pictures Experts Group"));
    EXPECT_EQ(s.formatKey(), QStringLiteral(".mpg"));
    EXPECT_EQ(s.selectedText(L::Norm), QStringLiteral("NTSC"));
    EXPECT_EQ(s.selectedText(L::VideoBitrate), QStringLiteral("900")); // kept

    ASSERT_TRUE(s.selectText(L::VideoEncoder, "MPEG2VIDEO"));
    ASSERT_TRUE(s.selectText(L::Format, ".3gp"));
    // The encoder chosen for .mpg does not survive the change to .3gp and falls back to "Auto",
    // rather than leaving a selection from the old list.
    EXPECT_EQ(s.selectedText(L::VideoEncoder), QStringLiteral("Auto"));
    // The 3GP format comes with a frame size already selected, which is why the table's 3GP row
    // without choices still expects a pad and scale to 176x144.
    EXPECT_EQ(s.selectedText(L::FrameSize), QStringLiteral("176x144"));
    EXPECT_FALSE(s.selectText(L::FrameSize, "640x480")); // not in the 3GP list

    ASSERT_TRUE(s.selectText(L::Format, ".vcd"));
    // The disc target sets the frame rate, so the list offers no other choice.
    EXPECT_EQ(s.items(L::FrameRate), QStringList{"Auto"});
    EXPECT_EQ(s.items(L::Norm), (QStringList{"PAL", "NTSC"}));
    // An unknown format is refused as a whole: the call returns false and the format selected
    // before stays in force.
    EXPECT_FALSE(s.selectText(L::Format, ".webm"));
    EXPECT_EQ(s.formatKey(), QStringLiteral(".vcd"));

    // Every key is "." + the lower-cased first word of its item text.
    const QStringList keys{".avi", ".mpg", ".mp4", ".wmv", ".mkv", ".mov",
                           ".rm",  ".3gp", ".flv", ".swf", ".vcd", ".dvd"};
    // Must stop the test on a mismatch, because the loop below indexes twelve entries without
    // checking. The loop also pins the order of the formats, not just their keys.
    ASSERT_EQ(OutputFormats().size(), size_t(12));
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(OutputFormats()[size_t(i)].key, keys[i]);
}

} // namespace
