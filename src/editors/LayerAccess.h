#pragma once
// What the editors read and write on a layer of any kind: its settings
// record, its keys and the key selected on the time line, reached through the
// layer's Kind without knowing the concrete class.
#include "layers/Layer.h"

#include <type_traits>

namespace editors {

// Calls fn(keyedLayer) with the layer as TKeyedLayer of its own record type.
template <class Fn>
decltype(auto) visitKeyed(layers::TLayer &layer, Fn &&fn)
{
    using namespace layers;
    switch (layer.Kind) {
    case TLayer::KindImage:
        return fn(static_cast<TKeyedLayer<TMyIMAGE_LAYER> &>(layer));
    case TLayer::KindSign:
        return fn(static_cast<TKeyedLayer<TMySign_LAYER> &>(layer));
    default:
        return fn(static_cast<TKeyedLayer<TMyTEXT_LAYER> &>(layer));
    }
}

// The key the time line has selected (Settings.KeyIndex), or null.
template <class Keyed>
typename Keyed::Record *currentKey(Keyed &keyed)
{
    const int i = keyed.Settings.KeyIndex;
    return i >= 0 && i < int(keyed.Keys.size()) ? keyed.Keys[size_t(i)].get() : nullptr;
}

// Whether the record has a field (Tile and Bounds are not in every record).
template <class Rec>
constexpr bool hasTile = requires(Rec r)
{
    r.Tile;
};
template <class Rec>
constexpr bool hasBounds = requires(Rec r)
{
    r.Bounds;
};

// The values the shared controls show, read from a record.
struct SharedValues {
    double PosX = 0, PosY = 0;
    int Opacity = 0;
    int64_t Rotation = 0;
    int Angle = 0;
};

template <class Rec>
SharedValues sharedValues(const Rec &r)
{
    return {r.PosX, r.PosY, int(r.Opacity), r.Rotation, r.Angle};
}

inline SharedValues sharedValuesOf(layers::TLayer &layer)
{
    return visitKeyed(layer, [](auto &k) { return sharedValues(k.Settings); });
}

} // namespace editors
