#pragma once
// The stack of watermark layers. Index 0 is the top: it is drawn last and
// covers the others. The list owns its layers.
//
// Copying a list clones every layer (TLayer::clone): the copy shares nothing
// that a render or an edit writes. That is how a renderer gets a stack of its
// own while the editors keep changing the live one.
//
// Threads: one thread at a time; the live list on the main thread, a
// renderer's copy on the thread that delivers its frames.
#include "layers/Layer.h"

#include <memory>
#include <vector>

namespace layers {

class LayerList {
public:
    LayerList() = default;
    LayerList(const LayerList &other);
    LayerList &operator=(const LayerList &other);
    LayerList(LayerList &&) noexcept = default;
    LayerList &operator=(LayerList &&) noexcept = default;

    int size() const { return int(m_layers.size()); }
    bool empty() const { return m_layers.empty(); }
    // Layer at `index`, or null when out of range. The list keeps ownership.
    TLayer *at(int index) const;
    int indexOf(const TLayer *layer) const;

    // Inserts at index 0 (the top), as every editor does with a new layer.
    TLayer *insertTop(std::unique_ptr<TLayer> layer);
    // Inserts before `index` (clamped to 0..size()).
    TLayer *insert(int index, std::unique_ptr<TLayer> layer);
    // Removes the layer at `index` and hands it over (null when out of range).
    std::unique_ptr<TLayer> take(int index);
    // Removes and frees the layer at `index`.
    void remove(int index);
    void clear() { m_layers.clear(); }
    // Moves the layer at `from` to `to` (both clamped); false when nothing moved.
    bool move(int from, int to);

    // The one compositing step of every frame path: for each layer from the
    // last index down to 0 whose Visible is set, Render(frame, Final, timeUs).
    // Writes into the layers (see Layer.h): render a copy of your own.
    void render(QImage &frame, bool Final, int64_t timeUs);

    // The rectangle of a `frameSize` frame that render(frame, true, timeUs)
    // may change: the union of the visible layers' paintBounds, clipped to
    // the frame. Empty when no layer draws at that time; the whole frame as
    // soon as one layer cannot bound what it draws. Pixels outside it come
    // out of render() exactly as they went in.
    QRect paintBounds(QSize frameSize, int64_t timeUs);
    // The same, one rectangle per visible layer that draws (clipped, in no
    // particular order, possibly overlapping): a logo in one corner and a
    // text in the other need not take the frame between them along. Just
    // the whole frame as soon as one layer cannot bound what it draws.
    std::vector<QRect> paintAreas(QSize frameSize, int64_t timeUs);

    auto begin() const { return m_layers.begin(); }
    auto end() const { return m_layers.end(); }

private:
    std::vector<std::unique_ptr<TLayer>> m_layers;
};

} // namespace layers
