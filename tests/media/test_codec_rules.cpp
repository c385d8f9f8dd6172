// The table of encoder and container quirks: what each pair gets, what the
// limits do to the values asked for, and that the table agrees with the
// FFmpeg build it describes.
#include "media/AvHolders.h"
#include "media/CodecRules.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/log.h>
}

using namespace media;

namespace {

// Walks the rows of codecRules() and compares them with two things: what codecLimits() returns for
// a codec and muxer, and what the linked FFmpeg encoders and muxers accept or refuse. The helpers
// open a real encoder, write a real header or write and reread a real rm file, and turn the
// outcome into a bool or a rate that the tests compare with the row. Other tests feed fixed values
// through the allowed...() functions and check the names and codec kinds in the table. In a row,
// zero, an empty list, AV_CODEC_ID_NONE or a null muxer string means "not set", so checks run only
// for fields that are set. The tests share no objects of their own, but some set FFmpeg's
// process-wide log level.
std::vector<int> asVector(std::span<const int> s) { return {s.begin(), s.end()}; }

// The muxers a row is checked in: its own, or two common ones for a row
// that applies in any container.
QList<QByteArray> muxersOf(const CodecRule &rule)
{
    // The names are split at bare commas and not trimmed, so a space after a comma would become
    // part of the muxer name.
    return rule.muxers ? QByteArray(rule.muxers).split(',') : QList<QByteArray>{"matroska", "avi"};
}

// Whether the fields `rule` sets have the rule's values in `got`.
void expectRowIn(const CodecRule &rule, const CodecLimits &got)
{
    // Unset fields are skipped, because another row may fill them for the same pair. Two rows that
    // set one field differently for the same pair would make this fail for one of them.
    const CodecLimits &l = rule.limits;
    if (l.sizeMultiple) {
        EXPECT_EQ(got.sizeMultiple, l.sizeMultiple);
    }
    if (!l.onlySizes.empty()) {
        // Compares where the lists start, not their contents: the limits must hand on the row's
        // own array, and a copy with equal sizes would fail.
        EXPECT_EQ(got.onlySizes.data(), l.onlySizes.data());
    }
    if (l.otherSizesCodec != AV_CODEC_ID_NONE) {
        EXPECT_EQ(got.otherSizesCodec, l.otherSizesCodec);
    }
    if (l.wholeFrameRate) {
        EXPECT_TRUE(got.wholeFrameRate);
    }
    if (!l.onlySampleRates.empty()) {
        EXPECT_EQ(asVector(got.onlySampleRates), asVector(l.onlySampleRates));
    }
    if (l.maxSampleRate) {
        EXPECT_EQ(got.maxSampleRate, l.maxSampleRate);
    }
    if (l.maxChannels) {
        EXPECT_EQ(got.maxChannels, l.maxChannels);
    }
    if (l.minBitRate) {
        EXPECT_EQ(got.minBitRate, l.minBitRate);
    }
    if (!l.bitRatesKbps.empty()) {
        EXPECT_EQ(asVector(got.bitRatesKbps), asVector(l.bitRatesKbps));
    }
    if (!l.lowRateBitRatesKbps.empty()) {
        EXPECT_EQ(asVector(got.lowRateBitRatesKbps), asVector(l.lowRateBitRatesKbps));
    }
}

// Every pair a row names gets that row's limits; a row for some containers
// leaves the others alone; a codec no row names gets none.
TEST(CodecRules, EachPairGetsTheRowsThatNameIt)
{
    for (const CodecRule &rule : codecRules()) {
        // A row for any codec still needs a concrete one to ask about, and MPEG-4 stands in for
        // it.
        const AVCodecID codec = rule.codec != AV_CODEC_ID_NONE ? rule.codec : AV_CODEC_ID_MPEG4;
        for (const QByteArray &muxer : muxersOf(rule)) {
            SCOPED_TRACE(std::string(avcodec_get_name(codec)) + " in " + muxer.constData());
            expectRowIn(rule, codecLimits(codec, muxer.constData()));
        }
        if (rule.muxers) {
            // No row names nut: a field only rows for some containers set
            // stays empty there.
            SCOPED_TRACE(std::string(avcodec_get_name(codec)) + " in nut");
            bool rateAnywhere = false, ratesAnywhere = false;
            // Rows without a muxer list apply in nut as well, so a field that one of them sets for
            // this codec may rightly be set there. These two flags keep such fields out of the
            // checks below.
            for (const CodecRule &other : codecRules())
                if (!other.muxers && (other.codec == codec || other.codec == AV_CODEC_ID_NONE)) {
                    rateAnywhere |= other.limits.wholeFrameRate;
                    ratesAnywhere |= !other.limits.onlySampleRates.empty();
                }
            const CodecLimits got = codecLimits(codec, "nut");
            if (rule.limits.wholeFrameRate && !rateAnywhere) {
                EXPECT_FALSE(got.wholeFrameRate);
            }
            if (!rule.limits.onlySampleRates.empty() && !ratesAnywhere) {
                EXPECT_TRUE(got.onlySampleRates.empty());
            }
        }
    }
    // FLAC serves as the codec without rules. A row added for it, or a row for any codec that
    // applies in matroska, can break this check, and then another codec or muxer has to be picked.
    const CodecLimits none = codecLimits(AV_CODEC_ID_FLAC, "matroska");
    EXPECT_FALSE(none.sizeMultiple || !none.onlySizes.empty() || none.wholeFrameRate
                 || !none.onlySampleRates.empty() || none.maxSampleRate || none.maxChannels || none.minBitRate
                 || !none.bitRatesKbps.empty());
}

// Whether `codec`'s encoder opens on pictures of `size`.
bool videoOpens(const AVCodec *codec, PictureSize size)
{
    AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->width = size.width;
    ctx->height = size.height;
    // Takes the first format the encoder lists, so that a refusal comes from the size and not from
    // an unsupported pixel format.
    ctx->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    // Video encoders do not open without a time base. False means any failure to open, so callers
    // pair each expected refusal with a size that must open.
    ctx->time_base = AVRational{1, 25};
    return avcodec_open2(ctx.get(), codec, nullptr) >= 0;
}

// Whether `codec`'s encoder opens on this sound.
bool audioOpens(const AVCodec *codec, int sampleRate, int channels, int64_t bitRate)
{
    AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
    ctx->sample_rate = sampleRate;
    av_channel_layout_default(&ctx->ch_layout, channels);
    // As with pictures, the encoder's first listed sample format is used, which leaves rate,
    // channels and bit rate as the possible reasons for a refusal.
    ctx->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    ctx->bit_rate = bitRate;
    ctx->time_base = AVRational{1, sampleRate};
    return avcodec_open2(ctx.get(), codec, nullptr) >= 0;
}

// Whether the muxer `muxer` writes its header for one stereo audio stream of
// `codec` at `sampleRate` (into memory).
bool muxerTakesSound(const char *muxer, AVCodecID codec, int sampleRate)
{
    AVFormatContext *raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, muxer, nullptr) < 0)
        return false;
    // The holder takes over at once, so the early return below does not leak the context.
    AVFormatOutputPtr fmt(raw);
    AVStream *st = avformat_new_stream(fmt.get(), nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = codec;
    st->codecpar->sample_rate = sampleRate;
    av_channel_layout_default(&st->codecpar->ch_layout, 2);
    st->codecpar->frame_size = 1152;
    st->time_base = AVRational{1, sampleRate};
    // The header goes to a growing memory buffer, so no file is needed. No packets or trailer
    // follow, since the question is only whether the header is accepted.
    if (avio_open_dyn_buf(&fmt->pb) < 0)
        return false;
    const bool written = avformat_write_header(fmt.get(), nullptr) >= 0;
    uint8_t *buffer = nullptr;
    // Closing frees the I/O context and hands the bytes to the caller, who must free them even
    // when the header failed. The pointer in fmt is then stale and is cleared before the holder
    // releases the context.
    avio_close_dyn_buf(fmt->pb, &buffer);
    av_free(buffer);
    fmt->pb = nullptr;
    return written;
}

// The frame rate an rm file written at `rate` says it has when read back:
// twelve grey rv10 pictures, muxed into a file and opened again.
AVRational rmRateReadBack(AVRational rate, const QString &path)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_RV10);
    // Failures return 0/1, which equals none of the rates asked for. The callers rely on that to
    // tell a failed run from a rate read back.
    if (!codec)
        return {0, 1};
    AVCodecContextPtr enc(avcodec_alloc_context3(codec));
    enc->width = 320;
    enc->height = 240;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick lasts one picture, so the loop below can use the picture number as its pts. For
    // 24000/1001 the time base is 1001/24000.
    enc->time_base = av_inv_q(rate);
    enc->framerate = rate;
    enc->bit_rate = 400000;
    AVFormatContext *raw = nullptr;
    const QByteArray file = path.toLocal8Bit();
    if (avformat_alloc_output_context2(&raw, nullptr, "rm", file.constData()) < 0)
        return {0, 1};
    AVFormatOutputPtr out(raw);
    // This has to be set before the encoder opens, because it decides whether the codec headers go
    // into the extradata, which is copied to the stream afterwards.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0)
        return {0, 1};
    AVStream *st = avformat_new_stream(out.get(), nullptr);
    avcodec_parameters_from_context(st->codecpar, enc.get());
    // Only a wish: writing the header may replace it with the muxer's own time base, which is why
    // drain rescales each packet.
    st->time_base = enc->time_base;
    if (avio_open(&out->pb, file.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(out.get(), nullptr) < 0)
        return {0, 1};
    AVFramePtr frame = makeFrame();
    frame->format = enc->pix_fmt;
    frame->width = enc->width;
    frame->height = enc->height;
    // Allocates from the format, width and height set just above, so it must come after them.
    av_frame_get_buffer(frame.get(), 0);
    AVPacketPtr pkt = makePacket();
    // Takes out every packet the encoder has ready and stops when it wants more input or is
    // finished. Writing hands the packet's data to the muxer and leaves pkt blank for the next
    // round.
    auto drain = [&] {
        while (avcodec_receive_packet(enc.get(), pkt.get()) >= 0) {
            av_packet_rescale_ts(pkt.get(), enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            av_interleaved_write_frame(out.get(), pkt.get());
        }
    };
    for (int i = 0; i < 12; ++i) {
        // The encoder may still hold a reference to the last picture's buffers. This gives the
        // frame its own copy in that case, so the fill does not change a picture in use.
        av_frame_make_writable(frame.get());
        // The row counts, 240 for luma and 120 for each chroma plane, belong to a 320x240 picture
        // in 4:2:0 and must change along with the size set above.
        for (int plane = 0; plane < 3; ++plane)
            memset(frame->data[plane], 128, size_t(frame->linesize[plane]) * size_t(plane ? 120 : 240));
        frame->pts = i;
        avcodec_send_frame(enc.get(), frame.get());
        drain();
    }
    // A null frame tells the encoder that input has ended, and the second drain collects the
    // pictures it held back.
    avcodec_send_frame(enc.get(), nullptr);
    drain();
    // The trailer needs the file still open. Closing then flushes the buffered bytes, so the
    // reader below sees the whole file.
    av_write_trailer(out.get());
    avio_closep(&out->pb);
    out.reset();

    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, file.constData(), nullptr, nullptr) < 0)
        return {0, 1};
    AVFormatInputPtr input(in);
    if (avformat_find_stream_info(in, nullptr) < 0 || in->nb_streams != 1)
        return {0, 1};
    return in->streams[0]->avg_frame_rate;
}

// Each limit of the table is checked against the encoders and muxers of this
// build: what a limit allows opens, what it leaves out is refused.
TEST(CodecRules, TheEncodersAndMuxersRefuseWhatTheLimitsLeaveOut)
{
    // Many refusals below are expected, and FFmpeg would print an error for each.
    av_log_set_level(AV_LOG_QUIET);
    for (const CodecRule &rule : codecRules()) {
        const CodecLimits &l = rule.limits;
        // Without a codec there is no encoder to open. Such rows are still checked through
        // codecLimits() in the first test.
        if (rule.codec == AV_CODEC_ID_NONE)
            continue;
        SCOPED_TRACE(std::string(avcodec_get_name(rule.codec)) + " in " + (rule.muxers ? rule.muxers : "any"));
        const AVCodec *codec = avcodec_find_encoder(rule.codec);
        if (!codec) {
            ADD_FAILURE() << "a row for an encoder this build does not have";
            continue;
        }
        if (l.sizeMultiple) {
            // Tests a size on the grid and then each side half a step off it: for a multiple of
            // 16, 160x128 opens while 168x128 and 160x136 do not. The multiple must be at least 2,
            // since n / 2 is 0 for 1.
            const int n = l.sizeMultiple;
            EXPECT_TRUE(videoOpens(codec, {n * 10, n * 8}));
            EXPECT_FALSE(videoOpens(codec, {n * 10 + n / 2, n * 8}));
            EXPECT_FALSE(videoOpens(codec, {n * 10, n * 8 + n / 2}));
        }
        if (!l.onlySizes.empty()) {
            for (const PictureSize &size : l.onlySizes)
                EXPECT_TRUE(videoOpens(codec, size)) << size.width << "x" << size.height;
            // These sizes must stay out of every onlySizes list. Both sides are asked: the table's
            // rule and the encoder itself.
            for (PictureSize size : {PictureSize{160, 120}, PictureSize{320, 240}, PictureSize{640, 480}}) {
                EXPECT_FALSE(sizeAllowed(l, size));
                EXPECT_FALSE(videoOpens(codec, size)) << size.width << "x" << size.height;
            }
        }
        if (l.otherSizesCodec != AV_CODEC_ID_NONE) {
            // The substitute codec has to be usable where the row applies, so it must open at a
            // size such as 320x240 and be storable in the row's muxers.
            const AVCodec *other = avcodec_find_encoder(l.otherSizesCodec);
            ASSERT_NE(other, nullptr);
            EXPECT_TRUE(videoOpens(other, {320, 240}));
            for (const QByteArray &muxer : muxersOf(rule)) {
                const AVOutputFormat *format = av_guess_format(muxer.constData(), nullptr, nullptr);
                ASSERT_NE(format, nullptr);
                // The query answers 1 for yes, 0 for no and a negative value when the muxer cannot
                // tell, so only a definite yes passes.
                EXPECT_EQ(avformat_query_codec(format, l.otherSizesCodec, FF_COMPLIANCE_NORMAL), 1)
                    << muxer.constData();
            }
        }
        if (!l.onlySampleRates.empty()) {
            for (const QByteArray &muxer : muxersOf(rule)) {
                SCOPED_TRACE(muxer.constData());
                for (int rate : l.onlySampleRates)
                    EXPECT_TRUE(muxerTakesSound(muxer.constData(), rule.codec, rate)) << rate;
                // Neither rate may be in a row's onlySampleRates, or this fails for that row.
                for (int rate : {32000, 16000})
                    EXPECT_FALSE(muxerTakesSound(muxer.constData(), rule.codec, rate)) << rate;
            }
        }
        // The sound the limits allow, from a rate this encoder takes.
        const int rate = l.maxSampleRate ? l.maxSampleRate : 44100;
        // Four times the floor, 96000 for a floor of 24000, keeps the bit rate from being the
        // reason when a sample rate or channel count is refused.
        const int64_t bitRate = l.minBitRate ? l.minBitRate * 4 : 128000;
        if (l.maxSampleRate) {
            EXPECT_TRUE(audioOpens(codec, l.maxSampleRate, 2, bitRate));
            // 96000 has to lie above any cap in the table for this to be a refusal.
            EXPECT_FALSE(audioOpens(codec, 96000, 2, bitRate));
        }
        if (l.maxChannels) {
            EXPECT_TRUE(audioOpens(codec, rate, l.maxChannels, bitRate));
            EXPECT_FALSE(audioOpens(codec, rate, l.maxChannels + 1, bitRate));
        }
        if (l.minBitRate) {
            EXPECT_TRUE(audioOpens(codec, 44100, 2, l.minBitRate));
            // Goes 8000 below the floor: with 24000 as the floor, 16000 must be refused.
            EXPECT_FALSE(audioOpens(codec, 44100, 2, l.minBitRate - 8000));
        }
        if (!l.bitRatesKbps.empty()) {
            for (int kbps : l.bitRatesKbps)
                EXPECT_TRUE(audioOpens(codec, 48000, 1, kbps * 1000)) << kbps << " kbit/s at 48 kHz";
            // 100 must not be in the list. The table is in kbit/s and the encoder takes bit/s,
            // hence the factor of 1000 above.
            EXPECT_FALSE(audioOpens(codec, 48000, 1, 100000)) << "100 kbit/s at 48 kHz";
        }
        if (!l.lowRateBitRatesKbps.empty()) {
            // The low-rate list is tried at 22.05 kHz, as it applies below 32 kHz, while the main
            // list was tried at 48 kHz.
            for (int kbps : l.lowRateBitRatesKbps)
                EXPECT_TRUE(audioOpens(codec, 22050, 1, kbps * 1000)) << kbps << " kbit/s at 22.05 kHz";
            EXPECT_FALSE(audioOpens(codec, 22050, 1, 12000)) << "12 kbit/s at 22.05 kHz";
        }
    }
}

// rm writes a whole number of pictures per second into its header, so a file
// written at 23.976 says it has another rate when read back; the whole-rate
// row exists for that. A whole rate comes back as written.
TEST(CodecRules, RmStoresOnlyWholeFrameRates)
{
    av_log_set_level(AV_LOG_QUIET);
    EXPECT_TRUE(codecLimits(AV_CODEC_ID_RV10, "rm").wholeFrameRate);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const AVRational rate : {AVRational{24, 1}, AVRational{25, 1}, AVRational{30, 1}})
        EXPECT_EQ(av_cmp_q(rmRateReadBack(rate, dir.filePath(QStringLiteral("whole.rm"))), rate), 0)
            << rate.num << "/" << rate.den;
    // Both rates use the same file name, so the second run overwrites the first file.
    for (const AVRational rate : {AVRational{24000, 1001}, AVRational{30000, 1001}}) {
        const AVRational back = rmRateReadBack(rate, dir.filePath(QStringLiteral("ntsc.rm")));
        // Without this, a failed run's 0/1 would pass the check below, because it also differs
        // from the rate asked for.
        EXPECT_GT(back.num, 0) << "the file could not be written or read";
        EXPECT_NE(av_cmp_q(back, rate), 0) << rate.num << "/" << rate.den << " came back as written";
    }
}

// Runs requested values through the allowed...() functions with limits from the table and with
// none, a default CodecLimits in which nothing is set.
TEST(CodecRules, LimitsMoveTheValuesAskedFor)
{
    const CodecLimits none;
    const CodecLimits flashMp3 = codecLimits(AV_CODEC_ID_MP3, "flv");
    const CodecLimits mp2 = codecLimits(AV_CODEC_ID_MP2, "mpeg");
    const CodecLimits wma = codecLimits(AV_CODEC_ID_WMAV2, "asf");
    const CodecLimits h263 = codecLimits(AV_CODEC_ID_H263, "3gp");
    // The list ends with 0, the way FFmpeg encoders list their rates, and a null pointer means the
    // encoder has no list.
    const int encoderRates[] = {44100, 48000, 32000, 0};

    // The nearest rate wins. For FLV, 32000 is 9950 from 22050 and 12100 from 44100, so it becomes
    // 22050 although the encoder's list has 32000. 46050 is 1950 from both 44100 and 48000, and
    // the one listed first is kept. The limits are held by reference, so they must outlive the
    // array.
    struct RateCase {
        const char *what;
        const CodecLimits &limits;
        const int *encoderRates;
        int asked, expected;
    } rates[] = {
        {"FLV's MP3 rates replace the encoder's", flashMp3, encoderRates, 48000, 44100},
        {"32 kHz is no FLV rate", flashMp3, encoderRates, 32000, 22050},
        {"the encoder's list without a rule", none, encoderRates, 47000, 48000},
        {"a tie goes to the first listed", none, encoderRates, 46050, 44100},
        {"no list: as asked", none, nullptr, 22050, 22050},
        {"WMA is capped at 48 kHz", wma, nullptr, 96000, 48000},
        {"WMA below the cap", wma, nullptr, 22050, 22050},
    };
    for (const RateCase &c : rates)
        EXPECT_EQ(allowedSampleRate(c.limits, c.encoderRates, c.asked), c.expected) << c.what;

    // Here too the nearest entry wins, in a table picked by sample rate: at 22050 Hz, 12200 is
    // 3800 from 16000 and 4200 from 8000, so it becomes 16000. A request of 0 means no bit rate
    // was asked for and must stay 0 rather than move to the lowest entry.
    struct BitRateCase {
        const char *what;
        const CodecLimits &limits;
        int64_t asked;
        int sampleRate;
        int64_t expected;
    } bitRates[] = {
        {"MP2 rounds to its table", mp2, 100000, 44100, 96000},
        {"MP2 above its table", mp2, 400000, 48000, 384000},
        {"MP2's low-rate table below 32 kHz", mp2, 12200, 22050, 16000},
        {"MP2's low-rate table has 8k", mp2, 9000, 16000, 8000},
        {"none asked stays none", mp2, 0, 44100, 0},
        {"WMA's floor", wma, 16000, 44100, 24000},
        {"WMA above the floor", wma, 128000, 44100, 128000},
        {"no rule: as asked", none, 100000, 44100, 100000},
    };
    for (const BitRateCase &c : bitRates)
        EXPECT_EQ(allowedBitRate(c.limits, c.asked, c.sampleRate), c.expected) << c.what;

    // The channel limit is a cap and not a fixed count: six channels become two, and mono stays
    // mono.
    EXPECT_EQ(allowedChannels(wma, 6), 2);
    EXPECT_EQ(allowedChannels(wma, 1), 1);
    EXPECT_EQ(allowedChannels(none, 6), 6);
    EXPECT_TRUE(sizeAllowed(h263, PictureSize{176, 144}));
    EXPECT_FALSE(sizeAllowed(h263, PictureSize{320, 240}));
    // With no size rule even odd sides are allowed.
    EXPECT_TRUE(sizeAllowed(none, PictureSize{321, 239}));
}

// Tells whether a row sets a size rule, which makes sense only for video. A new picture field has
// to be added here before the next test can check which codecs use it.
bool hasVideoLimits(const CodecLimits &l)
{
    return l.sizeMultiple || !l.onlySizes.empty() || l.otherSizesCodec != AV_CODEC_ID_NONE;
}

// The counterpart for sound: true if any rate, channel or bit-rate field is set.
bool hasAudioLimits(const CodecLimits &l)
{
    return !l.onlySampleRates.empty() || l.maxSampleRate || l.maxChannels || l.minBitRate
           || !l.bitRatesKbps.empty() || !l.lowRateBitRatesKbps.empty();
}

// Guards against slips in the table itself: muxer names this build lacks, picture limits on a
// sound codec or the reverse, and fallback lists holding codecs of the wrong kind.
TEST(CodecRules, TheTableNamesWhatThisBuildHas)
{
    av_log_set_level(AV_LOG_QUIET);
    for (const CodecRule &rule : codecRules()) {
        SCOPED_TRACE(std::string(avcodec_get_name(rule.codec)) + " in "
                     + (rule.muxers ? rule.muxers : "any"));
        if (rule.muxers) {
            // A misspelt name would pass the first test, which hands the row's own spelling back
            // to codecLimits(), so each name is looked up in FFmpeg here.
            for (const QByteArray &name : QByteArray(rule.muxers).split(','))
                EXPECT_NE(av_guess_format(name.constData(), nullptr, nullptr), nullptr) << name.constData();
        }
        if (rule.codec != AV_CODEC_ID_NONE) {
            const AVMediaType type = avcodec_get_type(rule.codec);
            // Written as "not both": a row fails when its codec is not video and yet it carries
            // picture limits. The next line does the same for sound.
            EXPECT_FALSE(type != AVMEDIA_TYPE_VIDEO && hasVideoLimits(rule.limits));
            EXPECT_FALSE(type != AVMEDIA_TYPE_AUDIO && hasAudioLimits(rule.limits));
        }
        if (rule.limits.otherSizesCodec != AV_CODEC_ID_NONE) {
            EXPECT_NE(avcodec_find_encoder(rule.limits.otherSizesCodec), nullptr);
        }
    }
    for (AVCodecID id : videoFallbackCodecs())
        EXPECT_EQ(avcodec_get_type(id), AVMEDIA_TYPE_VIDEO) << avcodec_get_name(id);
    for (AVCodecID id : audioFallbackCodecs())
        EXPECT_EQ(avcodec_get_type(id), AVMEDIA_TYPE_AUDIO) << avcodec_get_name(id);
    for (AVCodecID id : textSubtitleTargets()) {
        const AVCodecDescriptor *d = avcodec_descriptor_get(id);
        ASSERT_NE(d, nullptr);
        // Subtitle codecs are either text or bitmap, and the type alone does not tell them apart,
        // so the descriptor's text flag is checked.
        EXPECT_TRUE(d->props & AV_CODEC_PROP_TEXT_SUB) << d->name;
    }
}

// The H.263 sizes are exactly what the encoder opens with.
TEST(CodecRules, H263TakesOnlyTheListedSizes)
{
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H263);
    // A build without this encoder skips the test, whereas the test over all rows reports a
    // missing encoder as a failure.
    if (!codec)
        GTEST_SKIP() << "no H.263 encoder in this build";
    // Makes a new context for each size, since one context serves for a single open, and fixes the
    // pixel format so that only the size varies.
    auto opens = [&](PictureSize size) {
        AVCodecContextPtr ctx(avcodec_alloc_context3(codec));
        ctx->width = size.width;
        ctx->height = size.height;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->time_base = AVRational{1, 25};
        return avcodec_open2(ctx.get(), codec, nullptr) >= 0;
    };
    const CodecLimits limits = codecLimits(AV_CODEC_ID_H263, "3gp");
    for (const PictureSize &size : limits.onlySizes)
        EXPECT_TRUE(opens(size)) << size.width << "x" << size.height;
    for (PictureSize size : {PictureSize{160, 120}, PictureSize{320, 240}, PictureSize{640, 480}}) {
        EXPECT_FALSE(sizeAllowed(limits, size));
        EXPECT_FALSE(opens(size)) << size.width << "x" << size.height;
    }
}

} // namespace
