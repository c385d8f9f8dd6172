/*
 * Works out the size of a panel picture and carries changes made on the full-size picture into it.
 * PanelDownscale needs setSizes first, which builds a table of weighted source pixels for the
 * panel's columns and another for its rows. footprintArea uses these tables to widen a rectangle
 * to whole footprints, and redrawChanged to compare and average the pixels.
 */
#include "media/PanelScale.h"

#include <algorithm>
#include <cstdint>

namespace media {

// A 1920x1080 frame in a 640x480 panel gives 640x360. A 4000x1 frame in 400x300 would come out 0
// high, so the size is raised to 400x1.
QSize panelPictureSize(QSize frame, QSize panel)
{
    if (frame.isEmpty() || panel.isEmpty())
        return frame;
    QSize fitted = frame.scaled(panel, Qt::KeepAspectRatio);
    fitted = fitted.expandedTo(QSize(1, 1));
    if (fitted.width() >= frame.width() && fitted.height() >= frame.height())
        return frame;
    return fitted.boundedTo(frame);
}

// For 5 source and 2 panel pixels the results are first 0 with weights 2, 2, 1 and first 2 with
// weights 1, 2, 2. Source pixel 2 is shared, and each list adds up to 5, the source length. The
// products are 64-bit so that large sizes cannot overflow.
std::vector<PanelDownscale::Footprint> PanelDownscale::footprints(int source, int target)
{
    // Panel pixel d stands for [d * source / target, (d + 1) * source / target)
    // of the source; counted in 1/target of a source pixel, that is
    // [d * source, (d + 1) * source), and source pixel i is [i * target,
    // (i + 1) * target). A weight is the overlap of the two.
    std::vector<Footprint> out(size_t(std::max(0, target)));
    for (int d = 0; d < target; ++d) {
        const int64_t from = int64_t(d) * source, to = int64_t(d + 1) * source;
        Footprint &f = out[size_t(d)];
        f.first = int(from / target);
        for (int64_t i = f.first; i * target < to && i < source; ++i)
            f.weights.push_back(int(std::min(to, (i + 1) * target) - std::max(from, i * target)));
    }
    return out;
}

void PanelDownscale::setSizes(QSize frame, QSize panel)
{
    // Unchanged sizes keep the tables, so calling this for each picture costs next to nothing.
    if (frame == m_frame && panel == m_panel)
        return;
    m_frame = frame;
    m_panel = panel;
    m_columns = footprints(frame.width(), panel.width());
    m_rows = footprints(frame.height(), panel.height());
}

QRect PanelDownscale::footprintArea(QRect area) const
{
    area &= QRect(QPoint(0, 0), m_frame);
    if (area.isEmpty() || m_columns.empty() || m_rows.empty())
        return {};
    // Finds the panel pixels holding the two ends, then takes their outer source pixels. From 1920
    // to 640, columns 100 to 199 fall in panel pixels 33 and 66, which widens them to 99 to 200,
    // both inclusive.
    const auto span = [](const std::vector<Footprint> &list, int from, int to, int source, int target) {
        const int first = std::clamp(int(int64_t(from) * target / source), 0, target - 1);
        const int last = std::clamp(int(int64_t(to) * target / source), 0, target - 1);
        const Footprint &a = list[size_t(first)];
        const Footprint &b = list[size_t(last)];
        return std::pair<int, int>(a.first, b.first + int(b.weights.size()) - 1);
    };
    const auto [left, right] = span(m_columns, area.left(), area.right(), m_frame.width(), m_panel.width());
    const auto [top, bottom] = span(m_rows, area.top(), area.bottom(), m_frame.height(), m_panel.height());
    return QRect(QPoint(left, top), QPoint(right, bottom)) & QRect(QPoint(0, 0), m_frame);
}

void PanelDownscale::redrawChanged(const QImage &after, const QImage &before, QRect area, QImage &panel) const
{
    area &= QRect(QPoint(0, 0), m_frame);
    // `before` must match the area after clipping to the frame; with any size mismatch the panel
    // stays as it is.
    if (area.isEmpty() || after.size() != m_frame || panel.size() != m_panel || before.size() != area.size())
        return;
    const int64_t total = int64_t(m_frame.width()) * m_frame.height();
    const auto inside = [](const Footprint &f, int from, int to) {
        return f.first >= from && f.first + int(f.weights.size()) - 1 <= to;
    };
    for (int dy = 0; dy < m_panel.height(); ++dy) {
        const Footprint &row = m_rows[size_t(dy)];
        // Footprint ends never move back as `dy` grows, so no later row can fit either. The
        // columns below stop in the same way.
        if (row.first + int(row.weights.size()) - 1 > area.bottom())
            break;
        if (!inside(row, area.top(), area.bottom()))
            continue;
        auto *out = reinterpret_cast<QRgb *>(panel.scanLine(dy));
        for (int dx = 0; dx < m_panel.width(); ++dx) {
            const Footprint &column = m_columns[size_t(dx)];
            if (column.first + int(column.weights.size()) - 1 > area.right())
                break;
            if (!inside(column, area.left(), area.right()))
                continue;
            const int rows = int(row.weights.size()), columns = int(column.weights.size());
            bool changed = false;
            for (int j = 0; j < rows && !changed; ++j) {
                const auto *now = reinterpret_cast<const QRgb *>(after.constScanLine(row.first + j)) + column.first;
                const auto *was = reinterpret_cast<const QRgb *>(before.constScanLine(row.first + j - area.top()))
                                  + (column.first - area.left());
                for (int i = 0; i < columns; ++i)
                    if ((now[i] ^ was[i]) & 0x00FFFFFFu) {
                        changed = true;
                        break;
                    }
            }
            if (!changed)
                continue;
            // 64-bit sums are needed: a colour sum can reach 255 times the frame's pixel count,
            // 8460288000 for 7680x4320.
            int64_t r = 0, g = 0, b = 0;
            for (int j = 0; j < rows; ++j) {
                const auto *now = reinterpret_cast<const QRgb *>(after.constScanLine(row.first + j)) + column.first;
                int64_t rr = 0, gg = 0, bb = 0;
                for (int i = 0; i < columns; ++i) {
                    const int w = column.weights[size_t(i)];
                    rr += int64_t(w) * qRed(now[i]);
                    gg += int64_t(w) * qGreen(now[i]);
                    bb += int64_t(w) * qBlue(now[i]);
                }
                const int wy = row.weights[size_t(j)];
                r += rr * wy;
                g += gg * wy;
                b += bb * wy;
            }
            // The weights of a footprint multiply out to `total`, and adding half of it rounds to
            // nearest. From 4x4 to 2x2, one white pixel among four black-filled places gives 255 *
            // 4 = 1020, and (1020 + 8) / 16 = 64.
            out[dx] = qRgb(int((r + total / 2) / total), int((g + total / 2) / total), int((b + total / 2) / total));
        }
    }
}

} // namespace media
