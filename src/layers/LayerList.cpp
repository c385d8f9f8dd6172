/*
 * Keeps layers in a vector of owning pointers and composites them onto a frame. Inserting and
 * moving shift only the owning pointers, so a raw TLayer pointer from at() or insert() stays valid
 * until its layer is removed. Drawing and both area queries walk from the last index down to 0 and
 * skip layers whose Visible is 0.
 */
#include "layers/LayerList.h"

#include <algorithm>

namespace layers {

LayerList::LayerList(const LayerList &other)
{
    m_layers.reserve(other.m_layers.size());
    for (const auto &layer : other.m_layers)
        m_layers.push_back(layer->clone());
}

LayerList &LayerList::operator=(const LayerList &other)
{
    // The clones are built in a temporary and then moved in, so an exception while cloning leaves
    // this list unchanged.
    if (this != &other)
        *this = LayerList(other);
    return *this;
}

TLayer *LayerList::at(int index) const
{
    return index >= 0 && index < size() ? m_layers[size_t(index)].get() : nullptr;
}

int LayerList::indexOf(const TLayer *layer) const
{
    for (int i = 0; i < size(); ++i)
        if (m_layers[size_t(i)].get() == layer)
            return i;
    return -1;
}

TLayer *LayerList::insertTop(std::unique_ptr<TLayer> layer) { return insert(0, std::move(layer)); }

TLayer *LayerList::insert(int index, std::unique_ptr<TLayer> layer)
{
    if (!layer)
        return nullptr;
    // With three layers, -1 becomes 0 (the new top) and 9 becomes 3 (the new bottom).
    index = std::clamp(index, 0, size());
    TLayer *raw = layer.get();
    m_layers.insert(m_layers.begin() + index, std::move(layer));
    return raw;
}

std::unique_ptr<TLayer> LayerList::take(int index)
{
    if (index < 0 || index >= size())
        return nullptr;
    std::unique_ptr<TLayer> layer = std::move(m_layers[size_t(index)]);
    m_layers.erase(m_layers.begin() + index);
    return layer;
}

// The returned owner is dropped at once, which destroys the layer.
void LayerList::remove(int index) { take(index); }

bool LayerList::move(int from, int to)
{
    if (from < 0 || from >= size())
        return false;
    to = std::clamp(to, 0, size() - 1);
    if (from == to)
        return false;
    std::unique_ptr<TLayer> layer = take(from);
    // `to` is the index in the finished list: moving 0 to 2 in A, B, C leaves B, C after take()
    // and gives B, C, A.
    m_layers.insert(m_layers.begin() + to, std::move(layer));
    return true;
}

void LayerList::render(QImage &frame, bool Final, int64_t timeUs)
{
    for (int i = size() - 1; i >= 0; --i) {
        TLayer *layer = m_layers[size_t(i)].get();
        if (layer->Visible)
            layer->Render(frame, Final, timeUs);
    }
}

QRect LayerList::paintBounds(QSize frameSize, int64_t timeUs)
{
    const QRect whole(QPoint(0, 0), frameSize);
    QRect area;
    // Stops once the union fills the frame, as further clipped areas cannot enlarge it.
    for (int i = size() - 1; i >= 0 && area != whole; --i) {
        TLayer *layer = m_layers[size_t(i)].get();
        if (layer->Visible)
            area |= layer->paintBounds(frameSize, timeUs) & whole;
    }
    return area;
}

std::vector<QRect> LayerList::paintAreas(QSize frameSize, int64_t timeUs)
{
    const QRect whole(QPoint(0, 0), frameSize);
    std::vector<QRect> areas;
    for (int i = size() - 1; i >= 0; --i) {
        TLayer *layer = m_layers[size_t(i)].get();
        if (!layer->Visible)
            continue;
        const QRect area = layer->paintBounds(frameSize, timeUs) & whole;
        // Areas gathered so far are dropped, since the whole frame contains them.
        if (area == whole)
            return {whole};
        if (!area.isEmpty())
            areas.push_back(area);
    }
    return areas;
}

} // namespace layers
