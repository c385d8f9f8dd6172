// Makes the old-film overlay video: a few seconds of warm, flickering,
// vignetted paper with dust specks and the odd hair, at a low resolution,
// encoded with the FFmpeg libraries (MPEG-4 Part 2 in AVI). The stage
// multiplies each picture into the frame, so the texture is light: white
// leaves the frame as it is, the paper tone warms it, specks darken it.
//
// The film loops: the flicker is periodic over its length, and the specks
// are new on every picture. Output is the same on every run (fixed seed,
// bit-exact encoding).
//
// Usage: stampel-make-oldfilm OUTPUT
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 25;
constexpr int kPictures = 4 * kFps;
constexpr double kPi = 3.14159265358979323846;

struct Random {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return double(next() >> 11) / double(1ull << 53); } // [0, 1)
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
};

// One picture as RGB24, values 0..255.
void paintPicture(int index, Random &rng, std::vector<uint8_t> &rgb)
{
    const double phase = 2 * kPi * index / kPictures;
    // Flicker: periodic over the film, so the loop has no jump.
    const double flicker = 0.955 + 0.025 * std::sin(3 * phase) + 0.015 * std::sin(7 * phase + 1.3)
                           + 0.008 * std::sin(13 * phase + 0.4);
    const double paper[3] = {246, 232, 204}; // red, green, blue
    std::vector<double> shade(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double dx = (x + 0.5) / kWidth * 2 - 1, dy = (y + 0.5) / kHeight * 2 - 1;
            const double r2 = (dx * dx + dy * dy) / 2; // 0 centre, 1 corners
            const double vignette = 1 - 0.38 * std::pow(r2, 1.4);
            const double grain = rng.range(-0.018, 0.018);
            shade[size_t(y) * kWidth + x] = flicker * vignette + grain;
        }

    // Dust: a handful of soft dark specks, different on every picture.
    const int specks = 4 + int(rng.next() % 9);
    for (int s = 0; s < specks; ++s) {
        const double cx = rng.range(0, kWidth), cy = rng.range(0, kHeight);
        const double radius = rng.range(0.6, 2.4), depth = rng.range(0.25, 0.7);
        for (int y = std::max(0, int(cy - radius - 2)); y < std::min(kHeight, int(cy + radius + 3)); ++y)
            for (int x = std::max(0, int(cx - radius - 2)); x < std::min(kWidth, int(cx + radius + 3)); ++x) {
                const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                const double cover = std::clamp(radius + 0.5 - d, 0.0, 1.0);
                shade[size_t(y) * kWidth + x] *= 1 - depth * cover;
            }
    }
    // Now and then a hair: a thin dark curve.
    if (rng.unit() < 0.25) {
        double x = rng.range(0, kWidth), y = rng.range(0, kHeight);
        double angle = rng.range(0, 2 * kPi);
        const int steps = 20 + int(rng.next() % 40);
        for (int i = 0; i < steps; ++i) {
            angle += rng.range(-0.25, 0.25);
            x += std::cos(angle);
            y += std::sin(angle);
            const int px = int(x), py = int(y);
            if (px >= 0 && px < kWidth && py >= 0 && py < kHeight)
                shade[size_t(py) * kWidth + px] *= 0.55;
        }
    }

    for (size_t i = 0; i < shade.size(); ++i)
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + size_t(c)] = uint8_t(std::clamp(std::lround(paper[c] * shade[i]), 0L, 255L));
}

struct Cleanup {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    SwsContext *sws = nullptr;
    ~Cleanup()
    {
        sws_freeContext(sws);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }
};

bool drain(Cleanup &c, AVStream *stream, bool flush)
{
    if (flush && avcodec_send_frame(c.codec, nullptr) < 0)
        return false;
    for (;;) {
        const int r = avcodec_receive_packet(c.codec, c.packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        av_packet_rescale_ts(c.packet, c.codec->time_base, stream->time_base);
        c.packet->stream_index = stream->index;
        if (av_interleaved_write_frame(c.format, c.packet) < 0)
            return false;
    }
}

int fail(const char *what)
{
    std::fprintf(stderr, "stampel-make-oldfilm: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2)
        return fail("usage: stampel-make-oldfilm OUTPUT");
    const char *path = argv[1];
    av_log_set_level(AV_LOG_ERROR);

    Cleanup c;
    // The ".dat" name says nothing to the libraries: the container is named.
    if (avformat_alloc_output_context2(&c.format, nullptr, "avi", path) < 0 || !c.format)
        return fail("no AVI muxer");
    c.format->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec *encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder)
        return fail("no MPEG-4 encoder");
    AVStream *stream = avformat_new_stream(c.format, nullptr);
    c.codec = avcodec_alloc_context3(encoder);
    if (!stream || !c.codec)
        return fail("out of memory");
    c.codec->width = kWidth;
    c.codec->height = kHeight;
    c.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    c.codec->time_base = AVRational{1, kFps};
    c.codec->framerate = AVRational{kFps, 1};
    c.codec->gop_size = kFps;
    c.codec->max_b_frames = 0;
    c.codec->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    c.codec->global_quality = 5 * FF_QP2LAMBDA;
    if (c.format->oformat->flags & AVFMT_GLOBALHEADER)
        c.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(c.codec, encoder, nullptr) < 0)
        return fail("cannot open the MPEG-4 encoder");
    if (avcodec_parameters_from_context(stream->codecpar, c.codec) < 0)
        return fail("cannot describe the stream");
    stream->time_base = c.codec->time_base;
    if (avio_open(&c.format->pb, path, AVIO_FLAG_WRITE) < 0)
        return fail("cannot write the output file");
    if (avformat_write_header(c.format, nullptr) < 0)
        return fail("cannot write the header");

    c.frame = av_frame_alloc();
    c.packet = av_packet_alloc();
    c.sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_RGB24, kWidth, kHeight, AV_PIX_FMT_YUV420P,
                           SWS_BICUBIC | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!c.frame || !c.packet || !c.sws)
        return fail("out of memory");
    c.frame->format = AV_PIX_FMT_YUV420P;
    c.frame->width = kWidth;
    c.frame->height = kHeight;
    if (av_frame_get_buffer(c.frame, 0) < 0)
        return fail("out of memory");

    Random rng{0x5EED0F11Full};
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
    for (int i = 0; i < kPictures; ++i) {
        paintPicture(i, rng, rgb);
        if (av_frame_make_writable(c.frame) < 0)
            return fail("out of memory");
        const uint8_t *src[1] = {rgb.data()};
        const int srcStride[1] = {kWidth * 3};
        sws_scale(c.sws, src, srcStride, 0, kHeight, c.frame->data, c.frame->linesize);
        c.frame->pts = i;
        if (avcodec_send_frame(c.codec, c.frame) < 0 || !drain(c, stream, false))
            return fail("encoding failed");
    }
    if (!drain(c, stream, true) || av_write_trailer(c.format) < 0)
        return fail("cannot finish the file");
    return 0;
}
