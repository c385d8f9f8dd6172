/*
 * Converts a watermark Design to JSON and back, and reads and writes the file that holds it. One
 * table of fields per layer kind drives both directions: a Reader checks JSON values against the
 * table and stores them in the layer's record, and the writer walks the same table to produce the
 * JSON. Reading goes from version to section names, layers, effects and output settings, and stops
 * at the first problem, which is reported with its JSON path. Within a layer the order matters:
 * the record comes first, then placement and points, and the keys last, because each key starts as
 * a copy of the finished layer settings. On writing, a key holds just its time and what differs
 * from the layer, which that copy restores on reading.
 */
#include "output/WatermarkTemplate.h"

#include "layers/FramePlacement.h"
#include "layers/ImageLayer.h"
#include "layers/SignLayer.h"
#include "layers/TextLayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cctype>
#include <cmath>
#include <variant>
#include <vector>

namespace output {

namespace {

using layers::TColor;

// Applied to the file before parsing; the limits below are applied to the parsed values.
constexpr qint64 kMaxTemplateBytes = 16 * 1024 * 1024;
// Layers are counted per template, keys per layer, lines per text layer and line length per line.
// A single layer could still hold 1000 * 10000 = 10 million characters under these limits, hence
// the separate total for text.
constexpr int kMaxLayers = 1000;
constexpr int kMaxKeys = 100000;
constexpr int kMaxLines = 1000;
constexpr int kMaxLineLength = 10000;
// Characters of text over all layers: what is drawn in a few seconds and a
// few hundred megabytes at most.
constexpr qint64 kMaxTextCharacters = 1000000;
// Per list of points, so a shape and each of its keys are counted apart.
constexpr int kMaxPoints = 100000;
// Placement: a margin of half the shorter side reaches the middle; a layer
// fitted to more than the shorter side cannot be kept inside the frame.
constexpr double kMaxMargin = 50;
constexpr double kMaxFitPercent = 100;
// Up to here a double holds each whole number exactly; 2^53 + 1 is the first it cannot. JSON
// numbers are checked as doubles, so no whole-number range may reach further.
constexpr double kMaxExactInteger = 9007199254740992.0; // 2^53
// Points are 16.16 fixed point in an int32.
constexpr double kMaxPointCoordinate = 32767.0;

// The position in this array is the effect index passed to effectValue, setEffectValue,
// effectMinimum and effectMaximum, so the order must follow theirs. The names are also the keys in
// the "effects" object. If EffectValueCount grows without a name being added here, the new entry
// is a null pointer.
const char *const kEffectNames[EffectValueCount] = {"MirrorH",    "FlipV",  "Brightness", "Contrast",
                                                    "Saturation", "Mosaic", "Blur",       "Sharpen",
                                                    "Emboss",     "Noise",  "OldFilm"};

// The kind decides which member type a Field must carry: Number a double, Flag a uint8_t, both
// colour kinds an int32_t and Text a QString. Integer takes whichever integral type the member
// has. ColourOrNone also accepts null, which is stored as -1.
enum class FieldKind { Number, Integer, Flag, Colour, ColourOrNone, Text };

// One settings field: its name, how it is written and its allowed range
// (for Text: the length).
template <class Rec>
struct Field {
    const char *name;
    FieldKind kind;
    // Pointer to the member that holds the value. It must match the kind: std::get throws
    // std::bad_variant_access on a wrong alternative, and an Integer entry with a double member
    // compiles but is neither stored nor written.
    std::variant<double Rec::*, int32_t Rec::*, int64_t Rec::*, uint8_t Rec::*, QString Rec::*> member;
    // Inclusive limits. Flags and colours do not look at them, so their table rows leave them out.
    double lo = 0;
    double hi = 0;
};

template <class Rec>
using Fields = std::vector<Field<Rec>>;

using TF = Field<layers::TMyTEXT_LAYER>;
using IF = Field<layers::TMyIMAGE_LAYER>;
using SF = Field<layers::TMySign_LAYER>;
using layers::TMyIMAGE_LAYER;
using layers::TMySign_LAYER;
using layers::TMyTEXT_LAYER;

constexpr double kPos = 100000; // percent positions, generous
// Kept below the int32 maximum of 2147483647, because Reader::field casts the checked number to
// the member's type without a further test.
constexpr double kTurns = 1e9;  // total rotation in degrees
constexpr double kTime = kMaxExactInteger;

// The names serve as JSON keys for reading and for writing, both in the layer object and inside
// its keys. Renaming an entry makes existing templates fail with "unknown field". Lines, Visible
// and the placement fields are missing here because Reader::layer and writePlacement deal with
// them by name.
const Fields<TMyTEXT_LAYER> &textFields()
{
    using R = TMyTEXT_LAYER;
    using K = FieldKind;
    // Built once, on the first call, and shared from then on; Reader::record keeps pointers into
    // it only while it runs.
    static const Fields<R> f{
        {"PosX", K::Number, &R::PosX, -kPos, kPos},
        {"PosY", K::Number, &R::PosY, -kPos, kPos},
        {"AutoSize", K::Flag, &R::AutoSize},
        {"FontSizeRatio", K::Number, &R::FontSizeRatio, 0, 1000},
        {"LineSpaceRatio", K::Number, &R::LineSpaceRatio, 0, 1000},
        {"Opacity", K::Integer, &R::Opacity, 0, 255},
        {"Color", K::Colour, &R::Color},
        {"Rotation", K::Integer, &R::Rotation, -kTurns, kTurns},
        {"Angle", K::Integer, &R::Angle, 0, 360},
        {"Tile", K::Flag, &R::Tile},
        {"TileSpacing", K::Integer, &R::TileSpacing, 0, 100},
        {"Scroll", K::Flag, &R::Scroll},
        {"ScrollVertical", K::Flag, &R::ScrollVertical},
        {"ScrollLength", K::Number, &R::ScrollLength, 0, 100000},
        {"ScrollSpeed", K::Number, &R::ScrollSpeed, 1, 100},
        {"ScrollLoop", K::Flag, &R::ScrollLoop},
        {"ScrollFadeIn", K::Flag, &R::ScrollFadeIn},
        {"ScrollFadeOut", K::Flag, &R::ScrollFadeOut},
        {"Bold", K::Flag, &R::Bold},
        {"Italic", K::Flag, &R::Italic},
        {"FontName", K::Text, &R::FontName, 1, 256},
        {"FontSize", K::Integer, &R::FontSize, 1, 2000},
        {"LineSpacing", K::Integer, &R::LineSpacing, -2000, 2000},
        {"CharSpacing", K::Integer, &R::CharSpacing, -1000, 1000},
        {"AlignLeft", K::Flag, &R::AlignLeft},
        {"AlignCenter", K::Flag, &R::AlignCenter},
        {"AlignRight", K::Flag, &R::AlignRight},
        {"ScaleW", K::Integer, &R::ScaleW, 1, 20000},
        {"ScaleH", K::Integer, &R::ScaleH, 1, 20000},
        {"Shadow", K::Flag, &R::Shadow},
        {"ShadowColor", K::Colour, &R::ShadowColor},
        {"ShadowDistance", K::Integer, &R::ShadowDistance, -1000, 1000},
        {"Stroke", K::Flag, &R::Stroke},
        {"StrokeWidth", K::Integer, &R::StrokeWidth, 0, 1000},
        {"StrokeFill", K::Flag, &R::StrokeFill},
        {"StrokeFillColor", K::Colour, &R::StrokeFillColor},
        {"Circle", K::Flag, &R::Circle},
        {"CircleRadiusX", K::Integer, &R::CircleRadiusX, 0, 100000},
        {"CircleRadiusY", K::Integer, &R::CircleRadiusY, 0, 100000},
        {"CircleStart", K::Integer, &R::CircleStart, -3600, 3600},
        {"CircleEnd", K::Integer, &R::CircleEnd, -3600, 3600},
        {"KeyTime", K::Integer, &R::KeyTime, 0, kTime},
    };
    return f;
}

// FileName and Loop are members of the layer and not of its record, so they have no row here and
// cannot be changed by a key.
const Fields<TMyIMAGE_LAYER> &imageFields()
{
    using R = TMyIMAGE_LAYER;
    using K = FieldKind;
    static const Fields<R> f{
        {"PosX", K::Number, &R::PosX, -kPos, kPos},
        {"PosY", K::Number, &R::PosY, -kPos, kPos},
        {"Width", K::Integer, &R::Width, 0, 10000},
        {"Height", K::Integer, &R::Height, 0, 10000},
        {"Opacity", K::Integer, &R::Opacity, 0, 255},
        {"Rotation", K::Integer, &R::Rotation, -kTurns, kTurns},
        {"Angle", K::Integer, &R::Angle, 0, 360},
        {"Effect", K::Integer, &R::Effect, 0, 8},
        {"Tile", K::Flag, &R::Tile},
        {"TileSpacing", K::Integer, &R::TileSpacing, 0, 10000},
        {"AutoSize", K::Flag, &R::AutoSize},
        {"WidthRatio", K::Number, &R::WidthRatio, 0, 1000},
        {"HeightRatio", K::Number, &R::HeightRatio, 0, 1000},
        {"KeyTime", K::Integer, &R::KeyTime, 0, kTime},
    };
    return f;
}

// Points are an array and have no FieldKind; Reader::points and pointsJson handle them beside this
// table. DrawColor is the one colour that may be absent, written as null.
const Fields<TMySign_LAYER> &shapeFields()
{
    using R = TMySign_LAYER;
    using K = FieldKind;
    static const Fields<R> f{
        {"PosX", K::Number, &R::PosX, -kPos, kPos},
        {"PosY", K::Number, &R::PosY, -kPos, kPos},
        {"Opacity", K::Integer, &R::Opacity, 0, 255},
        {"Rotation", K::Integer, &R::Rotation, -kTurns, kTurns},
        {"AppliedRotation", K::Integer, &R::AppliedRotation, -kTurns, kTurns},
        {"Angle", K::Integer, &R::Angle, 0, 360},
        {"LineWidth", K::Integer, &R::LineWidth, 0, 1000},
        {"DrawColor", K::ColourOrNone, &R::DrawColor},
        {"FillColor", K::Colour, &R::FillColor},
        {"Arrow", K::Flag, &R::Arrow},
        {"ArrowSize", K::Integer, &R::ArrowSize, 0, 1000},
        {"Closed", K::Flag, &R::Closed},
        {"Filled", K::Flag, &R::Filled},
        {"KeyTime", K::Integer, &R::KeyTime, 0, kTime},
    };
    return f;
}

// Gives "#RRGGBB" in upper case, each channel padded to two digits: red 255, green 10, blue 0
// becomes "#FF0A00". Going through colorToRgb keeps the byte order of TColor out of this code.
QString colourText(TColor c)
{
    const QRgb rgb = layers::colorToRgb(c);
    return QStringLiteral("#%1%2%3")
        .arg(qRed(rgb), 2, 16, QLatin1Char('0'))
        .arg(qGreen(rgb), 2, 16, QLatin1Char('0'))
        .arg(qBlue(rgb), 2, 16, QLatin1Char('0'))
        .toUpper();
}

// Accepts exactly what colourText produces, in upper or lower case. Leaves `out` untouched when it
// returns false.
bool parseColour(const QString &text, TColor &out)
{
    if (text.size() != 7 || !text.startsWith(QLatin1Char('#')))
        return false;
    bool ok = false;
    const uint v = text.mid(1).toUInt(&ok, 16);
    // toUInt is more lenient than the format: it would take a sign or a "0x" prefix within the six
    // characters. Testing each character for a hex digit rules those out.
    for (int i = 1; i < 7; ++i) {
        if (!std::isxdigit(text[i].toLatin1()))
            return false;
    }
    if (!ok)
        return false;
    // For "#FF8000" v is 0xFF8000: shifting by 16 gives 255, by 8 and masking gives 128, and the
    // low byte is 0.
    out = layers::rgbToColor(qRgb(int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255));
    return true;
}

// Describes a value for an error message. Long strings are cut to 60 characters, and arrays and
// objects are only named, so that a message stays short whatever the template holds.
QString jsonText(const QJsonValue &v)
{
    if (v.isString())
        return QLatin1Char('"') + v.toString().left(60) + QLatin1Char('"');
    // 17 significant digits tell any two doubles apart, so a number that misses a limit by a hair
    // is not shown as the limit itself. The price is that 0.1 reads 0.10000000000000001.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isNull())
        return QStringLiteral("null");
    if (v.isArray())
        return QStringLiteral("an array");
    return QStringLiteral("an object");
}

// State for reading one template. The methods return false (layer returns null) once something is
// wrong, and the callers pass that straight up, so `error` keeps the message from the place where
// the problem was found. parseTemplate makes a new Reader for each template, which starts the
// character count at 0.
struct Reader {
    qint64 textCharacters = 0; // over the layers read so far
    QString error;

    // Always returns false, so that a caller can record the error and leave in a single return
    // statement.
    bool fail(const QString &path, const QString &why)
    {
        error = path + QStringLiteral(": ") + why;
        return false;
    }

    // An integer within [lo, hi], exact.
    bool integer(const QString &path, const QJsonValue &v, double lo, double hi, qint64 &out)
    {
        if (!v.isDouble())
            return fail(path, jsonText(v) + QStringLiteral(" is not a whole number"));
        // The test is on the value, not on how it is spelled: 3.0 and 3e0 pass as 3, while 3.5 is
        // refused.
        const double d = v.toDouble();
        if (!std::isfinite(d) || d != std::trunc(d))
            return fail(path, jsonText(v) + QStringLiteral(" is not a whole number"));
        if (d < lo || d > hi)
            return fail(
                path,
                QStringLiteral("%1 is outside %2..%3").arg(jsonText(v)).arg(qint64(lo)).arg(qint64(hi)));
        // toInteger returns the argument only when the value is not held as a whole number, so d
        // is just the fallback.
        out = v.toInteger(qint64(d));
        return true;
    }

    // Checks one JSON value against its table row and stores it in `rec`. The member is written
    // only after the checks have passed, so a refused value leaves it as it was.
    template <class Rec>
    bool field(const QString &path, const Field<Rec> &f, const QJsonValue &v, Rec &rec)
    {
        switch (f.kind) {
        case FieldKind::Number: {
            if (!v.isDouble() || !std::isfinite(v.toDouble()))
                return fail(path, jsonText(v) + QStringLiteral(" is not a number"));
            const double d = v.toDouble();
            if (d < f.lo || d > f.hi)
                return fail(path,
                            QStringLiteral("%1 is outside %2..%3").arg(jsonText(v)).arg(f.lo).arg(f.hi));
            rec.*std::get<double Rec::*>(f.member) = d;
            return true;
        }
        case FieldKind::Integer: {
            qint64 n = 0;
            if (!integer(path, v, f.lo, f.hi, n))
                return false;
            // The table does not say which integer type the member has; visit finds it. The cast
            // narrows silently, so the range in the table has to fit the member: lo and hi are the
            // only protection against a wrapped value.
            std::visit(
                [&](auto m) {
                    using T = std::remove_reference_t<decltype(rec.*m)>;
                    if constexpr (std::is_integral_v<T>)
                        rec.*m = T(n);
                },
                f.member);
            return true;
        }
        case FieldKind::Flag:
            if (!v.isBool())
                return fail(path, jsonText(v) + QStringLiteral(" is not true or false"));
            // Stored as exactly 1 or 0. The alignment check in layer() adds three flags and
            // depends on this.
            rec.*std::get<uint8_t Rec::*>(f.member) = v.toBool() ? 1 : 0;
            return true;
        case FieldKind::Colour:
        case FieldKind::ColourOrNone: {
            TColor c = -1;
            // Null must be caught before parseColour, which knows only the "#RRGGBB" form. -1 is
            // the value fieldValue turns back into null.
            if (v.isNull() && f.kind == FieldKind::ColourOrNone) {
                rec.*std::get<int32_t Rec::*>(f.member) = -1;
                return true;
            }
            if (!v.isString() || !parseColour(v.toString(), c))
                return fail(
                    path, jsonText(v) + QStringLiteral(" is not a colour \"#RRGGBB\"")
                              + (f.kind == FieldKind::ColourOrNone ? QStringLiteral(" or null") : QString()));
            rec.*std::get<int32_t Rec::*>(f.member) = c;
            return true;
        }
        case FieldKind::Text: {
            if (!v.isString())
                return fail(path, jsonText(v) + QStringLiteral(" is not a text"));
            const QString s = v.toString();
            // size() counts UTF-16 units, so a character outside the basic plane, such as an
            // emoji, counts as two.
            if (s.size() < f.lo || s.size() > f.hi)
                return fail(path,
                            QStringLiteral("the text must have %1 to %2 characters").arg(f.lo).arg(f.hi));
            rec.*std::get<QString Rec::*>(f.member) = s;
            return true;
        }
        }
        return false;
    }

    // Applies every settings field of `obj` to `rec`; names in `layerOnly` are
    // skipped here (the caller handles them), any other name is an error.
    template <class Rec>
    bool record(const QString &path, const QJsonObject &obj, const Fields<Rec> &fields,
                const QStringList &layerOnly, Rec &rec)
    {
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            if (layerOnly.contains(it.key()))
                continue;
            const Field<Rec> *f = nullptr;
            for (const auto &candidate : fields) {
                if (it.key() == QLatin1String(candidate.name))
                    f = &candidate;
            }
            // A misspelt name stops the reading with its path instead of being dropped, which
            // would leave the default in place unnoticed.
            if (!f)
                return fail(path + QLatin1Char('.') + it.key(), QStringLiteral("unknown field"));
            if (!field(path + QLatin1Char('.') + it.key(), *f, it.value(), rec))
                return false;
        }
        return true;
    }

    // Reads [x, y] pairs into 16.16 fixed point. An empty list is refused; a shape without points
    // has to leave "Points" out. On failure `out` may hold the points read so far, which does no
    // harm as the callers then discard the layer or key.
    bool points(const QString &path, const QJsonValue &v, std::vector<layers::TFixedPoint> &out)
    {
        if (!v.isArray())
            return fail(path, QStringLiteral("must be an array of [x, y] pairs"));
        const QJsonArray a = v.toArray();
        if (a.isEmpty() || a.size() > kMaxPoints)
            return fail(path, QStringLiteral("must hold 1 to %1 points").arg(kMaxPoints));
        // A key arrives here with a copy of the layer's points. Without the clear its own points
        // would be added after them.
        out.clear();
        for (int i = 0; i < a.size(); ++i) {
            const QString p = path + QStringLiteral("[%1]").arg(i);
            const QJsonArray xy = a[i].toArray();
            if (!a[i].isArray() || xy.size() != 2 || !xy[0].isDouble() || !xy[1].isDouble())
                return fail(p, QStringLiteral("must be a pair [x, y] of numbers"));
            const double x = xy[0].toDouble(), y = xy[1].toDouble();
            if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxPointCoordinate
                || std::fabs(y) > kMaxPointCoordinate)
                return fail(p, QStringLiteral("coordinates must lie within -32767..32767"));
            // Rounds to the nearest 1/65536: 1.5 becomes 98304 exactly, 0.1 becomes 6554 (from
            // 6553.6), which is written back as 0.100006103515625. The range check above has to
            // come first, since it keeps the product inside an int32.
            out.push_back({int32_t(std::lrint(x * 65536.0)), int32_t(std::lrint(y * 65536.0))});
        }
        return true;
    }

    // Reads the optional "keys" array into `layer.Keys`. Must run after record, placement and the
    // layer's points, because each key is built from layer.Settings as it stands at that moment.
    template <class Layer>
    bool keys(const QString &path, const QJsonObject &obj, const Fields<typename Layer::Record> &fields,
              bool withPoints, Layer &layer)
    {
        if (!obj.contains(QLatin1String("keys")))
            return true;
        const QJsonValue v = obj.value(QLatin1String("keys"));
        if (!v.isArray())
            return fail(path + QStringLiteral(".keys"), QStringLiteral("must be an array of key objects"));
        const QJsonArray a = v.toArray();
        if (a.size() > kMaxKeys)
            return fail(path + QStringLiteral(".keys"), QStringLiteral("more than %1 keys").arg(kMaxKeys));
        // Names that record() is to skip in a key. Anything listed here needs its own handling
        // below, and that exists only for shape records, so `withPoints` must be true for shapes
        // alone. Placement names are not listed and are therefore errors inside a key.
        const QStringList keyOnly = withPoints ? QStringList{QStringLiteral("Points")} : QStringList{};
        for (int i = 0; i < a.size(); ++i) {
            const QString p = path + QStringLiteral(".keys[%1]").arg(i);
            if (!a[i].isObject())
                return fail(p, QStringLiteral("must be an object"));
            const QJsonObject k = a[i].toObject();
            // Required although all other fields are optional: the key is a copy of the layer's
            // settings and would otherwise silently take over the layer's own KeyTime.
            if (!k.contains(QLatin1String("KeyTime")))
                return fail(p + QStringLiteral(".KeyTime"), QStringLiteral("missing"));
            // Starting from the layer's settings means a key needs to name only what it changes.
            // With a layer at Opacity 255, a key {"KeyTime": 2000, "Opacity": 128} keeps its
            // colour, size and position.
            auto key = std::make_unique<typename Layer::Record>(layer.Settings);
            if (!record(p, k, fields, keyOnly, *key))
                return false;
            if constexpr (std::is_same_v<typename Layer::Record, TMySign_LAYER>) {
                if (k.contains(QLatin1String("Points"))
                    && !points(p + QStringLiteral(".Points"), k.value(QLatin1String("Points")), key->Points))
                    return false;
            }
            layer.Keys.push_back(std::move(key));
        }
        // Nothing above checks the order or uniqueness of the KeyTime values, so the sort is done
        // once, after the last key is in.
        layer.sortKeys();
        return true;
    }

    bool flag(const QString &path, const QJsonValue &v, uint8_t &out)
    {
        if (!v.isBool())
            return fail(path, jsonText(v) + QStringLiteral(" is not true or false"));
        out = v.toBool() ? 1 : 0;
        return true;
    }

    // The placement fields of a layer: "Anchor", "Margin", "Fit" and
    // "FitPercent". An anchored text or picture without PosX / PosY sits
    // right at its anchored place. A shape has no fit "Width".
    template <class Rec>
    bool placement(const QString &path, const QJsonObject &obj, Rec &rec)
    {
        const QJsonValue anchor = obj.value(QLatin1String("Anchor"));
        if (!anchor.isUndefined()) {
            // 0 stands for "no anchor", so a value that is not a string and a name that yields 0
            // end in the same error.
            rec.Anchor = anchor.isString() ? layers::anchorFromName(anchor.toString()) : 0;
            if (!rec.Anchor)
                return fail(path + QStringLiteral(".Anchor"),
                            jsonText(anchor) + QStringLiteral(" is not one of ")
                                + layers::anchorNames().join(QStringLiteral(", ")));
            if constexpr (requires { rec.PosX; }) {
                // Asks the JSON and not `rec`: by now rec.PosX holds either the value from the
                // template or the constructor's default, and only the default should give way to
                // 0.
                if (!obj.contains(QLatin1String("PosX")))
                    rec.PosX = 0;
                if (!obj.contains(QLatin1String("PosY")))
                    rec.PosY = 0;
            }
        }
        // Reads one optional number with inclusive limits. A missing field counts as success and
        // leaves `out` at its default.
        auto percent = [&](const char *name, double lo, double hi, double &out) {
            const QJsonValue v = obj.value(QLatin1String(name));
            if (v.isUndefined())
                return true;
            const QString p = path + QLatin1Char('.') + QLatin1String(name);
            if (!v.isDouble() || !std::isfinite(v.toDouble()))
                return fail(p, jsonText(v) + QStringLiteral(" is not a number"));
            if (v.toDouble() < lo || v.toDouble() > hi)
                return fail(p, QStringLiteral("%1 is outside %2..%3").arg(jsonText(v)).arg(lo).arg(hi));
            out = v.toDouble();
            return true;
        };
        if (!percent("Margin", 0, kMaxMargin, rec.Margin) || !percent("FitPercent", 0, kMaxFitPercent, rec.FitPercent))
            return false;
        // The range above includes its lower end, which is right for a margin of 0 but not for a
        // fit to 0 percent. Values such as 0.5 pass.
        if (rec.FitPercent <= 0)
            return fail(path + QStringLiteral(".FitPercent"), QStringLiteral("must be more than 0"));
        const QJsonValue fit = obj.value(QLatin1String("Fit"));
        if (!fit.isUndefined()) {
            // Known at compile time from the record type. The `if constexpr` blocks below are
            // needed because a record without AutoSize would not compile with the assignments in
            // them.
            constexpr bool hasWidth = requires { rec.AutoSize; };
            const QString f = fit.toString();
            // "Fit" has the last word over an "AutoSize" field in the same object for "Off" and
            // "Width", as record() has already run. "ShortSide" leaves AutoSize as it is.
            if (fit.isString() && f == QLatin1String("ShortSide")) {
                rec.FitShortSide = 1;
            } else if (fit.isString() && f == QLatin1String("Off")) {
                rec.FitShortSide = 0;
                if constexpr (hasWidth)
                    rec.AutoSize = 0;
            } else if (hasWidth && fit.isString() && f == QLatin1String("Width")) {
                rec.FitShortSide = 0;
                if constexpr (hasWidth)
                    rec.AutoSize = 1;
            } else {
                return fail(path + QStringLiteral(".Fit"),
                            jsonText(fit)
                                + (hasWidth ? QStringLiteral(" is not one of ShortSide, Width, Off")
                                            : QStringLiteral(" is not one of ShortSide, Off")));
            }
        }
        return true;
    }

    // Builds one layer from its JSON object, chosen by "kind". Returns null with `error` set on
    // failure, and then the half-built layer is freed with its unique_ptr. `baseFolder` is used
    // for pictures only.
    std::unique_ptr<layers::TLayer> layer(const QString &path, const QJsonValue &value,
                                          const QString &baseFolder)
    {
        if (!value.isObject()) {
            fail(path, QStringLiteral("must be an object"));
            return nullptr;
        }
        const QJsonObject obj = value.toObject();
        const QString kind = obj.value(QLatin1String("kind")).toString();
        uint8_t visible = 1;
        if (obj.contains(QLatin1String("Visible"))
            && !flag(path + QStringLiteral(".Visible"), obj.value(QLatin1String("Visible")), visible))
            return nullptr;

        if (kind == QLatin1String("text")) {
            const QJsonValue lv = obj.value(QLatin1String("Lines"));
            // "Lines" is required for a text layer, as a missing value is not an array, but the
            // array may be empty.
            if (!lv.isArray() || lv.toArray().size() > kMaxLines) {
                fail(path + QStringLiteral(".Lines"),
                     QStringLiteral("must be an array of up to %1 texts").arg(kMaxLines));
                return nullptr;
            }
            QStringList lines;
            const QJsonArray la = lv.toArray();
            for (int i = 0; i < la.size(); ++i) {
                if (!la[i].isString() || la[i].toString().size() > kMaxLineLength) {
                    fail(path + QStringLiteral(".Lines[%1]").arg(i),
                         QStringLiteral("must be a text of at most %1 characters").arg(kMaxLineLength));
                    return nullptr;
                }
                lines << la[i].toString();
                // Counts on over the layers of the template. A hundred lines of 10000 characters
                // reach the limit of 1000000 and still pass; one more character fails. Testing
                // after each line stops the reading before the rest is collected.
                textCharacters += lines.back().size();
                if (textCharacters > kMaxTextCharacters) {
                    fail(path + QStringLiteral(".Lines"),
                         QStringLiteral("the template's texts may hold at most %1 characters in all")
                             .arg(kMaxTextCharacters));
                    return nullptr;
                }
            }
            auto layer = std::make_unique<layers::TTextLayer>(lines);
            // The names that are handled outside the field table. A new layer-level name must be
            // added here as well as read somewhere, or record() refuses it as unknown.
            const QStringList own{"kind", "Visible", "Lines", "keys", "Anchor", "Margin", "Fit", "FitPercent"};
            if (!record(path, obj, textFields(), own, layer->Settings) || !placement(path, obj, layer->Settings))
                return nullptr;
            const auto &s = layer->Settings;
            // The flags are 0 or 1, so the sum is the number of alignments switched on. Flags
            // missing from the JSON keep their constructed values and count too: a template that
            // turns on another alignment than the preset one must also set the preset one to
            // false.
            if (s.AlignLeft + s.AlignCenter + s.AlignRight != 1) {
                fail(path + QStringLiteral(".AlignLeft"),
                     QStringLiteral("exactly one of AlignLeft, AlignCenter and AlignRight must be true"));
                return nullptr;
            }
            if (!keys(path, obj, textFields(), false, *layer))
                return nullptr;
            layer->Visible = visible;
            return layer;
        }
        if (kind == QLatin1String("image")) {
            const QJsonValue fv = obj.value(QLatin1String("FileName"));
            if (!fv.isString() || fv.toString().isEmpty()) {
                fail(path + QStringLiteral(".FileName"), QStringLiteral("must name a picture file"));
                return nullptr;
            }
            // A relative name is taken from baseFolder, an absolute one stays as it is; cleanPath
            // then folds "." and ".." by text alone. templateToJson writes names that resolve the
            // same way.
            const QString file = QDir::cleanPath(QDir(baseFolder).absoluteFilePath(fv.toString()));
            // A folder, a pipe or a device is said for what it is, by the
            // picture reader below.
            if (!QFileInfo::exists(file)) {
                fail(path + QStringLiteral(".FileName"), QStringLiteral("no such file: ") + file);
                return nullptr;
            }
            auto layer = std::make_unique<layers::TImageLayer>(QImage(), file, QImage());
            // The layer was given empty images and a file name, so a picture that is still null
            // here means that the file could not be used.
            if (layer->Picture.isNull()) {
                // Why it was refused (too large, too many frames, not a
                // picture), as the picture reader says it.
                const QString why = layer->loadError();
                fail(path + QStringLiteral(".FileName"),
                     why.isEmpty() ? QStringLiteral("not a readable picture: ") + file : why);
                return nullptr;
            }
            if (obj.contains(QLatin1String("Loop"))
                && !flag(path + QStringLiteral(".Loop"), obj.value(QLatin1String("Loop")), layer->Loop))
                return nullptr;
            const QStringList own{"kind",   "Visible", "FileName", "Loop",      "keys",
                                  "Anchor", "Margin",  "Fit",      "FitPercent"};
            if (!record(path, obj, imageFields(), own, layer->Settings) || !placement(path, obj, layer->Settings))
                return nullptr;
            if (!keys(path, obj, imageFields(), false, *layer))
                return nullptr;
            layer->Visible = visible;
            return layer;
        }
        if (kind == QLatin1String("shape")) {
            // Stays 0 when the template names no ShapeKind.
            qint64 shapeKind = 0;
            if (obj.contains(QLatin1String("ShapeKind"))
                && !integer(path + QStringLiteral(".ShapeKind"), obj.value(QLatin1String("ShapeKind")), 0, 3,
                            shapeKind))
                return nullptr;
            auto layer = std::make_unique<layers::TSignLayer>(int32_t(shapeKind));
            layer->Drawing = 0;
            const QStringList own{"kind", "Visible", "ShapeKind", "Points", "keys",
                                  "Anchor", "Margin",  "Fit",       "FitPercent"};
            // A shape keeps its placement in a member of its own, beside Settings. It is therefore
            // not part of what a key copies, unlike with text and pictures.
            if (!record(path, obj, shapeFields(), own, layer->Settings)
                || !placement(path, obj, layer->Placement))
                return nullptr;
            // Before keys(), so that a key without "Points" takes over the ones read here.
            if (obj.contains(QLatin1String("Points"))
                && !points(path + QStringLiteral(".Points"), obj.value(QLatin1String("Points")),
                           layer->Settings.Points))
                return nullptr;
            if (!keys(path, obj, shapeFields(), true, *layer))
                return nullptr;
            layer->Visible = visible;
            return layer;
        }
        fail(path + QStringLiteral(".kind"),
             jsonText(obj.value(QLatin1String("kind")))
                 + QStringLiteral(" is not \"text\", \"image\" or \"shape\""));
        return nullptr;
    }

    // Reads the "effects" object. The settings are reset first, so an effect that is not named, or
    // a template without the section, ends up with the defaults and not with what `out` held
    // before.
    bool effects(const QJsonValue &value, TEffectSettings &out)
    {
        out = TEffectSettings{};
        if (value.isUndefined())
            return true;
        if (!value.isObject())
            return fail(QStringLiteral("effects"), QStringLiteral("must be an object"));
        const QJsonObject obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            int index = -1;
            for (int i = 0; i < EffectValueCount; ++i) {
                if (it.key() == QLatin1String(kEffectNames[i]))
                    index = i;
            }
            const QString p = QStringLiteral("effects.") + it.key();
            if (index < 0)
                return fail(p, QStringLiteral("unknown effect"));
            qint64 v = 0;
            // Each effect has its own limits, looked up by the same index as its name.
            if (!integer(p, it.value(), effectMinimum(index), effectMaximum(index), v))
                return false;
            setEffectValue(out, index, int32_t(v));
        }
        return true;
    }

    // Reads the "output" object into freshly made settings with format 0. Each list setting is
    // matched by its item text, so what is accepted depends on the items the lists hold at that
    // moment.
    bool output(const QJsonValue &value, const QString &defaultFolder, OutputSettings &out)
    {
        out = OutputSettings(defaultFolder);
        out.setFormat(0);
        if (value.isUndefined())
            return true;
        if (!value.isObject())
            return fail(QStringLiteral("output"), QStringLiteral("must be an object"));
        const QJsonObject obj = value.toObject();
        // The format first: it rebuilds the other lists.
        const QString formatName = OutputSettings::keyName(OutputList::Format);
        if (obj.contains(formatName)) {
            const QJsonValue v = obj.value(formatName);
            if (!v.isString() || !out.selectText(OutputList::Format, v.toString()))
                return fail(
                    QStringLiteral("output.") + formatName,
                    jsonText(v)
                        + QStringLiteral(" is not an output format (item text or key such as \".mp4\")"));
        }
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const QString p = QStringLiteral("output.") + it.key();
            if (it.key() == formatName)
                continue;
            if (it.key() == QLatin1String("VBR")) {
                if (!it.value().isBool())
                    return fail(p, jsonText(it.value()) + QStringLiteral(" is not true or false"));
                out.vbr = it.value().toBool();
                continue;
            }
            if (it.key() == QLatin1String("Subtitles")) {
                if (!it.value().isBool())
                    return fail(p, jsonText(it.value()) + QStringLiteral(" is not true or false"));
                out.subtitles = it.value().toBool();
                continue;
            }
            if (it.key() == QLatin1String("Destination")) {
                if (!it.value().isString() || it.value().toString().isEmpty())
                    return fail(p, QStringLiteral("must be \"Original Folder(s)\" or a folder path"));
                const QString d = it.value().toString();
                // With original folders chosen, `out.folder` keeps what the constructor gave it;
                // the fixed text is never stored as a path.
                out.originalFolders = d == QLatin1String(kOriginalFolders);
                if (!out.originalFolders)
                    out.folder = d;
                continue;
            }
            int list = -1;
            // Starts at 1, like the loop in templateToJson, since the format is dealt with on its
            // own in both.
            for (int i = 1; i < kOutputListCount; ++i) {
                if (OutputSettings::keyName(OutputList(i)) == it.key())
                    list = i;
            }
            if (list < 0)
                return fail(p, QStringLiteral("unknown setting"));
            // The message lists the items of the current format, because a text that is valid for
            // one format may be missing for another. section() cuts the format's text at its first
            // space to keep the name short.
            if (!it.value().isString() || !out.selectText(OutputList(list), it.value().toString()))
                return fail(
                    p, jsonText(it.value()) + QStringLiteral(" is not an item of the list ") + it.key()
                           + QStringLiteral(" for ") + out.format().itemText.section(QLatin1Char(' '), 0, 0)
                           + QStringLiteral(" (items: ")
                           + out.items(OutputList(list)).join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
        return true;
    }
};

// The counterpart of Reader::field: turns one member into the JSON value that field() reads back.
// A change to how a kind is written has to be made in both.
template <class Rec>
QJsonValue fieldValue(const Field<Rec> &f, const Rec &rec)
{
    switch (f.kind) {
    case FieldKind::Number:
        return rec.*std::get<double Rec::*>(f.member);
    case FieldKind::Flag:
        return rec.*std::get<uint8_t Rec::*>(f.member) != 0;
    case FieldKind::Colour:
        return colourText(rec.*std::get<int32_t Rec::*>(f.member));
    case FieldKind::ColourOrNone: {
        const TColor c = rec.*std::get<int32_t Rec::*>(f.member);
        // -1 must be tested before the conversion, or "no colour" would be written as if it were a
        // real one.
        return c == -1 ? QJsonValue(QJsonValue::Null) : QJsonValue(colourText(c));
    }
    case FieldKind::Text:
        return rec.*std::get<QString Rec::*>(f.member);
    case FieldKind::Integer: {
        qint64 v = 0;
        std::visit(
            [&](auto m) {
                using T = std::remove_reference_t<decltype(rec.*m)>;
                if constexpr (std::is_integral_v<T>)
                    v = qint64(rec.*m);
            },
            f.member);
        // The qint64 form keeps large KeyTime values as whole numbers in the JSON.
        return QJsonValue(v);
    }
    }
    return QJsonValue();
}

// Dividing by 65536 only shifts the binary exponent, so the double is exact and reading it back
// gives the same fixed-point number.
QJsonArray pointsJson(const std::vector<layers::TFixedPoint> &pts)
{
    QJsonArray a;
    for (const auto &p : pts)
        a.append(QJsonArray{p.X / 65536.0, p.Y / 65536.0});
    return a;
}

// The placement fields, only where a layer uses them: a template without
// them reads the same in a build that does not know them.
template <class Rec>
void writePlacement(const Rec &rec, QJsonObject &obj)
{
    // Margin is written only together with an anchor and FitPercent only with the short-side fit;
    // a value set without its partner is not kept. The "Width" fit needs nothing here, since the
    // AutoSize field in the table already carries it.
    if (rec.Anchor) {
        obj.insert(QStringLiteral("Anchor"), layers::anchorName(rec.Anchor));
        obj.insert(QStringLiteral("Margin"), rec.Margin);
    }
    if (rec.FitShortSide) {
        obj.insert(QStringLiteral("Fit"), QStringLiteral("ShortSide"));
        obj.insert(QStringLiteral("FitPercent"), rec.FitPercent);
    }
}

// Writes the layer's settings in full and, for each key, only the differences. This rests on
// Reader::keys copying the layer's settings before it applies a key.
template <class Layer>
void writeRecordAndKeys(const Layer &layer, const Fields<typename Layer::Record> &fields, QJsonObject &obj)
{
    for (const auto &f : fields) {
        // The time belongs to the keys; the layer's own KeyTime is left out.
        if (QLatin1String(f.name) != QLatin1String("KeyTime"))
            obj.insert(QLatin1String(f.name), fieldValue(f, layer.Settings));
    }
    // Without keys the name is omitted altogether, which Reader::keys takes as a layer that has
    // none.
    if (layer.Keys.empty())
        return;
    QJsonArray keys;
    for (const auto &key : layer.Keys) {
        QJsonObject k;
        for (const auto &f : fields) {
            const QJsonValue v = fieldValue(f, *key);
            // The comparison is made on the JSON values, so one test serves all kinds of field.
            // KeyTime is written even when it equals the layer's, because the reader insists on
            // it.
            if (QLatin1String(f.name) == QLatin1String("KeyTime") || v != fieldValue(f, layer.Settings))
                k.insert(QLatin1String(f.name), v);
        }
        if constexpr (std::is_same_v<typename Layer::Record, TMySign_LAYER>) {
            if (key->Points != layer.Settings.Points)
                k.insert(QStringLiteral("Points"), pointsJson(key->Points));
        }
        keys.append(k);
    }
    obj.insert(QStringLiteral("keys"), keys);
}

} // namespace

// The whole message for a template with a version above kTemplateVersion, ready to show without a
// path in front.
QString newerTemplateMessage(qint64 version)
{
    return QStringLiteral("This template is version %1; this Stampel reads version %2 and older.")
        .arg(version)
        .arg(kTemplateVersion);
}

// Fills `out` from JSON text. `baseFolder` resolves relative picture names and `defaultFolder`
// goes into the output settings. `error` may be null. Version and section names are checked before
// `out` is touched, but a later failure leaves it partly filled, so the caller must not use it
// after false.
bool parseTemplate(const QByteArray &json, const QString &baseFolder, const QString &defaultFolder,
                   Design &out, QString *error)
{
    Reader r;
    // The single way out: copies the Reader's message to the caller on failure and passes the
    // result through.
    auto done = [&](bool ok) {
        if (!ok && error)
            *error = r.error;
        return ok;
    };
    QJsonParseError perr;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &perr);
    if (perr.error != QJsonParseError::NoError)
        return done(r.fail(QStringLiteral("JSON"),
                           perr.errorString() + QStringLiteral(" at offset %1").arg(perr.offset)));
    if (!doc.isObject())
        return done(r.fail(QStringLiteral("JSON"), QStringLiteral("the template must be an object")));
    const QJsonObject root = doc.object();
    // The version before anything else: a newer file may hold what this
    // build does not know.
    const QJsonValue version = root.value(QLatin1String("version"));
    // A template without a version is accepted. One that has it must give a whole number from 1
    // up.
    if (!version.isUndefined()) {
        qint64 v = 0;
        if (!r.integer(QStringLiteral("version"), version, 1, kMaxExactInteger, v))
            return done(false);
        if (v > kTemplateVersion) {
            // Set directly and not through fail(), which would put "version: " in front of a
            // complete sentence.
            r.error = newerTemplateMessage(v);
            return done(false);
        }
    }
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() != QLatin1String("version") && it.key() != QLatin1String("layers")
            && it.key() != QLatin1String("effects") && it.key() != QLatin1String("output"))
            return done(r.fail(
                it.key(), QStringLiteral("unknown section (expected version, layers, effects, output)")));
    }
    // Layers from an earlier use of `out` go away even if the template has no "layers" section.
    out.layers.clear();
    const QJsonValue lv = root.value(QLatin1String("layers"));
    if (!lv.isUndefined()) {
        if (!lv.isArray() || lv.toArray().size() > kMaxLayers)
            return done(r.fail(QStringLiteral("layers"),
                               QStringLiteral("must be an array of up to %1 layers").arg(kMaxLayers)));
        const QJsonArray a = lv.toArray();
        for (int i = 0; i < a.size(); ++i) {
            auto layer = r.layer(QStringLiteral("layers[%1]").arg(i), a[i], baseFolder);
            if (!layer)
                return done(false);
            // Inserting at the current size keeps the layers in the order of the array.
            out.layers.insert(out.layers.size(), std::move(layer));
        }
    }
    if (!r.effects(root.value(QLatin1String("effects")), out.effects))
        return done(false);
    return done(r.output(root.value(QLatin1String("output")), defaultFolder, out.output));
}

// Reads the file and hands it to parseTemplate, with the template's own folder as the base for
// picture names. Errors from opening and from the size limit carry no path.
bool readTemplate(const QString &path, const QString &defaultFolder, Design &out, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    if (f.size() > kMaxTemplateBytes) {
        if (error)
            *error = QStringLiteral("larger than 16 MiB, not a template");
        return false;
    }
    // The read has a bound of its own, as the size was taken earlier and the file may have grown
    // since: at most 16777217 bytes are held.
    const QByteArray data = f.read(kMaxTemplateBytes + 1);
    return parseTemplate(data, QFileInfo(path).absolutePath(), defaultFolder, out, error);
}

// The counterpart of parseTemplate. It must use the same names and forms, since the reader refuses
// names it does not know. `baseFolder` should be the folder the template is saved in, because
// relative picture names are resolved against it on reading.
QByteArray templateToJson(const Design &t, const QString &baseFolder)
{
    QJsonArray layersJson;
    const QDir base(baseFolder);
    for (const auto &l : t.layers) {
        QJsonObject obj;
        obj.insert(QStringLiteral("Visible"), l->Visible != 0);
        // Kind alone decides the static_cast, so it has to agree with the real class of the layer.
        // Whatever is neither text nor image is treated as a shape.
        if (l->Kind == layers::TLayer::KindText) {
            const auto &text = static_cast<const layers::TTextLayer &>(*l);
            obj.insert(QStringLiteral("kind"), QStringLiteral("text"));
            obj.insert(QStringLiteral("Lines"), QJsonArray::fromStringList(text.Lines));
            writeRecordAndKeys(text, textFields(), obj);
            writePlacement(text.Settings, obj);
        } else if (l->Kind == layers::TLayer::KindImage) {
            const auto &image = static_cast<const layers::TImageLayer &>(*l);
            obj.insert(QStringLiteral("kind"), QStringLiteral("image"));
            const QString abs = QDir::cleanPath(base.absoluteFilePath(image.FileName));
            const QString rel = base.relativeFilePath(abs);
            // A picture in or below the template's folder is stored relative, so the two can be
            // moved together; others are stored absolute. With the base /t, /t/a/p.png becomes
            // "a/p.png", while /p.png would be "../p.png" and stays /p.png.
            obj.insert(QStringLiteral("FileName"), rel.startsWith(QLatin1String("..")) ? abs : rel);
            obj.insert(QStringLiteral("Loop"), image.Loop != 0);
            writeRecordAndKeys(image, imageFields(), obj);
            writePlacement(image.Settings, obj);
        } else {
            const auto &shape = static_cast<const layers::TSignLayer &>(*l);
            obj.insert(QStringLiteral("kind"), QStringLiteral("shape"));
            obj.insert(QStringLiteral("ShapeKind"), shape.ShapeKind);
            obj.insert(QStringLiteral("Points"), pointsJson(shape.Settings.Points));
            writeRecordAndKeys(shape, shapeFields(), obj);
            writePlacement(shape.Placement, obj);
        }
        layersJson.append(obj);
    }
    QJsonObject effects;
    // Effects are written even at their default values, so the file does not depend on what the
    // defaults are when it is read.
    for (int i = 0; i < EffectValueCount; ++i)
        effects.insert(QLatin1String(kEffectNames[i]), effectValue(t.effects, i));
    QJsonObject output;
    // The item texts are written, not list positions; Reader::output finds them again with
    // selectText.
    output.insert(OutputSettings::keyName(OutputList::Format), t.output.format().itemText);
    for (int i = 1; i < kOutputListCount; ++i)
        output.insert(OutputSettings::keyName(OutputList(i)), t.output.selectedText(OutputList(i)));
    output.insert(QStringLiteral("VBR"), t.output.vbr);
    output.insert(QStringLiteral("Subtitles"), t.output.subtitles);
    // An empty folder is left out, because the reader refuses an empty "Destination".
    if (t.output.originalFolders)
        output.insert(QStringLiteral("Destination"), QString::fromLatin1(kOriginalFolders));
    else if (!t.output.folder.isEmpty())
        output.insert(QStringLiteral("Destination"), t.output.folder);
    QJsonObject root;
    root.insert(QStringLiteral("version"), kTemplateVersion);
    root.insert(QStringLiteral("layers"), layersJson);
    root.insert(QStringLiteral("effects"), effects);
    root.insert(QStringLiteral("output"), output);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// QSaveFile writes to a temporary file and puts it in place of the target on commit, so a failed
// save leaves an existing template as it was.
bool writeTemplate(const QString &path, const Design &t, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    // The result of write() need not be tested here: QSaveFile remembers a write error, and
    // commit() then fails and discards the temporary file.
    f.write(templateToJson(t, QFileInfo(path).absolutePath()));
    if (!f.commit()) {
        if (error)
            *error = path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

} // namespace output
