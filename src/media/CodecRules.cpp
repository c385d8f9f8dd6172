/*
 * Holds one table of codec and container limits, plus the functions that look limits up and fit
 * requested values to them. A caller first gets a CodecLimits from codecLimits(), which merges the
 * matching rows in table order, then passes it to the sizeAllowed() and allowed...() functions.
 * Those change nothing but their return value. The spans inside a CodecLimits point at the
 * constant arrays below, so copies of it stay valid for the whole run.
 */
#include "media/CodecRules.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace media {

namespace {

// H.263 takes only the five sizes of its standard.
constexpr PictureSize kH263Sizes[] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
// MP3 in Flash containers: only the rates the FLV header can name.
constexpr int kFlashMp3Rates[] = {44100, 22050, 11025};
// MP2's bit-rate tables: MPEG-1 rates (32 kHz and up) and the lower ones.
constexpr int kMp2BitRatesKbps[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr int kMp2LowRateBitRatesKbps[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

// Keeps a view of `only` without copying it, so the array must outlive each copy of the limits; a
// temporary array would leave them dangling.
CodecLimits sizes(std::span<const PictureSize> only, AVCodecID otherwise)
{
    CodecLimits l;
    l.onlySizes = only;
    l.otherSizesCodec = otherwise;
    return l;
}
CodecLimits multipleOf(int n)
{
    CodecLimits l;
    l.sizeMultiple = n;
    return l;
}
CodecLimits wholeFrameRates()
{
    CodecLimits l;
    l.wholeFrameRate = true;
    return l;
}
CodecLimits sampleRates(std::span<const int> rates)
{
    CodecLimits l;
    l.onlySampleRates = rates;
    return l;
}
CodecLimits wma()
{
    CodecLimits l;
    l.maxSampleRate = 48000;
    l.maxChannels = 2;
    l.minBitRate = 24000;
    return l;
}
CodecLimits mp2()
{
    CodecLimits l;
    l.maxChannels = 2;
    l.bitRatesKbps = kMp2BitRatesKbps;
    l.lowRateBitRatesKbps = kMp2LowRateBitRatesKbps;
    return l;
}
CodecLimits channels(int n)
{
    CodecLimits l;
    l.maxChannels = n;
    return l;
}

// The limits come from ordinary function calls, so the table may be filled during start-up:
// initialisers of statics in other files must not depend on it. A row with AV_CODEC_ID_NONE
// matches audio codecs too, which then carry a video field they have no use for.
const CodecRule kRules[] = {
    // Video.
    {AV_CODEC_ID_H263, nullptr, sizes(kH263Sizes, AV_CODEC_ID_MPEG4)},
    {AV_CODEC_ID_RV10, nullptr, multipleOf(16)},
    {AV_CODEC_ID_RV20, nullptr, multipleOf(4)},
    {AV_CODEC_ID_NONE, "rm", wholeFrameRates()},
    // Audio.
    {AV_CODEC_ID_MP3, "flv,swf", sampleRates(kFlashMp3Rates)},
    {AV_CODEC_ID_MP3, nullptr, channels(2)},
    {AV_CODEC_ID_MP2, nullptr, mp2()},
    {AV_CODEC_ID_WMAV1, nullptr, wma()},
    {AV_CODEC_ID_WMAV2, nullptr, wma()},
};

constexpr AVCodecID kVideoFallbacks[] = {
    AV_CODEC_ID_H264,       AV_CODEC_ID_MPEG4,     AV_CODEC_ID_MPEG2VIDEO,
    AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_WMV2,
    AV_CODEC_ID_FLV1,       AV_CODEC_ID_H263,      AV_CODEC_ID_RV20};
constexpr AVCodecID kAudioFallbacks[] = {AV_CODEC_ID_AAC,      AV_CODEC_ID_MP3,    AV_CODEC_ID_AC3,
                                         AV_CODEC_ID_MP2,      AV_CODEC_ID_VORBIS, AV_CODEC_ID_WMAV2,
                                         AV_CODEC_ID_PCM_S16LE};
constexpr AVCodecID kTextSubtitleTargets[] = {AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_SUBRIP, AV_CODEC_ID_ASS,
                                              AV_CODEC_ID_WEBVTT};

// Compares whole names, so "fl" does not match "flv,swf". Spaces are not trimmed, so a list must
// have none around its commas. A null list matches even a null muxer; a null muxer matches no
// list.
bool muxerListed(const char *list, const char *muxer)
{
    if (!list)
        return true;
    if (!muxer)
        return false;
    const std::string_view want(muxer);
    std::string_view rest(list);
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        // Without a comma left, `comma` is npos and substr() yields the whole remainder, so the
        // last name is compared too.
        if (rest.substr(0, comma) == want)
            return true;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// Zero, false or empty in `from` means "not set", so a row can replace an earlier limit but not
// lift it. Lists are replaced whole, not intersected.
void mergeInto(CodecLimits &to, const CodecLimits &from)
{
    if (from.sizeMultiple)
        to.sizeMultiple = from.sizeMultiple;
    if (!from.onlySizes.empty())
        to.onlySizes = from.onlySizes;
    if (from.otherSizesCodec != AV_CODEC_ID_NONE)
        to.otherSizesCodec = from.otherSizesCodec;
    if (from.wholeFrameRate)
        to.wholeFrameRate = true;
    if (!from.onlySampleRates.empty())
        to.onlySampleRates = from.onlySampleRates;
    if (from.maxSampleRate)
        to.maxSampleRate = from.maxSampleRate;
    if (from.maxChannels)
        to.maxChannels = from.maxChannels;
    if (from.minBitRate)
        to.minBitRate = from.minBitRate;
    if (!from.bitRatesKbps.empty())
        to.bitRatesKbps = from.bitRatesKbps;
    if (!from.lowRateBitRatesKbps.empty())
        to.lowRateBitRatesKbps = from.lowRateBitRatesKbps;
}

} // namespace

std::span<const CodecRule> codecRules() { return kRules; }

// For MP3 in "flv" two rows match: the first gives the three Flash rates, the second the cap of 2
// channels. With no matching row the result is all defaults, meaning no limits.
CodecLimits codecLimits(AVCodecID codec, const char *muxer)
{
    CodecLimits limits;
    for (const CodecRule &rule : kRules)
        if ((rule.codec == AV_CODEC_ID_NONE || rule.codec == codec) && muxerListed(rule.muxers, muxer))
            mergeInto(limits, rule.limits);
    return limits;
}

std::span<const AVCodecID> videoFallbackCodecs() { return kVideoFallbacks; }

std::span<const AVCodecID> audioFallbackCodecs() { return kAudioFallbacks; }

std::span<const AVCodecID> textSubtitleTargets() { return kTextSubtitleTargets; }

// Needs an exact match: 352x288 passes for H.263, 288x352 does not.
bool sizeAllowed(const CodecLimits &limits, PictureSize size)
{
    if (limits.onlySizes.empty())
        return true;
    for (const PictureSize &s : limits.onlySizes)
        if (s.width == size.width && s.height == size.height)
            return true;
    return false;
}

int allowedSampleRate(const CodecLimits &limits, const int *encoderRates, int sampleRateHz)
{
    int rate = sampleRateHz;
    // Reads *begin at once, so the range must not be empty; both callers check that first. The
    // strict comparison keeps the earlier of two equals: 33075 is 11025 away from both 44100 and
    // 22050, and gives 44100.
    auto nearest = [&](auto begin, auto end) {
        int best = *begin;
        for (auto r = begin; r != end; ++r)
            if (std::abs(*r - rate) < std::abs(best - rate))
                best = *r;
        rate = best;
    };
    if (!limits.onlySampleRates.empty()) {
        nearest(limits.onlySampleRates.begin(), limits.onlySampleRates.end());
    } else if (encoderRates && *encoderRates) {
        const int *end = encoderRates;
        while (*end)
            ++end;
        nearest(encoderRates, end);
    }
    // Capping comes after the lookup, so the result can be the cap itself even when the list lacks
    // it.
    if (limits.maxSampleRate > 0 && rate > limits.maxSampleRate)
        rate = limits.maxSampleRate;
    return rate;
}

int allowedChannels(const CodecLimits &limits, int channels)
{
    return limits.maxChannels > 0 && channels > limits.maxChannels ? limits.maxChannels : channels;
}

int64_t allowedBitRate(const CodecLimits &limits, int64_t bitRate, int sampleRateHz)
{
    // Returns before the minimum is applied, so "no bit rate asked for" is not turned into a real
    // one.
    if (bitRate <= 0)
        return bitRate;
    // Exactly 32000 Hz uses the upper table. An empty table leaves the bit rate as it is; the
    // other table is not tried.
    const std::span<const int> table =
        sampleRateHz < 32000 ? limits.lowRateBitRatesKbps : limits.bitRatesKbps;
    if (!table.empty()) {
        // Widened before multiplying, to compare in 64-bit bit/s. For MP2 at 44100 Hz, 100000
        // becomes 96000; 72000, midway between 64 and 80 kbit/s, becomes 64000 because the earlier
        // entry wins.
        int64_t best = int64_t(table.front()) * 1000;
        for (int kbps : table)
            if (std::llabs(int64_t(kbps) * 1000 - bitRate) < std::llabs(best - bitRate))
                best = int64_t(kbps) * 1000;
        bitRate = best;
    }
    if (limits.minBitRate > 0 && bitRate < limits.minBitRate)
        bitRate = limits.minBitRate;
    return bitRate;
}

} // namespace media
