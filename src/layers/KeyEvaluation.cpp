// Key evaluation of the three layer kinds. Interpolation runs in extended
// precision (long double) and rounds halves to the even neighbour.
#include "layers/Layer.h"

#include <cmath>
#include <limits>

namespace layers {
namespace {

using Real = long double;

template <class T>
T clampTo(long long v)
{
    constexpr long long lo = std::numeric_limits<T>::min();
    constexpr long long hi = std::numeric_limits<T>::max();
    return T(v < lo ? lo : (v > hi ? hi : v));
}

long long roundReal(Real v)
{
    if (!std::isfinite(v))
        return 0;
    constexpr Real lim = Real(std::numeric_limits<long long>::max());
    if (v >= lim)
        return std::numeric_limits<long long>::max();
    if (v <= -lim)
        return std::numeric_limits<long long>::min();
    return std::llrint(v);
}

// double fields: v = a - (a - b) / dt x e
double lerpReal(double a, double b, Real dt, Real e)
{
    return double(Real(a) - (Real(a) - Real(b)) / dt * e);
}

// byte and int32 fields: v = a - round((a - b) / dt x e)
template <class T>
T lerpInt(T a, T b, Real dt, Real e)
{
    const long long d = roundReal((Real(a) - Real(b)) / dt * e);
    return clampTo<T>((long long)a - d);
}

// int64 Rotation: v = round(a - (a - b) / dt x e)
int64_t lerpRotation(int64_t a, int64_t b, Real dt, Real e)
{
    return roundReal(Real(a) - (Real(a) - Real(b)) / dt * e);
}

// Finds the segment that applies at `t` and calls `interp(a, b, dt, e)`, or
// `copyLast(last)` at and after the last key. Equal key times make an empty
// segment, which is skipped so that the later key applies from that time.
template <class Rec, class Interp, class CopyLast>
bool evaluateWith(const std::vector<std::unique_ptr<Rec>> &keys, int64_t t, Interp interp, CopyLast copyLast)
{
    const size_t n = keys.size();
    if (n == 0)
        return true;
    if (t >= keys[n - 1]->KeyTime) {
        copyLast(*keys[n - 1]);
        return true;
    }
    if (t < keys[0]->KeyTime)
        return false;
    // Of all segments whose start lies at or before t, the last one wins.
    for (size_t i = n - 1; i-- > 0;) {
        const Rec &a = *keys[i];
        const Rec &b = *keys[i + 1];
        if (t < a.KeyTime || a.KeyTime == b.KeyTime)
            continue;
        const Real dt = Real(b.KeyTime) - Real(a.KeyTime);
        const Real e = Real(t) - Real(a.KeyTime);
        interp(a, b, dt, e);
        return true;
    }
    return true;
}

} // namespace

bool evaluateKeys(TMyTEXT_LAYER &cur, const std::vector<std::unique_ptr<TMyTEXT_LAYER>> &keys, int64_t t)
{
    return evaluateWith(
        keys, t,
        [&](const TMyTEXT_LAYER &a, const TMyTEXT_LAYER &b, Real dt, Real e) {
            cur.PosX = lerpReal(a.PosX, b.PosX, dt, e);
            cur.PosY = lerpReal(a.PosY, b.PosY, dt, e);
            cur.Opacity = lerpInt<uint8_t>(a.Opacity, b.Opacity, dt, e);
            cur.Rotation = lerpRotation(a.Rotation, b.Rotation, dt, e);
        },
        [&](const TMyTEXT_LAYER &k) {
            cur.PosX = k.PosX;
            cur.PosY = k.PosY;
            cur.Opacity = k.Opacity;
            cur.Rotation = k.Rotation;
            cur.Angle = k.Angle;
        });
}

bool evaluateKeys(TMyIMAGE_LAYER &cur, const std::vector<std::unique_ptr<TMyIMAGE_LAYER>> &keys, int64_t t)
{
    return evaluateWith(
        keys, t,
        [&](const TMyIMAGE_LAYER &a, const TMyIMAGE_LAYER &b, Real dt, Real e) {
            cur.PosX = lerpReal(a.PosX, b.PosX, dt, e);
            cur.PosY = lerpReal(a.PosY, b.PosY, dt, e);
            cur.Opacity = lerpInt<int32_t>(a.Opacity, b.Opacity, dt, e);
            cur.Rotation = lerpRotation(a.Rotation, b.Rotation, dt, e);
            cur.Width = lerpInt<int32_t>(a.Width, b.Width, dt, e);
            cur.Height = lerpInt<int32_t>(a.Height, b.Height, dt, e);
        },
        [&](const TMyIMAGE_LAYER &k) {
            cur.PosX = k.PosX;
            cur.PosY = k.PosY;
            cur.Opacity = k.Opacity;
            cur.Rotation = k.Rotation;
            cur.Width = k.Width;
            cur.Height = k.Height;
            cur.Angle = k.Angle;
        });
}

bool evaluateKeys(TMySign_LAYER &cur, const std::vector<std::unique_ptr<TMySign_LAYER>> &keys, int64_t t,
                  size_t *keyedPoints)
{
    size_t written = 0;
    const bool drawn = evaluateWith(
        keys, t,
        [&](const TMySign_LAYER &a, const TMySign_LAYER &b, Real dt, Real e) {
            cur.Opacity = lerpInt<int32_t>(a.Opacity, b.Opacity, dt, e);
            cur.Rotation = lerpRotation(a.Rotation, b.Rotation, dt, e);
            // Points pair by index, only as far as all three arrays reach.
            const size_t n = std::min({cur.Points.size(), a.Points.size(), b.Points.size()});
            auto coord = [&](int32_t ca, int32_t cb) {
                const Real va = Real(ca) / 65536, vb = Real(cb) / 65536;
                const float v = float(va - (va - vb) / dt * e);
                return clampTo<int32_t>(roundReal(Real(v) * 65536));
            };
            for (size_t i = 0; i < n; ++i) {
                cur.Points[i].X = coord(a.Points[i].X, b.Points[i].X);
                cur.Points[i].Y = coord(a.Points[i].Y, b.Points[i].Y);
            }
            written = n;
        },
        [&](const TMySign_LAYER &k) {
            cur.Opacity = k.Opacity;
            cur.Rotation = k.Rotation;
            const size_t n = std::min(cur.Points.size(), k.Points.size());
            std::copy_n(k.Points.begin(), n, cur.Points.begin());
            written = n;
            cur.PosX = k.PosX;
            cur.PosY = k.PosY;
            cur.Angle = k.Angle;
        });
    if (keyedPoints)
        *keyedPoints = written;
    return drawn;
}

void rotateFixedPoints(std::vector<TFixedPoint> &points, TFixedPoint origin, double degrees)
{
    const double a = degrees / 180.0 * M_PI;
    const double c = std::cos(a), s = std::sin(a);
    for (TFixedPoint &p : points) {
        const double dx = double(p.X) - origin.X, dy = double(p.Y) - origin.Y;
        p.X = clampTo<int32_t>(roundReal(dx * c + dy * s + origin.X));
        p.Y = clampTo<int32_t>(roundReal(dy * c - dx * s + origin.Y));
    }
}

} // namespace layers
