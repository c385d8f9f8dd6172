#pragma once
// What particular encoders and containers of this FFmpeg build refuse, and
// what the transcoder does about it: one table of rules (CodecRules.cpp),
// read by the encoder set-up. Beyond these, the encoders' own lists
// (supported frame rates, sample rates, formats, layouts) are followed.
//
// Pure data and small pure functions; any thread.
#include <cstdint> // before FFmpeg's headers, which need UINT64_C in C++
#include <span>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace media {

struct PictureSize {
    int width = 0;
    int height = 0;
};

// The limits that apply to one encoder in one container. A zero or empty
// field means "no limit of ours".
struct CodecLimits {
    // Video.
    int sizeMultiple = 0;                         // width and height rounded to multiples of this
    std::span<const PictureSize> onlySizes;       // the only picture sizes the encoder takes
    AVCodecID otherSizesCodec = AV_CODEC_ID_NONE; // used instead for other sizes, if the container takes it
    bool wholeFrameRate = false;                  // the container stores whole frame rates only

    // Audio.
    std::span<const int> onlySampleRates; // Hz; replaces the encoder's own list
    int maxSampleRate = 0;                // Hz
    int maxChannels = 0;
    int64_t minBitRate = 0;                   // bit/s; a bit rate asked for is raised to it
    std::span<const int> bitRatesKbps;        // the only bit rates at 32 kHz and above
    std::span<const int> lowRateBitRatesKbps; // the only bit rates below 32 kHz
};

// One row of the table: a codec (AV_CODEC_ID_NONE: any) in some containers
// (muxer short names separated by commas; nullptr: any) and its limits.
struct CodecRule {
    AVCodecID codec = AV_CODEC_ID_NONE;
    const char *muxers = nullptr;
    CodecLimits limits;
};

// The table, in the order rows are merged (a later row's non-empty field
// wins; rows of this build never set the same field twice for one pair).
std::span<const CodecRule> codecRules();

// The merged limits of every row that matches `codec` in the muxer named
// `muxer` (the AVOutputFormat's short name).
CodecLimits codecLimits(AVCodecID codec, const char *muxer);

// Encoders tried in order when the container's default codec has none in
// this build and the caller named none.
std::span<const AVCodecID> videoFallbackCodecs();
std::span<const AVCodecID> audioFallbackCodecs();
// Text subtitle formats tried in order (after the container's own default)
// when subtitles must be converted to fit the container.
std::span<const AVCodecID> textSubtitleTargets();

// The limits applied to the values asked for:
// whether `size` is allowed (always, without onlySizes);
bool sizeAllowed(const CodecLimits &limits, PictureSize size);
// the nearest allowed sample rate (the first of two equally near ones), from
// onlySampleRates or else `encoderRates` (0-terminated, may be null), then
// capped at maxSampleRate;
int allowedSampleRate(const CodecLimits &limits, const int *encoderRates, int sampleRateHz);
// the channel count capped at maxChannels;
int allowedChannels(const CodecLimits &limits, int channels);
// a bit rate asked for (0: none, stays 0) moved to the nearest one of the
// table for `sampleRateHz`, then raised to minBitRate.
int64_t allowedBitRate(const CodecLimits &limits, int64_t bitRate, int sampleRateHz);

} // namespace media
