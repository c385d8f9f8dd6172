#include "layers/TextLayer.h"

#include "layers/TextRenderer.h"

#include <algorithm>
#include <cstdlib>

namespace layers {

TTextLayer::TTextLayer(const QStringList &lines)
    : TKeyedLayer(KindText), Lines(lines), m_renderer(std::make_unique<TextRenderer>())
{
}

TTextLayer::TTextLayer(const TTextLayer &other)
    : TKeyedLayer(other), Lines(other.Lines), m_renderer(std::make_unique<TextRenderer>()),
      m_vars(other.m_vars), m_expandedFrom(other.m_expandedFrom), m_expandedWith(other.m_expandedWith),
      m_expandedAt(other.m_expandedAt), m_expanded(other.m_expanded), m_timecodeLines(other.m_timecodeLines)
{
    if (other.m_measured)
        m_measured = std::make_unique<MeasuredArea>(*other.m_measured);
}

TTextLayer::~TTextLayer() = default;

std::unique_ptr<TLayer> TTextLayer::clone() const { return std::unique_ptr<TLayer>(new TTextLayer(*this)); }

void TTextLayer::setVariables(const TextVariables &vars) { m_vars = vars; }

void TTextLayer::clearVariables() { m_vars.reset(); }

const QStringList &TTextLayer::drawnLines(int64_t Time)
{
    if (!m_vars)
        return Lines;
    if (m_expandedFrom != Lines || m_expandedWith != m_vars) {
        m_expanded = expandVariables(Lines, *m_vars, Time);
        m_expandedFrom = Lines;
        m_expandedWith = m_vars;
        m_expandedAt = Time;
        m_timecodeLines.clear();
        for (int i = 0; i < Lines.size(); ++i)
            if (holdsTimecode(Lines[i]))
                m_timecodeLines.push_back(i);
    } else if (Time != m_expandedAt && !m_timecodeLines.empty()) {
        for (const int i : m_timecodeLines)
            m_expanded[i] = expandVariables(Lines[i], *m_vars, Time);
        m_expandedAt = Time;
    }
    return m_expanded;
}

void TTextLayer::Render(QImage &Frame, bool Final, int64_t Time)
{
    if (Lines.isEmpty() || Frame.isNull())
        return;
    if (!evaluate(Time) || Settings.Opacity == 0)
        return;
    LastTime = Time;

    const QImage::Format format = Frame.format();
    if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied) {
        m_renderer->render(*this, Frame, Final, Time);
        return;
    }
    // Other pixel formats are drawn on a 32-bit working copy.
    WorkBitmap = Frame.convertToFormat(QImage::Format_RGB32);
    m_renderer->render(*this, WorkBitmap, Final, Time);
    Frame = WorkBitmap.convertToFormat(format);
}

namespace {

// The settings as far as they decide what is drawn: without what Render
// writes back.
TMyTEXT_LAYER drawnLook(const TMyTEXT_LAYER &s)
{
    TMyTEXT_LAYER look = s;
    look.Bounds = {};
    look.TextWidth = look.TextHeight = look.LineHeight = 0;
    look.KeyIndex = -1;
    return look;
}

} // namespace

QRect TTextLayer::paintBounds(QSize frameSize, int64_t Time)
{
    const QRect whole(QPoint(0, 0), frameSize);
    if (Lines.isEmpty() || frameSize.isEmpty())
        return {};
    TMyTEXT_LAYER evaluated = Settings;
    if (!evaluateKeys(evaluated, Keys, Time) || evaluated.Opacity == 0)
        return {};
    if (!Keys.empty() || Settings.Scroll || Settings.Tile)
        return whole;
    const TMyTEXT_LAYER look = drawnLook(Settings);
    // The text as it is drawn at that time: a file's long name measures as
    // long, and a time code as the picture's own.
    const QStringList drawn = drawnLines(Time);
    if (m_measured && m_measured->frameSize == frameSize && m_measured->lines == drawn
        && m_measured->settings == look)
        return m_measured->area;

    // The text is drawn once on a picture of the frame's size that starts
    // as zero pages and is never read back: only the pages the sprites land
    // on are touched, and the renderer says where that was. Our own renderer
    // draws it, so the first frame reuses the sprites; a copy of the layer
    // takes what drawing writes back.
    const qsizetype bytesPerLine = qsizetype(frameSize.width()) * 4;
    void *pixels = std::calloc(size_t(bytesPerLine) * size_t(frameSize.height()), 1);
    if (!pixels)
        return whole;
    QImage target(static_cast<uchar *>(pixels), frameSize.width(), frameSize.height(), bytesPerLine,
                  QImage::Format_RGB32, [](void *p) { std::free(p); }, pixels);
    TTextLayer copy(*this);
    m_renderer->render(copy, target, true, Time);
    QRect area = m_renderer->drawnArea();
    if (!area.isEmpty())
        area = area.adjusted(-1, -1, 1, 1) & whole;
    m_measured = std::make_unique<MeasuredArea>(MeasuredArea{frameSize, look, drawn, area});
    return area;
}

} // namespace layers
