/*
 * Turns option text into settings in two steps: splitOptionText cuts it into words, then the
 * output or input parser walks the words, mostly as pairs of name and value. The output parser
 * splits the stream specifier off a name, deals with flags first because they take no value,
 * checks the value in the branch for that name, and keeps pairs that no branch takes in
 * `passThrough`. Both parsers write straight into the caller's struct, so settings read before an
 * error stay in it.
 */
#include "media/OptionText.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/eval.h>
#include <libavutil/parseutils.h>
}

#include <cmath>

namespace media {

// One pass over the characters with a quote toggle. A quote may open in mid-word: a"b c"d gives
// the single word ab cd. Single quotes and backslashes are ordinary characters, and blank text
// succeeds with no words. After an unbalanced quote `words` holds just the words completed so far.
bool splitOptionText(const QString &text, QStringList &words, QString *error)
{
    words.clear();
    QString cur;
    bool inWord = false;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            // A quote counts as the start of a word even with nothing in it, so "" gives an empty
            // value. Without this the value would vanish and the next option would be read in its
            // place.
            inWord = true;
        } else if (!quoted && c.isSpace()) {
            if (inWord)
                words << cur;
            cur.clear();
            inWord = false;
        } else {
            cur += c;
            inWord = true;
        }
    }
    if (quoted) {
        if (error)
            *error = QStringLiteral("Unbalanced double quote in the options");
        return false;
    }
    if (inWord)
        words << cur;
    return true;
}

std::optional<int64_t> parseBitRate(const QString &text)
{
    const QByteArray utf8 = text.trimmed().toUtf8();
    if (utf8.isEmpty())
        return std::nullopt;
    char *end = nullptr;
    const double v = av_strtod(utf8.constData(), &end);
    // The whole text must be consumed, so "12x" fails here. The range check comes before the
    // rounding, which keeps the result well within int64_t. Fractions round to the nearest
    // integer: "0.4" gives 0, which the bit rate options then refuse.
    if (!end || *end != 0 || !std::isfinite(v) || v < 0 || v > 1e12)
        return std::nullopt;
    return int64_t(std::llround(v));
}

namespace {

// Both limits are inclusive and are checked on the 64-bit value, before it is narrowed to int.
// Negative text has already been refused by parseBitRate.
std::optional<int> parseInt(const QString &text, int minValue, int maxValue)
{
    const auto v = parseBitRate(text); // allows "44.1k"
    if (!v || *v < minValue || *v > maxValue)
        return std::nullopt;
    return int(*v);
}

// Name and stream specifier of "-name:stream".
struct OptName {
    QString name;
    char type = 0;
    // Set instead of `type` when the specifier cannot be used, as in "-b:" or "-b:v:1".
    bool badSpec = false;
};

// Expects a word that starts with a dash. The cut is at the first colon, so "-b:v:0" gives the
// name "b" and the stream text "v:0", hence type 'v'.
OptName splitName(const QString &word)
{
    OptName n;
    const QString body = word.mid(1);
    const int colon = body.indexOf(u':');
    n.name = colon < 0 ? body : body.left(colon);
    if (colon >= 0) {
        const QString stream = body.mid(colon + 1);
        const QChar t = stream.isEmpty() ? QChar() : stream.at(0);
        // "v", "a", "s", optionally followed by ":0" (the first such stream;
        // our outputs carry at most one of each kind).
        if ((t == u'v' || t == u'a' || t == u's') && (stream.size() == 1 || stream.mid(1) == u":0"))
            n.type = char(t.unicode());
        else
            n.badSpec = true;
    }
    return n;
}

// Only inputs 0 and 1 are accepted. "0" selects all of input 0, "0:3" its stream with absolute
// index 3, "0:a" all its sound streams and "0:a:1" the second of them. `map` may be partly filled
// when this returns false, so the caller must drop it then.
bool parseMap(const QString &value, StreamMap &map)
{
    const QStringList parts = value.split(u':');
    if (parts.size() < 1 || parts.size() > 3)
        return false;
    bool ok = false;
    map.input = parts[0].toInt(&ok);
    if (!ok || map.input < 0 || map.input > 1)
        return false;
    map.type = 0;
    map.index = -1;
    if (parts.size() == 1)
        return true; // every stream of that input
    const QString &p1 = parts[1];
    if (p1 == u"v" || p1 == u"a" || p1 == u"s") {
        map.type = char(p1.at(0).unicode());
        if (parts.size() == 3) {
            map.index = parts[2].toInt(&ok);
            return ok && map.index >= 0;
        }
        return true;
    }
    // Without a type letter the second part is an absolute index, and a third part would have no
    // meaning: "0:1:2" is refused.
    if (parts.size() != 2)
        return false;
    map.index = p1.toInt(&ok);
    return ok && map.index >= 0;
}

// Appends without looking for an earlier entry of the same name, so the entries keep the order in
// which they were given.
void addPass(OutputSettings &out, const char *name, char type, const QString &value)
{
    out.passThrough.push_back({QString::fromLatin1(name), type, value});
}

// What the FFmpeg tool's -target gives for the four disc presets.
bool applyTarget(const QString &target, OutputSettings &out)
{
    const bool pal = target.startsWith(u"pal-");
    const bool ntsc = target.startsWith(u"ntsc-");
    const QString kind = target.mid(target.indexOf(u'-') + 1);
    // Checked before `out` is touched, so an unknown target changes nothing. "pal-dvd" splits at
    // the dash into the standard and the kind "dvd".
    if ((!pal && !ntsc) || (kind != u"vcd" && kind != u"dvd"))
        return false;
    out.target = target;
    // The NTSC rate is kept as the exact fraction 30000/1001, about 29.97 pictures a second, since
    // a rounded decimal would drift over a long output.
    out.frameRateNum = pal ? 25 : 30000;
    out.frameRateDen = pal ? 1 : 1001;
    if (kind == u"vcd") {
        out.format = QStringLiteral("vcd");
        out.videoCodec = out.targetVideoCodec = QStringLiteral("mpeg1video");
        out.audioCodec = out.targetAudioCodec = QStringLiteral("mp2");
        out.width = 352;
        out.height = pal ? 288 : 240;
        addPass(out, "g", 'v', pal ? "15" : "18");
        out.videoBitRate = 1150000;
        addPass(out, "maxrate", 'v', "1150000");
        addPass(out, "minrate", 'v', "1150000");
        addPass(out, "bufsize", 'v', "327680");
        out.audioBitRate = 224000;
        out.sampleRate = 44100;
        out.channels = 2;
        addPass(out, "packetsize", 0, "2324");
        addPass(out, "muxrate", 0, "1411200");
        addPass(out, "preload", 0, "440000"); // microseconds
    } else {
        out.format = QStringLiteral("dvd");
        out.videoCodec = out.targetVideoCodec = QStringLiteral("mpeg2video");
        out.audioCodec = out.targetAudioCodec = QStringLiteral("ac3");
        out.width = 720;
        out.height = pal ? 576 : 480;
        out.pixelFormat = QStringLiteral("yuv420p");
        addPass(out, "g", 'v', pal ? "15" : "18");
        out.videoBitRate = 6000000;
        addPass(out, "maxrate", 'v', "9000000");
        addPass(out, "minrate", 'v', "0");
        addPass(out, "bufsize", 'v', "1835008");
        addPass(out, "packetsize", 0, "2048");
        addPass(out, "muxrate", 0, "10080000");
        out.audioBitRate = 448000;
        out.sampleRate = 48000;
        addPass(out, "preload", 0, "500000");
    }
    return true;
}

// Names the options that stand alone. A flag left out of this list would swallow the following
// word as its value.
bool isFlag(const QString &name)
{
    static const char *const flags[] = {"sn",
                                        "an",
                                        "vn",
                                        "dn",
                                        "y",
                                        "n",
                                        "videoinputhook",
                                        "videooutputhook",
                                        "audioinputhook",
                                        "audiooutputhook",
                                        "frameinputhook",
                                        "frameoutputhook"};
    // Flags match in any case, so "-VideoInputHook" is found; the names of options with a value
    // are compared exactly.
    const QString lower = name.toLower();
    for (const char *f : flags)
        if (lower == QLatin1String(f))
            return true;
    return false;
}

} // namespace

// `out` is not reset first: words add to what the caller put there. A repeated plain setting
// replaces the earlier one, while -map and pass-through entries accumulate.
bool parseOutputOptionText(const QString &text, OutputSettings &out, QString *error)
{
    QStringList words;
    QString err;
    if (!splitOptionText(text, words, &err)) {
        if (error)
            *error = err;
        return false;
    }
    // Returns false so that a check can report its error and leave the parser in one statement.
    auto fail = [&](const QString &e) {
        if (error)
            *error = e;
        return false;
    };
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        if (word.size() < 2 || word.at(0) != u'-')
            return fail(QStringLiteral("Unexpected word '%1' in the options").arg(word));
        const OptName n = splitName(word);
        if (n.badSpec)
            return fail(QStringLiteral("Invalid stream specifier in option '%1'").arg(word));
        // Has to come before the value is fetched, as a flag may be the last word or be followed
        // directly by another option.
        if (isFlag(n.name)) {
            const QString lower = n.name.toLower();
            if (lower == u"sn")
                out.noSubtitles = true;
            else if (lower == u"an")
                out.noAudio = true;
            else if (lower == u"vn")
                out.noVideo = true;
            else if (lower == u"videoinputhook")
                out.videoInputHook = true;
            // -y/-n and the other hook words change nothing: outputs are
            // never overwritten and only the video input hook exists.
            continue;
        }
        if (i + 1 >= words.size())
            return fail(QStringLiteral("Missing value for option '%1'").arg(word));
        // The next word is the value even when it starts with a dash: "-qscale -1" reads -1, which
        // the range check then refuses.
        const QString value = words[++i];
        const auto bad = [&]() {
            return fail(QStringLiteral("Invalid value '%1' for option '%2'").arg(value, word));
        };
        const QString &nm = n.name;
        const char t = n.type;

        // A bare "-b" means the video bit rate. "-b:s" matches neither bit rate branch and ends up
        // in `passThrough`.
        if ((nm == u"b" && t != 'a' && t != 's') || nm == u"vb") {
            const auto v = parseBitRate(value);
            if (!v || *v <= 0)
                return bad();
            out.videoBitRate = *v;
        } else if ((nm == u"b" && t == 'a') || nm == u"ab") {
            const auto v = parseBitRate(value);
            if (!v || *v <= 0)
                return bad();
            out.audioBitRate = *v;
        } else if ((nm == u"qscale" || nm == u"q") && t != 'a') {
            bool ok = false;
            const double q = value.toDouble(&ok);
            if (!ok || q < 0 || q > 255)
                return bad();
            out.qscale = q;
        } else if (nm == u"ac") {
            const auto v = parseInt(value, 1, 64);
            if (!v)
                return bad();
            out.channels = *v;
        } else if (nm == u"ar") {
            const auto v = parseInt(value, 1000, 768000);
            if (!v)
                return bad();
            out.sampleRate = *v;
        } else if (nm == u"r") {
            // Accepts what FFmpeg does: a number, a fraction such as "30000/1001" or a name such
            // as "ntsc". Zero must be refused here because 0 in the settings means keeping the
            // source's rate.
            AVRational r{0, 1};
            if (av_parse_video_rate(&r, value.toUtf8().constData()) < 0 || r.num <= 0 || r.den <= 0
                || av_q2d(r) > 1000)
                return bad();
            out.frameRateNum = r.num;
            out.frameRateDen = r.den;
        } else if ((nm == u"c" || nm == u"codec") && t == 0) {
            // Without a specifier one value serves all three kinds, so "-c copy" copies picture,
            // sound and subtitles. A later "-c:a" still replaces the sound part alone.
            out.videoCodec = out.audioCodec = out.subtitleCodec = value;
        } else if (((nm == u"c" || nm == u"codec") && t == 'v') || nm == u"vcodec") {
            out.videoCodec = value;
        } else if (((nm == u"c" || nm == u"codec") && t == 'a') || nm == u"acodec") {
            out.audioCodec = value;
        } else if (((nm == u"c" || nm == u"codec") && t == 's') || nm == u"scodec") {
            out.subtitleCodec = value;
        } else if (nm == u"aspect") {
            // Reads "16:9" as well as a decimal number; 255 bounds the terms of the fraction made
            // from a decimal. A numerator of 0 passes and means keeping the ratio.
            AVRational r{0, 1};
            if (av_parse_ratio(&r, value.toUtf8().constData(), 255, 0, nullptr) < 0 || r.num < 0
                || r.den <= 0)
                return bad();
            out.aspectNum = r.num;
            out.aspectDen = r.den;
        } else if (nm == u"s") {
            int w = 0, h = 0;
            if (av_parse_video_size(&w, &h, value.toUtf8().constData()) < 0)
                return bad();
            out.width = w;
            out.height = h;
        } else if (nm == u"vf" || (nm == u"filter" && t == 'v')) {
            out.videoFilters = value;
        } else if (nm == u"af" || (nm == u"filter" && t == 'a')) {
            out.audioFilters = value;
        } else if (nm == u"pix_fmt") {
            out.pixelFormat = value;
        } else if (nm == u"sample_fmt") {
            out.sampleFormat = value;
        } else if (nm == u"threads") {
            // The word has to be caught before parseInt, which takes numbers only. It gives the
            // same result as "-threads 0".
            if (value == u"auto") {
                out.threads = 0;
            } else {
                const auto v = parseInt(value, 0, 1024);
                if (!v)
                    return bad();
                out.threads = *v;
            }
        } else if (nm == u"vol") {
            bool ok = false;
            const int v = value.toInt(&ok);
            // 256 leaves the sound unchanged, so the limit of 16384 is 64 times the original
            // level.
            if (!ok || v < 0 || v > 256 * 64)
                return bad();
            out.volume = v;
        } else if (nm == u"map") {
            StreamMap m;
            if (!parseMap(value, m))
                return bad();
            out.maps.push_back(m);
        } else if (nm == u"t") {
            // The last argument makes av_parse_time read a duration and not a date: "90" and
            // "00:01:30" both give 90000000 microseconds.
            int64_t us = 0;
            if (av_parse_time(&us, value.toUtf8().constData(), 1) < 0 || us <= 0)
                return bad();
            out.durationUs = us;
        } else if (nm == u"f") {
            out.format = value;
        } else if ((nm == u"tag" && t == 'v') || nm == u"vtag") {
            if (value.isEmpty() || value.size() > 4)
                return bad();
            out.videoTag = value;
        } else if (nm == u"vstrict") {
            out.videoStrict = value;
        } else if (nm == u"astrict") {
            out.audioStrict = value;
        } else if (nm == u"strict" && t == 0) {
            out.videoStrict = out.audioStrict = value;
        } else if (nm == u"target") {
            // Applied at its place in the text: it overwrites the size, rates and codecs set by
            // earlier words, and later words can change them again.
            if (!applyTarget(value, out))
                return fail(QStringLiteral("Unknown target '%1'").arg(value));
        } else {
            // The specifier travels along as `t`, so "-preset:v fast" is kept as "preset", 'v' and
            // "fast". No check of name or value happens here.
            out.passThrough.push_back({nm, t, value});
        }
    }
    return true;
}

// Stream specifiers and flags are not treated here: each name needs a value, and a colon stays
// part of the name.
bool parseInputOptionText(const QString &text, InputSettings &out, QString *error)
{
    QStringList words;
    if (!splitOptionText(text, words, error))
        return false;
    for (int i = 0; i < words.size(); ++i) {
        const QString &word = words[i];
        // The last test refuses a final name without a value, and so keeps the `words[++i]` below
        // within the list.
        if (word.size() < 2 || word.at(0) != u'-' || i + 1 >= words.size()) {
            if (error)
                *error = QStringLiteral("Invalid input option '%1'").arg(word);
            return false;
        }
        const QString value = words[++i];
        // A repeated "-f" replaces the format, while other pairs are collected in order,
        // duplicates included.
        if (word == u"-f")
            out.format = value;
        else
            out.demuxerOptions.emplace_back(word.mid(1), value);
    }
    return true;
}

} // namespace media
