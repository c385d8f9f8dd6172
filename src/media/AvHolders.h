#pragma once
// Owning holders for FFmpeg objects. Every FFmpeg resource in the engine lives
// in one of these, so early returns and error paths cannot leak.
//
// Each holder is a std::unique_ptr with a deleter that calls the matching
// FFmpeg free function; reset() or destruction releases the object.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace media {

// A demuxer context opened with avformat_open_input().
struct AVFormatInputDeleter {
    void operator()(AVFormatContext *ctx) const { avformat_close_input(&ctx); }
};
using AVFormatInputPtr = std::unique_ptr<AVFormatContext, AVFormatInputDeleter>;

// A muxer context from avformat_alloc_output_context2(). Closes the output
// file (pb) when the format writes one, then frees the context. Writing the
// trailer is the owner's business, not the deleter's.
struct AVFormatOutputDeleter {
    void operator()(AVFormatContext *ctx) const
    {
        if (!ctx)
            return;
        if (ctx->oformat && !(ctx->oformat->flags & AVFMT_NOFILE))
            avio_closep(&ctx->pb);
        avformat_free_context(ctx);
    }
};
using AVFormatOutputPtr = std::unique_ptr<AVFormatContext, AVFormatOutputDeleter>;

struct AVCodecContextDeleter {
    void operator()(AVCodecContext *ctx) const { avcodec_free_context(&ctx); }
};
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, AVCodecContextDeleter>;

struct AVFrameDeleter {
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;

struct AVPacketDeleter {
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using AVPacketPtr = std::unique_ptr<AVPacket, AVPacketDeleter>;

struct SwsContextDeleter {
    void operator()(SwsContext *ctx) const { sws_freeContext(ctx); }
};
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;

struct SwrContextDeleter {
    void operator()(SwrContext *ctx) const { swr_free(&ctx); }
};
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;

struct AVFilterGraphDeleter {
    void operator()(AVFilterGraph *graph) const { avfilter_graph_free(&graph); }
};
using AVFilterGraphPtr = std::unique_ptr<AVFilterGraph, AVFilterGraphDeleter>;

struct AVFilterInOutDeleter {
    void operator()(AVFilterInOut *inout) const { avfilter_inout_free(&inout); }
};
using AVFilterInOutPtr = std::unique_ptr<AVFilterInOut, AVFilterInOutDeleter>;

// An option dictionary. FFmpeg calls take AVDictionary** and may replace the
// pointer; use DictionaryRef to hand them the holder's slot:
//   AVDictionaryPtr opts; av_dict_set(DictionaryRef(opts), "probesize", "1000000", 0);
struct AVDictionaryDeleter {
    void operator()(AVDictionary *dict) const { av_dict_free(&dict); }
};
using AVDictionaryPtr = std::unique_ptr<AVDictionary, AVDictionaryDeleter>;

// Lends an AVDictionaryPtr to a call that takes AVDictionary** and takes the
// (possibly new) pointer back when the full expression ends.
class DictionaryRef {
public:
    explicit DictionaryRef(AVDictionaryPtr &holder) : m_holder(holder), m_raw(holder.release()) {}
    ~DictionaryRef() { m_holder.reset(m_raw); }
    DictionaryRef(const DictionaryRef &) = delete;
    DictionaryRef &operator=(const DictionaryRef &) = delete;
    operator AVDictionary **() { return &m_raw; }

private:
    AVDictionaryPtr &m_holder;
    AVDictionary *m_raw;
};

inline AVFramePtr makeFrame() { return AVFramePtr(av_frame_alloc()); }
inline AVPacketPtr makePacket() { return AVPacketPtr(av_packet_alloc()); }

} // namespace media
