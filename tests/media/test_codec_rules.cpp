// The table of encoder and container quirks: what each pair gets, what the
// limits do to the values asked for, and that the table agrees with the
// FFmpeg build it describes.
#include "media/AvHolders.h"
#include "media/CodecRules.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/log.h>
}

using namespace media;

namespace {

std::vector<int> asVector(std::span<const int> s) { return {s.begin(), s.end()}; }

struct LimitsCase {
    AVCodecID codec;
    const char *muxer;
    int sizeMultiple;
    size_t onlySizes;
    AVCodecID otherSizesCodec;
    bool wholeFrameRate;
    std::vector<int> onlySampleRates;
    int maxSampleRate;
    int maxChannels;
    int64_t minBitRate;
    bool bitRateTable;
};

TEST(CodecRules, EachEncoderInEachContainerGetsItsLimits)
{
    const LimitsCase cases[] = {
        // codec, muxer: multiple, sizes, other codec, whole fps | rates, max rate, channels, min bit rate,
        // table
        {AV_CODEC_ID_H263, "3gp", 0, 5, AV_CODEC_ID_MPEG4, false, {}, 0, 0, 0, false},
        {AV_CODEC_ID_MPEG4, "3gp", 0, 0, AV_CODEC_ID_NONE, false, {}, 0, 0, 0, false},
        {AV_CODEC_ID_RV10, "rm", 16, 0, AV_CODEC_ID_NONE, true, {}, 0, 0, 0, false},
        {AV_CODEC_ID_RV20, "rm", 4, 0, AV_CODEC_ID_NONE, true, {}, 0, 0, 0, false},
        {AV_CODEC_ID_MPEG4, "rm", 0, 0, AV_CODEC_ID_NONE, true, {}, 0, 0, 0, false},
        {AV_CODEC_ID_AC3, "rm", 0, 0, AV_CODEC_ID_NONE, true, {}, 0, 0, 0, false},
        {AV_CODEC_ID_MPEG4, "avi", 0, 0, AV_CODEC_ID_NONE, false, {}, 0, 0, 0, false},
        {AV_CODEC_ID_MP3, "flv", 0, 0, AV_CODEC_ID_NONE, false, {44100, 22050, 11025}, 0, 2, 0, false},
        {AV_CODEC_ID_MP3, "swf", 0, 0, AV_CODEC_ID_NONE, false, {44100, 22050, 11025}, 0, 2, 0, false},
        {AV_CODEC_ID_MP3, "avi", 0, 0, AV_CODEC_ID_NONE, false, {}, 0, 2, 0, false},
        {AV_CODEC_ID_AAC, "flv", 0, 0, AV_CODEC_ID_NONE, false, {}, 0, 0, 0, false},
        {AV_CODEC_ID_MP2, "mpeg", 0, 0, AV_CODEC_ID_NONE, false, {}, 0, 2, 0, true},
        {AV_CODEC_ID_WMAV1, "asf", 0, 0, AV_CODEC_ID_NONE, false, {}, 48000, 2, 24000, false},
        {AV_CODEC_ID_WMAV2, "asf", 0, 0, AV_CODEC_ID_NONE, false, {}, 48000, 2, 24000, false},
        {AV_CODEC_ID_AC3, "matroska", 0, 0, AV_CODEC_ID_NONE, false, {}, 0, 0, 0, false},
    };
    for (const LimitsCase &c : cases) {
        SCOPED_TRACE(std::string(avcodec_get_name(c.codec)) + " in " + c.muxer);
        const CodecLimits l = codecLimits(c.codec, c.muxer);
        EXPECT_EQ(l.sizeMultiple, c.sizeMultiple);
        EXPECT_EQ(l.onlySizes.size(), c.onlySizes);
        EXPECT_EQ(l.otherSizesCodec, c.otherSizesCodec);
        EXPECT_EQ(l.wholeFrameRate, c.wholeFrameRate);
        EXPECT_EQ(asVector(l.onlySampleRates), c.onlySampleRates);
        EXPECT_EQ(l.maxSampleRate, c.maxSampleRate);
        EXPECT_EQ(l.maxChannels, c.maxChannels);
        EXPECT_EQ(l.minBitRate, c.minBitRate);
        EXPECT_EQ(!l.bitRatesKbps.empty() && !l.lowRateBitRatesKbps.empty(), c.bitRateTable);
    }
}

TEST(CodecRules, LimitsMoveTheValuesAskedFor)
{
    const CodecLimits none;
    const CodecLimits flashMp3 = codecLimits(AV_CODEC_ID_MP3, "flv");
    const CodecLimits mp2 = codecLimits(AV_CODEC_ID_MP2, "mpeg");
    const CodecLimits wma = codecLimits(AV_CODEC_ID_WMAV2, "asf");
    const CodecLimits h263 = codecLimits(AV_CODEC_ID_H263, "3gp");
    const int encoderRates[] = {44100, 48000, 32000, 0};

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

    EXPECT_EQ(allowedChannels(wma, 6), 2);
    EXPECT_EQ(allowedChannels(wma, 1), 1);
    EXPECT_EQ(allowedChannels(none, 6), 6);
    EXPECT_TRUE(sizeAllowed(h263, PictureSize{176, 144}));
    EXPECT_FALSE(sizeAllowed(h263, PictureSize{320, 240}));
    EXPECT_TRUE(sizeAllowed(none, PictureSize{321, 239}));
}

bool hasVideoLimits(const CodecLimits &l)
{
    return l.sizeMultiple || !l.onlySizes.empty() || l.otherSizesCodec != AV_CODEC_ID_NONE;
}

bool hasAudioLimits(const CodecLimits &l)
{
    return !l.onlySampleRates.empty() || l.maxSampleRate || l.maxChannels || l.minBitRate
           || !l.bitRatesKbps.empty() || !l.lowRateBitRatesKbps.empty();
}

TEST(CodecRules, TheTableNamesWhatThisBuildHas)
{
    av_log_set_level(AV_LOG_QUIET);
    for (const CodecRule &rule : codecRules()) {
        SCOPED_TRACE(std::string(avcodec_get_name(rule.codec)) + " in "
                     + (rule.muxers ? rule.muxers : "any"));
        if (rule.muxers) {
            for (const QByteArray &name : QByteArray(rule.muxers).split(','))
                EXPECT_NE(av_guess_format(name.constData(), nullptr, nullptr), nullptr) << name.constData();
        }
        if (rule.codec != AV_CODEC_ID_NONE) {
            const AVMediaType type = avcodec_get_type(rule.codec);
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
        EXPECT_TRUE(d->props & AV_CODEC_PROP_TEXT_SUB) << d->name;
    }
}

// The H.263 sizes are exactly what the encoder opens with.
TEST(CodecRules, H263TakesOnlyTheListedSizes)
{
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H263);
    if (!codec)
        GTEST_SKIP() << "no H.263 encoder in this build";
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
